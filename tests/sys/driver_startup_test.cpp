// Loading the driver, adding device objects, device interfaces and the start/stop/remove sequences.
#include "usb_fixture.h"

namespace {

// The Parameters subkey of the driver's service key, where tests place values for the driver to
// read at load.
const std::u16string kParams = host::DriverHost::ServiceKeyPathFor(kvtusbc::kServiceName) + u"\\Parameters";

// With no Parameters key, the load succeeds with both counters at 0. The registry path is copied
// into one paged allocation, and no registry key stays open.
TEST_F(UsbHostTest, LoadsWithoutParametersKeyAndCopiesRegistryPathToPagedPool) {
  ASSERT_EQ(m_LoadStatus, STATUS_SUCCESS);
  ASSERT_NE(Driver(), nullptr);
  EXPECT_EQ(Driver()->m_BreakOnEntry, 0u);
  EXPECT_EQ(Driver()->m_Unit, 0u);
  EXPECT_EQ(Driver()->RegistryPath(), m_Host->ServiceKeyPath());
  EXPECT_EQ(m_Host->Pool().PagedOutstanding(kKitPoolTag), 1u);  // the registry-path copy
  EXPECT_EQ(WdmOutstanding(), 2u);                               // the driver instance and that copy
  EXPECT_EQ(m_Host->Registry().OpenKeys(), 0u);
}

TEST_F(UsbHostTest, BreakOnEntryIsReadAndChangesNothing) {
  // Tears down the fixture's driver and boots again with the value set. The name is written in
  // lower case here and is still read as 1.
  TearDown();
  Boot([](host::DriverHost& h) { h.Registry().SetDword(kParams, u"breakonentry", 1); });
  ASSERT_EQ(m_LoadStatus, STATUS_SUCCESS);
  EXPECT_EQ(Driver()->m_BreakOnEntry, 1u);
  auto d = Plug(Payload(3));
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Write(f, "START", 5).info, 5u);
}

// Skip 0 fails the driver instance, so the load fails and nothing remains. Skip 1 fails only the
// registry-path copy: the load succeeds with an empty path, and the parameter is still read.
TEST_F(UsbHostTest, LoadFailuresFromThePool) {
  struct Case {
    int skip;  // successful "Wdm " allocations before the failing one
    NTSTATUS status;
  } cases[] = {{0, STATUS_INSUFFICIENT_RESOURCES},  // the driver instance
               {1, STATUS_SUCCESS}};                 // the registry-path copy: loads, the copy empty
  for (auto c : cases) {
    TearDown();
    Boot([&](host::DriverHost& h) {
      h.Registry().SetDword(kParams, u"BreakOnEntry", 1);
      h.Pool().FailAfter(kKitPoolTag, c.skip);
    });
    EXPECT_EQ(m_LoadStatus, c.status) << c.skip;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_TRUE(Driver()->RegistryPath().empty());
      EXPECT_EQ(Driver()->m_BreakOnEntry, 1u);  // the parameters come from the path the system passed
    } else {
      EXPECT_EQ(Driver(), nullptr);
      EXPECT_EQ(WdmOutstanding(), 0u);
    }
  }
}

TEST_F(UsbHostTest, DeviceObjectAsTheDriverCreatesIt) {
  auto d = Plug();
  KvtUsbCDevice* dev = Device(*d);
  ASSERT_NE(dev, nullptr);
  PDEVICE_OBJECT o = dev->DeviceObject();
  EXPECT_EQ(o->DeviceType, FILE_DEVICE_UNKNOWN);
  EXPECT_EQ(o->Characteristics, 0u);
  // Both bits must be set, and initializing must be cleared once the add is done. The lower device
  // is the bus's object, and configuration 1 is selected.
  EXPECT_EQ(o->Flags & (DO_DIRECT_IO | DO_POWER_PAGABLE), DO_DIRECT_IO | DO_POWER_PAGABLE);
  EXPECT_EQ(o->Flags & DO_DEVICE_INITIALIZING, 0u);
  EXPECT_EQ(o->ExtensionSize, sizeof(KvtUsbCDevice));
  EXPECT_EQ(o->LowerDevice, m_Host->Devices()[0].pdo);
  EXPECT_EQ(m_Host->ReportedPower(d->InstanceId()), PowerDeviceD0);
  EXPECT_TRUE(dev->m_ReadPipe.IsBound());
  EXPECT_EQ(dev->m_ReadPipe.MaximumTransferSize(), 64u);
  EXPECT_EQ(dev->m_WritePipe.MaximumTransferSize(), 64u);
  EXPECT_EQ(d->Configuration(), 1);
}

TEST_F(UsbHostTest, UnitNumbersOnlyGrow) {
  // Units come from the driver's counter. a gets 0 and b gets 1. Plugging a back in gets 2 instead
  // of reusing 0, and the counter then stands at 3.
  auto a = Plug(), b = Plug();
  EXPECT_EQ(Device(*a)->m_Unit, 0u);
  EXPECT_EQ(Device(*b)->m_Unit, 1u);
  EXPECT_EQ(Present().size(), 2u);
  a->Unplug();
  m_Host->Settle();
  EXPECT_EQ(Present().size(), 1u);
  host::SimOptions again;
  again.serial = a->InstanceId();  // the same instrument, plugged in again
  auto c = Plug(again);
  EXPECT_EQ(Device(*c)->m_Unit, 2u);
  EXPECT_EQ(Driver()->m_Unit, 3u);
  EXPECT_EQ(Present().size(), 2u);
  EXPECT_EQ(DriverDeviceObjects(), 2u);
}

TEST_F(UsbHostTest, ReplugWhileAHandleIsOpenKeepsTheNewDeviceReachable) {
  auto a = Plug();
  auto* old = Open();
  ASSERT_NE(old, nullptr);
  a->Unplug();
  m_Host->Settle();
  host::SimOptions again;
  // The new device registers the same interface path before the old device object goes. Closing
  // the old handle must not disable the path the new device enabled.
  again.serial = a->InstanceId();  // the same port: the same interface path
  auto b = Plug(again);
  ASSERT_EQ(Present().size(), 1u);
  CloseHandle(old);  // the old device object goes only now
  m_Host->Settle();
  EXPECT_EQ(Present().size(), 1u) << "the old device's end does not disable the new one's path";
  EXPECT_NE(Open(), nullptr);
}

TEST_F(UsbHostTest, AddDeviceFailuresLeaveNothingBehind) {
  struct Case {
    void (*arm)(host::FaultPlan&);
    NTSTATUS expected;
  } cases[] = {
      {[](host::FaultPlan& f) { f.failDeviceCreate = true; }, STATUS_INSUFFICIENT_RESOURCES},
      {[](host::FaultPlan& f) { f.failInterfaceRegistration = true; }, STATUS_INSUFFICIENT_RESOURCES},
      {[](host::FaultPlan& f) { f.failAttach = true; }, STATUS_NO_SUCH_DEVICE},
  };
  size_t baseline = m_Host->Pool().OutstandingAll();
  for (auto& c : cases) {
    // The fault plan is cleared for each case, so only the one failure being tested is armed.
    m_Host->Faults() = {};
    c.arm(m_Host->Faults());
    auto d = Plug();
    EXPECT_EQ(m_Host->Devices().back().addStatus, c.expected);
    EXPECT_EQ(DriverDeviceObjects(), 0u);
    EXPECT_TRUE(Present().empty());
    // A failed add uses no unit number, so the first good plug after all cases still gets unit 0.
    EXPECT_EQ(Driver()->m_Unit, 0u);
    EXPECT_EQ(WdmOutstanding(), 2u);
  }
  // Only the bus's own device objects remain, one per instrument.
  EXPECT_EQ(m_Host->Pool().OutstandingAll(), baseline + std::size(cases));
  m_Host->Faults() = {};
  auto ok = Plug();
  EXPECT_EQ(Device(*ok)->m_Unit, 0u);
}

TEST_F(UsbHostTest, InterfaceEnabledOnlyWhileStarted) {
  // The value starts at 99, so a hook that never ran cannot pass as 0. The hook shows that before
  // start the device object exists but no interface is enabled.
  size_t presentBeforeStart = 99;
  bool deviceAdded = false;
  m_Host->SetBeforeStartHook([&](const std::string&) {
    presentBeforeStart = Present().size();
    deviceAdded = DriverDeviceObjects() == 1;
  });
  auto d = Plug();
  EXPECT_TRUE(deviceAdded);
  EXPECT_EQ(presentBeforeStart, 0u);
  ASSERT_EQ(Present().size(), 1u);
  std::string path = Present()[0];
  // Stopping disables the interface, unbinds the read pipe and drops the instrument to
  // configuration 0. Starting enables the interface again, and removal deletes the device object.
  EXPECT_EQ(m_Host->StopDevice(d->InstanceId()), STATUS_SUCCESS);
  EXPECT_TRUE(Present().empty());
  host::IoManager::File* f = nullptr;
  EXPECT_EQ(m_Host->Io().Open(path, true, true, &f), STATUS_OBJECT_NAME_NOT_FOUND);  // no name but the path
  EXPECT_FALSE(Device(*d)->m_ReadPipe.IsBound());
  EXPECT_EQ(d->Configuration(), 0);
  EXPECT_EQ(m_Host->StartDevice(d->InstanceId()), STATUS_SUCCESS);
  EXPECT_EQ(Present().size(), 1u);
  EXPECT_EQ(m_Host->RemoveDevice(d->InstanceId()), STATUS_SUCCESS);
  EXPECT_TRUE(Present().empty());
  EXPECT_EQ(DriverDeviceObjects(), 0u);
  EXPECT_EQ(WdmOutstanding(), 2u);
}

// Descriptors the instrument might report; none may crash the start, and a start that cannot
// select configuration 1 with interface 0 leaves the interface disabled.
TEST_F(UsbHostTest, StartWithUnusualOrDamagedDescriptors) {
  struct Case {
    const char* what;
    std::vector<UCHAR> config;  // empty: the instrument's own
    std::vector<UCHAR> endpoints;
    bool failDeviceDescriptor;
    bool starts;
  } cases[] = {
      {"three endpoints", {}, {0x81, 0x03, 0x82}, false, true},
      {"only the IN endpoint", {}, {0x81}, false, true},
      {"no endpoints", {}, {}, false, true},
      {"device descriptor unreadable", {}, {0x81, 0x03}, true, false},
      {"configuration value 2 only", {9, 2, 18, 0, 1, 2, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0}, {}, false, false},
      {"no interface 0", {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 1, 0, 0, 0xFF, 0, 0, 0}, {}, false, false},
      {"zero-length descriptor inside", {9, 2, 30, 0, 1, 1, 0, 0x80, 50, 0, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0, 7, 5, 3, 2, 64, 0}, {}, false, false},
      {"total length beyond the bytes sent", {9, 2, 0xFF, 0xFF, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x81}, {}, false, true},
      {"header only", {9, 2, 9, 0, 1, 1, 0, 0x80, 50}, {}, false, false},
      {"truncated header", {9, 2, 9}, {}, false, false},
      {"endpoint length past the end", {9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 200, 5, 0x81, 2, 64, 0, 0}, {}, false, true},
  };
  // Each case plugs a new instrument, replacing its configuration descriptor when one is given. It
  // then compares the start result with the interface list and unplugs, so the next case begins
  // with nothing present.
  for (auto& c : cases) {
    host::SimOptions o;
    o.endpoints = c.endpoints;
    auto d = std::make_shared<host::SimInstrument>(o);
    if (!c.config.empty()) d->SetConfigDescriptor(c.config);
    d->FailDeviceDescriptor(c.failDeviceDescriptor);
    m_Bus->Plug(d);
    m_Host->Settle();
    // The last record belongs to the instrument just plugged, because each earlier case unplugged
    // its own.
    auto info = m_Host->Devices().back();
    EXPECT_EQ(NT_SUCCESS(info.startStatus), c.starts) << c.what;
    EXPECT_EQ(Present().size(), c.starts ? 1u : 0u) << c.what;
    d->Unplug();
    m_Host->Settle();
  }
  // After every case, only the driver's two allocations remain, so starts that failed on a
  // descriptor freed what they took.
  EXPECT_EQ(WdmOutstanding(), 2u);
}

TEST_F(UsbHostTest, UnloadReturnsEveryAllocation) {
  auto a = Plug(Payload(5)), b = Plug(Payload(5));
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Write(f, "START", 5).info, 5u);
  CloseHandle(f);
  a->Unplug();
  m_Host->Settle();
  ASSERT_EQ(m_Host->RemoveDevice(b->InstanceId()), STATUS_SUCCESS);
  // Once one instrument has been unplugged and the other removed, unloading returns every
  // allocation under the tag. Each free also matches its tag.
  m_Host->Driver()->DriverUnload(m_Host->Driver());
  EXPECT_EQ(Driver(), nullptr);
  EXPECT_EQ(WdmOutstanding(), 0u);
  // Only the bus's device object of the instrument still plugged in: the unplugged one's went with it.
  EXPECT_EQ(m_Host->Pool().OutstandingAll(), 1u);
  EXPECT_EQ(m_Host->Pool().WrongTagFrees(), 0u);
}

TEST_F(UsbHostTest, InstrumentsNotOnTheIdListAreLeftAlone) {
  host::SimOptions o;
  o.productId = 0x0002;
  // Product 0x0002 is not listed, so the plug produces no device record.
  Plug(o);
  EXPECT_TRUE(m_Host->Devices().empty());
  // Text after # is skipped, ids may be separated by commas and hex case does not matter.
  // Malformed entries are dropped, leaving 1209:0002 and 1a2b:3c4d, a count of 2.
  EXPECT_EQ(m_Host->SetHardwareIds("# comment\n1209:0002, 1a2b:3C4D  # two ids\nnot-an-id 12345:1\n"), 2u);
  EXPECT_TRUE(m_Host->IsListed(0x1a2b, 0x3c4d));
  Plug(o);
  EXPECT_EQ(Present().size(), 1u);
}

// The list is read again at every search while devices arrive on the Plug and Play thread. Each
// time the replacement lets go of the list, what another thread could read there is looked at:
// an id on both the old and the new list is never missing.
TEST_F(UsbHostTest, ReplacingTheIdListNeverDropsAnIdItKeeps) {
  m_Host->SetHardwareIds("1a2b:3c4d\n1209:0001\n");
  int looks = 0;
  std::string missing;
  // The hook checks, at each release, that both kept ids are still listed. It records the first
  // missing id together with the look on which it was missing.
  m_Host->Ids().SetReleasedHook([&] {
    ++looks;
    for (auto [vid, pid] : {std::pair<uint16_t, uint16_t>{0x1a2b, 0x3c4d}, {0x1209, 0x0001}})
      if (!m_Host->IsListed(vid, pid) && missing.empty()) {
        char id[16];
        std::snprintf(id, sizeof id, "%04x:%04x", vid, pid);
        missing = id + std::string(" at look ") + std::to_string(looks);
      }
  });
  // The comment line is not counted, so three ids remain: two kept and feed:0001 added.
  EXPECT_EQ(m_Host->SetHardwareIds("# the instrument\n1209:0001\n1a2b:3c4d\nfeed:0001\n"), 3u);
  m_Host->Ids().SetReleasedHook(nullptr);
  EXPECT_GE(looks, 1);
  EXPECT_EQ(missing, "") << "a reader found a kept id missing";
  EXPECT_TRUE(m_Host->IsListed(0xfeed, 0x0001));
}

TEST_F(UsbHostTest, PowerIsBroughtBackToD0BeforeWork) {
  auto d = Plug(Payload(3));
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  // After the device is set to D3, the write still succeeds, and the device is reported at D0
  // again.
  EXPECT_EQ(m_Host->SetDevicePower(d->InstanceId(), PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(m_Host->ReportedPower(d->InstanceId()), PowerDeviceD3);
  EXPECT_EQ(Write(f, "START", 5).status, STATUS_SUCCESS);
  EXPECT_EQ(m_Host->ReportedPower(d->InstanceId()), PowerDeviceD0);
}

}  // namespace

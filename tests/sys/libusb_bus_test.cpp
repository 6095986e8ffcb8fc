// The libusb bus where the machine allows it: initialisation and enumeration through the host.
#include "host/libusb_bus.h"
#include "usb_fixture.h"

namespace {

class CountingListener : public host::UsbBusListener {
 public:
  void DeviceArrived(std::shared_ptr<host::UsbDevice> d) override {
    std::lock_guard<std::mutex> g(m);
    ++arrived;
    ids.push_back(d->VendorId() << 16 | d->ProductId());
  }
  void DeviceLeft(std::shared_ptr<host::UsbDevice>) override {}
  std::mutex m;
  int arrived = 0;
  std::vector<uint32_t> ids;
};

TEST(LibusbBus, InitialisesAndEnumerates) {
  host::LibusbBus bus;
  CountingListener l;
  if (!NT_SUCCESS(bus.Start(&l))) GTEST_SKIP() << "libusb cannot start here: " << bus.LastError();
  EXPECT_EQ(static_cast<size_t>(l.arrived), bus.DevicesSeen());
  bus.Stop();
  bus.Stop();  // a second stop is harmless
}

TEST(LibusbBus, HostBindsNothingThatIsNotListed) {
  host::DriverHost h;
  ASSERT_EQ(h.LoadDriver(kvtusbc::Image()), STATUS_SUCCESS);
  auto bus = std::make_unique<host::LibusbBus>();
  auto* raw = bus.get();
  if (!NT_SUCCESS(h.AttachBus(std::move(bus)))) GTEST_SKIP() << "libusb cannot start here: " << raw->LastError();
  h.Settle();
  EXPECT_TRUE(h.Devices().empty());  // the id list is empty
  EXPECT_TRUE(h.Interfaces().Present(DeviceInterfaceGuid).empty());
}

}  // namespace

namespace {

// The no-permission advice names the udev rule example where this program has it: the source
// tree's when it runs from its build, else the copy installed beside its documents.
TEST(SetupAdvice, UdevRuleExampleIsWhereTheProgramHasIt) {
  EXPECT_EQ(kvtusbc::UdevRuleExample(OSCARTA_BUILD_BIN_DIR "/"), OSCARTA_SOURCE_DIR "/sys/70-kvtusbc.rules.example");
  EXPECT_EQ(kvtusbc::UdevRuleExample("/opt/oscarta-test/lib/oscarta/"),
            "/opt/oscarta-test/share/doc/oscarta/70-kvtusbc.rules.example");
}

}  // namespace

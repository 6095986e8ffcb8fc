// The transfer library over real libusb, talking usbdevfs to an emulated instrument: the USB
// system picks its bus as the program does (no simulated bus selected), the ids come from the
// environment as a user gives them. The tests run one per process and all in one process: each
// leaves the host as it found it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "EmulatedInstrument.h"
#include "FileAccessOverride.h"
#include "HostTurn.h"
#include "KvtUsbCDevice.h"
#include "kvtusbc.h"
#include "LinkedHost.h"
#include "pxdll.h"
#include "usb_system.h"
#include "WaitUntil.h"

namespace {

using Fn1 = int32_t (*)(int32_t);
using Fn3 = int32_t (*)(uint8_t*, int32_t, int32_t*);

struct Px {
  Fn1 InitializePx = nullptr, closePx = nullptr;
  Fn3 ReadThread = nullptr, WriteThread = nullptr;
  const char* (*SetupProblem)() = nullptr;  // found through the library, as the program finds it
};

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

template <typename F> bool waitFor(F condition, std::source_location where = std::source_location::current()) {
  return waitUntil(condition, "the USB host", {}, where);
}

// "{name}" and "{node}" in a text become the device's, as the host names it.
std::string told(std::string text, const umock::EmulatedInstrument& inst) {
  const std::string node = inst.Node(), address = node.substr(std::strlen("/dev/bus/usb/"));
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", umock::kVendorId, umock::kProductId);
  for (auto [key, value] : {std::pair<std::string, std::string>{"{name}", "USB device " + address + " (" + ids + ")"},
                            {"{node}", node}})
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class LibusbInstrument : public umock::HostTurn<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(asUser.Dropped());
    umock::UsbTestbed::Get();  // before anything starts libusb
    setenv(kvtusbc::kIdsEnv, "1a2b:3c4d", 1);
    unsetenv(kvtusbc::kSimEnv);
    void* lib = dlopen(PXDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    px.InitializePx = reinterpret_cast<Fn1>(dlsym(lib, "InitializePx"));
    px.closePx = reinterpret_cast<Fn1>(dlsym(lib, "closePx"));
    px.ReadThread = reinterpret_cast<Fn3>(dlsym(lib, "ReadThread"));
    px.WriteThread = reinterpret_cast<Fn3>(dlsym(lib, "WriteThread"));
    px.SetupProblem = reinterpret_cast<const char* (*)()>(dlsym(lib, "KvtUsbCSetupProblem"));
    ASSERT_NE(px.SetupProblem, nullptr);
    host = umock::LinkedHost();
    HostTurn::SetUp();
  }
  static kvtusbc::UsbSystem& sys() { return kvtusbc::UsbSystem::Instance(); }
  static size_t started() {
    size_t n = 0;
    for (auto& d : sys().Host().Devices()) n += d.present && d.startStatus == STATUS_SUCCESS;
    return n;
  }
  static size_t present() {
    size_t n = 0;
    for (auto& d : sys().Host().Devices()) n += d.present;
    return n;
  }
  static size_t interfaces() { return sys().Host().Interfaces().Present(DeviceInterfaceGuid).size(); }
  // Whether the host has tried to start the device it knows (one at most), whatever came of it.
  static bool startTried() {
    auto all = sys().Host().Devices();
    return all.size() == 1 && all[0].startStatus != STATUS_PENDING;
  }

  int32_t write(const char* s) {
    int32_t count = 0;
    return px.WriteThread(reinterpret_cast<uint8_t*>(const_cast<char*>(s)), static_cast<int32_t>(std::strlen(s)),
                          &count);
  }
  int32_t read(uint8_t* b, int32_t n) {
    int32_t count = 0;
    return px.ReadThread(b, n, &count);
  }
  // One whole pull as the program makes it; the payload read, or what failed.
  std::vector<uint8_t> pull() {
    std::vector<uint8_t> got;
    EXPECT_EQ(px.InitializePx(0), 1);
    EXPECT_EQ(write("START"), 5);
    uint8_t header[12] = {};
    EXPECT_EQ(read(header, 12), 12);
    got.resize(header[0] + 256u * header[1] + 65536u * header[2]);
    const int32_t blocks = static_cast<int32_t>(got.size() / 64), rest = static_cast<int32_t>(got.size() % 64);
    for (int32_t i = 0; i < blocks; ++i)
      if (read(got.data() + 64 * i, 64) != 64) ADD_FAILURE() << "block " << i;
    if (rest) {
      EXPECT_EQ(read(got.data() + 64 * blocks, rest), rest);
    }
    px.closePx(0);
    return got;
  }

  // Root opens any node; a user without the udev rule cannot. The host opens devices on threads
  // of its own, which keep the capabilities of the thread that started the USB system, whichever
  // test that was: so every test runs as the user does.
  WithoutFileAccessOverride asUser;
  Px px;
};

TEST_F(LibusbInstrument, PresentAtStartAndArrivingLaterAreBothFound) {
  umock::InstrumentOptions first;
  first.payload = counting(300);
  umock::EmulatedInstrument a(first);
  a.Plug();
  EXPECT_EQ(sys().BusNote(), "libusb");
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  EXPECT_EQ(pull(), first.payload);
  EXPECT_EQ(a.Writes(), std::vector<std::string>{"START"});

  umock::InstrumentOptions second = first;
  second.port = 2;
  umock::EmulatedInstrument b(second);
  b.Plug();
  ASSERT_TRUE(waitFor([] { return started() == 2; })) << "the arrival was not bound";
  EXPECT_EQ(interfaces(), 2u);
}

TEST_F(LibusbInstrument, WholeRecordArrivesByteForByte) {
  umock::InstrumentOptions o;
  o.payload = counting(20000);
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  EXPECT_EQ(pull(), o.payload);
  EXPECT_EQ(inst.ReadsAnswered(), 1 + 20000 / 64 + 1);
  EXPECT_TRUE(waitFor([&] { return inst.InFlight() == 0; }));
}

TEST_F(LibusbInstrument, SilentInstrumentEndsTheReadBoundedAndFreesIt) {
  umock::InstrumentOptions o;
  o.payload = counting(100);
  o.silent = true;
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  const size_t pool = sys().Host().Pool().Outstanding(kKitPoolTag);
  ASSERT_EQ(px.InitializePx(0), 1);
  ASSERT_EQ(write("START"), 5);
  uint8_t header[12];
  EXPECT_EQ(read(header, 12), 69);
  EXPECT_TRUE(waitFor([&] { return inst.InFlight() == 0; })) << "the cancelled URB was never reaped";
  EXPECT_EQ(sys().Host().Pool().Outstanding(kKitPoolTag), pool) << "the transfer's records were not freed";
  px.closePx(1);
  EXPECT_EQ(inst.Resets(), 1);
}

TEST_F(LibusbInstrument, RemovalDuringAReadGives70AndTheReturnIsUsable) {
  umock::InstrumentOptions o;
  o.payload = counting(1000);
  o.silent = true;
  auto inst = std::make_unique<umock::EmulatedInstrument>(o);
  inst->Plug();
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  ASSERT_EQ(px.InitializePx(0), 1);
  ASSERT_EQ(write("START"), 5);
  uint8_t header[12];
  auto result = std::async(std::launch::async, [&] { return read(header, 12); });
  ASSERT_TRUE(waitFor([&] { return inst->InFlight() == 1; }));
  inst->Unplug();
  EXPECT_EQ(result.get(), 70);
  px.closePx(1);
  ASSERT_TRUE(waitFor([] { return present() == 0; })) << "the host never saw it leave";
  EXPECT_EQ(px.InitializePx(0), 0) << "nothing to open while it is away";

  o.silent = false;
  inst = std::make_unique<umock::EmulatedInstrument>(o);
  inst->Plug();
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  EXPECT_EQ(pull(), o.payload);
}

// Only a device with the instrument's interface is advised to be listed: one whose interrupt
// endpoints merely have the same addresses (a HID device) keeps its own driver, untold. What
// was said is looked at once the host has looked at the device.
struct UnlistedCase {
  const char* name;
  uint8_t interfaceClass, endpointType;
  uint16_t maxPacket;
  bool advised;
};

class UnlistedDevice : public LibusbInstrument, public ::testing::WithParamInterface<UnlistedCase> {};

TEST_P(UnlistedDevice, IsToldOnlyWhenItLooksLikeTheInstrument) {
  const UnlistedCase& c = GetParam();
  umock::InstrumentOptions o;
  o.productId = 0x9999;
  o.interfaceClass = c.interfaceClass;
  o.endpointType = c.endpointType;
  o.maxPacket = c.maxPacket;
  umock::EmulatedInstrument inst(o);
  testing::internal::CaptureStderr();
  inst.Plug();
  const std::string address = inst.Node().substr(std::strlen("/dev/bus/usb/"));
  const bool seen = waitFor([&] { return sys().Host().Unlisted() == std::vector<std::string>{address}; });
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_EQ(px.InitializePx(0), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(seen) << "the host never looked at the device";
  EXPECT_TRUE(sys().Host().Devices().empty());
  EXPECT_EQ(inst.Opens(), 0) << "a device that is not ours is never opened";
  const std::string line = "USB device " + address +
                           " (1a2b:9999) looks like the instrument, but its ids are not listed. Add the line 1a2b:9999 "
                           "to " + kvtusbc::ModuleFolder() + "KvtUsbC.ids, or run with OSCARTA_USB_IDS=1a2b:9999.";
  EXPECT_EQ(said, c.advised ? std::string(program_invocation_short_name) + ": " + line + "\n" : "");
  EXPECT_EQ(px.SetupProblem(), c.advised ? line : "");

  inst.Unplug();
  EXPECT_TRUE(waitFor([&] { return *px.SetupProblem() == '\0'; })) << "a device that left still stands";
}

INSTANTIATE_TEST_SUITE_P(LibusbInstrument, UnlistedDevice,
                         ::testing::Values(UnlistedCase{"TheInstrumentsInterface", 0xFF, 2, 64, true},
                                           UnlistedCase{"HidWithInterruptEndpoints", 3, 3, 8, false},
                                           UnlistedCase{"VendorClassInterruptEndpoints", 0xFF, 3, 64, false},
                                           UnlistedCase{"BulkOfAnotherPacketSize", 0xFF, 2, 512, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line the advice gives, added to the id file while the program runs, counts at the next
// Start: the device that was skipped is bound then, without a replug or a restart.
TEST_F(LibusbInstrument, IdsAddedToTheFileCountAtTheNextStart) {
  const std::string file = kvtusbc::ModuleFolder() + kvtusbc::kIdsFileName, line = "1a2b:7e57";
  // The file is the build's own: runs of this test side by side (a whole run beside the test
  // on its own) take turns.
  struct Turn {
    int fd;
    ~Turn() {
      if (fd >= 0) close(fd);
    }
  } turn{open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(turn.fd, 0) << file << ": " << std::strerror(errno);
  ASSERT_TRUE(waitFor([&] { return flock(turn.fd, LOCK_EX | LOCK_NB) == 0; })) << "another run keeps " << file;
  auto withoutOurLine = [&] {  // also what a killed run may have left
    std::ifstream in(file);
    std::string kept, l;
    while (std::getline(in, l))
      if (l != line) kept += l + "\n";
    in.close();
    std::ofstream(file) << kept;
  };
  withoutOurLine();
  struct Restore {
    std::function<void()> f;
    ~Restore() { f(); }
  } restore{withoutOurLine};
  sys().Refresh();  // the list as a program started now reads it, also after an earlier run of this test

  umock::InstrumentOptions o;
  o.productId = 0x7e57;
  o.payload = counting(300);
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  ASSERT_TRUE(waitFor([&] { return *px.SetupProblem(); }));
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_NE(std::string(px.SetupProblem()).find("Add the line 1a2b:7e57 to " + file), std::string::npos);

  std::ofstream(file, std::ios::app) << line << "\n";
  EXPECT_EQ(pull(), o.payload);
  EXPECT_STREQ(px.SetupProblem(), "");
}

// What stands between a listed instrument and the program, told once with the next step, and
// put right without replugging or restarting.
TEST_F(LibusbInstrument, SetupFailuresAreToldOnceAndRetriedAtTheNextOpen) {
  using umock::StartStep;
  const std::string tail = ". Unplug the instrument and plug it in again.";
  struct Case {
    const char* what;
    void (*breakIt)(umock::EmulatedInstrument&, bool broken);
    std::string told;
    std::string driver = "";
  } cases[] = {
      {"no access to the node", [](umock::EmulatedInstrument& i, bool broken) { i.SetAccess(!broken); },
       "{name}: no permission to open {node}. Install the udev rule " OSCARTA_SOURCE_DIR
       "/sys/70-kvtusbc.rules.example as /etc/udev/rules.d/70-kvtusbc.rules with these ids, then run: "
       "sudo udevadm control --reload && sudo udevadm trigger"},
      {"interface held elsewhere", [](umock::EmulatedInstrument& i, bool broken) { i.SetClaimedElsewhere(broken); },
       "{name}: its interface is claimed by another program. Close the program that uses the instrument, then "
       "try again."},
      {"configuration descriptor request stalls",
       [](umock::EmulatedInstrument& i, bool broken) { i.FailAt(StartStep::ConfigDescriptor, broken ? EPIPE : 0); },
       "{name} does not give its descriptors: Pipe error" + tail},
      {"configuration refused",
       [](umock::EmulatedInstrument& i, bool broken) { i.FailAt(StartStep::SetConfiguration, broken ? EPIPE : 0); },
       "{name} cannot be set to configuration 1: Other error" + tail},
      {"kernel driver cannot be detached",
       [](umock::EmulatedInstrument& i, bool broken) { i.FailAt(StartStep::Claim, broken ? EACCES : 0); },
       "{name} cannot be taken from the kernel driver on its interface 0: Other error" + tail, "usbserial_generic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    umock::InstrumentOptions o;
    o.payload = counting(200);
    o.configured = false;  // so that the configuration is set, and can be refused
    o.kernelDriver = c.driver;
    umock::EmulatedInstrument inst(o);
    c.breakIt(inst, true);
    testing::internal::CaptureStderr();
    inst.Plug();
    ASSERT_TRUE(waitFor([] { return present() == 1; }));
    EXPECT_EQ(px.InitializePx(0), 0);
    EXPECT_EQ(px.InitializePx(0), 0);
    const std::string text = told(c.told, inst);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(program_invocation_short_name) + ": " + text + "\n");
    EXPECT_EQ(px.SetupProblem(), text);

    c.breakIt(inst, false);
    EXPECT_EQ(pull(), o.payload);
    EXPECT_STREQ(px.SetupProblem(), "");
    inst.Unplug();
    ASSERT_TRUE(waitFor([] { return sys().Host().Devices().empty(); }));
  }
}

// Put one cause right and meet the next: the box shows the new reason, not the old one.
TEST_F(LibusbInstrument, AReasonThatNoLongerHoldsIsWithdrawn) {
  umock::InstrumentOptions o;
  o.payload = counting(100);
  umock::EmulatedInstrument inst(o);
  inst.SetAccess(false);
  inst.Plug();
  ASSERT_TRUE(waitFor([] { return startTried(); }));
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_NE(std::string(px.SetupProblem()).find("no permission"), std::string::npos);

  inst.SetAccess(true);
  inst.FailAt(umock::StartStep::ConfigDescriptor, EPIPE);
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_EQ(px.SetupProblem(), told("{name} does not give its descriptors: Pipe error. Unplug the instrument and "
                                    "plug it in again.", inst));

  // A start that fails for no reason the bus can name leaves no old reason standing.
  inst.FailAt(umock::StartStep::ConfigDescriptor, 0);
  inst.CutConfigDescriptor(true);
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_STREQ(px.SetupProblem(), "");

  inst.CutConfigDescriptor(false);
  EXPECT_EQ(pull(), o.payload);
  EXPECT_STREQ(px.SetupProblem(), "");
}

// A device pulled out while it is being started has nothing to put right: nothing is told,
// and plugged in again it starts.
TEST_F(LibusbInstrument, ADeviceThatLeavesDuringItsStartIsNotToldAsBroken) {
  for (umock::StartStep step : {umock::StartStep::ConfigDescriptor, umock::StartStep::Claim}) {
    SCOPED_TRACE(static_cast<int>(step));
    umock::InstrumentOptions o;
    o.payload = counting(100);
    umock::EmulatedInstrument inst(o);
    inst.LeaveAt(step);
    testing::internal::CaptureStderr();
    inst.Plug();
    ASSERT_TRUE(waitFor([&] { return startTried() && inst.Departing(); }));
    EXPECT_STREQ(px.SetupProblem(), "");
    inst.CompleteDeparture();
    ASSERT_TRUE(waitFor([&] { return sys().Host().Devices().empty(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    inst.Plug();
    ASSERT_TRUE(waitFor([] { return started() == 1; }));
    EXPECT_EQ(pull(), o.payload);
  }
}

// What a real kernel's bulk IN can end with in the middle of a record: the read gives the
// library's documented result, and after closePx(1), as the program closes a failed transfer,
// the next pull is whole. A zero-length packet is a read of 0 bytes that loses nothing.
TEST_F(LibusbInstrument, ReadFaultsMidRecordGiveTheDocumentedResult) {
  struct Case {
    const char* what;
    int status;
    int32_t result;
  } cases[] = {{"stall", -EPIPE, 70}, {"transaction error", -EPROTO, 70}, {"zero-length packet", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    umock::InstrumentOptions o;
    o.payload = counting(300);
    o.fault = 3;  // the header, one block, then the fault
    o.faultStatus = c.status;
    umock::EmulatedInstrument inst(o);
    inst.Plug();
    ASSERT_TRUE(waitFor([] { return started() == 1; }));
    ASSERT_EQ(px.InitializePx(0), 1);
    ASSERT_EQ(write("START"), 5);
    uint8_t block[64];
    ASSERT_EQ(read(block, 12), 12);
    ASSERT_EQ(read(block, 64), 64);
    EXPECT_EQ(read(block, 64), c.result);
    if (c.status == -EPIPE) {
      EXPECT_EQ(read(block, 64), 70) << "a stalled endpoint stays halted until the reset";
    }
    if (c.status == 0) {
      EXPECT_EQ(read(block, 64), 64);
      EXPECT_TRUE(std::equal(block, block + 64, o.payload.begin() + 64)) << "the packet after it is the next one";
    }
    px.closePx(1);
    EXPECT_EQ(inst.Resets(), 1);
    EXPECT_EQ(pull(), o.payload);
    inst.Unplug();
    ASSERT_TRUE(waitFor([] { return sys().Host().Devices().empty(); }));
  }
}

// A device that comes unconfigured is set to configuration 1 before its interface is claimed.
TEST_F(LibusbInstrument, AnUnconfiguredDeviceIsConfigured) {
  umock::InstrumentOptions o;
  o.payload = counting(100);
  o.configured = false;
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  EXPECT_EQ(inst.Configuration(), 1);
  EXPECT_EQ(pull(), o.payload);
}

// A kernel driver bound to interface 0 is detached by the claim, with the claim-and-detach
// request or, on an older kernel, with a detach before the claim.
TEST_F(LibusbInstrument, AKernelDriverOnTheInterfaceIsDetached) {
  for (bool oldKernel : {false, true}) {
    SCOPED_TRACE(oldKernel ? "older kernel" : "claim and detach at once");
    umock::InstrumentOptions o;
    o.payload = counting(100);
    o.kernelDriver = "usbserial_generic";
    o.oldKernel = oldKernel;
    umock::EmulatedInstrument inst(o);
    testing::internal::CaptureStderr();
    inst.Plug();
    ASSERT_TRUE(waitFor([] { return started() == 1; }));
    EXPECT_EQ(inst.Detaches(), 1);
    EXPECT_EQ(inst.Driver(), "");
    EXPECT_EQ(pull(), o.payload);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    inst.Unplug();
    ASSERT_TRUE(waitFor([] { return sys().Host().Devices().empty(); }));
  }
}

// A port reset after which the device comes back at a new address, as one whose descriptors
// changed does: the reset's failure is no failure of the close, the old device goes, and the
// next pull reaches the new one.
TEST_F(LibusbInstrument, AResetThatReEnumeratesLeadsToTheNewDevice) {
  umock::InstrumentOptions o;
  o.payload = counting(200);
  o.reenumerateOnReset = true;
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  ASSERT_TRUE(waitFor([] { return started() == 1; }));
  const std::string before = inst.Node();
  ASSERT_EQ(px.InitializePx(0), 1);
  px.closePx(1);
  EXPECT_EQ(inst.Resets(), 1);
  uint8_t b[12];
  EXPECT_EQ(read(b, 12), ERR_NOT_OPEN) << "the library stays open after a reset that failed";
  ASSERT_TRUE(inst.Departing());
  const int opens = inst.Opens();
  inst.CompleteDeparture();
  EXPECT_NE(inst.Node(), before);
  // The old device, started and present, meets the rest until the host has seen it leave; only
  // the new one is opened after the departure, by its start, which follows the old one's leave.
  ASSERT_TRUE(waitFor([&] {
    auto all = sys().Host().Devices();
    return inst.Opens() > opens && all.size() == 1 && all[0].present && all[0].startStatus == STATUS_SUCCESS;
  })) << "the old device is forgotten and the new one started";
  EXPECT_EQ(pull(), o.payload);
  EXPECT_EQ(interfaces(), 1u);
}

// Unplugging and plugging in again, many times, leaves nothing behind.
TEST_F(LibusbInstrument, ReplugsLeaveNoDescriptorsOrRecords) {
  umock::EmulatedInstrument inst({});
  auto cycle = [&] {
    inst.Plug();
    if (!waitFor([] { return started() == 1; })) {
      std::string seen;
      for (auto& d : sys().Host().Devices())
        seen += d.instance + (d.present ? " present " : " gone ") + std::to_string(d.startStatus) + "; ";
      return ADD_FAILURE() << "not started: " << seen << " opens " << inst.Opens(), false;
    }
    inst.Unplug();
    if (!waitFor([] { return sys().Host().Devices().empty(); })) return ADD_FAILURE() << "not forgotten", false;
    return true;
  };
  ASSERT_TRUE(cycle());  // libusb and the testbed open what they keep for good
  // A departed device's last handle closes on the host's own thread a moment
  // after the device leaves the list: count once the number stops changing.
  auto settledFileCount = [](const std::source_location where = std::source_location::current()) {
    int n = umock::OpenFileCount(), same = 0;
    waitUntil(
        [&] {
          const int m = umock::OpenFileCount();
          same = m == n ? same + 1 : 0;
          n = m;
          return same >= 50;
        },
        "the number of open files to stay the same for 50 looks 5 ms apart", {.every = std::chrono::milliseconds(5)},
        where);
    return n;
  };
  const int fds = settledFileCount();
  const size_t pool = sys().Host().Pool().OutstandingAll();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  waitUntil([&] { return umock::OpenFileCount() <= fds; }, "the replugged devices' files to close");
  EXPECT_LE(settledFileCount(), fds);
  EXPECT_EQ(sys().Host().Pool().OutstandingAll(), pool);
  EXPECT_TRUE(sys().Host().Interfaces().Present(DeviceInterfaceGuid).empty());
}

}  // namespace

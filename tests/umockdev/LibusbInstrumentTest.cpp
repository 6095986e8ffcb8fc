// The transfer library over real libusb, talking usbdevfs to an emulated instrument: the USB
// system picks its bus as the program does (no simulated bus selected), the ids come from the
// environment as a user gives them. Each test runs in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "EmulatedInstrument.h"
#include "FileAccessOverride.h"
#include "KvtUsbCDevice.h"
#include "kvtusbc.h"
#include "pxdll.h"
#include "usb_system.h"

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

template <typename F> bool waitFor(F condition, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class LibusbInstrument : public ::testing::Test {
 protected:
  void SetUp() override {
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

TEST_F(LibusbInstrument, UnlistedIdsAreNotBoundAndToldOnce) {
  umock::InstrumentOptions o;
  o.productId = 0x9999;
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  testing::internal::CaptureStderr();
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_EQ(px.InitializePx(0), 0);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(sys().Host().Devices().empty());
  EXPECT_EQ(inst.Opens(), 0) << "a device that is not ours is never opened";
  const std::string line = std::string(program_invocation_short_name) +
                           ": USB device 001/002 (1a2b:9999) looks like the instrument, but its ids are not listed. "
                           "Add the line 1a2b:9999 to " + kvtusbc::ModuleFolder() + "KvtUsbC.ids, or run with "
                           "OSCARTA_USB_IDS=1a2b:9999.\n";
  EXPECT_EQ(told, line);
  EXPECT_EQ(px.SetupProblem() + std::string("\n"), line.substr(line.find(": ") + 2));

  inst.Unplug();
  EXPECT_TRUE(waitFor([&] { return *px.SetupProblem() == '\0'; })) << "a device that left still stands";
}

// What stands between a listed instrument and the program, told once with the next step, and
// put right without replugging or restarting.
TEST_F(LibusbInstrument, SetupFailuresAreToldOnceAndRetriedAtTheNextOpen) {
  struct Case {
    const char* what;
    void (*breakIt)(umock::EmulatedInstrument&);
    void (*fixIt)(umock::EmulatedInstrument&);
    std::string told;
  } cases[] = {
      {"no access to the node", [](umock::EmulatedInstrument& i) { i.SetAccess(false); },
       [](umock::EmulatedInstrument& i) { i.SetAccess(true); },
       "USB device 001/002 (1a2b:3c4d): no permission to open /dev/bus/usb/001/002. Install the udev rule "
       "sys/70-kvtusbc.rules.example as /etc/udev/rules.d/70-kvtusbc.rules with these ids, then run: "
       "sudo udevadm control --reload && sudo udevadm trigger"},
      {"interface held elsewhere", [](umock::EmulatedInstrument& i) { i.SetClaimedElsewhere(true); },
       [](umock::EmulatedInstrument& i) { i.SetClaimedElsewhere(false); },
       "USB device 001/003 (1a2b:3c4d): its interface is claimed by another program. Close the program that "
       "uses the instrument, then try again."},
  };
  // Root opens any node; a user without the udev rule cannot.
  WithoutFileAccessOverride asUser;
  ASSERT_TRUE(asUser.Dropped());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    umock::InstrumentOptions o;
    o.payload = counting(200);
    umock::EmulatedInstrument inst(o);
    c.breakIt(inst);
    testing::internal::CaptureStderr();
    inst.Plug();
    ASSERT_TRUE(waitFor([] { return present() == 1; }));
    EXPECT_EQ(px.InitializePx(0), 0);
    EXPECT_EQ(px.InitializePx(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": " + c.told + "\n");
    EXPECT_EQ(px.SetupProblem(), c.told);

    c.fixIt(inst);
    EXPECT_EQ(pull(), o.payload);
    EXPECT_STREQ(px.SetupProblem(), "");
    inst.Unplug();
    ASSERT_TRUE(waitFor([] { return sys().Host().Devices().empty(); }));
  }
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
  auto settledFileCount = [] {
    int n = umock::OpenFileCount();
    for (int same = 0; same < 50;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const int m = umock::OpenFileCount();
      same = m == n ? same + 1 : 0;
      n = m;
    }
    return n;
  };
  const int fds = settledFileCount();
  const size_t pool = sys().Host().Pool().OutstandingAll();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  waitFor([&] { return umock::OpenFileCount() <= fds; });
  EXPECT_LE(settledFileCount(), fds);
  EXPECT_EQ(sys().Host().Pool().OutstandingAll(), pool);
  EXPECT_TRUE(sys().Host().Interfaces().Present(DeviceInterfaceGuid).empty());
}

}  // namespace

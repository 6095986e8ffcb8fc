// The transfer library over real libusb, talking usbdevfs to an emulated instrument: the USB
// system picks its bus as the program does (no simulated bus selected), the ids come from the
// environment as a user gives them. Each test runs in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "EmulatedInstrument.h"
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

TEST_F(LibusbInstrument, UnlistedIdsAreNotBound) {
  umock::InstrumentOptions o;
  o.vendorId = 0x1a2b;
  o.productId = 0x9999;
  umock::EmulatedInstrument inst(o);
  inst.Plug();
  sys().Host().Settle();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sys().Host().Settle();
  EXPECT_TRUE(sys().Host().Devices().empty());
  EXPECT_EQ(px.InitializePx(0), 0);
  EXPECT_EQ(inst.Opens(), 0) << "a device that is not ours is never opened";
}

}  // namespace

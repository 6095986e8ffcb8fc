// The transfer library loaded by file name, as the application loads it, over the whole stack:
// platform calls → driver host → KvtUsbC → simulated instrument.
#include "KvtUsbCDevice.h"
#include "usb_system.h"
#include "pxdll.h"
#include "WaitUntil.h"
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Fn1 = int32_t (*)(int32_t);
using Fn3 = int32_t (*)(uint8_t*, int32_t, int32_t*);

// Holds the library handle and its entry points; when dlopen fails only lib is checked, and the
// pointers stay null.
struct Px {
  void* lib = nullptr;
  Fn1 InitializePx = nullptr, closePx = nullptr;
  Fn3 senddatatoPx = nullptr, getPxData = nullptr, ReadThread = nullptr, WriteThread = nullptr;
};

Px& Library() {
  // A function-local static: the library is opened and its symbols looked up once per process, and
  // every fixture gets a copy of the same pointers.
  static Px px = [] {
    Px p;
    p.lib = dlopen(PXDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!p.lib) return p;
    p.InitializePx = reinterpret_cast<Fn1>(dlsym(p.lib, "InitializePx"));
    p.closePx = reinterpret_cast<Fn1>(dlsym(p.lib, "closePx"));
    p.senddatatoPx = reinterpret_cast<Fn3>(dlsym(p.lib, "senddatatoPx"));
    p.getPxData = reinterpret_cast<Fn3>(dlsym(p.lib, "getPxData"));
    p.ReadThread = reinterpret_cast<Fn3>(dlsym(p.lib, "ReadThread"));
    p.WriteThread = reinterpret_cast<Fn3>(dlsym(p.lib, "WriteThread"));
    return p;
  }();
  return px;
}

// Sentinel put into each count argument, so any write to it by the library would show.
constexpr int32_t kUntouched = -12345;

class PxdllTest : public ::testing::Test {
 protected:
  // base is the driver pool's outstanding count before the test; TearDown expects it back after
  // every close and unplug.
  void SetUp() override {
    px = Library();
    ASSERT_NE(px.lib, nullptr) << dlerror();
    ASSERT_NE(sys().Sim(), nullptr) << "the simulated instrument must be selected";
    base = Wdm();
  }
  void TearDown() override {
    // closePx(0) comes first, then unplugging, then Settle, so the host finishes the removals
    // before the pool is counted.
    px.closePx(0);
    for (auto& d : plugged) d->Unplug();
    sys().Host().Settle();
    EXPECT_EQ(Wdm(), base) << "allocations of the driver left behind";
  }
  static kvtusbc::UsbSystem& sys() { return kvtusbc::UsbSystem::Instance(); }
  size_t Wdm() { return sys().Host().Pool().Outstanding(kKitPoolTag); }
  std::shared_ptr<host::SimInstrument> Plug(size_t payload = 0) {
    host::SimOptions o;
    // Byte i of the payload is i * 13 + i / 256 truncated to 8 bits, for example byte 129 is 1677
    // mod 256 = 141.
    for (size_t i = 0; i < payload; ++i) o.payload.push_back(static_cast<uint8_t>(i * 13 + i / 256));
    auto d = sys().Sim()->Plug(std::move(o));
    // Settle lets the host finish attaching the instrument before a test calls InitializePx.
    sys().Host().Settle();
    plugged.push_back(d);
    return d;
  }
  int32_t Write(const char* s) {
    std::vector<uint8_t> b(s, s + std::strlen(s));
    int32_t count = kUntouched;
    int32_t r = px.WriteThread(b.data(), static_cast<int32_t>(b.size()), &count);
    EXPECT_EQ(count, kUntouched) << "the count argument is never written";
    return r;
  }
  int32_t Read(uint8_t* b, int32_t n) {
    int32_t count = kUntouched;
    int32_t r = px.ReadThread(b, n, &count);
    EXPECT_EQ(count, kUntouched);
    return r;
  }
  Px px;
  size_t base = 0;
  std::vector<std::shared_ptr<host::SimInstrument>> plugged;
};

TEST_F(PxdllTest, ClosedLibrary) {
  uint8_t b[64];
  int32_t count = kUntouched;
  EXPECT_EQ(px.closePx(1), 1);  // nothing open: no reset, nothing closed
  // With nothing open the transfer calls report 66 and the get and send calls report 0.
  EXPECT_EQ(px.ReadThread(b, 12, &count), 66);
  EXPECT_EQ(px.WriteThread(b, 5, &count), 66);
  EXPECT_EQ(px.getPxData(b, 64, &count), 0);
  EXPECT_EQ(px.senddatatoPx(b, 5, &count), 0);
  EXPECT_EQ(count, kUntouched);
}

TEST_F(PxdllTest, NoInstrumentLeavesNothingOpen) {
  EXPECT_EQ(px.InitializePx(0), 0);
  uint8_t b[12];
  EXPECT_EQ(Read(b, 12), 66);
}

TEST_F(PxdllTest, WholePullOfARecord) {
  constexpr size_t L = 20000;
  auto d = Plug(L);
  // Two rounds show that closePx(0) leaves the library reopenable and never resets the instrument,
  // so Resets stays 0.
  for (int32_t arg : {0, 1}) {  // the argument is ignored
    ASSERT_EQ(px.InitializePx(arg), 1);
    ASSERT_EQ(Write("START"), 5);
    uint8_t header[12] = {};
    ASSERT_EQ(Read(header, 12), 12);
    // Length low byte first: 20000 is 0x20, 0x4E, 0x00, that is 32 + 256 * 78.
    size_t announced = header[0] + 256u * header[1] + 65536u * header[2];
    ASSERT_EQ(announced, L);
    std::vector<uint8_t> data(L);
    // 20000 bytes are 312 reads of 64, then 32 left over for the last read.
    for (size_t i = 0; i < L / 64; ++i) ASSERT_EQ(Read(data.data() + 64 * i, 64), 64) << i;
    EXPECT_EQ(Read(data.data() + 64 * (L / 64), L % 64), static_cast<int32_t>(L % 64));
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < L; ++i) expected.push_back(static_cast<uint8_t>(i * 13 + i / 256));
    EXPECT_EQ(data, expected);
    EXPECT_EQ(px.closePx(0), 1);
  }
  EXPECT_EQ(d->Resets(), 0);
}

TEST_F(PxdllTest, ReadsOfZeroAndShortPackets) {
  auto d = Plug();
  ASSERT_EQ(px.InitializePx(0), 1);
  uint8_t b[64];
  EXPECT_EQ(Read(b, 0), 0);
  // A zero-length read returns 0 without sending any IN transfer.
  EXPECT_EQ(d->InTransfers(), 0);
  d->QueuePacket(std::vector<uint8_t>(12, 7));
  // A 12-byte packet ends a 64-byte read early, and the count of bytes received is returned.
  EXPECT_EQ(Read(b, 64), 12);
}

TEST_F(PxdllTest, GetPxDataReadsInPiecesOf64) {
  auto d = Plug(130);
  ASSERT_EQ(px.InitializePx(0), 1);
  int32_t count = kUntouched;
  uint8_t start[] = {'S', 'T', 'A', 'R', 'T'};
  EXPECT_EQ(px.senddatatoPx(start, 5, &count), 5);
  uint8_t header[12];
  ASSERT_EQ(Read(header, 12), 12);
  uint8_t b[130];
  EXPECT_EQ(px.getPxData(b, 130, &count), 130);
  EXPECT_EQ(d->InTransfers(), 1 + 3);  // the header, then 64 + 64 + 2
  EXPECT_EQ(b[129], static_cast<uint8_t>(129 * 13));
  EXPECT_EQ(count, kUntouched);
}

TEST_F(PxdllTest, TwoInstrumentsOpensTheFirst) {
  auto a = Plug(10), b = Plug(10);
  ASSERT_EQ(px.InitializePx(0), 1);
  EXPECT_EQ(Write("START"), 5);
  // Only the first-plugged instrument receives the START write.
  EXPECT_EQ(a->OutTransfers().size(), 1u);
  EXPECT_TRUE(b->OutTransfers().empty());
}

TEST_F(PxdllTest, CloseWithResetOnceAndOpenAgainWhileOpen) {
  auto d = Plug();
  ASSERT_EQ(px.InitializePx(0), 1);
  ASSERT_EQ(px.InitializePx(0), 1);  // the earlier handle and event are closed, not leaked
  // The first closePx(1) resets the open instrument; the second finds nothing open, so Resets
  // stays at 1.
  EXPECT_EQ(px.closePx(1), 1);
  EXPECT_EQ(px.closePx(1), 1);
  EXPECT_EQ(d->Resets(), 1);
  uint8_t b[4];
  // After closing, a read reports 66 as if nothing had been opened.
  EXPECT_EQ(Read(b, 4), 66);
}

TEST_F(PxdllTest, SilentInstrumentIsAbandonedWithinTheBound) {
  auto d = Plug(100);
  // The silent instrument holds the IN request without answering it, so only the library's wait
  // limit ends the read.
  d->SetInMode(host::SimInMode::Silent);
  ASSERT_EQ(px.InitializePx(0), 1);
  ASSERT_EQ(Write("START"), 5);
  uint8_t b[12];
  size_t during = 0;
  // Runs beside the blocked read to count pool allocations while its URB is pending.
  std::thread watch([&] {
    // Counted once the read's URB waits at the instrument, however late the read begins.
    waitUntil([&] { return d->Pending() != 0; }, "the read's URB at the instrument");
    during = Wdm();
  });
  auto t0 = std::chrono::steady_clock::now();
  // 69 is returned once the wait limit passes and the read is cancelled.
  EXPECT_EQ(Read(b, 12), 69);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  watch.join();
  EXPECT_GE(ms, static_cast<long>(kPxTransferWaitLimitMs));
  // The bound sits 500 ms below twice the limit, so a read that waited twice fails it.
  EXPECT_LT(ms, static_cast<long>(2 * kPxTransferWaitLimitMs - 500)) << "the read waited a second time";
  EXPECT_EQ(during, base + 2 + 2);  // configuration data, and the read's context and URB while it waited
  EXPECT_EQ(Wdm(), base + 2);       // the cancelled read freed its context and URB
  EXPECT_EQ(d->Pending(), 0u);
  EXPECT_EQ(px.closePx(1), 1);
  EXPECT_EQ(d->Resets(), 1);
}

TEST_F(PxdllTest, FailuresAndTheirDiagnostics) {
  // arm damages the opened instrument before the call; result is the expected return and printed
  // the exact standard output.
  struct Case {
    const char* what;
    void (*arm)(host::SimInstrument&);
    bool write;
    int32_t result;
    const char* printed;
  } cases[] = {
      {"unplugged during a read", [](host::SimInstrument& d) { d.UnplugOnInTransfer(d.InTransfers() + 1); }, false,
       70, ""},
      {"write ends with a stall", [](host::SimInstrument& d) { d.SetOutStall(true); }, true, 70,
       "GetOverlappedResult failed 31 (ol.Internal=C0000001)"},
      {"write after the instrument left", [](host::SimInstrument& d) { d.Unplug(); }, true, 68,
       "GET_TIMESTAMP_DATA failed 5\n"},
  };
  for (auto& c : cases) {
    auto d = Plug(64);
    ASSERT_EQ(px.InitializePx(0), 1) << c.what;
    c.arm(*d);
    // Settle so an unplug armed by a case is complete before the call.
    sys().Host().Settle();
    uint8_t b[64] = {'S', 'T', 'A', 'R', 'T'};
    int32_t count = kUntouched;
    testing::internal::CaptureStdout();
    int32_t r = c.write ? px.WriteThread(b, 5, &count) : px.ReadThread(b, 64, &count);
    // Flush so whatever the library printed reaches the capture before it ends.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(out, c.printed) << c.what;
    EXPECT_EQ(px.closePx(1), 1);
    // Each case removes its instrument, so the next case's InitializePx finds only the newly
    // plugged one.
    d->Unplug();
    sys().Host().Settle();
  }
}

TEST_F(PxdllTest, NegativeLengthIsRejectedAtOnce) {
  auto d = Plug();
  ASSERT_EQ(px.InitializePx(0), 1);
  uint8_t b[4];
  testing::internal::CaptureStdout();
  // A negative length returns 68 and prints its diagnostic without starting any transfer, as the
  // zero InTransfers below shows.
  EXPECT_EQ(Read(b, -1), 68);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GET_TIMESTAMP_DATA failed 57\n");
  int32_t count = 0;
  // getPxData rejects the negative length with 0.
  EXPECT_EQ(px.getPxData(b, -5, &count), 0);
  EXPECT_EQ(d->InTransfers(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv(kvtusbc::kSimEnv, "", 1);  // the simulated bus, with no instrument until a test plugs one
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

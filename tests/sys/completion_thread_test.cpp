// Completions arrive on the bus's threads while callers issue, cancel and close on theirs:
// run under ThreadSanitizer, these find unguarded state in the stack.
#include "usb_fixture.h"
#include <thread>

namespace {

TEST_F(UsbHostTest, TwoInstrumentsPulledFromTwoThreads) {
  auto a = Plug(Payload(700)), b = Plug(Payload(333));
  auto* fa = Open(0);
  auto* fb = Open(1);
  ASSERT_TRUE(fa && fb);
  // Each round restarts the transfer with a START write and reads the 12-byte header. The first
  // three header bytes hold the payload length, low byte first: 700 arrives as 0xBC, 0x02, 0x00.
  // The lambda then reads until that many bytes are in. Any failure returns early and leaves the
  // vector short, which the comparisons after the joins report.
  auto pull = [&](host::IoManager::File* f, size_t expected, std::vector<UCHAR>* out) {
    for (int round = 0; round < 5; ++round) {
      out->clear();
      if (Write(f, "START", 5).info != 5) return;
      UCHAR h[12];
      if (Read(f, h, 12).info != 12) return;
      size_t L = h[0] | h[1] << 8 | h[2] << 16;
      while (out->size() < L) {
        UCHAR buf[64];
        auto r = Read(f, buf, 64);
        if (!NT_SUCCESS(r.status) || r.info == 0) return;
        out->insert(out->end(), buf, buf + r.info);
      }
    }
  };
  std::vector<UCHAR> ga, gb;
  std::thread ta(pull, fa, 700, &ga), tb(pull, fb, 333, &gb);
  ta.join();
  tb.join();
  EXPECT_EQ(ga, Payload(700).payload);
  EXPECT_EQ(gb, Payload(333).payload);
}

TEST_F(UsbHostTest, CancelRacesCompletion) {
  auto d = Plug();
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  size_t base = WdmOutstanding();
  for (int i = 0; i < 200; ++i) {
    // Odd rounds queue a packet, so the read may complete before the cancel. Even rounds leave the
    // read pending, so the cancel completes it. Either status passes, but every round must return
    // what it allocated.
    if (i % 2) d->QueuePacket({1, 2, 3});
    UCHAR buf[64];
    AsyncIo a;
    auto fut = a.Future();
    m_Host->Io().Read(f, buf, 64, &AsyncIo::Done, &a);
    m_Host->Io().CancelPending(f);
    auto r = Completed(fut);
    EXPECT_TRUE(r.status == STATUS_SUCCESS || r.status == STATUS_CANCELLED) << std::hex << r.status;
  }
  EXPECT_EQ(WdmOutstanding(), base);
}

TEST_F(UsbHostTest, UnplugRacesReadsAndClose) {
  for (int i = 0; i < 20; ++i) {
    auto d = Plug(Payload(64 * 50));
    auto* f = Open();
    ASSERT_NE(f, nullptr);
    std::thread reader([&] {
      Write(f, "START", 5);
      UCHAR buf[64];
      for (int k = 0; k < 60; ++k)
        if (!NT_SUCCESS(Read(f, buf, 64).status)) break;
    });
    // The unplug comes 0 to 200 microseconds into the reader's work, so across the 20 rounds the
    // race lands at different points of a transfer.
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 5)));
    d->Unplug();
    reader.join();
    CloseHandle(f);
    m_Host->Settle();
  }
  EXPECT_EQ(DriverDeviceObjects(), 0u);
  // With every device object gone, only the driver's two allocations may remain.
  EXPECT_EQ(WdmOutstanding(), 2u);
}

}  // namespace

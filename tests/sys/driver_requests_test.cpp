// Reads, writes and the control code through the I/O manager, the driver and the simulated bus.
#include "usb_fixture.h"

namespace {

// Each test starts with one instrument holding a 150-byte payload and one open handle to it.
class RequestTest : public UsbHostTest {
 protected:
  void SetUp() override {
    UsbHostTest::SetUp();
    m_Dev = Plug(Payload(150));
    m_File = Open();
    ASSERT_NE(m_File, nullptr);
    // Taken after Open, so what the open handle holds is not counted against any test.
    m_Baseline = WdmOutstanding();
  }
  std::shared_ptr<host::SimInstrument> m_Dev;
  host::IoManager::File* m_File = nullptr;
  size_t m_Baseline = 0;
};

TEST_F(RequestTest, StartWriteThenHeaderAndPayloadReads) {
  auto w = Write(m_File, "START", 5);
  EXPECT_EQ(w.status, STATUS_SUCCESS);
  EXPECT_EQ(w.info, 5u);
  ASSERT_EQ(m_Dev->OutTransfers().size(), 1u);
  EXPECT_EQ(m_Dev->OutTransfers()[0], std::vector<UCHAR>({'S', 'T', 'A', 'R', 'T'}));

  UCHAR header[12] = {};
  auto h = Read(m_File, header, 12);
  EXPECT_EQ(h.status, STATUS_SUCCESS);
  EXPECT_EQ(h.info, 12u);
  // The first three bytes are the payload length, low byte first: 150 reads as 150, 0, 0.
  EXPECT_EQ(header[0] + 256 * header[1] + 65536 * header[2], 150);
  EXPECT_EQ(header[8], 0);

  // 150 = 64 + 64 + 22; a read of 100 still moves one packet of at most 64.
  std::vector<UCHAR> got;
  UCHAR buf[100];
  for (ULONG ask : {100u, 64u, 64u}) {
    // Filling with 0xEE exposes any byte written past r.info. buf holds 100 bytes and r.info is at
    // most 64, so buf[r.info] stays inside it.
    std::memset(buf, 0xEE, sizeof buf);
    auto r = Read(m_File, buf, ask);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    ASSERT_LE(r.info, 64u);
    EXPECT_EQ(buf[r.info], 0xEE) << "nothing written past the count";
    got.insert(got.end(), buf, buf + r.info);
  }
  EXPECT_EQ(got, Payload(150).payload);
  EXPECT_EQ(WdmOutstanding(), m_Baseline);
}

TEST_F(RequestTest, ShortPacketCompletesWithItsLength) {
  // A 20-byte packet is shorter than the 64 asked for, so the read ends at 20 instead of waiting
  // for more.
  m_Dev->QueuePacket(std::vector<UCHAR>(20, 0x5A));
  UCHAR buf[64];
  auto r = Read(m_File, buf, 64);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.info, 20u);
  EXPECT_EQ(buf[19], 0x5A);
}

// Both zero-length requests succeed with a count of 0, and the instrument sees neither an IN nor
// an OUT transfer.
TEST_F(RequestTest, ZeroLengthRequestsNeverReachTheDevice) {
  UCHAR buf[1];
  auto r = Read(m_File, buf, 0);
  auto w = Write(m_File, buf, 0);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.info, 0u);
  EXPECT_EQ(w.status, STATUS_SUCCESS);
  EXPECT_EQ(m_Dev->InTransfers(), 0);
  EXPECT_TRUE(m_Dev->OutTransfers().empty());
}

// A 40-byte packet meets a 12-byte read. The read fails with a count of 0, so nothing is copied
// into buf, and its allocations are returned.
TEST_F(RequestTest, PacketLargerThanTheReadIsAnErrorNotAnOverrun) {
  m_Dev->QueuePacket(std::vector<UCHAR>(40, 1));
  UCHAR buf[16];
  auto r = Read(m_File, buf, 12);
  EXPECT_FALSE(NT_SUCCESS(r.status));
  EXPECT_EQ(r.info, 0u);
  EXPECT_EQ(WdmOutstanding(), m_Baseline);
}

TEST_F(RequestTest, ResetControlCodeResetsThePortAndLeavesBuffersAlone) {
  UCHAR in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
  // Both buffers are 4 bytes, yet the call reports 0 bytes and out keeps its 9s; the instrument
  // counts one reset.
  auto r = Ioctl(m_File, KVTUSBC_IOCTL_800, in, 4, out, 4);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.info, 0u);
  EXPECT_EQ(m_Dev->Resets(), 1);
  EXPECT_EQ(std::vector<UCHAR>(out, out + 4), std::vector<UCHAR>({9, 9, 9, 9}));
}

TEST_F(RequestTest, OtherControlCodesAreRejectedWithNothingSent) {
  // Two other codes, two internal USB codes and 0 must each be refused with
  // STATUS_INVALID_PARAMETER, and none of them may reach the instrument.
  for (ULONG code : {0x0022A006u, 0x00222002u, IOCTL_INTERNAL_USB_RESET_PORT, IOCTL_INTERNAL_USB_SUBMIT_URB, 0u}) {
    UCHAR out[4] = {};
    auto r = Ioctl(m_File, code, nullptr, 0, out, 4);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER) << std::hex << code;
  }
  EXPECT_EQ(m_Dev->Resets(), 0);
  EXPECT_EQ(m_Dev->InTransfers(), 0);
  EXPECT_TRUE(m_Dev->OutTransfers().empty());
}

TEST_F(RequestTest, ResetNeedsAHandleOpenedForWriting) {
  // A second handle to the same instrument, opened without write access, gets STATUS_ACCESS_DENIED
  // for the reset code, and no reset happens.
  auto* readOnly = Open(0, false);
  ASSERT_NE(readOnly, nullptr);
  UCHAR b[4];
  EXPECT_EQ(Ioctl(readOnly, KVTUSBC_IOCTL_800, b, 4, b, 4).status, STATUS_ACCESS_DENIED);
  EXPECT_EQ(m_Dev->Resets(), 0);
}

TEST_F(RequestTest, BusErrorsCompleteWithTheirStatusAndFreeEverything) {
  // Each case sets the instrument's IN behaviour, starts an asynchronous read and, if act is set,
  // acts once the read is pending. Every case must end with a count of 0 and the baseline
  // restored.
  struct Case {
    const char* what;
    std::function<void(host::SimInstrument&)> arm;
    std::function<void(UsbHostTest&, host::IoManager::File*)> act;  // after the read is pending
    NTSTATUS expected;
  } cases[] = {
      {"stall", [](host::SimInstrument& d) { d.SetInMode(host::SimInMode::Stall); }, nullptr, STATUS_UNSUCCESSFUL},
      {"cancelled while silent", [](host::SimInstrument& d) { d.SetInMode(host::SimInMode::Silent); },
       [](UsbHostTest& t, host::IoManager::File* f) { t.m_Host->Io().CancelPending(f); }, STATUS_CANCELLED},
  };
  for (auto& c : cases) {
    c.arm(*m_Dev);
    UCHAR buf[64];
    auto fut = ReadAsync(m_File, buf, 64);
    if (c.act) {
      // The test waits until the read is at the instrument, so the cancel meets a request that
      // reached the bus. At that point two allocations are added to the baseline.
      ASSERT_TRUE(waitUntil([&] { return m_Dev->Pending() == 1; }, "the read at the instrument")) << c.what;
      EXPECT_EQ(WdmOutstanding(), m_Baseline + 2) << c.what;  // its context and URB
      c.act(*this, m_File);
    }
    auto r = Completed(fut);
    EXPECT_EQ(r.status, c.expected) << c.what;
    EXPECT_EQ(r.info, 0u) << c.what;
    EXPECT_EQ(WdmOutstanding(), m_Baseline) << c.what;
    // Answer mode is restored so the next case begins from normal behaviour.
    m_Dev->SetInMode(host::SimInMode::Answer);
  }
}

TEST_F(RequestTest, UnplugDuringPendingReadThenDeletePending) {
  UCHAR buf[64];
  auto fut = ReadAsync(m_File, buf, 64);
  ASSERT_TRUE(waitUntil([&] { return m_Dev->Pending() == 1; }, "the read at the instrument"));
  m_Dev->Unplug();
  auto r = Completed(fut);
  // A read already waiting at the instrument fails with STATUS_DEVICE_NOT_CONNECTED when the
  // instrument goes away.
  EXPECT_EQ(r.status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(r.info, 0u);
  // Settle lets the removal finish before the interface list and device objects are checked.
  m_Host->Settle();
  EXPECT_TRUE(Present().empty());
  // The open handle keeps the device object; everything but close and cleanup is refused.
  EXPECT_EQ(DriverDeviceObjects(), 1u);
  EXPECT_EQ(Read(m_File, buf, 12).status, STATUS_DELETE_PENDING);
  EXPECT_EQ(Write(m_File, "START", 5).status, STATUS_DELETE_PENDING);
  EXPECT_EQ(Ioctl(m_File, KVTUSBC_IOCTL_800, buf, 4, buf, 4).status, STATUS_DELETE_PENDING);
  CloseHandle(m_File);
  EXPECT_EQ(DriverDeviceObjects(), 0u);
  EXPECT_EQ(WdmOutstanding(), 2u);  // the driver instance and its registry path only
}

TEST_F(RequestTest, RequestsWhileStoppedAreHeldThenServed) {
  ASSERT_EQ(m_Host->StopDevice(m_Dev->InstanceId()), STATUS_SUCCESS);
  UCHAR header[12] = {};
  auto held = ReadAsync(m_File, header, 12);
  UCHAR other[12];
  auto cancelled = ReadAsync(m_File, other, 12);
  // While the device is stopped, reads are held: the first is still unfinished after 20 ms, and no
  // IN transfer has been made.
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_EQ(m_Dev->InTransfers(), 0);
  m_Dev->QueuePacket({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Restarting serves the first held read with the queued 12 bytes, so header[11] holds the last
  // of them, 12.
  ASSERT_EQ(m_Host->StartDevice(m_Dev->InstanceId()), STATUS_SUCCESS);
  auto r = Completed(held);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.info, 12u);
  EXPECT_EQ(header[11], 12);
  // The second held read now waits on the bus like any other; cancelling it frees its records.
  m_Host->Io().CancelPending(m_File);
  EXPECT_EQ(Completed(cancelled).status, STATUS_CANCELLED);
  EXPECT_EQ(WdmOutstanding(), m_Baseline);
}

TEST_F(RequestTest, HeldRequestCanBeCancelledBeforeStart) {
  ASSERT_EQ(m_Host->StopDevice(m_Dev->InstanceId()), STATUS_SUCCESS);
  UCHAR buf[12];
  auto held = ReadAsync(m_File, buf, 12);
  // Cancelled before the restart, the held read completes as cancelled and never reaches the
  // instrument.
  m_Host->Io().CancelPending(m_File);
  auto r = Completed(held);
  EXPECT_EQ(r.status, STATUS_CANCELLED);
  EXPECT_EQ(m_Dev->InTransfers(), 0);
}

TEST_F(RequestTest, HeldRequestsFailWhenTheDeviceGoesAway) {
  ASSERT_EQ(m_Host->StopDevice(m_Dev->InstanceId()), STATUS_SUCCESS);
  UCHAR buf[12];
  auto held = ReadAsync(m_File, buf, 12);
  m_Dev->Unplug();
  // A read held while stopped fails with STATUS_DELETE_PENDING on unplug, unlike the
  // STATUS_DEVICE_NOT_CONNECTED of a read already at the bus.
  EXPECT_EQ(Completed(held).status, STATUS_DELETE_PENDING);
}

TEST_F(UsbHostTest, UnboundPipeFailsWithoutATransfer) {
  host::SimOptions o;
  o.endpoints = {0x81};  // no OUT endpoint: the write pipe stays unbound
  auto d = Plug(o);
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  auto w = Write(f, "START", 5);
  EXPECT_EQ(w.status, STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(w.info, 0u);
  EXPECT_TRUE(d->OutTransfers().empty());
  // Two allocations in addition to the driver's two stay, because the device is still present.
  EXPECT_EQ(WdmOutstanding(), 2u + 2u);  // plus the configuration descriptor and the prepared interface data
}

TEST_F(UsbHostTest, ExtraEndpointDoesNotDisturbTransfers) {
  host::SimOptions o = Payload(10);
  // A second IN endpoint, 0x82, sits beside 0x81 and 0x03. The 10-byte payload still arrives
  // whole: the header read returns 12 and the payload read returns 10.
  o.endpoints = {0x81, 0x03, 0x82};
  auto d = Plug(o);
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Write(f, "START", 5).info, 5u);
  UCHAR b[64];
  EXPECT_EQ(Read(f, b, 12).info, 12u);
  EXPECT_EQ(Read(f, b, 64).info, 10u);
}

TEST_F(UsbHostTest, NoMemoryForContextOrUrb) {
  auto d = Plug(Payload(10));
  auto* f = Open();
  ASSERT_NE(f, nullptr);
  size_t base = WdmOutstanding();
  for (int skip : {0, 1}) {  // the context, then the URB
    // FailAfter fails the allocation that follows `skip` successful ones under the tag: 0 fails
    // the context, 1 the URB. Either way the write fails and nothing is left allocated or sent.
    m_Host->Pool().FailAfter(kKitPoolTag, skip);
    auto w = Write(f, "START", 5);
    EXPECT_EQ(w.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(w.info, 0u);
    EXPECT_EQ(WdmOutstanding(), base);
  }
  EXPECT_TRUE(d->OutTransfers().empty());
}

TEST_F(UsbHostTest, OpeningAPathThatIsNotEnabledFails) {
  host::IoManager::File* f = nullptr;
  // No device has enabled this interface path, so the open fails with STATUS_OBJECT_NAME_NOT_FOUND
  // and leaves f null.
  EXPECT_EQ(m_Host->Io().Open("\\\\?\\usb#vid_1209&pid_0001#nothing#{8f86249c-c197-499c-abfb-e38c08719094}", true,
                              true, &f),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(f, nullptr);
}

}  // namespace

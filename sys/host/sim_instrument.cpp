/*
 * Simulates a USB instrument and the bus it sits on. The instrument keeps queued transfers, answer
 * packets and fault switches under one mutex. Its worker thread, started in the constructor,
 * completes transfers through each transfer's done callback with the lock released, and after an
 * unplug it reports the departure to the bus once the queue is empty. Writing START queues a
 * 12-byte header and the payload split into packets, which reads take one at a time. SimBus holds
 * the instruments in shared pointers, announces them to its listener on Start or Plug, and passes
 * departures on to the listener.
 */
#include "sim_instrument.h"
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host {

namespace {
struct Completion {
  UsbTransfer* t;
  NTSTATUS status;
  USBD_STATUS usbd;
  ULONG actual;
};
// Numbers the instruments created without a serial, across every instance in the process.
std::atomic<int> g_serial{0};
}  // namespace

bool SimOptions::FromFile(const std::string& path, SimOptions* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->payload.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // Only the first two bytes decide whether the header marks the payload as a bitmap.
  out->bitmap = out->payload.size() >= 2 && out->payload[0] == 'B' && out->payload[1] == 'M';
  return true;
}

SimInstrument::SimInstrument(SimOptions options) : m_Options(std::move(options)) {
  if (m_Options.serial.empty()) m_Options.serial = "sim" + std::to_string(++g_serial);
  // 0xFFFFFF is the largest length that QueueAnswer can write into its header without loss.
  if (m_Options.payload.size() > 0xFFFFFF) m_Options.payload.resize(0xFFFFFF);  // three length bytes
  m_Config = BuildConfigDescriptor();
  // The thread starts last, because Worker reads the options and the descriptor.
  m_Thread = std::thread([this] { Worker(); });
}

SimInstrument::~SimInstrument() {
  {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Stop = true;
    m_Cv.notify_all();
  }
  m_Thread.join();
  // Transfers still queued after the worker has ended are completed as gone here, on the
  // destroying thread.
  for (auto& it : m_Queue) it.t->done(it.t, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, 0);
}

std::vector<UCHAR> SimInstrument::BuildConfigDescriptor() const {
  // A configuration header followed by one interface descriptor. The total length in bytes 2 and 3
  // is patched once the endpoints are appended; with the two default endpoints it is 9 + 9 + 2 × 7
  // = 32.
  std::vector<UCHAR> d = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 1, 1, 0, 0x80, 50,
                          9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, static_cast<UCHAR>(m_Options.endpoints.size()), 0xFF, 0, 0, 0};
  for (UCHAR ep : m_Options.endpoints) {
    // Endpoints other than 0x81 and 0x03 are described as interrupt endpoints with interval 10.
    // The two defaults are bulk endpoints with interval 0.
    bool extra = ep != 0x81 && ep != 0x03;
    d.insert(d.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, ep, static_cast<UCHAR>(extra ? 3 : 2), 64, 0,
                       static_cast<UCHAR>(extra ? 10 : 0)});
  }
  d[2] = static_cast<UCHAR>(d.size());
  d[3] = static_cast<UCHAR>(d.size() >> 8);
  return d;
}

UsbInterfaceSummary SimInstrument::FirstInterface() const {
  std::lock_guard<std::mutex> g(m_Lock);
  UsbInterfaceSummary s;
  s.found = FindUsbInterface(m_Config.data(), m_Config.size(), 0, 0, &s.endpoints, &s.interfaceClass);
  return s;
}

void SimInstrument::SetInMode(SimInMode mode) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Mode = mode;
  m_Cv.notify_all();
}

void SimInstrument::SetOutStall(bool stall) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_OutStall = stall;
}

void SimInstrument::SetPacketSize(ULONG bytes) {
  std::lock_guard<std::mutex> g(m_Lock);
  // Clamped to 1..64, so 0 becomes 1 and 100 becomes 64. A size of 0 would keep QueueAnswer's loop
  // from advancing.
  m_PacketSize = bytes < 1 ? 1 : (bytes > 64 ? 64 : bytes);
}

void SimInstrument::UnplugOnInTransfer(int n) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_UnplugAt = n;
}

void SimInstrument::QueuePacket(std::vector<UCHAR> packet) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Packets.push_back(std::move(packet));
  m_Cv.notify_all();
}

void SimInstrument::SetConfigDescriptor(std::vector<UCHAR> raw) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Config = std::move(raw);
}

void SimInstrument::FailDeviceDescriptor(bool fail) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_FailDeviceDescriptor = fail;
}

void SimInstrument::Unplug() {
  std::unique_lock<std::mutex> g(m_Lock);
  if (!m_Gone) {
    m_Gone = m_NotifyGone = true;
    m_Cv.notify_all();
  }
  // Any caller except the worker waits until the worker has told the bus of the departure, or
  // until the instrument stops. The worker itself cannot wait here, because it is the one that
  // reports.
  if (std::this_thread::get_id() != m_Thread.get_id()) m_Cv.wait(g, [&] { return m_LeftReported || m_Stop; });
}

std::vector<std::vector<UCHAR>> SimInstrument::OutTransfers() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Out;
}
int SimInstrument::InTransfers() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_InCount;
}
int SimInstrument::Resets() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Resets;
}
size_t SimInstrument::Pending() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Queue.size();
}
UCHAR SimInstrument::Configuration() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Configuration;
}
bool SimInstrument::Gone() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Gone;
}

int SimInstrument::ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buf, ULONG room) {
  std::lock_guard<std::mutex> g(m_Lock);
  if (m_Gone) return -1;
  std::vector<UCHAR> d;
  if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0 && !m_FailDeviceDescriptor) {
    d = {18, USB_DEVICE_DESCRIPTOR_TYPE, 0x10, 0x01, 0, 0, 0, 64,
         static_cast<UCHAR>(m_Options.vendorId), static_cast<UCHAR>(m_Options.vendorId >> 8),
         static_cast<UCHAR>(m_Options.productId), static_cast<UCHAR>(m_Options.productId >> 8),
         0x00, 0x01, 0, 0, 0, 1};
  } else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) {
    d = m_Config;
  } else {
    return -1;
  }
  // The answer is cut to room; for example, room 9 returns only the 9-byte configuration header.
  size_t n = d.size() < room ? d.size() : room;
  if (n) std::memcpy(buf, d.data(), n);
  return static_cast<int>(n);
}

NTSTATUS SimInstrument::SetConfiguration(UCHAR value, UCHAR) {
  std::lock_guard<std::mutex> g(m_Lock);
  if (m_Gone) return STATUS_DEVICE_NOT_CONNECTED;
  // Byte 5 of the configuration descriptor holds its configuration value. Any other nonzero value,
  // or a descriptor too short to contain it, is refused; value 0 always unconfigures.
  if (value != 0 && (m_Config.size() < 9 || value != m_Config[5])) return STATUS_UNSUCCESSFUL;
  m_Configuration = value;
  return STATUS_SUCCESS;
}

NTSTATUS SimInstrument::ResetPort() {
  std::lock_guard<std::mutex> g(m_Lock);
  if (m_Gone) return STATUS_DEVICE_NOT_CONNECTED;
  ++m_Resets;
  // A reset drops answer packets that have not been read yet.
  m_Packets.clear();
  return STATUS_SUCCESS;
}

NTSTATUS SimInstrument::Submit(UsbTransfer* t) {
  std::lock_guard<std::mutex> g(m_Lock);
  if (m_Gone) return STATUS_DEVICE_NOT_CONNECTED;
  bool known = false;
  for (UCHAR ep : m_Options.endpoints) known = known || ep == t->endpoint;
  // The endpoint must belong to the interface, the device must be configured, and the direction
  // flag must agree with bit 7 of the endpoint address.
  if (!known || m_Configuration == 0 || ((t->endpoint & 0x80) != 0) != t->in) return STATUS_INVALID_PARAMETER;
  // The n-th IN transfer marks the device gone before it is queued, so the worker completes that
  // transfer as gone. Because the count starts at 1, m_UnplugAt 0 never matches.
  if (t->in && ++m_InCount == m_UnplugAt) m_Gone = m_NotifyGone = true;
  m_Queue.push_back({t, false});
  m_Cv.notify_all();
  return STATUS_PENDING;
}

void SimInstrument::Cancel(UsbTransfer* t) {
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto& it : m_Queue)
    if (it.t == t) it.cancel = true;
  m_Cv.notify_all();
}

void SimInstrument::QueueAnswer() {
  // Packets left over from an earlier answer are dropped first.
  m_Packets.clear();
  const auto& p = m_Options.payload;
  size_t L = p.size();
  // The header holds the payload length in bytes 0..2, low byte first, and the bitmap flag in byte
  // 8. A 100-byte payload with packet size 64 gives the header, then packets of 64 and 36 bytes.
  m_Packets.push_back({static_cast<UCHAR>(L), static_cast<UCHAR>(L >> 8), static_cast<UCHAR>(L >> 16), 0, 0, 0, 0, 0,
                       static_cast<UCHAR>(m_Options.bitmap ? 1 : 0), 0, 0, 0});
  for (size_t off = 0; off < L; off += m_PacketSize)
    m_Packets.emplace_back(p.begin() + off, p.begin() + std::min(L, off + m_PacketSize));
}

void SimInstrument::Worker() {
  std::unique_lock<std::mutex> g(m_Lock);
  for (;;) {
    // Completions are gathered under the lock and delivered after it is released, so done
    // callbacks may call back into the instrument.
    std::vector<Completion> done;
    bool inServed = false;
    for (auto it = m_Queue.begin(); it != m_Queue.end();) {
      UsbTransfer* t = it->t;
      bool finished = true;
      if (it->cancel) {
        done.push_back({t, STATUS_CANCELLED, USBD_STATUS_CANCELED, 0});
      } else if (m_Gone) {
        done.push_back({t, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, 0});
      } else if (!t->in && m_OutStall) {
        done.push_back({t, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, 0});
      } else if (!t->in) {
        m_Out.emplace_back(t->buffer, t->buffer + t->length);
        if (t->length == 5 && std::memcmp(t->buffer, "START", 5) == 0) QueueAnswer();
        done.push_back({t, STATUS_SUCCESS, USBD_STATUS_SUCCESS, t->length});
      } else if (inServed || m_Mode == SimInMode::Silent) {
        finished = false;  // reads are answered in order; a silent instrument answers none
      } else if (m_Mode == SimInMode::Stall) {
        done.push_back({t, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, 0});
      } else if (m_Packets.empty()) {
        // Once one read finds no packet, inServed keeps every later read pending too, so reads are
        // answered in the order they were submitted.
        finished = false;
        inServed = true;  // the device NAKs until it has data
      } else {
        std::vector<UCHAR> pkt = std::move(m_Packets.front());
        m_Packets.pop_front();
        // A packet larger than the read buffer is still used up, and the read fails as babble.
        if (pkt.size() > t->length) {
          done.push_back({t, STATUS_DATA_OVERRUN, USBD_STATUS_BABBLE_DETECTED, 0});
        } else {
          if (!pkt.empty()) std::memcpy(t->buffer, pkt.data(), pkt.size());
          done.push_back({t, STATUS_SUCCESS, USBD_STATUS_SUCCESS, static_cast<ULONG>(pkt.size())});
        }
      }
      it = finished ? m_Queue.erase(it) : it + 1;
    }
    // The departure is reported only after every queued transfer has completed, and only once for
    // each unplug.
    bool notify = m_NotifyGone && m_Queue.empty();
    if (notify) m_NotifyGone = false;
    if (!done.empty() || notify) {
      g.unlock();
      for (auto& c : done) c.t->done(c.t, c.status, c.usbd, c.actual);
      // SimBus::Left takes the bus lock and calls the listener, which is why it runs with the
      // instrument lock released.
      if (notify && m_Bus) m_Bus->Left(this);
      g.lock();
      if (notify) {
        m_LeftReported = true;
        m_Cv.notify_all();
      }
      continue;
    }
    // Stop is honoured only after a pass that produced nothing, so completions already due are
    // delivered first.
    if (m_Stop) return;
    m_Cv.wait(g);
  }
}

// ---- the simulated bus ----

NTSTATUS SimBus::Start(UsbBusListener* listener) {
  // Instruments are collected under the lock and announced after it is released, so the listener
  // can call back into the bus.
  std::vector<std::shared_ptr<SimInstrument>> present;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Listener = listener;
    for (auto& d : m_Devices)
      if (!d->Gone()) present.push_back(d);
  }
  for (auto& d : present) listener->DeviceArrived(d);
  return STATUS_SUCCESS;
}

void SimBus::Stop() {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Listener = nullptr;
}

std::shared_ptr<SimInstrument> SimBus::Plug(SimOptions options) {
  auto d = std::make_shared<SimInstrument>(std::move(options));
  Plug(d);
  return d;
}

void SimBus::Plug(std::shared_ptr<SimInstrument> instrument) {
  UsbBusListener* l;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    instrument->m_Bus = this;
    m_Devices.push_back(instrument);  // kept while the bus lives, so a callback never ends its own instrument
    l = m_Listener;
  }
  if (l) l->DeviceArrived(instrument);
}

void SimBus::Left(SimInstrument* instrument) {
  std::lock_guard<std::mutex> g(m_Lock);
  if (!m_Listener) return;
  // The listener is called while the bus lock is held.
  for (auto& d : m_Devices)
    if (d.get() == instrument) m_Listener->DeviceLeft(d);
}

}  // namespace host

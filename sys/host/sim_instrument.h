// A simulated instrument on a simulated bus: the instrument's descriptors (configuration 1,
// interface 0, bulk IN 0x81, bulk OUT 0x03), "START" answered with the 12-byte header and the
// payload in packets of at most 64 bytes, and the faults a real one can show.
#pragma once
#include "usb_bus.h"
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

constexpr uint16_t kSimVendorId = 0x1209;  // the pid.codes test vendor id
constexpr uint16_t kSimProductId = 0x0001;

struct SimOptions {
  static constexpr UCHAR kEndpoints[] = {0x81, 0x03};  // bulk IN, bulk OUT
  std::vector<UCHAR> payload;
  bool bitmap = false;                      // header byte 8
  std::vector<UCHAR> endpoints = std::vector<UCHAR>(std::begin(kEndpoints), std::end(kEndpoints));  // interface 0
  uint16_t vendorId = kSimVendorId, productId = kSimProductId;
  std::string serial;                       // instance id; empty: a new one per instrument
  // Reads the payload from a file; a file starting with "BM" is sent as a bitmap.
  static bool FromFile(const std::string& path, SimOptions* out);
};

enum class SimInMode { Answer, Stall, Silent };

class SimBus;

class SimInstrument : public UsbDevice, public std::enable_shared_from_this<SimInstrument> {
 public:
  explicit SimInstrument(SimOptions options);
  ~SimInstrument() override;

  // Behaviour.
  void SetInMode(SimInMode mode);
  void SetOutStall(bool stall);                    // writes end with a stall
  void SetPacketSize(ULONG bytes);                 // payload packet size, 1..64 (short packets below 64)
  void UnplugOnInTransfer(int n);                  // the n-th IN transfer (1-based) finds the instrument gone
  void QueuePacket(std::vector<UCHAR> packet);     // answer the next read with exactly these bytes
  void SetConfigDescriptor(std::vector<UCHAR> raw);// replaces the descriptor (damaged-descriptor tests)
  void FailDeviceDescriptor(bool fail);
  // Completes pending transfers and has told the bus when it returns.
  void Unplug();

  // Observation.
  std::vector<std::vector<UCHAR>> OutTransfers() const;
  int InTransfers() const;
  int Resets() const;
  size_t Pending() const;
  UCHAR Configuration() const;
  bool Gone() const;

  // UsbDevice
  uint16_t VendorId() const override { return m_Options.vendorId; }
  uint16_t ProductId() const override { return m_Options.productId; }
  std::string InstanceId() const override { return m_Options.serial; }
  UsbInterfaceSummary FirstInterface() const override;
  int ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buf, ULONG room) override;
  NTSTATUS SetConfiguration(UCHAR value, UCHAR interfaceNumber) override;
  NTSTATUS Submit(UsbTransfer* t) override;
  void Cancel(UsbTransfer* t) override;
  NTSTATUS ResetPort() override;

 private:
  friend class SimBus;
  struct Item {
    UsbTransfer* t;
    bool cancel;
  };
  void Worker();
  void QueueAnswer();
  std::vector<UCHAR> BuildConfigDescriptor() const;

  SimOptions m_Options;
  SimBus* m_Bus = nullptr;
  mutable std::mutex m_Lock;
  std::condition_variable m_Cv;
  std::deque<Item> m_Queue;
  std::deque<std::vector<UCHAR>> m_Packets;
  std::vector<std::vector<UCHAR>> m_Out;
  std::vector<UCHAR> m_Config;
  SimInMode m_Mode = SimInMode::Answer;
  ULONG m_PacketSize = 64;
  int m_InCount = 0, m_UnplugAt = 0, m_Resets = 0;
  UCHAR m_Configuration = 0;
  bool m_OutStall = false, m_Gone = false, m_NotifyGone = false, m_LeftReported = false, m_Stop = false, m_FailDeviceDescriptor = false;
  std::thread m_Thread;
};

class SimBus : public UsbBus {
 public:
  std::string Name() const override { return "simulated"; }
  NTSTATUS Start(UsbBusListener* listener) override;
  void Stop() override;
  // Plugs an instrument in; reported at once when the bus is started.
  std::shared_ptr<SimInstrument> Plug(SimOptions options);
  void Plug(std::shared_ptr<SimInstrument> instrument);
  void Left(SimInstrument* instrument);

 private:
  std::mutex m_Lock;
  UsbBusListener* m_Listener = nullptr;
  std::vector<std::shared_ptr<SimInstrument>> m_Devices;
};

}  // namespace host

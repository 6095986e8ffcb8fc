// The instrument as the kernel shows it to libusb, emulated with umockdev: a USB device in a
// testbed's sysfs with its /dev/bus/usb node, and a handler answering the usbdevfs ioctls on
// that node with the instrument's behaviour ("START" on 0x03 answered on 0x81 by the 12-byte
// header and the payload in packets of 64 bytes).
//
// The process must run under libumockdev-preload (see UmockdevMain.cpp), and the testbed must
// exist before anything starts libusb: call UsbTestbed::Get() first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace umock {

constexpr uint16_t kVendorId = 0x1a2b;  // the ids the tests list for the driver
constexpr uint16_t kProductId = 0x3c4d;

struct InstrumentOptions {
  uint16_t vendorId = kVendorId, productId = kProductId;
  std::vector<uint8_t> payload;
  bool silent = false;  // never answers a read
  int port = 1;         // on bus 1; a replug keeps the port and gets a new address
  // Interface 0 as the instrument has it: vendor-specific, endpoints 0x81 and 0x03 of this
  // transfer type (2 bulk, 3 interrupt) and packet size.
  uint8_t interfaceClass = 0xFF, endpointType = 2;
  uint16_t maxPacket = 64;
  bool configured = true;     // false: sysfs shows no active configuration until one is set
  std::string kernelDriver;   // bound to interface 0 until a claim detaches it
  bool oldKernel = false;     // without USBDEVFS_DISCONNECT_CLAIM: a detach goes by USBDEVFS_IOCTL
  bool reenumerateOnReset = false;  // a port reset makes it leave and come back at a new address
  // The fault-th read of the first record after "START" (1: the header's) ends with this URB
  // status and no data; 0 answers it with a zero-length packet. -EPIPE halts the endpoint
  // until a reset or a clear-halt, as a stall does.
  int fault = 0, faultStatus = 0;
};

// Steps of a device's start that a test can make fail or use as the moment the device leaves.
enum class StartStep { ConfigDescriptor, SetConfiguration, Claim };

class UsbTestbed {
 public:
  // At the start of a run, before the testbed exists: a private folder of /tmp holds it, as the
  // device's socket lives under the testbed and a socket path may not pass 107 bytes. The
  // folders that killed runs left are removed here.
  static void MakeFolder();
  // The process's testbed, created on first use.
  static UsbTestbed& Get();
  // At the end of a run: deletes the private folder. The testbed itself is never freed, as
  // libusb's threads may still look at it.
  static void RemoveFolder();
  UMockdevTestbed* Raw() const { return m_Testbed; }
  // Addresses 2..127 in turn, as a hub hands them out; 1 is the root hub's.
  int NextAddress() { return m_LastAddress = m_LastAddress >= 127 ? 2 : m_LastAddress + 1; }
  std::string Root() const { return m_Root; }

 private:
  UsbTestbed();
  UMockdevTestbed* m_Testbed = nullptr;
  std::string m_Root;
  int m_LastAddress = 1;
};

class EmulatedInstrument {
 public:
  explicit EmulatedInstrument(InstrumentOptions options);
  ~EmulatedInstrument();
  EmulatedInstrument(const EmulatedInstrument&) = delete;
  EmulatedInstrument& operator=(const EmulatedInstrument&) = delete;

  // Adds the device to the testbed (with a new address) and sends its "add" event.
  void Plug();
  // As usbfs does on a disconnect: URBs in flight end with ESHUTDOWN, every later ioctl but a
  // reap fails with ENODEV, the node reports a hang-up; then "remove" and the sysfs entry goes.
  void Unplug();

  // The node's mode: without access an open fails with EACCES (for a process without
  // CAP_DAC_OVERRIDE), as it does before the udev rule is installed.
  void SetAccess(bool allowed);
  // Another program holds interface 0: claiming it fails with EBUSY.
  void SetClaimedElsewhere(bool claimed);
  // The step fails with this errno (0: it works again): a stalled descriptor request (EPIPE),
  // a refused configuration, a detach refused (EACCES, as for a process without privileges).
  void FailAt(StartStep step, int error);
  // The device is pulled out the moment the step is asked for.
  void LeaveAt(StartStep step);
  // Asked for its configuration descriptor, the device answers with the first 9 bytes only: every
  // request succeeds, yet the descriptor holds no interface, so the device cannot be started for
  // a reason the bus cannot name.
  void CutConfigDescriptor(bool cut);
  // A departure the device began itself (LeaveAt, a reset that re-enumerates) shows on usbfs at
  // once; its hang-up and "remove" event (and for a re-enumeration, the arrival at a new
  // address) follow when the test calls CompleteDeparture, as umockdev's events must be sent
  // from the test's thread.
  bool Departing() const;
  void CompleteDeparture();

  bool Plugged() const;
  int Port() const { return m_Options.port; }  // on bus 1
  std::string Node() const;  // /dev/bus/usb/BBB/DDD
  std::vector<std::string> Writes() const;  // OUT transfers, in order
  int ReadsAnswered() const;
  size_t InFlight() const;
  int Opens() const;
  int Resets() const;
  int Configuration() const;     // the value of the last set-configuration, 0 before one
  std::string Driver() const;    // the kernel driver bound to interface 0 now
  int Detaches() const;

 private:
  struct Urb {
    UMockdevIoctlData* data;  // our reference to the client's usbdevfs_urb (buffer resolved)
    UMockdevIoctlData* buffer;
  };
  static int HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static void ClientConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool Ioctl(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Control(Urb& urb);
  void Bulk(Urb& urb);
  void ServeReads();
  void Finish(Urb urb, int status, int actual);
  void Readable(bool on);  // whether the node polls as having URBs to reap
  void Disconnect();       // usbfs's side of an unplug; with the lock held
  void Depart(bool comeBack);  // the same, leaving the rest to CompleteDeparture
  bool Claim(UMockdevIoctlClient* client, bool detach);
  bool Fails(UMockdevIoctlClient* client, StartStep step);  // answers a failing step
  std::vector<uint8_t> ConfigDescriptor() const;
  std::vector<uint8_t> DeviceDescriptor() const;
  std::string SysfsRecord() const;

  InstrumentOptions m_Options;
  UMockdevIoctlBase* m_Handler = nullptr;
  mutable std::mutex m_Lock;
  std::string m_SysPath, m_Node;
  int m_Address = 0;
  int m_Master = -1, m_Slave = -1;  // the pty whose slave stands as the device node
  bool m_Gone = true, m_Present = false, m_Locked = false, m_Claimed = false, m_Ours = false, m_Halted = false;
  bool m_Departing = false, m_ComeBack = false, m_CutConfig = false;
  int m_FailError[3] = {0, 0, 0};
  int m_LeaveAt = -1;
  std::string m_Driver;  // the kernel driver on interface 0
  int m_Configuration = 0, m_Detaches = 0, m_RecordReads = 0, m_Records = 0;
  std::vector<Urb> m_Pending;  // submitted reads waiting for data
  std::vector<Urb> m_Done;     // completed, waiting to be reaped
  std::vector<uint8_t> m_ToSend;
  size_t m_Sent = 0;
  std::vector<std::string> m_Writes;
  int m_ReadsAnswered = 0, m_Opens = 0, m_Resets = 0;
};

// Open file descriptors of this process.
int OpenFileCount();

}  // namespace umock

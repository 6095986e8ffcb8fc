// One small interface for every USB bus under the host: libusb for real instruments,
// the simulated instrument for tests and for trying the program without hardware.
#pragma once
#include "../kit/usb.h"
#include <memory>
#include <string>
#include <vector>

namespace host {

// One bulk transfer handed to a bus. The bus calls Done exactly once per accepted transfer,
// from its own thread, also after Cancel and when the device goes away.
struct UsbTransfer {
  UCHAR endpoint = 0;
  bool in = false;
  UCHAR* buffer = nullptr;
  ULONG length = 0;
  void (*done)(UsbTransfer* t, NTSTATUS status, USBD_STATUS usbd, ULONG actual) = nullptr;
  void* owner = nullptr;
  void* backend = nullptr;  // the bus's own record
};

// Why a device's start failed, as far as the bus can tell. Gone: it left during the start.
enum class UsbProblem { None, NoAccess, Busy, Gone, Failed };

// Interface 0, alternate setting 0, of the first configuration, as the device describes it.
struct UsbInterfaceSummary {
  bool found = false;
  UCHAR interfaceClass = 0;
  std::vector<UsbEndpointDesc> endpoints;
};

class UsbDevice {
 public:
  virtual ~UsbDevice() = default;
  virtual uint16_t VendorId() const = 0;
  virtual uint16_t ProductId() const = 0;
  virtual std::string InstanceId() const = 0;  // stable for one device on one port
  // Where the user finds it: bus/address and the device node, when the bus has them.
  virtual std::string Address() const { return InstanceId(); }
  virtual std::string Node() const { return {}; }
  // Read without opening the device.
  virtual UsbInterfaceSummary FirstInterface() const = 0;
  // What failed in the latest start, and for Failed what could not be done and why, in words
  // that follow the device's name ("cannot be opened: …").
  virtual UsbProblem Problem() const { return UsbProblem::None; }
  virtual std::string ProblemText() const { return {}; }
  // A start begins: what failed before no longer stands.
  virtual void ClearProblem() {}
  // Bytes written into buf (at most room), or -1 when the device did not answer.
  virtual int ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buf, ULONG room) = 0;
  // value 0 unconfigures; otherwise selects the configuration and claims the interface.
  virtual NTSTATUS SetConfiguration(UCHAR value, UCHAR interfaceNumber) = 0;
  // STATUS_PENDING when accepted; any other status means Done will not be called.
  virtual NTSTATUS Submit(UsbTransfer* t) = 0;
  // Asks for completion with STATUS_CANCELLED; never calls Done on the caller's thread.
  virtual void Cancel(UsbTransfer* t) = 0;
  virtual NTSTATUS ResetPort() = 0;
};

class UsbBusListener {
 public:
  virtual ~UsbBusListener() = default;
  virtual void DeviceArrived(std::shared_ptr<UsbDevice> device) = 0;
  virtual void DeviceLeft(std::shared_ptr<UsbDevice> device) = 0;
};

class UsbBus {
 public:
  virtual ~UsbBus() = default;
  virtual std::string Name() const = 0;
  // Reports the devices present through the listener, then arrivals and departures as they happen.
  virtual NTSTATUS Start(UsbBusListener* listener) = 0;
  virtual void Stop() = 0;
  // Looks for arrivals and departures now; for buses that cannot report them as they happen.
  virtual void Rescan() {}
};

}  // namespace host

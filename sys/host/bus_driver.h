// The USB bus driver under the stack: physical device objects whose internal requests
// (URBs, port reset) are carried out by the device's bus backend.
#pragma once
#include "usb_bus.h"
#include <map>
#include <mutex>

namespace host {

struct PdoRecord {
  std::shared_ptr<UsbDevice> device;
  PDEVICE_OBJECT pdo = nullptr;
  std::mutex lock;
  struct InFlight {
    UsbTransfer* transfer;
    bool cancelAsked;
  };
  std::map<PIRP, InFlight> pending;  // an entry's transfer lives until it is erased
  bool configured = false;
  UCHAR configuration = 0;
  UCHAR interfaceNumber = 0;
  // Pipe handles point into this table, one slot per endpoint address.
  struct Pipe {
    UCHAR address = 0;
    bool open = false;
  } pipes[32];
  ULONG resets = 0;
};

class BusDriver {
 public:
  BusDriver();
  PDRIVER_OBJECT DriverObject() { return &m_Driver; }
  static PdoRecord* Record(PDEVICE_OBJECT pdo) { return static_cast<PdoRecord*>(pdo->BusContext); }

 private:
  static NTSTATUS Dispatch(PDEVICE_OBJECT dev, PIRP irp);
  static NTSTATUS InternalControl(PdoRecord* r, PIRP irp);
  static NTSTATUS SelectConfiguration(PdoRecord* r, PURB urb);
  static NTSTATUS BulkTransfer(PdoRecord* r, PIRP irp, PURB urb);
  static void TransferDone(UsbTransfer* t, NTSTATUS status, USBD_STATUS usbd, ULONG actual);
  static void CancelTransfer(PDEVICE_OBJECT dev, PIRP irp);
  DRIVER_OBJECT m_Driver;
};

}  // namespace host

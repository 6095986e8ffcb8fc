/*
 * Acts as the bus driver beneath the device stack: every major function goes to Dispatch, which
 * completes PnP, power and system-control requests at once and passes internal device control to
 * InternalControl. That handler resets the port, reads descriptors, selects configurations and
 * starts bulk transfers against the PdoRecord reached through the device object's BusContext.
 * Selecting a configuration opens pipe slots whose addresses become the pipe handles BulkTransfer
 * checks. A bulk transfer is pended and entered in the record's pending map under its lock, and it
 * is completed by TransferDone or, when Submit refuses it, at once; cancels reach the backend only
 * for transfers still in that map.
 */
#include "bus_driver.h"
#include <cstring>

namespace host {

namespace {
// Returns the status it completed with, so a caller can complete and return in one statement; the
// IRP must not be touched afterwards.
NTSTATUS Finish(PIRP irp, NTSTATUS s, ULONG_PTR info = 0) {
  irp->IoStatus = {s, info};
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return s;
}
}  // namespace

BusDriver::BusDriver() {
  m_Driver.DriverExtension = &m_Driver.Extension;
  for (auto& f : m_Driver.MajorFunction) f = &BusDriver::Dispatch;
}

NTSTATUS BusDriver::Dispatch(PDEVICE_OBJECT dev, PIRP irp) {
  PdoRecord* r = Record(dev);
  auto* loc = IoGetCurrentIrpStackLocation(irp);
  switch (loc->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: return InternalControl(r, irp);
    case IRP_MJ_PNP:
      // Only the backend is asked to cancel each transfer still in the map; the pending IRPs are
      // not completed here.
      if (loc->MinorFunction == IRP_MN_STOP_DEVICE || loc->MinorFunction == IRP_MN_REMOVE_DEVICE) {
        std::lock_guard<std::mutex> g(r->lock);
        for (auto& [i, f] : r->pending) r->device->Cancel(f.transfer);
      }
      // Keeps whatever Information the stack above left in the IRP.
      return Finish(irp, STATUS_SUCCESS, irp->IoStatus.Information);
    case IRP_MJ_POWER:
    case IRP_MJ_SYSTEM_CONTROL: return Finish(irp, STATUS_SUCCESS, irp->IoStatus.Information);
    default: return Finish(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS BusDriver::InternalControl(PdoRecord* r, PIRP irp) {
  auto* loc = IoGetCurrentIrpStackLocation(irp);
  ULONG code = loc->Parameters.DeviceIoControl.IoControlCode;
  if (code == IOCTL_INTERNAL_USB_RESET_PORT) {
    NTSTATUS s = r->device->ResetPort();
    // The reset count grows only when the backend reports success.
    if (NT_SUCCESS(s)) {
      std::lock_guard<std::mutex> g(r->lock);
      ++r->resets;
    }
    return Finish(irp, s);
  }
  if (code != IOCTL_INTERNAL_USB_SUBMIT_URB) return Finish(irp, STATUS_INVALID_DEVICE_REQUEST);
  auto* urb = static_cast<PURB>(loc->Parameters.Others.Argument1);
  if (!urb) return Finish(irp, STATUS_INVALID_PARAMETER);
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
      auto& d = urb->UrbControlDescriptorRequest;
      int n = d.TransferBuffer ? r->device->ReadDescriptor(d.DescriptorType, d.Index,
                                                           static_cast<UCHAR*>(d.TransferBuffer), d.TransferBufferLength)
                               : -1;
      // A negative count, including the -1 used for a null buffer, or a count larger than the
      // buffer fails with a device-not-responding URB status.
      if (n < 0 || static_cast<ULONG>(n) > d.TransferBufferLength) {
        d.Hdr.Status = USBD_STATUS_DEV_NOT_RESPONDING;
        return Finish(irp, STATUS_UNSUCCESSFUL);
      }
      // The URB length is cut to the bytes written; for example, an 18-byte reply into a 255-byte
      // buffer leaves 18.
      d.TransferBufferLength = static_cast<ULONG>(n);
      d.Hdr.Status = USBD_STATUS_SUCCESS;
      return Finish(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION: return Finish(irp, SelectConfiguration(r, urb));
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: return BulkTransfer(r, irp, urb);
    default: return Finish(irp, STATUS_NOT_IMPLEMENTED);
  }
}

NTSTATUS BusDriver::SelectConfiguration(PdoRecord* r, PURB urb) {
  auto& sel = urb->UrbSelectConfiguration;
  // A null descriptor deconfigures: configuration 0 is set on the last selected interface, and
  // every slot is closed whatever the backend returns.
  if (!sel.ConfigurationDescriptor) {
    NTSTATUS s = r->device->SetConfiguration(0, r->interfaceNumber);
    std::lock_guard<std::mutex> g(r->lock);
    r->configured = false;
    for (auto& p : r->pipes) p.open = false;
    return s;
  }
  // A configuration descriptor header is 9 bytes in the USB standard layout, so a shorter
  // descriptor cannot even hold its configuration value.
  if (sel.Hdr.Length < sizeof(_URB_SELECT_CONFIGURATION) || sel.ConfigurationDescriptorLength < 9) return STATUS_INVALID_PARAMETER;
  // Never fill more pipe records than the caller's URB has room for.
  ULONG room = 1 + static_cast<ULONG>((sel.Hdr.Length - sizeof(_URB_SELECT_CONFIGURATION)) / sizeof(USBD_PIPE_INFORMATION));
  auto* info = &sel.Interface;
  std::vector<UsbEndpointDesc> eps;
  if (!FindUsbInterface(sel.ConfigurationDescriptor, sel.ConfigurationDescriptorLength, info->InterfaceNumber,
                        info->AlternateSetting, &eps))
    return STATUS_INVALID_PARAMETER;
  // Byte 5 of a standard configuration descriptor is bConfigurationValue.
  UCHAR value = sel.ConfigurationDescriptor[5];
  // The backend is set first, so its failure leaves the previous configuration and pipes
  // unchanged.
  NTSTATUS s = r->device->SetConfiguration(value, info->InterfaceNumber);
  if (!NT_SUCCESS(s)) return s;
  std::lock_guard<std::mutex> g(r->lock);
  r->configured = true;
  r->configuration = value;
  r->interfaceNumber = info->InterfaceNumber;
  // Every slot is closed before the new ones open, so handles from an earlier configuration stop
  // passing BulkTransfer's check.
  for (auto& p : r->pipes) p.open = false;
  ULONG n = static_cast<ULONG>(eps.size());
  // Endpoints beyond the caller's room are neither opened nor reported.
  if (n > room) n = room;
  info->InterfaceHandle = r;
  sel.ConfigurationHandle = r;
  for (ULONG k = 0; k < n; ++k) {
    // Slot index is the endpoint number plus 0x10 for IN: 0x81 maps to 0x11 and 0x03 to 0x03, so
    // the 32 slots cover every address in both directions.
    auto& slot = r->pipes[(eps[k].address & 0x0F) | ((eps[k].address & 0x80) ? 0x10 : 0)];
    slot.address = eps[k].address;
    slot.open = true;
    auto& pi = info->Pipes[k];
    // The caller's requested size is read before the record is cleared and then written back; zero
    // becomes 4096.
    ULONG asked = pi.MaximumTransferSize ? pi.MaximumTransferSize : 4096;
    pi = {};
    pi.EndpointAddress = eps[k].address;
    pi.MaximumPacketSize = eps[k].maxPacket;
    pi.Interval = eps[k].interval;
    pi.PipeType = eps[k].attributes & 3;
    pi.PipeHandle = &slot;
    pi.MaximumTransferSize = asked;
  }
  info->NumberOfPipes = n;
  return STATUS_SUCCESS;
}

NTSTATUS BusDriver::BulkTransfer(PdoRecord* r, PIRP irp, PURB urb) {
  auto& b = urb->UrbBulkOrInterruptTransfer;
  auto* slot = static_cast<PdoRecord::Pipe*>(b.PipeHandle);
  bool in = (b.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
  {
    std::lock_guard<std::mutex> g(r->lock);
    // The handle must point into this record's table, be open, belong to a configured device and
    // match the transfer's direction.
    bool ours = slot >= r->pipes && slot < r->pipes + 32;
    if (!ours || !slot->open || !r->configured || ((slot->address & 0x80) != 0) != in) {
      b.Hdr.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
      b.TransferBufferLength = 0;
      return Finish(irp, STATUS_INVALID_PARAMETER);
    }
  }
  // With an MDL, the mapped address and the MDL's byte count bound the transfer; otherwise the
  // caller's buffer and its own length do.
  void* va = b.TransferBufferMDL ? MmGetSystemAddressForMdlSafe(b.TransferBufferMDL) : b.TransferBuffer;
  ULONG room = b.TransferBufferMDL ? b.TransferBufferMDL->ByteCount : b.TransferBufferLength;
  // A zero-length transfer may have no buffer, but a length larger than the room fails.
  if ((!va && b.TransferBufferLength) || b.TransferBufferLength > room) {
    b.TransferBufferLength = 0;
    return Finish(irp, STATUS_INVALID_PARAMETER);
  }
  auto* t = new UsbTransfer;
  t->endpoint = slot->address;
  t->in = in;
  t->buffer = static_cast<UCHAR*>(va);
  t->length = b.TransferBufferLength;
  t->done = &BusDriver::TransferDone;
  t->owner = irp;
  // CancelTransfer and TransferDone get only the IRP or the transfer, so the record and URB travel
  // in these two slots.
  irp->DriverContext[1] = r;
  irp->DriverContext[2] = urb;
  // The entry is in the map before the cancel routine is installed, so a cancel that runs at once
  // finds the transfer.
  IoMarkIrpPending(irp);
  {
    std::lock_guard<std::mutex> g(r->lock);
    r->pending[irp] = {t, false};
  }
  IoSetCancelRoutine(irp, &BusDriver::CancelTransfer);
  // The cancelAsked flag set here lets the check after Submit pass the cancel on again once the
  // backend knows the transfer.
  if (irp->Cancel.load()) CancelTransfer(nullptr, irp);  // cancelled before the routine was set
  NTSTATUS s = r->device->Submit(t);
  // Anything but STATUS_PENDING means the backend did not take the transfer; the IRP is completed
  // here (a success status becomes STATUS_UNSUCCESSFUL), yet STATUS_PENDING is returned because
  // the IRP was marked pending.
  if (s != STATUS_PENDING) {
    {
      std::lock_guard<std::mutex> g(r->lock);
      r->pending.erase(irp);
    }
    IoSetCancelRoutine(irp, nullptr);  // the cancel routine finds nothing once it is out of the map
    delete t;
    b.TransferBufferLength = 0;
    b.Hdr.Status = USBD_STATUS_DEVICE_GONE;
    Finish(irp, NT_SUCCESS(s) ? STATUS_UNSUCCESSFUL : s);
    return STATUS_PENDING;
  }
  // A cancel that came before the bus knew the transfer is passed on now. The IRP itself may be
  // completed already; only the map (under its lock) says whether the transfer still exists.
  std::lock_guard<std::mutex> g(r->lock);
  auto it = r->pending.find(irp);
  if (it != r->pending.end() && it->second.cancelAsked) r->device->Cancel(it->second.transfer);
  return STATUS_PENDING;
}

void BusDriver::CancelTransfer(PDEVICE_OBJECT, PIRP irp) {
  // DriverContext[1] was set before this routine could be installed.
  auto* r = static_cast<PdoRecord*>(irp->DriverContext[1]);
  std::lock_guard<std::mutex> g(r->lock);
  auto it = r->pending.find(irp);
  // A missing entry means the transfer already ended or was never accepted, so there is nothing to
  // cancel.
  if (it == r->pending.end()) return;
  it->second.cancelAsked = true;
  r->device->Cancel(it->second.transfer);
}

// The entry is erased first so a concurrent cancel finds nothing, then the cancel routine is
// cleared before the transfer is freed and the IRP completed.
void BusDriver::TransferDone(UsbTransfer* t, NTSTATUS status, USBD_STATUS usbd, ULONG actual) {
  auto* irp = static_cast<PIRP>(t->owner);
  auto* r = static_cast<PdoRecord*>(irp->DriverContext[1]);
  auto* urb = static_cast<PURB>(irp->DriverContext[2]);
  {
    std::lock_guard<std::mutex> g(r->lock);
    r->pending.erase(irp);
  }
  IoSetCancelRoutine(irp, nullptr);
  delete t;
  auto& b = urb->UrbBulkOrInterruptTransfer;
  b.Hdr.Status = usbd;
  // The reported length is the actual count clipped to the request, or 0 on failure; 80 bytes
  // against a 64-byte request reports 64, and Information mirrors it.
  b.TransferBufferLength = NT_SUCCESS(status) ? (actual <= b.TransferBufferLength ? actual : b.TransferBufferLength) : 0;
  Finish(irp, status, NT_SUCCESS(status) ? b.TransferBufferLength : 0);
}

}  // namespace host

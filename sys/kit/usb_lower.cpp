// The device below: pass-down, synchronous internal requests, and USB configuration
// activation that binds the interface and pipe objects to what the bus driver returned.
#include "kit.h"
#include <cstring>

namespace {
// Lets a thread block until the completion routine of a request it sent down has run; it lives on
// the caller's stack, so CallSynchronously must not return before done is set.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};
NTSTATUS WakeWaiter(PDEVICE_OBJECT, PIRP, void* ctx) {
  auto* w = static_cast<Waiter*>(ctx);
  std::lock_guard<std::mutex> g(w->m);
  w->done = true;
  w->cv.notify_all();
  // Stops completion from going further up, leaving the IRP to CallSynchronously, which reads its
  // status and frees it after the wait.
  return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

NTSTATUS KPnpLowerDevice::Initialize(KDevice* device, PDEVICE_OBJECT pdo) {
  m_Self = device->DeviceObject();
  m_Pdo = pdo;
  // Attaches only when the KDevice already has a device object; the returned top of stack, not the
  // PDO, is where every later request is sent.
  m_TopOfStack = m_Self ? IoAttachDeviceToDeviceStack(m_Self, pdo) : nullptr;
  return m_TopOfStack ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE;
}

void KPnpLowerDevice::Detach() {
  if (m_TopOfStack) IoDetachDevice(m_TopOfStack);
  m_TopOfStack = nullptr;
}

// Passes a PnP request down in the current stack location and drops one outstanding-request count
// on both paths, including when nothing is attached below.
NTSTATUS KPnpLowerDevice::PnpCall(KPnpDevice* device, KIrp I) {
  if (!m_TopOfStack) {  // already detached: nothing below to ask
    // Completes with the status already in the IRP, unchanged.
    NTSTATUS s = I.Complete(I.Status());
    device->DecrementOutstandingRequestCount();
    return s;
  }
  I.ForceReuseOfCurrentStackLocationInCalldown();
  NTSTATUS s = IoCallDriver(m_TopOfStack, I);
  device->DecrementOutstandingRequestCount();
  return s;
}

// Power requests get their parameters copied to the next location and go through PoCallDriver;
// with nothing below, the request is completed as a success.
NTSTATUS KPnpLowerDevice::PnpPowerCall(KPnpDevice* device, KIrp I) {
  if (!m_TopOfStack) {
    NTSTATUS s = I.Complete(STATUS_SUCCESS);
    device->DecrementOutstandingRequestCount();
    return s;
  }
  I.CopyParametersDown();
  NTSTATUS s = PoCallDriver(m_TopOfStack, I);
  device->DecrementOutstandingRequestCount();
  return s;
}

// Builds a fresh IRP sized for the lower stack, fills only the next location and blocks until the
// completion routine fires; the status comes from IoStatus after the wait.
NTSTATUS KPnpLowerDevice::CallSynchronously(UCHAR major, UCHAR minor, ULONG ioctl, void* argument1) {
  if (!m_TopOfStack) return STATUS_NO_SUCH_DEVICE;
  PIRP irp = IoAllocateIrp(m_TopOfStack->StackSize);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  auto* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->MinorFunction = minor;
  next->Parameters.DeviceIoControl.IoControlCode = ioctl;
  next->Parameters.Others.Argument1 = argument1;
  Waiter w;
  // All three invoke flags are set, so the waiter is woken on success, error and cancel alike; a
  // missed case would leave the wait below blocked forever.
  IoSetCompletionRoutine(irp, WakeWaiter, &w, true, true, true);
  // The return value is ignored: the result is read from the IRP after the wait, which covers both
  // immediate and pending completion.
  IoCallDriver(m_TopOfStack, irp);
  {
    std::unique_lock<std::mutex> g(w.m);
    w.cv.wait(g, [&] { return w.done; });
  }
  NTSTATUS s = irp->IoStatus.Status;
  // The IRP is freed only here, after the routine has run, because WakeWaiter held completion
  // back.
  IoFreeIrp(irp);
  return s;
}

// ---- interface and pipes ----

NTSTATUS KUsbInterface::Initialize(KUsbLowerDevice& lower, UCHAR number, UCHAR config, UCHAR alternate) {
  m_Number = number;
  m_Config = config;
  m_Alternate = alternate;
  // Only records the numbers; the interface handle arrives later, when ActivateConfiguration binds
  // the registered object.
  lower.Register(this);
  return STATUS_SUCCESS;
}

NTSTATUS KUsbPipe::Initialize(KUsbLowerDevice& lower, UCHAR address, ULONG maxTransferSize) {
  m_Address = address;
  // The asked maximum transfer size, which ActivateConfiguration passes to the bus driver for this
  // endpoint's pipe.
  m_Requested = maxTransferSize;
  lower.Register(this);
  return STATUS_SUCCESS;
}

PURB KUsbPipe::BuildBulkTransfer(PMDL mdl, ULONG length, bool bIn, PURB link, bool bShortOk) {
  // Null before ActivateConfiguration has bound a pipe handle, as on allocation failure; otherwise
  // the caller gets a pool block tagged with kKitPoolTag.
  if (!m_Handle) return nullptr;
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), kKitPoolTag));
  if (!urb) return nullptr;
  auto& b = urb->UrbBulkOrInterruptTransfer;
  std::memset(&b, 0, sizeof b);
  b.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  b.PipeHandle = m_Handle;
  b.TransferFlags = (bIn ? USBD_TRANSFER_DIRECTION_IN : 0) | (bShortOk ? USBD_SHORT_TRANSFER_OK : 0);
  b.TransferBufferLength = length;
  b.TransferBufferMDL = mdl;
  b.UrbLink = link;
  return urb;
}

// ---- USB lower device ----

NTSTATUS KUsbLowerDevice::SubmitUrb(KIrp I, PURB urb, PIO_COMPLETION_ROUTINE completion, void* context, ULONG) {
  // Reuses the caller's IRP: the next stack location carries the URB as Argument1 under the
  // submit-URB control code.
  auto* next = I.NextStackLocation();
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->MinorFunction = 0;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  if (completion) IoSetCompletionRoutine(I, completion, context, true, true, true);
  else {
    // Without a routine, the next location's routine and Control flags are cleared, so nothing
    // left in that location from an earlier use is called.
    next->CompletionRoutine = nullptr;
    next->Control = 0;
  }
  return IoCallDriver(m_TopOfStack, I);
}

NTSTATUS KUsbLowerDevice::SubmitUrb(PURB urb) {
  return CallSynchronously(IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
}

NTSTATUS KUsbLowerDevice::InternalDeviceIoControl(ULONG ioctl) {
  return CallSynchronously(IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, ioctl, nullptr);
}

bool KUsbLowerDevice::ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buffer, ULONG* length) {
  URB urb{};
  auto& d = urb.UrbControlDescriptorRequest;
  d.Hdr.Length = sizeof d;
  d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  d.TransferBuffer = buffer;
  d.TransferBufferLength = *length;
  d.Index = index;
  d.DescriptorType = type;
  // A reply claiming more bytes than the room given counts as failure and leaves *length
  // unchanged.
  if (!NT_SUCCESS(SubmitUrb(&urb)) || d.TransferBufferLength > *length) return false;
  *length = d.TransferBufferLength;
  return true;
}

void KUsbLowerDevice::UnbindAll() {
  for (auto* i : m_Interfaces) i->Unbind();
  for (auto* p : m_Pipes) p->Unbind();
}

AC_STATUS KUsbLowerDevice::ActivateConfiguration(UCHAR value, ULONG maxSize) {
  // The configuration buffer is never smaller than a 9-byte header.
  if (maxSize < 9) maxSize = 9;
  UCHAR dev[18] = {};
  ULONG n = sizeof dev;
  // The device descriptor must come back whole, 18 bytes; its byte 17 is the number of
  // configurations probed below.
  if (!ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, dev, &n) || n < 18 || dev[1] != USB_DEVICE_DESCRIPTOR_TYPE)
    return AC_FAILED_TO_GET_DEVICE_DESCRIPTOR;

  // The earlier configuration copy is dropped first, so a failure below leaves none.
  ExFreePoolWithTag(m_pConfigDesc, kKitPoolTag);
  m_pConfigDesc = nullptr;
  m_ConfigDescLength = 0;
  // Each configuration is probed by its 9-byte header only; byte 5 is compared with value, and the
  // loop ends at the first match once m_pConfigDesc is set.
  for (UCHAR i = 0; i < dev[17] && !m_pConfigDesc; ++i) {
    UCHAR head[9] = {};
    ULONG hn = sizeof head;
    if (!ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, i, head, &hn) || hn < 9) return AC_FAILED_TO_GET_CONFIGURATION_DESCRIPTOR;
    if (head[5] != value) continue;
    ULONG total = head[2] | head[3] << 8;
    // Example: a total of 32 with maxSize 4096 reads 32 bytes; a total of 5000 is cut to 4096, and
    // FindUsbInterface then stays within the bytes actually returned.
    ULONG want = total < 9 ? 9 : (total > maxSize ? maxSize : total);
    auto* buf = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, want, kKitPoolTag));
    if (!buf) return AC_FAILED_TO_GET_CONFIGURATION_DESCRIPTOR;
    ULONG got = want;
    if (!ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, i, buf, &got) || got < 9) {
      ExFreePoolWithTag(buf, kKitPoolTag);
      return AC_FAILED_TO_GET_CONFIGURATION_DESCRIPTOR;
    }
    m_pConfigDesc = buf;
    m_ConfigDescLength = got;
  }
  if (!m_pConfigDesc) return AC_FAILED_TO_GET_CONFIGURATION_DESCRIPTOR;

  // Only the first registered interface is configured.
  KUsbInterface* iface = m_Interfaces.empty() ? nullptr : m_Interfaces.front();
  std::vector<UsbEndpointDesc> eps;
  if (!iface || !FindUsbInterface(m_pConfigDesc, m_ConfigDescLength, iface->InterfaceNumber(),
                                  iface->AlternateSetting(), &eps))
    return AC_COULD_NOT_LOCATE_INTERFACE;

  // The select URB is kept as a member after sending, since info below points into it; FreeMemory
  // or the next activation releases it.
  ExFreePoolWithTag(m_pSelectUrb, kKitPoolTag);
  ULONG pipes = static_cast<ULONG>(eps.size());
  // Example: three endpoints give the base URB size plus two extra USBD_PIPE_INFORMATION entries,
  // since the struct already holds one.
  size_t size = SelectConfigurationUrbSize(pipes);
  m_pSelectUrb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kKitPoolTag));
  if (!m_pSelectUrb) return AC_COULD_NOT_PRECONFIGURE_INTERFACE;
  std::memset(static_cast<void*>(m_pSelectUrb), 0, size);
  auto& sel = m_pSelectUrb->UrbSelectConfiguration;
  sel.Hdr.Length = static_cast<USHORT>(size);
  sel.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  sel.ConfigurationDescriptor = m_pConfigDesc;
  sel.ConfigurationDescriptorLength = m_ConfigDescLength;
  auto* info = UrbInterface(m_pSelectUrb);
  info->InterfaceNumber = iface->InterfaceNumber();
  info->AlternateSetting = iface->AlternateSetting();
  info->NumberOfPipes = pipes;
  for (ULONG k = 0; k < pipes; ++k) {
    info->Pipes[k].EndpointAddress = eps[k].address;
    // Each pipe asks for 4096 unless a registered pipe object has the same endpoint address.
    info->Pipes[k].MaximumTransferSize = 4096;
    for (auto* p : m_Pipes)
      if (p->EndpointAddress() == eps[k].address) info->Pipes[k].MaximumTransferSize = p->RequestedMaximumTransferSize();
  }
  if (!NT_SUCCESS(SubmitUrb(m_pSelectUrb))) return AC_CONFIGURATION_REQUEST_FAILED;
  // The bus driver fills the interface handle; a null handle or another interface number means the
  // selection did not take.
  if (!info->InterfaceHandle || info->InterfaceNumber != iface->InterfaceNumber())
    return AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT;

  // A pipe count above what was allocated is never trusted, so Pipes is not read past its end.
  ULONG returned = info->NumberOfPipes < pipes ? info->NumberOfPipes : pipes;
  iface->Bind(info->InterfaceHandle, returned);
  ULONG bound = 0;
  // Each returned pipe binds the first registered pipe object with its endpoint address, if the
  // handle is non-null; success needs as many binds as endpoints found.
  for (ULONG k = 0; k < returned; ++k)
    for (auto* p : m_Pipes)
      if (p->EndpointAddress() == info->Pipes[k].EndpointAddress && info->Pipes[k].PipeHandle) {
        p->Bind(info->Pipes[k].PipeHandle, info->Pipes[k].MaximumTransferSize);
        ++bound;
        break;
      }
  return bound == pipes ? AC_SUCCESS : AC_FAILED_TO_OPEN_PIPE_OBJECT;
}

// A null configuration descriptor unconfigures the device; objects are unbound only when the bus
// accepted it, and the buffers stay until FreeMemory.
NTSTATUS KUsbLowerDevice::DeActivateConfiguration() {
  URB urb{};
  auto& sel = urb.UrbSelectConfiguration;
  sel.Hdr.Length = sizeof sel;
  sel.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  sel.ConfigurationDescriptor = nullptr;
  NTSTATUS s = SubmitUrb(&urb);
  if (NT_SUCCESS(s)) UnbindAll();
  return s;
}

void KUsbLowerDevice::FreeMemory() {
  ExFreePoolWithTag(m_pConfigDesc, kKitPoolTag);
  ExFreePoolWithTag(m_pSelectUrb, kKitPoolTag);
  // Pointers are nulled after freeing so later frees do not repeat on the same blocks.
  m_pConfigDesc = nullptr;
  m_pSelectUrb = nullptr;
  m_ConfigDescLength = 0;
}

void KUsbLowerDevice::ReleaseResources() {
  UnbindAll();
  FreeMemory();
  // Cleared after UnbindAll, which reaches the objects through these lists; interfaces and pipes
  // must register again before the next activation.
  m_Interfaces.clear();
  m_Pipes.clear();
}

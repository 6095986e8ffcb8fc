/*
 * Plug-and-play USB function driver for one unit. The constructor binds a lower USB device, one
 * interface, a read pipe and a write pipe, and gives the interface GUID to the base. Read and
 * Write each become one bulk transfer, capped at the pipe's maximum transfer size; a
 * pool-allocated context carries the URB to the completion routine, which frees both. One control
 * code resets the USB port and every other is refused. Starting activates a configuration,
 * stopping deactivates it and removal releases the lower device's resources.
 */
#include "KvtUsbCDevice.h"
#include "kvtusbc.h"

KvtUsbCDevice::KvtUsbCDevice(PDEVICE_OBJECT Pdo, ULONG Unit) : KPnpDevice(Pdo, &DeviceInterfaceGuid) {
  // The base may already have failed. m_ConstructorStatus carries the first failure out, and
  // nothing after it is set up.
  if (!NT_SUCCESS(m_ConstructorStatus)) return;
  m_Unit = Unit;
  m_ConstructorStatus = m_Lower.Initialize(this, Pdo);
  if (!NT_SUCCESS(m_ConstructorStatus)) return;
  m_Interface.Initialize(m_Lower, 0, 1, 0);
  m_ReadPipe.Initialize(m_Lower, 0x81, 64);
  m_WritePipe.Initialize(m_Lower, 0x03, 64);
  SetLowerDevice(&m_Lower);
  SetPnpPolicy();
  SetPowerPolicy(false);
}

// Opening, closing and cleanup keep no per-handle state, so each IRP completes at once with
// success.
NTSTATUS KvtUsbCDevice::Create(KIrp I) { return PnpComplete(I, STATUS_SUCCESS); }
NTSTATUS KvtUsbCDevice::Close(KIrp I) { return PnpComplete(I, STATUS_SUCCESS); }
NTSTATUS KvtUsbCDevice::CleanUp(KIrp I) { return PnpComplete(I, STATUS_SUCCESS); }

// Sends one bulk transfer for a read or write IRP. Each early exit completes the IRP with 0 bytes
// and its own status.
NTSTATUS KvtUsbCDevice::SubmitTransfer(KIrp I, KUsbPipe& Pipe, ULONG Length, bool bIn) {
  // A zero-length request succeeds without touching the pipe.
  if (Length == 0) {
    I.Information() = 0;
    return PnpComplete(I, STATUS_SUCCESS);
  }
  PMDL pMdl = I.Mdl();
  // A pipe the interface did not offer has no transfer size: fail rather than report 0 bytes moved.
  ULONG max = Pipe.MaximumTransferSize();
  if (max == 0 || !Pipe.IsBound()) {
    I.Information() = 0;
    return PnpComplete(I, STATUS_INVALID_DEVICE_STATE);
  }
  if (!pMdl) {
    I.Information() = 0;
    return PnpComplete(I, STATUS_INVALID_PARAMETER);
  }
  // A longer request is cut to one transfer: 5000 bytes on a pipe whose maximum is 4096 moves at
  // most 4096, and Information reports the shorter count.
  if (Length > max) Length = max;
  auto* pContext = static_cast<TransferContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TransferContext), kKitPoolTag));
  if (!pContext) {
    I.Information() = 0;
    return PnpComplete(I, STATUS_INSUFFICIENT_RESOURCES);
  }
  PURB pUrb = Pipe.BuildBulkTransfer(pMdl, Length, bIn, nullptr, bIn);
  if (!pUrb) {
    // No completion will run for this IRP, so the context is freed here.
    ExFreePoolWithTag(pContext, kKitPoolTag);
    I.Information() = 0;
    return PnpComplete(I, STATUS_INSUFFICIENT_RESOURCES);
  }
  pContext->pUrb = pUrb;
  pContext->pClass = this;
  // From here the completion routine frees pContext and the URB.
  return m_Lower.SubmitUrb(I, pUrb, &KvtUsbCDevice::TransferCompleteThunk, pContext);
}

NTSTATUS KvtUsbCDevice::Read(KIrp I) { return SubmitTransfer(I, m_ReadPipe, I.ReadSize(), true); }
NTSTATUS KvtUsbCDevice::Write(KIrp I) { return SubmitTransfer(I, m_WritePipe, I.WriteSize(), false); }

// A static entry for the USB stack; the context carries the device, so the member completion runs
// on the right instance.
NTSTATUS KvtUsbCDevice::TransferCompleteThunk(PDEVICE_OBJECT, PIRP Irp, void* Context) {
  auto* pContext = static_cast<TransferContext*>(Context);
  return pContext->pClass->TransferComplete(Irp, pContext);
}

NTSTATUS KvtUsbCDevice::TransferComplete(KIrp I, TransferContext* pContext) {
  // Carries the pending mark up the stack, as a completion routine that lets completion continue
  // must.
  if (I.WasPendingReturned()) I.MarkPending();
  // On success the URB's length gives the bytes moved; on failure 0 is reported.
  ULONG bytes = NT_SUCCESS(I.Status()) ? pContext->pUrb->UrbBulkOrInterruptTransfer.TransferBufferLength : 0;
  ExFreePoolWithTag(pContext->pUrb, kKitPoolTag);
  ExFreePoolWithTag(pContext, kKitPoolTag);
  I.Information() = bytes;
  DecrementOutstandingRequestCount();
  // STATUS_SUCCESS lets the IRP finish completing with the status the lower driver set.
  return STATUS_SUCCESS;
}

NTSTATUS KvtUsbCDevice::DeviceControl(KIrp I) {
  if (I.IoctlCode() == KVTUSBC_IOCTL_800) {
    NTSTATUS status = KVTUSBC_IOCTL_800_Handler(I);
    // A pending status is returned without completing the IRP.
    if (status == STATUS_PENDING) return status;
    return PnpComplete(I, status);
  }
  return PnpComplete(I, STATUS_INVALID_PARAMETER);
}

NTSTATUS KvtUsbCDevice::KVTUSBC_IOCTL_800_Handler(KIrp I) {
  // Resets the device's port through the lower device; no data is returned.
  NTSTATUS status = m_Lower.InternalDeviceIoControl(IOCTL_INTERNAL_USB_RESET_PORT);
  I.Information() = 0;
  return status;
}

NTSTATUS KvtUsbCDevice::SystemControl(KIrp I) { return DefaultPnp(I); }

NTSTATUS KvtUsbCDevice::OnStartDevice(KIrp I) {
  I.Information() = 0;
  AC_STATUS acStatus = m_Lower.ActivateConfiguration(1, 1024);
  // Only outcomes other than the two below fail the start.
  switch (acStatus) {
    case AC_SUCCESS:
    case AC_FAILED_TO_OPEN_PIPE_OBJECT:  // configured; an endpoint without a pipe object is left alone
      return STATUS_SUCCESS;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

NTSTATUS KvtUsbCDevice::OnStopDevice(KIrp I) {
  m_Lower.DeActivateConfiguration();
  return STATUS_SUCCESS;
}

NTSTATUS KvtUsbCDevice::OnRemoveDevice(KIrp I) {
  m_Lower.ReleaseResources();
  return STATUS_SUCCESS;
}

NTSTATUS KvtUsbCDevice::DefaultPnp(KIrp I) { return m_Lower.PnpCall(this, I); }

NTSTATUS KvtUsbCDevice::DefaultPower(KIrp I) {
  // Lets the next power IRP start before this one is passed down.
  PoStartNextPowerIrp(I);
  return m_Lower.PnpPowerCall(this, I);
}

// Power-up and sleep need no device work here.
NTSTATUS KvtUsbCDevice::OnDevicePowerUp(KIrp I) { return STATUS_SUCCESS; }
NTSTATUS KvtUsbCDevice::OnDeviceSleep(KIrp I) { return STATUS_SUCCESS; }

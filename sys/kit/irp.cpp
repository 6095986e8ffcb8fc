// Request mechanics: stack locations, passing down, completion unwinding, cancellation.
#include "wdm.h"
#include <cstdio>

PIRP IoAllocateIrp(char stackSize) {
  // A stack size below 1 is raised to 1.
  if (stackSize < 1) stackSize = 1;
  auto* irp = new (std::nothrow) IRP;
  if (!irp) return nullptr;
  irp->Stack = new (std::nothrow) IO_STACK_LOCATION[static_cast<size_t>(stackSize)];
  if (!irp->Stack) {
    delete irp;
    return nullptr;
  }
  irp->StackCount = stackSize;
  // CurrentLocation starts one past the last location, and IoCallDriver decrements it before each
  // dispatch. A stack of 2 therefore allows two calls, landing at locations 2 and 1.
  irp->CurrentLocation = static_cast<char>(stackSize + 1);
  irp->IoStatus = {STATUS_PENDING, 0};
  return irp;
}

void IoFreeIrp(PIRP irp) {
  if (!irp) return;
  delete[] irp->Stack;
  delete irp;
}

void IoReleaseIrp(PIRP irp) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  if (irp && irp->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) IoFreeIrp(irp);
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  auto* cur = IoGetCurrentIrpStackLocation(irp);
  auto* next = IoGetNextIrpStackLocation(irp);
  *next = *cur;
  // These are cleared so the lower location does not inherit the caller's completion routine.
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE r, void* ctx, bool onSuccess, bool onError,
                            bool onCancel) {
  auto* next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = r;
  next->Context = ctx;
  next->Control = static_cast<UCHAR>((onSuccess ? SL_INVOKE_ON_SUCCESS : 0) | (onError ? SL_INVOKE_ON_ERROR : 0) |
                                     (onCancel ? SL_INVOKE_ON_CANCEL : 0));
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT dev, PIRP irp) {
  if (irp->CurrentLocation <= 1) {
    // No stack location left: a driver passed the request further down than its stack allows.
    std::fprintf(stderr, "IoCallDriver: no stack location left\n");
    irp->IoStatus = {STATUS_INVALID_DEVICE_REQUEST, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  --irp->CurrentLocation;
  auto* loc = IoGetCurrentIrpStackLocation(irp);
  loc->DeviceObject = dev;
  // If the driver has no routine for the major function, the request is completed as invalid,
  // which unwinds any completion routines above.
  PDRIVER_DISPATCH d = dev->DriverObject ? dev->DriverObject->MajorFunction[loc->MajorFunction] : nullptr;
  if (!d) {
    irp->IoStatus = {STATUS_INVALID_DEVICE_REQUEST, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return d(dev, irp);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT dev, PIRP irp) { return IoCallDriver(dev, irp); }

void IoCompleteRequest(PIRP irp, char) {
  // Unwinds from the current location upward. Each completion routine receives the device object
  // of the location above it, or null at the top.
  while (irp->CurrentLocation <= irp->StackCount) {
    auto* loc = IoGetCurrentIrpStackLocation(irp);
    irp->PendingReturned = (loc->Control & SL_PENDING_RETURNED) != 0;
    PIO_COMPLETION_ROUTINE routine = loc->CompletionRoutine;
    void* ctx = loc->Context;
    UCHAR control = loc->Control;
    ++irp->CurrentLocation;
    PDEVICE_OBJECT upper =
        irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
    bool invoke = false;
    if (routine) {
      // Cancellation comes first: a routine registered for cancel runs on a cancelled request
      // whatever its status.
      if (irp->Cancel.load() && (control & SL_INVOKE_ON_CANCEL)) invoke = true;
      else if (NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_SUCCESS)) invoke = true;
      else if (!NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_ERROR)) invoke = true;
    }
    if (invoke) {
      // STATUS_MORE_PROCESSING_REQUIRED stops the unwind, and the request stays with that
      // routine's owner.
      if (routine(upper, irp, ctx) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      // When no routine runs, a pending mark from the location below is carried up to the next
      // location.
      IoMarkIrpPending(irp);
    }
  }
  // FinalCompletion runs only after the unwind has passed the top location.
  if (irp->FinalCompletion) irp->FinalCompletion(irp);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL r) {
  // Only the holder of the request sets a routine, so its stack location is stable here.
  if (r)
    irp->CancelDevice.store(
        irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr,
        std::memory_order_relaxed);
  // The exchange returns the routine that was set before, so only one caller can obtain it.
  return irp->CancelRoutine.exchange(r, std::memory_order_acq_rel);
}

bool IoCancelIrp(PIRP irp) {
  irp->Cancel.store(true);
  // Taking the routine by exchange means it runs at most once, and not at all if its holder has
  // already cleared it.
  PDRIVER_CANCEL r = IoSetCancelRoutine(irp, nullptr);
  if (!r) return false;
  // The routine receives the device that was stored when it was set.
  r(irp->CancelDevice.load(std::memory_order_relaxed), irp);
  return true;
}

// The standard Plug and Play and power policies: hold requests until started, fail them after
// removal, enable the device interface only while started, keep the device in D0 for work.
#include "kit.h"

namespace {
NTSTATUS SignalCompletion(PDEVICE_OBJECT, PIRP irp, void* ctx) {
  auto* waiter = static_cast<std::pair<std::mutex, std::condition_variable>*>(ctx);
  std::lock_guard<std::mutex> g(waiter->first);
  irp->DriverContext[3] = reinterpret_cast<void*>(1);
  waiter->second.notify_all();
  return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

KPnpDevice::KPnpDevice(PDEVICE_OBJECT pdo, const GUID* interfaceGuid) : m_Pdo(pdo) {
  if (!m_pDeviceObject) {
    m_ConstructorStatus = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }
  if (interfaceGuid) {
    NTSTATUS s = IoRegisterDeviceInterface(pdo, *interfaceGuid, &m_InterfaceLink);
    if (!NT_SUCCESS(s)) m_ConstructorStatus = STATUS_INSUFFICIENT_RESOURCES;
  }
}

// Stop and removal have disabled the interface already. The path may belong to
// the same instrument plugged in again by now, so the end of this object leaves it alone.
KPnpDevice::~KPnpDevice() = default;

bool KPnpDevice::IsStarted() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Started && !m_Removed;
}

void KPnpDevice::IncrementOutstandingRequestCount() {
  std::lock_guard<std::mutex> g(m_Lock);
  ++m_Outstanding;
}

void KPnpDevice::DecrementOutstandingRequestCount() {
  std::lock_guard<std::mutex> g(m_Lock);
  if (--m_Outstanding == 0) m_Drained.notify_all();
}

NTSTATUS KPnpDevice::PnpComplete(KIrp I, NTSTATUS status) {
  I.Complete(status);
  DecrementOutstandingRequestCount();
  return status;
}

void KPnpDevice::ReportNewDevicePowerState(DEVICE_POWER_STATE state) {
  m_PowerState = state;
  PoSetPowerState(m_pDeviceObject, state);
}

void KPnpDevice::SetInterface(bool enable) {
  if (!m_InterfaceLink.empty()) IoSetDeviceInterfaceState(m_InterfaceLink, enable);
}

void KPnpDevice::PowerUpIfNeeded(KIrp I) {
  if (m_PowerState == PowerDeviceD0) return;
  ReportNewDevicePowerState(PowerDeviceD0);
  OnDevicePowerUp(I);
}

NTSTATUS KPnpDevice::DefaultPnp(KIrp I) {
  if (!m_pLowerDevice || !m_pLowerDevice->TopOfStack()) return PnpComplete(I, I.Status());
  return m_pLowerDevice->PnpCall(this, I);
}

NTSTATUS KPnpDevice::DefaultPower(KIrp I) {
  PoStartNextPowerIrp(I);
  if (!m_pLowerDevice || !m_pLowerDevice->TopOfStack()) return PnpComplete(I, STATUS_SUCCESS);
  return m_pLowerDevice->PnpPowerCall(this, I);
}

NTSTATUS KPnpDevice::Dispatch(KIrp I) {
  UCHAR major = I.MajorFunction();
  if (major == IRP_MJ_PNP) return HandlePnp(I);
  if (major == IRP_MJ_POWER) return HandlePower(I);
  {
    std::unique_lock<std::mutex> g(m_Lock);
    bool deletePending = m_Removed && major != IRP_MJ_CLOSE && major != IRP_MJ_CLEANUP;
    if (deletePending) {
      g.unlock();
      I.Information() = 0;
      return I.Complete(STATUS_DELETE_PENDING);
    }
    bool holdable = major == IRP_MJ_READ || major == IRP_MJ_WRITE || major == IRP_MJ_DEVICE_CONTROL;
    if (holdable && (!m_Started || m_Holding)) {
      g.unlock();
      HoldRequest(I);
      return STATUS_PENDING;
    }
    ++m_Outstanding;
    ++m_Active;
  }
  return Route(I);
}

void KPnpDevice::EndActive() {
  std::lock_guard<std::mutex> g(m_Lock);
  if (--m_Active == 0) m_Drained.notify_all();
}

void KPnpDevice::WaitHandlersIdle() {
  std::unique_lock<std::mutex> g(m_Lock);
  m_Drained.wait(g, [&] { return m_Active == 0; });
}

// Runs the handler; while it runs the device is "active", and stop and removal wait for that
// before they unbind the pipes the handler may be reading.
NTSTATUS KPnpDevice::Route(KIrp I) {
  NTSTATUS s;
  switch (I.MajorFunction()) {
    case IRP_MJ_CREATE:
      PowerUpIfNeeded(I);
      s = Create(I);
      if (NT_SUCCESS(s)) {
        std::lock_guard<std::mutex> g(m_Lock);
        ++m_OpenHandles;
      }
      break;
    case IRP_MJ_CLOSE: {
      s = Close(I);
      bool deleteNow;
      {
        std::lock_guard<std::mutex> g(m_Lock);
        if (m_OpenHandles > 0) --m_OpenHandles;
        deleteNow = m_DeleteOnLastClose && m_OpenHandles == 0;
        if (--m_Active == 0) m_Drained.notify_all();
      }
      if (deleteNow) DeleteHook();
      return s;
    }
    case IRP_MJ_CLEANUP: s = CleanUp(I); break;
    case IRP_MJ_READ: PowerUpIfNeeded(I); s = Read(I); break;
    case IRP_MJ_WRITE: PowerUpIfNeeded(I); s = Write(I); break;
    case IRP_MJ_DEVICE_CONTROL: PowerUpIfNeeded(I); s = DeviceControl(I); break;
    case IRP_MJ_SYSTEM_CONTROL: s = SystemControl(I); break;
    default: s = PnpComplete(I, STATUS_INVALID_DEVICE_REQUEST); break;
  }
  EndActive();
  return s;
}

void KPnpDevice::HoldRequest(KIrp I) {
  PIRP irp = I;
  irp->DriverContext[0] = this;
  I.MarkPending();
  std::unique_lock<std::mutex> g(m_Lock);
  IoSetCancelRoutine(irp, &KPnpDevice::HeldRequestCancel);
  if (irp->Cancel.load() && IoSetCancelRoutine(irp, nullptr)) {
    g.unlock();
    I.Information() = 0;
    I.Complete(STATUS_CANCELLED);
    return;
  }
  m_Held.push_back(irp);
}

void KPnpDevice::HeldRequestCancel(PDEVICE_OBJECT, PIRP irp) {
  auto* self = static_cast<KPnpDevice*>(irp->DriverContext[0]);
  {
    std::lock_guard<std::mutex> g(self->m_Lock);
    for (auto it = self->m_Held.begin(); it != self->m_Held.end(); ++it)
      if (*it == irp) {
        self->m_Held.erase(it);
        break;
      }
  }
  irp->IoStatus = {STATUS_CANCELLED, 0};
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Takes every held request whose cancel routine we could still clear; the others are
// being cancelled right now and their cancel routine completes them.
static std::deque<PIRP> TakeHeld(std::deque<PIRP>& held) {
  std::deque<PIRP> taken, left;
  for (PIRP irp : held) (IoSetCancelRoutine(irp, nullptr) ? taken : left).push_back(irp);
  held.swap(left);
  return taken;
}

void KPnpDevice::ReleaseHeldRequests() {
  std::deque<PIRP> taken;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    taken = TakeHeld(m_Held);
  }
  for (PIRP irp : taken) Dispatch(irp);
}

void KPnpDevice::FailHeldRequests(NTSTATUS status) {
  std::deque<PIRP> taken;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    taken = TakeHeld(m_Held);
  }
  for (PIRP irp : taken) {
    irp->IoStatus = {status, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }
}

NTSTATUS KPnpDevice::ForwardAndWait(KIrp I) {
  if (!m_pLowerDevice || !m_pLowerDevice->TopOfStack()) return STATUS_SUCCESS;
  std::pair<std::mutex, std::condition_variable> waiter;
  PIRP irp = I;
  irp->DriverContext[3] = nullptr;
  I.CopyParametersDown();
  IoSetCompletionRoutine(irp, SignalCompletion, &waiter, true, true, true);
  IoCallDriver(m_pLowerDevice->TopOfStack(), irp);
  std::unique_lock<std::mutex> g(waiter.first);
  waiter.second.wait(g, [&] { return irp->DriverContext[3] != nullptr; });
  return irp->IoStatus.Status;
}

NTSTATUS KPnpDevice::HandlePnp(KIrp I) {
  UCHAR minor = I.MinorFunction();
  {
    std::lock_guard<std::mutex> g(m_Lock);
    bool finalRemove = minor == IRP_MN_REMOVE_DEVICE && m_SurpriseRemoved;
    if (m_Removed && !finalRemove) {
      I.Information() = 0;
      return I.Complete(STATUS_DELETE_PENDING);
    }
  }
  switch (minor) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS s = ForwardAndWait(I);
      if (NT_SUCCESS(s)) {
        IncrementOutstandingRequestCount();
        s = OnStartDevice(I);
        DecrementOutstandingRequestCount();
      }
      if (NT_SUCCESS(s)) {
        {
          std::lock_guard<std::mutex> g(m_Lock);
          m_Started = true;
          m_Holding = false;
        }
        if (m_pLowerDevice) m_pLowerDevice->CallSynchronously(IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, 0, nullptr);
      }
      I.Complete(s);
      if (NT_SUCCESS(s)) {
        // Found by a search only once the start has completed.
        SetInterface(true);
        ReleaseHeldRequests();
      }
      return s;
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE: {
      {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Holding = true;
      }
      I.Status() = STATUS_SUCCESS;
      IncrementOutstandingRequestCount();
      return DefaultPnp(I);
    }
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
      NTSTATUS s = ForwardAndWait(I);
      {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Holding = false;
      }
      I.Complete(STATUS_SUCCESS);
      ReleaseHeldRequests();
      return s;
    }
    case IRP_MN_STOP_DEVICE: {
      bool wasStarted;
      {
        std::lock_guard<std::mutex> g(m_Lock);
        wasStarted = m_Started;
        m_Started = false;
        m_Holding = false;
      }
      SetInterface(false);
      WaitHandlersIdle();
      if (wasStarted) {
        IncrementOutstandingRequestCount();
        OnStopDevice(I);
        DecrementOutstandingRequestCount();
      }
      I.Status() = STATUS_SUCCESS;
      IncrementOutstandingRequestCount();
      return DefaultPnp(I);
    }
    case IRP_MN_SURPRISE_REMOVAL: {
      {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Removed = m_SurpriseRemoved = true;
        m_Started = false;
      }
      SetInterface(false);
      FailHeldRequests(STATUS_DELETE_PENDING);
      I.Status() = STATUS_SUCCESS;
      IncrementOutstandingRequestCount();
      return DefaultPnp(I);
    }
    case IRP_MN_REMOVE_DEVICE: {
      {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Removed = true;
        m_Started = false;
      }
      SetInterface(false);
      FailHeldRequests(STATUS_DELETE_PENDING);
      WaitHandlersIdle();
      IncrementOutstandingRequestCount();
      OnRemoveDevice(I);
      DecrementOutstandingRequestCount();
      I.Status() = STATUS_SUCCESS;
      IncrementOutstandingRequestCount();
      NTSTATUS s = DefaultPnp(I);
      // The bus below has completed or cancelled every transfer by now; wait for their completions.
      {
        std::unique_lock<std::mutex> g(m_Lock);
        m_Drained.wait(g, [&] { return m_Outstanding == 0; });
      }
      if (m_pLowerDevice) m_pLowerDevice->Detach();
      bool deleteNow;
      {
        // From here a close on another thread may delete the device: nothing of it is touched after.
        std::lock_guard<std::mutex> g(m_Lock);
        deleteNow = m_OpenHandles == 0 && !m_DeleteOnLastClose;
        m_DeleteOnLastClose = !deleteNow;
      }
      if (deleteNow) DeleteHook();
      return s;
    }
    default:
      IncrementOutstandingRequestCount();
      return DefaultPnp(I);
  }
}

NTSTATUS KPnpDevice::HandlePower(KIrp I) {
  {
    std::lock_guard<std::mutex> g(m_Lock);
    if (m_Removed) {
      PoStartNextPowerIrp(I);
      I.Information() = 0;
      return I.Complete(STATUS_DELETE_PENDING);
    }
  }
  auto* loc = I.CurrentStackLocation();
  if (I.MinorFunction() == IRP_MN_SET_POWER && loc->Parameters.Power.Type == DevicePowerState) {
    DEVICE_POWER_STATE to = loc->Parameters.Power.State;
    if (to == PowerDeviceD0 && m_PowerState != PowerDeviceD0) {
      ReportNewDevicePowerState(PowerDeviceD0);
      OnDevicePowerUp(I);
    } else if (to != PowerDeviceD0 && to != m_PowerState) {
      OnDeviceSleep(I);
      ReportNewDevicePowerState(to);
    }
  }
  IncrementOutstandingRequestCount();
  return DefaultPower(I);
}

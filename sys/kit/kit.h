// sys/ knows nothing of the application. The kit: driver and device base classes, the
// standard Plug and Play and power policies, the USB lower device, interface and pipes, registry keys.
#pragma once
#include "usb.h"
#include "wdm.h"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

constexpr ULONG kKitPoolTag = MakeTag('W', 'd', 'm', ' ');

// Thin view of a request with the accessors the handlers use.
class KIrp {
 public:
  KIrp(PIRP irp) : m_Irp(irp) {}
  operator PIRP() const { return m_Irp; }
  PIO_STACK_LOCATION CurrentStackLocation() const { return IoGetCurrentIrpStackLocation(m_Irp); }
  PIO_STACK_LOCATION NextStackLocation() const { return IoGetNextIrpStackLocation(m_Irp); }
  UCHAR MajorFunction() const { return CurrentStackLocation()->MajorFunction; }
  UCHAR MinorFunction() const { return CurrentStackLocation()->MinorFunction; }
  ULONG& ReadSize() const { return CurrentStackLocation()->Parameters.Read.Length; }
  ULONG& WriteSize() const { return CurrentStackLocation()->Parameters.Write.Length; }
  ULONG IoctlCode() const { return CurrentStackLocation()->Parameters.DeviceIoControl.IoControlCode; }
  ULONG IoctlInputBufferSize() const { return CurrentStackLocation()->Parameters.DeviceIoControl.InputBufferLength; }
  ULONG IoctlOutputBufferSize() const { return CurrentStackLocation()->Parameters.DeviceIoControl.OutputBufferLength; }
  ULONG_PTR& Information() const { return m_Irp->IoStatus.Information; }
  NTSTATUS& Status() const { return m_Irp->IoStatus.Status; }
  PMDL Mdl() const { return m_Irp->MdlAddress; }
  bool WasPendingReturned() const { return m_Irp->PendingReturned; }
  void MarkPending() const { IoMarkIrpPending(m_Irp); }
  void ForceReuseOfCurrentStackLocationInCalldown() const { IoSkipCurrentIrpStackLocation(m_Irp); }
  void CopyParametersDown() const { IoCopyCurrentIrpStackLocationToNext(m_Irp); }
  NTSTATUS Complete(NTSTATUS status) const {
    m_Irp->IoStatus.Status = status;
    IoCompleteRequest(m_Irp, IO_NO_INCREMENT);
    return status;
  }

 private:
  PIRP m_Irp;
};

// The driver base class: one instance per loaded image.
class KDriver {
 public:
  void* operator new(size_t size, POOL_TYPE type) noexcept;
  void operator delete(void* p) noexcept;
  KDriver();
  virtual ~KDriver();
  virtual NTSTATUS DriverEntry(PUNICODE_STRING RegistryPath) = 0;
  virtual void Unload() {}
  virtual NTSTATUS AddDevice(PDEVICE_OBJECT Pdo) { return STATUS_NOT_IMPLEMENTED; }

  static KDriver* DriverInstance();
  PDRIVER_OBJECT DriverObject() const { return m_pDriverObject; }
  const std::u16string& RegistryPath() const { return m_RegistryPathText; }

  // Used by the image's start-up routines.
  void SetDriverObject(PDRIVER_OBJECT d) { m_pDriverObject = d; }
  void CopyRegistryPath(PUNICODE_STRING path);
  void SetDeviceObjectsAtEntry(bool b) { m_bDeviceObjectsAtEntry = b; }
  ULONG DispatchFlags() const { return m_DispatchFlags; }
  void ClearDispatchFlags(ULONG f) { m_DispatchFlags &= ~f; }
  static NTSTATUS DispatchRoutine(PDEVICE_OBJECT dev, PIRP irp);
  static NTSTATUS AddDeviceRoutine(PDRIVER_OBJECT drv, PDEVICE_OBJECT pdo);
  static void UnloadRoutine(PDRIVER_OBJECT drv);

  static constexpr ULONG KDF_DISPATCH_DIRECT_READ = 1, KDF_DISPATCH_DIRECT_WRITE = 2,
                         KDF_DISPATCH_DIRECT_IOCTL = 4, KDF_ALL = 7;

 private:
  PDRIVER_OBJECT m_pDriverObject = nullptr;
  char16_t* m_RegistryPath = nullptr;  // paged-pool copy, NUL-terminated
  std::u16string m_RegistryPathText;
  bool m_bDeviceObjectsAtEntry = false;
  ULONG m_DispatchFlags = KDF_ALL;
};

// A device class whose object lives in the extension of its system device object.
class KDevice {
 public:
  void* operator new(size_t size, const char16_t* name, DEVICE_TYPE type, const char16_t* link,
                     ULONG characteristics, ULONG flags) noexcept;
  void operator delete(void* p, const char16_t*, DEVICE_TYPE, const char16_t*, ULONG, ULONG) noexcept;
  void operator delete(void* p) noexcept;  // frees the device object the object lives in
  KDevice();
  virtual ~KDevice() = default;
  PDEVICE_OBJECT DeviceObject() const { return m_pDeviceObject; }
  NTSTATUS ConstructorStatus() const { return m_ConstructorStatus; }
  virtual NTSTATUS Dispatch(KIrp I) = 0;

 protected:
  PDEVICE_OBJECT m_pDeviceObject;
  NTSTATUS m_ConstructorStatus = STATUS_SUCCESS;
};

class KPnpDevice;

// A device below this one in the stack: the target of pass-down requests.
class KPnpLowerDevice {
 public:
  virtual ~KPnpLowerDevice() { Detach(); }
  NTSTATUS Initialize(KDevice* device, PDEVICE_OBJECT pdo);
  void Detach();
  PDEVICE_OBJECT TopOfStack() const { return m_TopOfStack; }
  PDEVICE_OBJECT PhysicalDeviceObject() const { return m_Pdo; }
  NTSTATUS PnpCall(KPnpDevice* device, KIrp I);       // skips the location; counts the request finished
  NTSTATUS PnpPowerCall(KPnpDevice* device, KIrp I);  // copies the location down through the power manager
  // Sends a fresh internal request down and waits for it; buffers none.
  NTSTATUS CallSynchronously(UCHAR major, UCHAR minor, ULONG ioctl, void* argument1);

 protected:
  PDEVICE_OBJECT m_TopOfStack = nullptr;
  PDEVICE_OBJECT m_Pdo = nullptr;
  PDEVICE_OBJECT m_Self = nullptr;
};

// Plug and Play device with the kit's standard Plug and Play and power policies.
class KPnpDevice : public KDevice {
 public:
  KPnpDevice(PDEVICE_OBJECT pdo, const GUID* interfaceGuid);
  ~KPnpDevice() override;
  NTSTATUS Dispatch(KIrp I) final;

  // Handlers (default: invalid request) and hooks.
  virtual NTSTATUS Create(KIrp I) { return PnpComplete(I, STATUS_SUCCESS); }
  virtual NTSTATUS Close(KIrp I) { return PnpComplete(I, STATUS_SUCCESS); }
  virtual NTSTATUS CleanUp(KIrp I) { return PnpComplete(I, STATUS_SUCCESS); }
  virtual NTSTATUS Read(KIrp I) { return PnpComplete(I, STATUS_INVALID_DEVICE_REQUEST); }
  virtual NTSTATUS Write(KIrp I) { return PnpComplete(I, STATUS_INVALID_DEVICE_REQUEST); }
  virtual NTSTATUS DeviceControl(KIrp I) { return PnpComplete(I, STATUS_INVALID_DEVICE_REQUEST); }
  virtual NTSTATUS SystemControl(KIrp I) { return DefaultPnp(I); }
  virtual NTSTATUS OnStartDevice(KIrp I) { return STATUS_SUCCESS; }
  virtual NTSTATUS OnStopDevice(KIrp I) { return STATUS_SUCCESS; }
  virtual NTSTATUS OnRemoveDevice(KIrp I) { return STATUS_SUCCESS; }
  virtual NTSTATUS DefaultPnp(KIrp I);
  virtual NTSTATUS DefaultPower(KIrp I);
  virtual NTSTATUS OnDevicePowerUp(KIrp I) { return STATUS_SUCCESS; }
  virtual NTSTATUS OnDeviceSleep(KIrp I) { return STATUS_SUCCESS; }
  // Called once a removed device has no open handle left.
  virtual void DeleteHook() { delete this; }

  NTSTATUS PnpComplete(KIrp I, NTSTATUS status);
  void IncrementOutstandingRequestCount();
  void DecrementOutstandingRequestCount();
  void SetLowerDevice(KPnpLowerDevice* lower) { m_pLowerDevice = lower; }
  void SetPnpPolicy() { m_bPnpPolicy = true; }
  void SetPowerPolicy(bool supportWaitWake) { m_bPowerPolicy = true; m_bWaitWake = supportWaitWake; }
  void ReportNewDevicePowerState(DEVICE_POWER_STATE state);
  DEVICE_POWER_STATE CurrentPowerState() const { return m_PowerState; }
  const std::string& InterfaceLink() const { return m_InterfaceLink; }
  bool IsStarted() const;

 private:
  NTSTATUS HandlePnp(KIrp I);
  NTSTATUS HandlePower(KIrp I);
  NTSTATUS ForwardAndWait(KIrp I);
  void HoldRequest(KIrp I);
  void ReleaseHeldRequests();
  void FailHeldRequests(NTSTATUS status);
  void PowerUpIfNeeded(KIrp I);
  void SetInterface(bool enable);
  static void HeldRequestCancel(PDEVICE_OBJECT, PIRP irp);
  NTSTATUS Route(KIrp I);
  void EndActive();
  void WaitHandlersIdle();

  PDEVICE_OBJECT m_Pdo;
  KPnpLowerDevice* m_pLowerDevice = nullptr;
  std::string m_InterfaceLink;
  bool m_bPnpPolicy = false, m_bPowerPolicy = false, m_bWaitWake = false;
  DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;

  mutable std::mutex m_Lock;
  std::condition_variable m_Drained;
  std::deque<PIRP> m_Held;
  bool m_Started = false, m_Holding = false, m_Removed = false, m_SurpriseRemoved = false;
  bool m_DeleteOnLastClose = false;
  int m_OpenHandles = 0;
  long m_Outstanding = 0;
  long m_Active = 0;  // handlers running now
};

class KUsbLowerDevice;

class KUsbInterface {
 public:
  NTSTATUS Initialize(KUsbLowerDevice& lower, UCHAR interfaceNumber, UCHAR configurationValue, UCHAR alternate);
  UCHAR InterfaceNumber() const { return m_Number; }
  UCHAR ConfigurationValue() const { return m_Config; }
  UCHAR AlternateSetting() const { return m_Alternate; }
  bool IsBound() const { return m_Handle != nullptr; }
  void Bind(USBD_INTERFACE_HANDLE h, ULONG pipes) { m_Handle = h; m_NumberOfPipes = pipes; }
  void Unbind() { m_Handle = nullptr; m_NumberOfPipes = 0; }
  ULONG NumberOfPipes() const { return m_NumberOfPipes; }

 private:
  UCHAR m_Number = 0, m_Config = 0, m_Alternate = 0;
  USBD_INTERFACE_HANDLE m_Handle = nullptr;
  ULONG m_NumberOfPipes = 0;
};

class KUsbPipe {
 public:
  NTSTATUS Initialize(KUsbLowerDevice& lower, UCHAR endpointAddress, ULONG maxTransferSize);
  UCHAR EndpointAddress() const { return m_Address; }
  ULONG RequestedMaximumTransferSize() const { return m_Requested; }
  // Zero while unbound.
  ULONG MaximumTransferSize() const { return m_Handle ? m_MaxTransfer : 0; }
  bool IsBound() const { return m_Handle != nullptr; }
  void Bind(USBD_PIPE_HANDLE h, ULONG maxTransfer) { m_Handle = h; m_MaxTransfer = maxTransfer; }
  void Unbind() { m_Handle = nullptr; m_MaxTransfer = 0; }
  // A new bulk URB from nonpaged pool; none when memory is short or the pipe is unbound.
  PURB BuildBulkTransfer(PMDL mdl, ULONG length, bool bIn, PURB link = nullptr, bool bShortOk = false);

 private:
  UCHAR m_Address = 0;
  ULONG m_Requested = 0, m_MaxTransfer = 0;
  USBD_PIPE_HANDLE m_Handle = nullptr;
};

enum AC_STATUS {
  AC_SUCCESS = 0,
  AC_COULD_NOT_LOCATE_INTERFACE = 1,
  AC_COULD_NOT_PRECONFIGURE_INTERFACE = 2,
  AC_CONFIGURATION_REQUEST_FAILED = 3,
  AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT = 4,
  AC_FAILED_TO_GET_CONFIGURATION_DESCRIPTOR = 6,
  AC_FAILED_TO_GET_DEVICE_DESCRIPTOR = 7,
  AC_FAILED_TO_OPEN_PIPE_OBJECT = 8
};

class KUsbLowerDevice : public KPnpLowerDevice {
 public:
  // The interface and pipe objects may already be gone here: only memory is freed.
  ~KUsbLowerDevice() override { FreeMemory(); }
  AC_STATUS ActivateConfiguration(UCHAR configurationValue, ULONG maxConfigurationSize = 1024);
  NTSTATUS DeActivateConfiguration();
  void ReleaseResources();
  NTSTATUS SubmitUrb(KIrp I, PURB urb, PIO_COMPLETION_ROUTINE completion, void* context, ULONG timeoutMs = 0);
  NTSTATUS SubmitUrb(PURB urb);  // waits
  NTSTATUS InternalDeviceIoControl(ULONG ioctl);  // waits, no buffers

  void Register(KUsbInterface* i) { m_Interfaces.push_back(i); }
  void Register(KUsbPipe* p) { m_Pipes.push_back(p); }

 private:
  bool ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buffer, ULONG* length);
  void UnbindAll();
  void FreeMemory();
  UCHAR* m_pConfigDesc = nullptr;
  ULONG m_ConfigDescLength = 0;
  PURB m_pSelectUrb = nullptr;  // prepared interface data
  std::vector<KUsbInterface*> m_Interfaces;
  std::vector<KUsbPipe*> m_Pipes;
};

// Registry key under the driver's service key.
class KRegistryKey {
 public:
  KRegistryKey(const std::u16string& registryPath, const std::u16string& subkey, ULONG access = KEY_READ);
  ~KRegistryKey() { Close(); }
  NTSTATUS LastError() const { return m_Status; }
  NTSTATUS QueryValue(const std::u16string& name, ULONG& value);
  void Close();

 private:
  HANDLE m_Key = nullptr;
  NTSTATUS m_Status;
};

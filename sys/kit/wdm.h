// The kernel's request and object model as the driver sees it: IRPs, stack locations,
// driver and device objects, pool, registry and device-interface calls.
// The calls that need "the system" go through KernelServices, which the driver host provides.
#pragma once
#include "ntstatus.h"
#include <atomic>
#include <cstddef>
#include <string>

struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
  bool operator==(const GUID&) const = default;
};
std::string GuidToString(const GUID& g);  // "{8f86249c-...}" lower case

using DEVICE_TYPE = ULONG;
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
constexpr ULONG DO_BUFFERED_IO = 0x4, DO_DIRECT_IO = 0x10, DO_DEVICE_INITIALIZING = 0x80,
                DO_POWER_PAGABLE = 0x2000;

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
constexpr ULONG MakeTag(char a, char b, char c, char d) {
  return ULONG(uint8_t(a)) | ULONG(uint8_t(b)) << 8 | ULONG(uint8_t(c)) << 16 | ULONG(uint8_t(d)) << 24;
}

enum : UCHAR {
  IRP_MJ_CREATE = 0x00, IRP_MJ_CLOSE = 0x02, IRP_MJ_READ = 0x03, IRP_MJ_WRITE = 0x04,
  IRP_MJ_DEVICE_CONTROL = 0x0e, IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0f, IRP_MJ_CLEANUP = 0x12,
  IRP_MJ_POWER = 0x16, IRP_MJ_SYSTEM_CONTROL = 0x17, IRP_MJ_PNP = 0x1b, IRP_MJ_MAXIMUM_FUNCTION = 0x1b
};
enum : UCHAR {
  IRP_MN_START_DEVICE = 0x00, IRP_MN_QUERY_REMOVE_DEVICE = 0x01, IRP_MN_REMOVE_DEVICE = 0x02,
  IRP_MN_CANCEL_REMOVE_DEVICE = 0x03, IRP_MN_STOP_DEVICE = 0x04, IRP_MN_QUERY_STOP_DEVICE = 0x05,
  IRP_MN_CANCEL_STOP_DEVICE = 0x06, IRP_MN_QUERY_CAPABILITIES = 0x09, IRP_MN_SURPRISE_REMOVAL = 0x17,
  IRP_MN_SET_POWER = 0x02, IRP_MN_QUERY_POWER = 0x03
};
enum DEVICE_POWER_STATE { PowerDeviceUnspecified = 0, PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3 };
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };

constexpr ULONG CTL_CODE(ULONG type, ULONG function, ULONG method, ULONG access) {
  return (type << 16) | (access << 14) | (function << 2) | method;
}
constexpr ULONG METHOD_BUFFERED = 0, METHOD_IN_DIRECT = 1, METHOD_OUT_DIRECT = 2, METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0, FILE_READ_ACCESS = 1, FILE_WRITE_ACCESS = 2;

struct DEVICE_OBJECT;
struct DRIVER_OBJECT;
struct IRP;
struct FILE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PIRP = IRP*;

// A locked caller buffer (direct I/O): the data moves straight to and from it.
struct MDL {
  void* VirtualAddress;
  ULONG ByteCount;
};
using PMDL = MDL*;
inline void* MmGetSystemAddressForMdlSafe(PMDL m) { return m ? m->VirtualAddress : nullptr; }

using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT, PIRP, void* context);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT, PIRP);
using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT, PIRP);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT, PDEVICE_OBJECT);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT);

constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20, SL_INVOKE_ON_SUCCESS = 0x40, SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction = 0;
  UCHAR MinorFunction = 0;
  UCHAR Control = 0;
  struct {
    struct { ULONG Length; } Read;
    struct { ULONG Length; } Write;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      void* Type3InputBuffer;
    } DeviceIoControl;
    struct { void* Argument1; } Others;
    struct { POWER_STATE_TYPE Type; DEVICE_POWER_STATE State; } Power;
  } Parameters{};
  PDEVICE_OBJECT DeviceObject = nullptr;
  FILE_OBJECT* FileObject = nullptr;
  PIO_COMPLETION_ROUTINE CompletionRoutine = nullptr;
  void* Context = nullptr;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

// Called once the request has been completed through every stack location
// (the I/O manager's own last step: copy results to the caller, signal, free).
using PIO_FINAL_COMPLETION = void (*)(PIRP);

struct IRP {
  IO_STATUS_BLOCK IoStatus{};
  PMDL MdlAddress = nullptr;
  void* SystemBuffer = nullptr;
  bool PendingReturned = false;
  std::atomic<bool> Cancel{false};
  std::atomic<PDRIVER_CANCEL> CancelRoutine{nullptr};
  // The device that set the cancel routine: the canceller must not read the stack,
  // which the completing thread may be unwinding at that moment.
  std::atomic<PDEVICE_OBJECT> CancelDevice{nullptr};
  char StackCount = 0;
  char CurrentLocation = 0;  // StackCount + 1 means "no driver has it yet"
  FILE_OBJECT* OriginalFileObject = nullptr;
  PIO_FINAL_COMPLETION FinalCompletion = nullptr;
  void* FinalContext = nullptr;
  void* DriverContext[4]{};  // owned by whoever holds the request at the moment
  std::atomic<int> RefCount{1};  // the I/O manager's hold on the record
  IO_STACK_LOCATION* Stack = nullptr;
};

struct DEVICE_OBJECT {
  static constexpr short kType = 3;
  short Type = kType;
  ULONG Size = 0;
  PDRIVER_OBJECT DriverObject = nullptr;
  PDEVICE_OBJECT NextDevice = nullptr;     // next device of the same driver
  PDEVICE_OBJECT AttachedDevice = nullptr; // device attached above this one
  PDEVICE_OBJECT LowerDevice = nullptr;    // device this one is attached to
  ULONG Flags = 0;
  ULONG Characteristics = 0;
  DEVICE_TYPE DeviceType = 0;
  char StackSize = 1;
  void* DeviceExtension = nullptr;
  ULONG ExtensionSize = 0;
  void* BusContext = nullptr;  // the bus driver's record behind a physical device object
};

struct DRIVER_EXTENSION {
  PDRIVER_ADD_DEVICE AddDevice = nullptr;
};

struct DRIVER_OBJECT {
  PDEVICE_OBJECT DeviceObject = nullptr;
  DRIVER_EXTENSION* DriverExtension = nullptr;
  DRIVER_EXTENSION Extension{};
  PDRIVER_UNLOAD DriverUnload = nullptr;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1]{};
  void* DriverStart = nullptr;
};

struct UNICODE_STRING {
  USHORT Length;         // bytes, without terminator
  USHORT MaximumLength;  // bytes
  char16_t* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

// ---- IRP handling (pure mechanics, in the kit) ----
PIRP IoAllocateIrp(char stackSize);
void IoFreeIrp(PIRP irp);
void IoReleaseIrp(PIRP irp);  // drops one reference; frees at zero
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return &irp->Stack[irp->CurrentLocation - 1]; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return &irp->Stack[irp->CurrentLocation - 2]; }
inline void IoSkipCurrentIrpStackLocation(PIRP irp) { ++irp->CurrentLocation; }
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE r, void* ctx, bool onSuccess, bool onError, bool onCancel);
inline void IoMarkIrpPending(PIRP irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }
NTSTATUS IoCallDriver(PDEVICE_OBJECT dev, PIRP irp);
void IoCompleteRequest(PIRP irp, char priorityBoost);
bool IoCancelIrp(PIRP irp);
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL r);
constexpr char IO_NO_INCREMENT = 0;
NTSTATUS PoCallDriver(PDEVICE_OBJECT dev, PIRP irp);
inline void PoStartNextPowerIrp(PIRP) {}

// ---- objects ----
NTSTATUS IoCreateDevice(PDRIVER_OBJECT drv, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, bool exclusive, PDEVICE_OBJECT* out);
void IoDeleteDevice(PDEVICE_OBJECT dev);
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
void IoDetachDevice(PDEVICE_OBJECT target);
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT dev);  // top of the stack
// The device object whose extension starts at p (objects the kit placed in an extension).
PDEVICE_OBJECT DeviceObjectFromExtension(void* p);

// ---- pool ----
void* ExAllocatePoolWithTag(POOL_TYPE type, size_t bytes, ULONG tag);
void ExFreePoolWithTag(void* p, ULONG tag);
inline void ExFreePool(void* p) { ExFreePoolWithTag(p, 0); }

// ---- registry ----
using HANDLE = void*;
constexpr ULONG KEY_READ = 0x20019;
constexpr ULONG REG_DWORD = 4;
NTSTATUS ZwOpenKey(HANDLE* key, const std::u16string& path);
NTSTATUS ZwQueryDwordValue(HANDLE key, const std::u16string& name, ULONG* value);
NTSTATUS ZwClose(HANDLE key);

// ---- device interfaces and power ----
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID& guid, std::string* symbolicLink);
NTSTATUS IoSetDeviceInterfaceState(const std::string& symbolicLink, bool enable);
void PoSetPowerState(PDEVICE_OBJECT dev, DEVICE_POWER_STATE state);

// What the host ("the system") provides under the calls above.
class KernelServices {
 public:
  virtual ~KernelServices() = default;
  virtual void* PoolAllocate(POOL_TYPE type, size_t bytes, ULONG tag) = 0;
  virtual void PoolFree(void* p, ULONG tag) = 0;
  virtual NTSTATUS OpenKey(HANDLE* key, const std::u16string& path) = 0;
  virtual NTSTATUS QueryDword(HANDLE key, const std::u16string& name, ULONG* value) = 0;
  virtual void CloseKey(HANDLE key) = 0;
  virtual NTSTATUS RegisterInterface(PDEVICE_OBJECT pdo, const GUID& guid, std::string* link) = 0;
  virtual NTSTATUS SetInterfaceState(const std::string& link, bool enable) = 0;
  virtual void PowerStateReported(PDEVICE_OBJECT dev, DEVICE_POWER_STATE state) = 0;
  virtual bool AttachAllowed(PDEVICE_OBJECT target) = 0;
  virtual bool DeviceCreateAllowed() = 0;
};
void KeSetKernelServices(KernelServices* k);
KernelServices* KeKernelServices();

// Image start-up: the driver instance, its registry-path copy and the routing of requests.
#include "KvtUsbCDriver.h"
#include "kvtusbc.h"

namespace {
// The image has no static objects whose construction can fail; kept as the place where they would run.
NTSTATUS RunStaticConstructors() { return STATUS_SUCCESS; }
void RunStaticDestructors() {}
}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  NTSTATUS status = RunStaticConstructors();
  if (NT_ERROR(status)) {
    RunStaticDestructors();
    return status;
  }
  status = StartDriverObject(DriverObject, RegistryPath);
  if (NT_ERROR(status)) RunStaticDestructors();
  return status;
}

KDriver* CreateDriverObject() { return new (NonPagedPool) KvtUsbCDriver; }

NTSTATUS StartDriverObject(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  KDriver* driver = CreateDriverObject();
  if (!driver || KDriver::DriverInstance() != driver) return STATUS_INSUFFICIENT_RESOURCES;
  driver->SetDriverObject(DriverObject);
  driver->CopyRegistryPath(RegistryPath);
  SetupDispatchTable(driver);
  NTSTATUS status = driver->DriverEntry(RegistryPath);
  driver->SetDeviceObjectsAtEntry(DriverObject->DeviceObject != nullptr);
  if (!NT_SUCCESS(status)) {
    DriverObject->DriverUnload = nullptr;
    delete driver;  // a failed load leaves nothing in the pool
  }
  return status;
}

void SetupDispatchTable(KDriver* Driver) {
  PDRIVER_OBJECT d = Driver->DriverObject();
  for (UCHAR mj : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL, IRP_MJ_CLEANUP,
                   IRP_MJ_POWER, IRP_MJ_SYSTEM_CONTROL, IRP_MJ_PNP})
    d->MajorFunction[mj] = &KDriver::DispatchRoutine;
  d->DriverUnload = &KDriver::UnloadRoutine;
  d->DriverExtension = &d->Extension;
  d->DriverExtension->AddDevice = &KDriver::AddDeviceRoutine;
  // Every routed request goes through the dispatcher to the device object's handlers.
  Driver->ClearDispatchFlags(KDriver::KDF_DISPATCH_DIRECT_READ | KDriver::KDF_DISPATCH_DIRECT_WRITE |
                             KDriver::KDF_DISPATCH_DIRECT_IOCTL);
}

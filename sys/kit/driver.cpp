// Driver base class: the single instance, its registry-path copy and the routines the system calls.
#include "kit.h"
#include <cstring>

namespace {
// Set by each constructor and cleared only by the destructor of that same object; the static
// routines find the driver through it.
KDriver* g_instance = nullptr;
}

void* KDriver::operator new(size_t size, POOL_TYPE type) noexcept {
  return ExAllocatePoolWithTag(type, size, kKitPoolTag);
}
void KDriver::operator delete(void* p) noexcept { ExFreePoolWithTag(p, kKitPoolTag); }

KDriver::KDriver() { g_instance = this; }
KDriver::~KDriver() {
  ExFreePoolWithTag(m_RegistryPath, kKitPoolTag);
  if (g_instance == this) g_instance = nullptr;
}
KDriver* KDriver::DriverInstance() { return g_instance; }

void KDriver::CopyRegistryPath(PUNICODE_STRING path) {
  // An odd byte length is rounded down to whole UTF-16 units, and a null path or buffer gives an
  // empty copy.
  size_t bytes = path && path->Buffer ? (path->Length & ~1u) : 0;
  // Two extra bytes hold the terminating zero, so even an empty path gets a buffer.
  auto* copy = static_cast<char16_t*>(ExAllocatePoolWithTag(PagedPool, bytes + 2, kKitPoolTag));
  m_RegistryPathText.clear();
  if (!copy) return;  // the copy stays empty
  if (bytes) std::memcpy(copy, path->Buffer, bytes);
  copy[bytes / 2] = u'\0';
  m_RegistryPath = copy;
  m_RegistryPathText.assign(copy, bytes / 2);
}

NTSTATUS KDriver::DispatchRoutine(PDEVICE_OBJECT dev, PIRP irp) {
  // A device object without an extension has no KDevice, so the request is completed as invalid.
  auto* device = dev && dev->DeviceExtension ? static_cast<KDevice*>(dev->DeviceExtension) : nullptr;
  if (!device) {
    irp->IoStatus = {STATUS_INVALID_DEVICE_REQUEST, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return device->Dispatch(irp);
}

NTSTATUS KDriver::AddDeviceRoutine(PDRIVER_OBJECT drv, PDEVICE_OBJECT pdo) {
  KDriver* d = DriverInstance();
  if (!d) return STATUS_UNSUCCESSFUL;
  NTSTATUS s = d->AddDevice(pdo);
  // After a successful AddDevice, every device object of the driver is marked initialized, not
  // only the new one.
  if (NT_SUCCESS(s))
    for (PDEVICE_OBJECT p = drv->DeviceObject; p; p = p->NextDevice) p->Flags &= ~DO_DEVICE_INITIALIZING;
  return s;
}

void KDriver::UnloadRoutine(PDRIVER_OBJECT drv) {
  KDriver* d = DriverInstance();
  if (!d) return;
  d->Unload();
  // Device objects are deleted here only when the flag is set; the driver object itself is deleted
  // last.
  if (d->m_bDeviceObjectsAtEntry)
    while (drv->DeviceObject) IoDeleteDevice(drv->DeviceObject);
  delete d;
}

// ---- KDevice ----

void* KDevice::operator new(size_t size, const char16_t*, DEVICE_TYPE type, const char16_t*, ULONG characteristics,
                            ULONG flags) noexcept {
  KDriver* drv = KDriver::DriverInstance();
  PDEVICE_OBJECT d = nullptr;
  if (!drv || !NT_SUCCESS(IoCreateDevice(drv->DriverObject(), static_cast<ULONG>(size), nullptr, type,
                                         characteristics, false, &d)))
    return nullptr;
  d->Flags |= flags;
  // The KDevice is constructed in the device extension, which is sized to the object, so its
  // storage belongs to the device object.
  return d->DeviceExtension;
}
void KDevice::operator delete(void* p, const char16_t*, DEVICE_TYPE, const char16_t*, ULONG, ULONG) noexcept {
  // This matching placement delete runs if the constructor throws, and it deletes the device
  // object along with the storage.
  IoDeleteDevice(DeviceObjectFromExtension(p));
}
void KDevice::operator delete(void* p) noexcept {
  // An object in a device extension is freed with its device object.
  if (PDEVICE_OBJECT d = DeviceObjectFromExtension(p)) IoDeleteDevice(d);
}
// The object lives in its device object's extension, so the owning device object is found from
// this.
KDevice::KDevice() : m_pDeviceObject(DeviceObjectFromExtension(this)) {}

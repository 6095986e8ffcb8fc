// Driver and device objects, the device stack, and the calls forwarded to the host.
#include "wdm.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace {
KernelServices* g_kernel = nullptr;
constexpr ULONG kDeviceTag = MakeTag('D', 'e', 'v', 'i');
constexpr size_t kExtensionOffset = (sizeof(DEVICE_OBJECT) + 15) & ~size_t(15);
}  // namespace

void KeSetKernelServices(KernelServices* k) { g_kernel = k; }
KernelServices* KeKernelServices() { return g_kernel; }

std::string GuidToString(const GUID& g) {
  char b[40];
  std::snprintf(b, sizeof b, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return b;
}

void* ExAllocatePoolWithTag(POOL_TYPE type, size_t bytes, ULONG tag) {
  return g_kernel ? g_kernel->PoolAllocate(type, bytes, tag) : nullptr;
}
void ExFreePoolWithTag(void* p, ULONG tag) {
  if (p && g_kernel) g_kernel->PoolFree(p, tag);
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT drv, ULONG extensionSize, PUNICODE_STRING, DEVICE_TYPE type,
                        ULONG characteristics, bool, PDEVICE_OBJECT* out) {
  *out = nullptr;
  if (!g_kernel || !g_kernel->DeviceCreateAllowed()) return STATUS_INSUFFICIENT_RESOURCES;
  void* mem = ExAllocatePoolWithTag(NonPagedPool, kExtensionOffset + extensionSize, kDeviceTag);
  if (!mem) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(mem, 0, kExtensionOffset + extensionSize);
  auto* d = new (mem) DEVICE_OBJECT;
  d->Size = static_cast<ULONG>(kExtensionOffset + extensionSize);
  d->DriverObject = drv;
  d->DeviceType = type;
  d->Characteristics = characteristics;
  d->Flags = DO_DEVICE_INITIALIZING;
  d->DeviceExtension = extensionSize ? static_cast<char*>(mem) + kExtensionOffset : nullptr;
  d->ExtensionSize = extensionSize;
  if (drv) {
    d->NextDevice = drv->DeviceObject;
    drv->DeviceObject = d;
  }
  *out = d;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT dev) {
  if (!dev) return;
  if (auto* drv = dev->DriverObject) {
    for (PDEVICE_OBJECT* p = &drv->DeviceObject; *p; p = &(*p)->NextDevice)
      if (*p == dev) {
        *p = dev->NextDevice;
        break;
      }
  }
  dev->Type = 0;
  dev->~DEVICE_OBJECT();
  ExFreePoolWithTag(dev, kDeviceTag);
}

PDEVICE_OBJECT DeviceObjectFromExtension(void* p) {
  auto* d = reinterpret_cast<PDEVICE_OBJECT>(static_cast<char*>(p) - kExtensionOffset);
  return d->Type == DEVICE_OBJECT::kType && d->DeviceExtension == p ? d : nullptr;
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT dev) {
  while (dev && dev->AttachedDevice) dev = dev->AttachedDevice;
  return dev;
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  if (!g_kernel || !target || !g_kernel->AttachAllowed(target)) return nullptr;
  PDEVICE_OBJECT top = IoGetAttachedDevice(target);
  top->AttachedDevice = source;
  source->LowerDevice = top;
  source->StackSize = static_cast<char>(top->StackSize + 1);
  return top;
}

void IoDetachDevice(PDEVICE_OBJECT target) {
  if (!target || !target->AttachedDevice) return;
  target->AttachedDevice->LowerDevice = nullptr;
  target->AttachedDevice = nullptr;
}

NTSTATUS ZwOpenKey(HANDLE* key, const std::u16string& path) {
  *key = nullptr;
  return g_kernel ? g_kernel->OpenKey(key, path) : STATUS_OBJECT_NAME_NOT_FOUND;
}
NTSTATUS ZwQueryDwordValue(HANDLE key, const std::u16string& name, ULONG* value) {
  return g_kernel ? g_kernel->QueryDword(key, name, value) : STATUS_OBJECT_NAME_NOT_FOUND;
}
NTSTATUS ZwClose(HANDLE key) {
  if (g_kernel && key) g_kernel->CloseKey(key);
  return STATUS_SUCCESS;
}
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID& guid, std::string* link) {
  return g_kernel ? g_kernel->RegisterInterface(pdo, guid, link) : STATUS_INSUFFICIENT_RESOURCES;
}
NTSTATUS IoSetDeviceInterfaceState(const std::string& link, bool enable) {
  return g_kernel ? g_kernel->SetInterfaceState(link, enable) : STATUS_OBJECT_NAME_NOT_FOUND;
}
void PoSetPowerState(PDEVICE_OBJECT dev, DEVICE_POWER_STATE state) {
  if (g_kernel) g_kernel->PowerStateReported(dev, state);
}

// sys/ knows nothing of the application: the KvtUsbC driver, its kit stand-in and the driver host.
// Names shared with the transfer library: the device interface class and the one control code.
#pragma once
#include "kit/wdm.h"

// {8F86249C-C197-499C-ABFB-E38C08719094}
constexpr GUID DeviceInterfaceGuid = {0x8F86249C, 0xC197, 0x499C, {0xAB, 0xFB, 0xE3, 0x8C, 0x08, 0x71, 0x90, 0x94}};

// FILE_DEVICE_UNKNOWN, function 0x800, METHOD_OUT_DIRECT, FILE_WRITE_ACCESS: resets the instrument's port.
constexpr ULONG KVTUSBC_IOCTL_800 = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_OUT_DIRECT, FILE_WRITE_ACCESS);
static_assert(KVTUSBC_IOCTL_800 == 0x0022A002);

// The image entry point, called once by the host that loads the driver.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

// The device-installation calls the transfer library makes to find an interface path by class GUID.
#pragma once
#include "win32.h"
#include "kvtusbc.h"

extern "C" {

// A device-info set is an ordinary handle in the shared table, released by
// SetupDiDestroyDeviceInfoList.
typedef HANDLE HDEVINFO;
// Only declared; the calls here require it to be null or ignore it.
typedef struct _SP_DEVINFO_DATA SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

#define DIGCF_DEFAULT 0x1u
#define DIGCF_PRESENT 0x2u
#define DIGCF_ALLCLASSES 0x4u
#define DIGCF_PROFILE 0x8u
// SetupDiGetClassDevsA needs DEVICEINTERFACE and refuses ALLCLASSES; the other flags do not change
// its result.
#define DIGCF_DEVICEINTERFACE 0x10u
#define SPINT_ACTIVE 0x1u

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  // The interface's index plus one, written by SetupDiEnumDeviceInterfaces; 0 means unfilled.
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

// The caller allocates room for the whole path but sets cbSize to this struct's own size.
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[1];  // the path continues past the record's fixed size
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA devInfo, const GUID* guid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data);
BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                             LPDWORD requiredSize, PSP_DEVINFO_DATA devInfo);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);

}  // extern "C"

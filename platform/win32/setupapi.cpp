// Device-interface lookup by class GUID: a snapshot of the enabled interfaces, their data records
// and the detail record carrying the path that CreateFileA opens.
#include "handles.h"
#include "setupapi.h"
#include "usb_system.h"
#include <cstddef>
#include <cstring>

using namespace win32;

extern "C" {

// Takes a snapshot of the present interfaces of one class and returns it as a device-info set
// handle. The enumerator and parent arguments are ignored, and DIGCF_PRESENT need not be given.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
  if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE) || (flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only interface sets of one class are kept here
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_shared<DevInfo>();
  set->guid = *classGuid;
  // Interfaces are enabled only while their device is started, so the set holds present ones.
  kvtusbc::UsbSystem& usb = kvtusbc::UsbSystem::Instance();
  usb.Refresh();
  // The paths are copied into the set, so devices arriving or leaving later do not change an
  // enumeration already under way.
  set->paths = usb.Host().Interfaces().Present(*classGuid);
  SetLastError(ERROR_SUCCESS);
  return Insert(set);
}

// Fills the record for the index-th interface; devInfo must be null. An index past the end, or a
// GUID other than the set's, gives ERROR_NO_MORE_ITEMS, which ends the usual loop from 0.
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO h, PSP_DEVINFO_DATA devInfo, const GUID* guid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
  auto set = std::static_pointer_cast<DevInfo>(Find(h, Object::kDevInfo));
  if (!set) return FALSE;
  if (!guid || devInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller must set cbSize to the record's exact size.
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (!(*guid == set->guid) || index >= set->paths.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = set->guid;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index + 1;  // which interface of the set this record describes
  return TRUE;
}

// Copies the interface path into the caller's detail record. Callers usually call once without a
// record to learn the size, then again with a buffer of that size.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                             LPDWORD requiredSize, PSP_DEVINFO_DATA) {
  auto set = std::static_pointer_cast<DevInfo>(Find(h, Object::kDevInfo));
  if (!set) return FALSE;
  // Reserved 0 marks a record that SetupDiEnumDeviceInterfaces did not fill.
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
      data->Reserved > set->paths.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reserved holds index + 1; index 2 is stored as 3 and read back as paths[2].
  const std::string& path = set->paths[data->Reserved - 1];
  // The fixed part up to DevicePath, plus the path and its terminator. For a 2-character path with
  // DevicePath at offset 4, that is 7, raised to the record size of 8.
  DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) need = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (requiredSize) *requiredSize = need;
  if (!detail) {
    // No record with a zero size is the size query; a nonzero size with no record is a bad buffer.
    SetLastError(detailSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // cbSize carries the fixed record size; the buffer size comes in detailSize.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (detailSize < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(reinterpret_cast<char*>(detail) + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath),
              path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO h) {
  // Looked up first, so a handle of another kind is refused rather than removed.
  auto o = Find(h, Object::kDevInfo);
  if (!o) return FALSE;
  Remove(h);
  return TRUE;
}

}  // extern "C"

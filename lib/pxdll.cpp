// The transfer library: one device and one event at a time, overlapped reads and writes waited
// for in 90 ms slices, and a port reset through the driver's control code.
#include "pxdll.h"
#include "setupapi.h"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

HANDLE hDevice = INVALID_HANDLE_VALUE;
HANDLE hEvent = nullptr;
OVERLAPPED ol = {};  // shared by every transfer; its event is hEvent
uint8_t bOpen = 0;
// Set at the start of every transfer; a wait that finds it cleared is abandoned.
std::atomic<int32_t> bPending{0};

// A device-information set of one interface class, destroyed when released.
class DevInfoSet {
 public:
  explicit DevInfoSet(const GUID& guid) : m_Guid(guid) {
    m_Set = SetupDiGetClassDevsA(&m_Guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  }
  ~DevInfoSet() {
    if (Valid()) SetupDiDestroyDeviceInfoList(m_Set);
  }
  DevInfoSet(const DevInfoSet&) = delete;
  DevInfoSet& operator=(const DevInfoSet&) = delete;
  bool Valid() const { return m_Set != INVALID_HANDLE_VALUE && m_Set != nullptr; }
  HDEVINFO Set() const { return m_Set; }
  const GUID* Guid() const { return &m_Guid; }

 private:
  GUID m_Guid;
  HDEVINFO m_Set;
};

// One enumerated interface and its detail record, whose path it hands out; frees the record.
class DevInterface {
 public:
  DevInterface(const DevInfoSet& set, DWORD index, DWORD& error) {
    m_Data.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    error = ERROR_INVALID_PARAMETER;
    if (!SetupDiEnumDeviceInterfaces(set.Set(), nullptr, set.Guid(), index, &m_Data)) {
      error = GetLastError();
      return;
    }
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set.Set(), &m_Data, nullptr, 0, &size, nullptr);
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return;
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) size = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    m_Detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(std::calloc(1, size));
    if (!m_Detail) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      return;
    }
    m_Detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set.Set(), &m_Data, m_Detail, size, nullptr, nullptr)) {
      error = GetLastError();
      std::free(m_Detail);
      m_Detail = nullptr;
      return;
    }
    error = ERROR_SUCCESS;
  }
  ~DevInterface() { std::free(m_Detail); }
  DevInterface(const DevInterface&) = delete;
  DevInterface& operator=(const DevInterface&) = delete;
  const char* DevicePath() const { return m_Detail ? m_Detail->DevicePath : nullptr; }

 private:
  SP_DEVICE_INTERFACE_DATA m_Data = {};
  PSP_DEVICE_INTERFACE_DETAIL_DATA_A m_Detail = nullptr;
};

HANDLE OpenUsbDevice(const GUID* guid, DWORD index, DWORD& error, int overlapped) {
  error = ERROR_INVALID_PARAMETER;
  DevInfoSet set(*guid);
  if (!set.Valid()) {
    error = GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  error = ERROR_SUCCESS;
  DevInterface iface(set, index, error);
  if (error != ERROR_SUCCESS) return INVALID_HANDLE_VALUE;
  DWORD flags = overlapped > 0 ? (FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL) : FILE_ATTRIBUTE_NORMAL;
  HANDLE h = CreateFileA(iface.DevicePath(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) error = GetLastError();
  return h;
}

void closeDevice() {
  if (hDevice != INVALID_HANDLE_VALUE) CloseHandle(hDevice);
  hDevice = INVALID_HANDLE_VALUE;
}

void resetDevice() {
  uint8_t in[4] = {}, out[4] = {};
  DWORD returned = 0;
  DeviceIoControl(hDevice, KVTUSBC_IOCTL_800, in, sizeof in, out, sizeof out, &returned, nullptr);
}

// Waits for the shared overlapped record in slices; past the limit the pending flag is cleared,
// and a cleared flag abandons the wait: the request is cancelled (CancelIo returns once it has
// completed, so nothing writes into the caller's buffer afterwards).
int32_t WaitForTransfer(bool isWrite) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    DWORD w = WaitForSingleObject(hEvent, kPxWaitSliceMs);
    if (w == WAIT_OBJECT_0) break;
    if (w == WAIT_TIMEOUT) {
      auto waited = std::chrono::steady_clock::now() - start;
      if (waited >= std::chrono::milliseconds(kPxTransferWaitLimitMs)) bPending = 0;
      if (bPending == 0) {
        CancelIo(hDevice);
        return ERR_IO_CANCELLED;
      }
      continue;
    }
    CancelIo(hDevice);  // the event itself failed: make sure the request is finished before reading it
    break;
  }
  DWORD count = 0;
  if (!GetOverlappedResult(hDevice, &ol, &count, FALSE)) {
    if (isWrite)
      std::printf("GetOverlappedResult failed %d (ol.Internal=%X)", static_cast<int>(GetLastError()),
                  static_cast<unsigned>(ol.Internal));
    return ERR_IO_RESULT;
  }
  return static_cast<int32_t>(count);
}

int32_t Transfer(uint8_t* buffer, int32_t length, bool isWrite) {
  if (!bOpen) return ERR_NOT_OPEN;
  bPending = 1;
  ResetEvent(hEvent);
  DWORD count = 0;
  DWORD error = ERROR_INVALID_PARAMETER;  // a negative length would reach the driver as a huge one
  if (length >= 0) {
    BOOL ok = isWrite ? WriteFile(hDevice, buffer, static_cast<DWORD>(length), &count, &ol)
                      : ReadFile(hDevice, buffer, static_cast<DWORD>(length), &count, &ol);
    if (ok) return static_cast<int32_t>(count);
    error = GetLastError();
  }
  if (error != ERROR_IO_PENDING) {
    std::printf("GET_TIMESTAMP_DATA failed %x\n", static_cast<unsigned>(error));
    return ERR_IO_START;
  }
  return WaitForTransfer(isWrite);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t InitializePx(int32_t) {
  // Opening again while open would leak the earlier handle and event: they are closed first.
  if (bOpen || hDevice != INVALID_HANDLE_VALUE || hEvent) {
    bOpen = 0;
    closeDevice();
    if (hEvent) CloseHandle(hEvent);
    hEvent = nullptr;
  }
  DWORD error = 0;
  hDevice = OpenUsbDevice(&DeviceInterfaceGuid, 0, error, 1);
  if (hDevice == INVALID_HANDLE_VALUE) return 0;
  hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!hEvent) {
    std::printf("Cannot Create Event, error 0x%x\n", static_cast<unsigned>(GetLastError()));
    closeDevice();
    return ERR_NO_EVENT;
  }
  ol = {};
  ol.hEvent = hEvent;
  bOpen = 1;
  return 1;
}

__attribute__((visibility("default"))) int32_t closePx(int32_t mode) {
  if (bOpen) {
    if (mode == 1) resetDevice();
    bOpen = 0;
  }
  closeDevice();
  if (hEvent) CloseHandle(hEvent);
  hEvent = nullptr;
  return 1;
}

__attribute__((visibility("default"))) int32_t senddatatoPx(uint8_t* buffer, int32_t length, int32_t*) {
  if (!bOpen || length < 0) return 0;
  DWORD written = 0;
  if (!WriteFile(hDevice, buffer, static_cast<DWORD>(length), &written, nullptr)) return 0;
  return static_cast<int32_t>(written);
}

__attribute__((visibility("default"))) int32_t getPxData(uint8_t* buffer, int32_t length, int32_t*) {
  if (!bOpen || length < 0) return 0;
  int32_t total = 0;
  int32_t blocks = length / 64, rest = length % 64;
  for (int32_t i = 0; i <= blocks; ++i) {
    DWORD piece = i < blocks ? 64 : static_cast<DWORD>(rest);
    if (piece == 0) break;
    DWORD read = 0;
    if (ReadFile(hDevice, buffer + 64 * i, piece, &read, nullptr)) total += static_cast<int32_t>(read);
  }
  return total;
}

__attribute__((visibility("default"))) int32_t ReadThread(uint8_t* buffer, int32_t length, int32_t*) {
  return Transfer(buffer, length, false);
}

__attribute__((visibility("default"))) int32_t WriteThread(uint8_t* buffer, int32_t length, int32_t*) {
  return Transfer(buffer, length, true);
}

}  // extern "C"

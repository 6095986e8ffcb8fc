// platform/win32 knows nothing of the windows: it gives the transfer library the Windows calls it
// makes (files, events, overlapped I/O, device control), carried out by the in-process driver host.
#pragma once
#include <cstdint>

#define WINAPI

extern "C" {

typedef int BOOL;
// DWORD is 32 bits on every platform, while ULONG_PTR and HANDLE follow pointer width.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint8_t BYTE;
typedef char CHAR;
typedef uintptr_t ULONG_PTR;
// A handle is the address of its object in the handle table.
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef const char* LPCSTR;
typedef const char* PCSTR;
typedef void* HWND;
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define TRUE 1
#define FALSE 0
// Failure value of CreateFileA and SetupDiGetClassDevsA; CreateEventA fails with null instead.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Of these, only the two GENERIC bits, OPEN_EXISTING and FILE_FLAG_OVERLAPPED are read; the share
// and attribute values are accepted and ignored.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_FLAG_OVERLAPPED 0x40000000u

// WaitForSingleObject returns one of these; INFINITE passed as the time-out means no limit.
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

// Error numbers set through SetLastError; DosErrorFromStatus maps driver statuses onto them.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_BAD_COMMAND 22u
#define ERROR_GEN_FAILURE 31u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_INCOMPLETE 996u
#define ERROR_IO_PENDING 997u
#define ERROR_IO_DEVICE 1117u
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_NO_SYSTEM_RESOURCES 1450u
#define ERROR_INVALID_USER_BUFFER 1784u

// Shared by the caller and the completing thread through atomic_ref on Internal and InternalHigh.
// The caller must keep it alive and in place until the status leaves pending; Offset and
// OffsetHigh are not read.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;      // the request's status; STATUS_PENDING while in flight
  ULONG_PTR InternalHigh;  // bytes moved
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// The value is per thread.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD error);
BOOL WINAPI CloseHandle(HANDLE h);

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL WINAPI SetEvent(HANDLE h);
BOOL WINAPI ResetEvent(HANDLE h);
DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD milliseconds);

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ol);
BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ol);
BOOL WINAPI DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED ol);
BOOL WINAPI GetOverlappedResult(HANDLE h, LPOVERLAPPED ol, LPDWORD transferred, BOOL wait);
BOOL WINAPI CancelIo(HANDLE h);

}  // extern "C"

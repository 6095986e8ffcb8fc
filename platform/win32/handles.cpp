/*
 * Backs the Win32 handle calls with one process-wide table, guarded by one mutex, that maps a
 * handle value to a shared object, plus a per-thread last-error value. A handle is its object's
 * own address, so Insert needs no counter. Find checks both presence and kind before callers cast.
 * Remove returns the table's reference, so the object outlives its entry only while someone still
 * holds it. Event gives manual- and auto-reset signalling with a mutex and condition variable, and
 * the exported functions at the end adapt all of this to the Win32 signatures.
 */
#include "handles.h"
#include <chrono>
#include <unordered_map>

namespace win32 {

namespace {
// Kept per thread, as GetLastError is; Find writes it directly.
thread_local DWORD t_lastError = 0;
std::mutex g_lock;
std::unordered_map<HANDLE, std::shared_ptr<Object>>& Table() {
  // Allocated once and never deleted.
  static auto* t = new std::unordered_map<HANDLE, std::shared_ptr<Object>>;
  return *t;
}
}  // namespace

void Event::Set() {
  std::lock_guard<std::mutex> g(m);
  signalled = true;
  // notify_all wakes every waiter. For an auto-reset event, the first waiter to retake the mutex
  // clears signalled and the others wait again.
  cv.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(m);
  signalled = false;
}

// INFINITE (0xFFFFFFFF) waits with no limit rather than for about 49.7 days.
bool Event::Wait(DWORD ms) {
  std::unique_lock<std::mutex> g(m);
  auto ready = [&] { return signalled; };
  if (ms == INFINITE) cv.wait(g, ready);
  else if (!cv.wait_for(g, std::chrono::milliseconds(ms), ready)) return false;
  // Consuming the signal here makes one Set release one Wait on an auto-reset event.
  if (!manualReset) signalled = false;
  return true;
}

HANDLE Insert(std::shared_ptr<Object> o) {
  // The address is unique while the object lives, and the table holds a reference to it.
  HANDLE h = o.get();
  std::lock_guard<std::mutex> g(g_lock);
  Table()[h] = std::move(o);
  return h;
}

std::shared_ptr<Object> Find(HANDLE h, Object::Kind kind) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = Table().find(h);
  // A handle of the wrong kind is refused like an unknown one, so callers may static_pointer_cast
  // the result to the kind they asked for.
  if (it == Table().end() || it->second->kind != kind) {
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<Object> Remove(HANDLE h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = Table().find(h);
  // No error is set here; CloseHandle sets its own.
  if (it == Table().end()) return nullptr;
  auto o = std::move(it->second);
  Table().erase(it);
  return o;
}

DWORD DosErrorFromStatus(NTSTATUS s) {
  switch (s) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_PENDING: return ERROR_IO_PENDING;
    case STATUS_CANCELLED: return ERROR_OPERATION_ABORTED;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_ACCESS_DENIED:
    case STATUS_DELETE_PENDING: return ERROR_ACCESS_DENIED;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_DEVICE_NOT_CONNECTED:
    case STATUS_NO_SUCH_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_INVALID_DEVICE_REQUEST:
    case STATUS_INVALID_DEVICE_STATE: return ERROR_BAD_COMMAND;
    case STATUS_DATA_OVERRUN:
    case STATUS_IO_DEVICE_ERROR: return ERROR_IO_DEVICE;
    case STATUS_NOT_IMPLEMENTED: return ERROR_NOT_SUPPORTED;
    // Any status not listed becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace win32

using namespace win32;

extern "C" {

DWORD WINAPI GetLastError(void) { return t_lastError; }
void WINAPI SetLastError(DWORD e) { t_lastError = e; }

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name) {  // named events are shared between processes; nothing here needs them
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Any nonzero BOOL counts as true.
  return Insert(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE h) {
  auto e = std::static_pointer_cast<Event>(Find(h, Object::kEvent));
  if (!e) return FALSE;
  e->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE h) {
  auto e = std::static_pointer_cast<Event>(Find(h, Object::kEvent));
  if (!e) return FALSE;
  e->Reset();
  return TRUE;
}

// Only events can be waited on; a file or device-set handle gives WAIT_FAILED with
// ERROR_INVALID_HANDLE.
DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD ms) {
  auto e = std::static_pointer_cast<Event>(Find(h, Object::kEvent));
  if (!e) return WAIT_FAILED;
  return e->Wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // extern "C"

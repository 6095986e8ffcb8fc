// Files opened on a device interface path, and overlapped or waiting reads, writes and device
// control on them. Overlapped requests complete on the bus thread: the status and count go into
// the caller's OVERLAPPED, then its event is set.
#include "handles.h"
#include "usb_system.h"
#include <atomic>

using namespace win32;

namespace {

// Heap context of one overlapped request. Done is given to the I/O manager as the completion and
// deletes the context, so the context lives until the request completes.
struct OverlappedRequest {
  LPOVERLAPPED ol;
  std::shared_ptr<Event> event;  // kept alive until the request has signalled it
  static void Done(void* c, NTSTATUS s, ULONG_PTR info) {
    auto* r = static_cast<OverlappedRequest*>(c);
    // InternalHigh is stored before Internal, and Internal uses release order. A reader that sees
    // a non-pending status with acquire order therefore also sees the byte count.
    std::atomic_ref<ULONG_PTR>(r->ol->InternalHigh).store(info, std::memory_order_relaxed);
    // The status goes through uint32_t so an error status is not sign-extended. On a 64-bit build
    // 0xC0000001 becomes 0x00000000C0000001, which GetOverlappedResult narrows back.
    std::atomic_ref<ULONG_PTR>(r->ol->Internal).store(static_cast<ULONG_PTR>(static_cast<uint32_t>(s)),
                                                      std::memory_order_release);
    // The event is set only after the status is stored, so a waiter woken by it finds the result
    // in place. With no event, the caller must read Internal.
    if (r->event) r->event->Set();
    delete r;
  }
};

// Completion target for a call without OVERLAPPED. It lives on the caller's stack, which holds
// only because Issue blocks until done is set.
struct WaitingRequest {
  Event done{true, false};
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR info = 0;
  static void Done(void* c, NTSTATUS s, ULONG_PTR i) {
    auto* w = static_cast<WaitingRequest*>(c);
    w->status = s;
    w->info = i;
    // Set last, after status and info, so the waiting thread reads both only once the event fires.
    w->done.Set();
  }
};

enum class Op { kRead, kWrite, kControl };

// Shared body of ReadFile, WriteFile and DeviceIoControl. It checks the handle and buffer, then
// either starts an overlapped request or sends one and waits. It returns FALSE with the last error
// set on failure; with ERROR_IO_PENDING the request is still running.
BOOL Issue(HANDLE h, Op op, DWORD code, LPVOID in, DWORD inSize, LPVOID buffer, DWORD size, LPDWORD count,
           LPOVERLAPPED ol) {
  // Find sets ERROR_INVALID_HANDLE itself when the handle is not a live file.
  auto f = std::static_pointer_cast<File>(Find(h, Object::kFile));
  if (!f) return FALSE;
  auto& io = kvtusbc::UsbSystem::Instance().Host().Io();
  // A nonzero size needs a buffer; a zero-size request may pass null.
  if (size && !buffer) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  auto send = [&](host::IoDone done, void* ctx) {
    switch (op) {
      case Op::kRead: return io.Read(f->io, buffer, size, done, ctx);
      case Op::kWrite: return io.Write(f->io, buffer, size, done, ctx);
      default: return io.DeviceControl(f->io, code, in, inSize, buffer, size, done, ctx);
    }
  };
  // The mode follows ol alone: an OVERLAPPED means the call returns at once, none means it waits.
  if (ol) {
    std::shared_ptr<Event> ev;
    // Clearing the caller's event before sending means a signal left from an earlier request is
    // not taken for this one.
    if (ol->hEvent) {
      ev = std::static_pointer_cast<Event>(Find(ol->hEvent, Object::kEvent));
      if (!ev) return FALSE;
      ev->Reset();
    }
    ol->InternalHigh = 0;
    // Internal must read pending before the request is sent, since Done may run on the bus thread
    // before send returns.
    std::atomic_ref<ULONG_PTR>(ol->Internal).store(STATUS_PENDING, std::memory_order_relaxed);
    NTSTATUS s = send(&OverlappedRequest::Done, new OverlappedRequest{ol, ev});
    // The caller collects the result later, through GetOverlappedResult or the event.
    if (s == STATUS_PENDING) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    if (!NT_SUCCESS(s)) {
      SetLastError(DosErrorFromStatus(s));
      return FALSE;
    }
    // The request finished within send, so the count is taken from InternalHigh, which Done fills.
    if (count) *count = static_cast<DWORD>(std::atomic_ref<ULONG_PTR>(ol->InternalHigh).load());
    return TRUE;
  }
  WaitingRequest w;
  // The outcome is read from w, which Done fills, not from send's return value.
  send(&WaitingRequest::Done, &w);
  w.done.Wait(INFINITE);
  // A failed request reports 0 bytes, whatever info held.
  if (count) *count = NT_SUCCESS(w.status) ? static_cast<DWORD>(w.info) : 0;
  if (!NT_SUCCESS(w.status)) {
    SetLastError(DosErrorFromStatus(w.status));
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" {

// Opens only existing paths, through the driver host's I/O manager. Read and write access come
// from the GENERIC bits; the share, security and template arguments are ignored.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                          HANDLE) {
  if (!path || disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto& io = kvtusbc::UsbSystem::Instance().Host().Io();
  host::IoManager::File* file = nullptr;
  NTSTATUS s = io.Open(path, (access & GENERIC_READ) != 0, (access & GENERIC_WRITE) != 0, &file);
  if (!NT_SUCCESS(s)) {
    SetLastError(DosErrorFromStatus(s));
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<File>();
  f->io = file;
  f->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  // Success clears the last error.
  SetLastError(ERROR_SUCCESS);
  return Insert(f);
}

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ol) {
  // Cleared first, so the caller sees 0 on every failure, including a bad handle.
  if (read) *read = 0;
  return Issue(h, Op::kRead, 0, nullptr, 0, buffer, toRead, read, ol);
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ol) {
  if (written) *written = 0;
  return Issue(h, Op::kWrite, 0, nullptr, 0, const_cast<LPVOID>(buffer), toWrite, written, ol);
}

BOOL WINAPI DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED ol) {
  if (returned) *returned = 0;
  // Checked here because Issue checks only the output buffer.
  if (inSize && !in) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  return Issue(h, Op::kControl, code, in, inSize, out, outSize, returned, ol);
}

// Reads the status Done stored. When wait is set, it blocks on the OVERLAPPED's event until the
// status leaves pending.
BOOL WINAPI GetOverlappedResult(HANDLE h, LPOVERLAPPED ol, LPDWORD transferred, BOOL wait) {
  if (!Find(h, Object::kFile)) return FALSE;
  if (!ol) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Acquire order pairs with Done's release store, so a non-pending status means InternalHigh is
  // current.
  auto status = [&] { return std::atomic_ref<ULONG_PTR>(ol->Internal).load(std::memory_order_acquire); };
  if (status() == STATUS_PENDING) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // Waiting needs hEvent to be a live event; a null or stale hEvent fails with
    // ERROR_INVALID_HANDLE.
    auto ev = std::static_pointer_cast<Event>(Find(ol->hEvent, Object::kEvent));
    if (!ev) return FALSE;
    while (status() == STATUS_PENDING) ev->Wait(INFINITE);
  }
  auto s = static_cast<NTSTATUS>(static_cast<uint32_t>(status()));
  if (transferred) *transferred = static_cast<DWORD>(std::atomic_ref<ULONG_PTR>(ol->InternalHigh).load());
  if (!NT_SUCCESS(s)) {
    SetLastError(DosErrorFromStatus(s));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CancelIo(HANDLE h) {
  auto f = std::static_pointer_cast<File>(Find(h, Object::kFile));
  if (!f) return FALSE;
  // Returns once every cancelled request has completed, so none writes into a buffer its caller
  // has already given up.
  kvtusbc::UsbSystem::Instance().Host().Io().CancelPending(f->io);
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE h) {
  // The handle leaves the table first, so a second close of it fails with ERROR_INVALID_HANDLE.
  // Events and device sets need nothing more.
  auto o = Remove(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->kind == Object::kFile) {
    auto f = std::static_pointer_cast<File>(o);
    kvtusbc::UsbSystem::Instance().Host().Io().Close(f->io);  // cancels what is pending, then closes
    f->io = nullptr;
  }
  return TRUE;
}

}  // extern "C"

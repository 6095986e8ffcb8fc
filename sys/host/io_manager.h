// The I/O manager: handles opened on a device interface path, and the requests sent on them
// as IRPs to the top of the device's stack. Completions run on whichever thread completes the IRP.
#pragma once
#include "../kit/wdm.h"
#include <condition_variable>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

namespace host {

class InterfaceRegistry;

// Called once per request with its final status and Information.
using IoDone = void (*)(void* ctx, NTSTATUS status, ULONG_PTR information);

class IoManager {
 public:
  struct File;
  IoManager(InterfaceRegistry& interfaces, std::shared_mutex& pnpLock) : m_Interfaces(interfaces), m_PnpLock(pnpLock) {}

  NTSTATUS Open(const std::string& path, bool read, bool write, File** out);
  // Cancels and waits for the handle's requests, then sends cleanup and close.
  void Close(File* f);
  // Returns STATUS_PENDING or the final status; `done` runs exactly once either way.
  NTSTATUS Read(File* f, void* buffer, ULONG length, IoDone done, void* ctx);
  NTSTATUS Write(File* f, const void* buffer, ULONG length, IoDone done, void* ctx);
  NTSTATUS DeviceControl(File* f, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                         IoDone done, void* ctx);
  // Cancels every request still pending on the handle and waits until each has completed,
  // so that no request writes into a caller's buffer after this returns.
  void CancelPending(File* f);
  size_t PendingCount(File* f);

  // Synchronous helpers: wait for the request's completion.
  static NTSTATUS Wait(IoManager& io, File* f, UCHAR major, void* buffer, ULONG length, ULONG_PTR* information);

 private:
  NTSTATUS Send(File* f, UCHAR major, ULONG code, void* buffer, ULONG length, const void* in, ULONG inLength,
                IoDone done, void* ctx);
  static void Final(PIRP irp);
  NTSTATUS SendSimple(PDEVICE_OBJECT dev, File* f, UCHAR major);

  InterfaceRegistry& m_Interfaces;
  std::shared_mutex& m_PnpLock;
};

struct IoManager::File {
  PDEVICE_OBJECT device = nullptr;  // top of the stack when opened
  bool read = false, write = false;
  std::mutex lock;
  std::condition_variable idle;
  std::set<PIRP> pending;
};

}  // namespace host

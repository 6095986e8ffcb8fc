// Kernel objects behind handles: a table that knows every live handle, so a stale or foreign
// handle is refused with ERROR_INVALID_HANDLE instead of being followed.
#pragma once
#include "win32.h"
#include "sys/host/io_manager.h"
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

struct Object {
  enum Kind { kEvent, kFile, kDevInfo } kind;
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
};

struct Event : Object {
  Event(bool manual, bool initial) : Object(kEvent), manualReset(manual), signalled(initial) {}
  void Set();
  void Reset();
  bool Wait(DWORD ms);  // false on time-out
  std::mutex m;
  std::condition_variable cv;
  bool manualReset, signalled;
};

struct File : Object {
  File() : Object(kFile) {}
  host::IoManager::File* io = nullptr;
  bool overlapped = false;
};

struct DevInfo : Object {
  DevInfo() : Object(kDevInfo) {}
  GUID guid{};
  std::vector<std::string> paths;
};

HANDLE Insert(std::shared_ptr<Object> o);
// The live object of that handle and kind, or none (with ERROR_INVALID_HANDLE set).
std::shared_ptr<Object> Find(HANDLE h, Object::Kind kind);
std::shared_ptr<Object> Remove(HANDLE h);

DWORD DosErrorFromStatus(NTSTATUS status);

}  // namespace win32

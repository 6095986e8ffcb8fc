// Device interfaces by class GUID: symbolic-link paths, their device, and whether they are enabled.
#pragma once
#include "../kit/wdm.h"
#include <mutex>
#include <string>
#include <vector>

namespace host {

class InterfaceRegistry {
 public:
  NTSTATUS Register(PDEVICE_OBJECT pdo, const std::string& instance, const GUID& guid, std::string* link);
  NTSTATUS SetState(const std::string& link, bool enable);
  // Enabled interfaces of the class, in the order they were registered.
  std::vector<std::string> Present(const GUID& guid) const;
  // The physical device object behind an enabled interface path (case-insensitive), or none.
  PDEVICE_OBJECT Lookup(const std::string& path) const;
  void Forget(PDEVICE_OBJECT pdo);

 private:
  struct Entry {
    std::string link;
    GUID guid;
    PDEVICE_OBJECT pdo;
    bool enabled;
  };
  mutable std::mutex m_Lock;
  std::vector<Entry> m_Entries;
};

}  // namespace host

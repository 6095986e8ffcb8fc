/*
 * Keeps a list of device interfaces, each a path, class GUID, device object and enabled flag,
 * under one mutex. Register adds entries disabled, SetState turns them on or off, Present and
 * Lookup see only enabled ones, and Forget drops every entry of a device.
 */
#include "interface_registry.h"
#include <strings.h>

namespace host {

NTSTATUS InterfaceRegistry::Register(PDEVICE_OBJECT pdo, const std::string& instance, const GUID& guid,
                                     std::string* link) {
  std::string path = "\\\\?\\" + instance + "#" + GuidToString(guid);
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto& e : m_Entries)
    if (strcasecmp(e.link.c_str(), path.c_str()) == 0) {
      // A case-insensitive match keeps the stored spelling and enabled flag and only moves the
      // entry to the new device.
      e.pdo = pdo;  // registering again gives the same path
      *link = e.link;
      return STATUS_SUCCESS;
    }
  // New entries start disabled, so Present and Lookup skip them until SetState enables them.
  m_Entries.push_back({path, guid, pdo, false});
  *link = path;
  return STATUS_SUCCESS;
}

NTSTATUS InterfaceRegistry::SetState(const std::string& link, bool enable) {
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto& e : m_Entries)
    if (e.link == link) {
      e.enabled = enable;
      return STATUS_SUCCESS;
    }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

std::vector<std::string> InterfaceRegistry::Present(const GUID& guid) const {
  std::lock_guard<std::mutex> g(m_Lock);
  std::vector<std::string> out;
  for (auto& e : m_Entries)
    if (e.enabled && e.guid == guid) out.push_back(e.link);
  return out;
}

PDEVICE_OBJECT InterfaceRegistry::Lookup(const std::string& path) const {
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto& e : m_Entries)
    if (e.enabled && strcasecmp(e.link.c_str(), path.c_str()) == 0) return e.pdo;
  return nullptr;
}

void InterfaceRegistry::Forget(PDEVICE_OBJECT pdo) {
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto it = m_Entries.begin(); it != m_Entries.end();)
    it = it->pdo == pdo ? m_Entries.erase(it) : it + 1;
}

}  // namespace host

// Registry keys under the driver's service key.
#include "kit.h"

KRegistryKey::KRegistryKey(const std::u16string& registryPath, const std::u16string& subkey, ULONG) {
  std::u16string path = registryPath;
  if (!subkey.empty()) path += u"\\" + subkey;
  m_Status = ZwOpenKey(&m_Key, path);
}

NTSTATUS KRegistryKey::QueryValue(const std::u16string& name, ULONG& value) {
  if (!m_Key) return m_Status;
  return ZwQueryDwordValue(m_Key, name, &value);
}

void KRegistryKey::Close() {
  if (m_Key) ZwClose(m_Key);
  m_Key = nullptr;
}

/*
 * Keeps an in-memory registry under one mutex: folded key paths map to folded value names with
 * DWORD values. CreateKey and SetDword fill it. Open binds a new numeric handle to a key,
 * QueryDword reads values through that handle, and Close drops the handle.
 */
#include "registry_store.h"

namespace host {

// Widens each char to one UTF-16 unit, so only ASCII text keeps its meaning.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string RegistryStore::Fold(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  while (!r.empty() && r.back() == u'\\') r.pop_back();
  return r;
}

void RegistryStore::CreateKey(const std::u16string& path) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Keys[Fold(path)];
}

void RegistryStore::SetDword(const std::u16string& path, const std::u16string& name, ULONG value) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Keys[Fold(path)][Fold(name)] = value;
}

NTSTATUS RegistryStore::Open(HANDLE* key, const std::u16string& path) {
  std::lock_guard<std::mutex> g(m_Lock);
  *key = nullptr;
  auto it = m_Keys.find(Fold(path));
  if (it == m_Keys.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  // Handles start at 0x10 and count up; one that has been closed is never given out again.
  HANDLE h = reinterpret_cast<HANDLE>(m_Next++);
  m_Open[h] = it->first;
  *key = h;
  return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::QueryDword(HANDLE key, const std::u16string& name, ULONG* value) {
  std::lock_guard<std::mutex> g(m_Lock);
  auto o = m_Open.find(key);
  if (o == m_Open.end()) return STATUS_INVALID_PARAMETER;
  auto& values = m_Keys[o->second];
  auto v = values.find(Fold(name));
  if (v == values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  *value = v->second;
  return STATUS_SUCCESS;
}

void RegistryStore::Close(HANDLE key) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Open.erase(key);
}

size_t RegistryStore::OpenKeys() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Open.size();
}

}  // namespace host

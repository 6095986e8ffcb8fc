// The registry as the driver reads it: keys by path (case-insensitive) with DWORD values.
#pragma once
#include "../kit/wdm.h"
#include <map>
#include <mutex>
#include <string>

namespace host {

class RegistryStore {
 public:
  void CreateKey(const std::u16string& path);
  void SetDword(const std::u16string& path, const std::u16string& name, ULONG value);
  NTSTATUS Open(HANDLE* key, const std::u16string& path);
  NTSTATUS QueryDword(HANDLE key, const std::u16string& name, ULONG* value);
  void Close(HANDLE key);
  size_t OpenKeys() const;

 private:
  static std::u16string Fold(const std::u16string& s);
  mutable std::mutex m_Lock;
  std::map<std::u16string, std::map<std::u16string, ULONG>> m_Keys;
  std::map<HANDLE, std::u16string> m_Open;
  uintptr_t m_Next = 0x10;
};

std::u16string Utf16(const std::string& ascii);

}  // namespace host

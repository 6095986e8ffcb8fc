/*
 * Keeps an in-memory registry for the whole process in one Store guarded by a mutex. registerValue
 * and registerText fill it under paths built from the root number and the folded subkey.
 * RegOpenKeyEx hands out a new handle number tied to such a path, and RegQueryValueEx reads values
 * through that handle until RegCloseKey drops it. Handles begin at 0x100 and are not reused.
 */
#include "Registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace registry {
namespace {

struct Value {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};

// Example: "\Software\Foo\" becomes "software\foo"; separators inside the name are kept as they
// are.
std::string fold(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Keys are matched without leading or trailing separators.
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

// Example: HKEY_LOCAL_MACHINE with "Software\Foo" gives "2147483650\software\foo".
std::string keyPath(Key root, const std::string& subKey) { return std::to_string(root) + "\\" + fold(subKey); }

struct Store {
  std::mutex m;
  std::map<std::string, std::map<std::string, Value>> keys;  // path -> folded value name -> value
  std::map<Key, std::string> open;
  // Goes up by one on each successful open and is never handed back.
  Key next = 0x100;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

long RegOpenKeyEx(Key root, const std::string& subKey, Key* result) {
  Store& s = store();
  std::lock_guard lock(s.m);
  auto it = s.keys.find(keyPath(root, subKey));
  // Only registerValue adds paths to keys, so a key exists only once a value has been registered
  // under it. A null result also gives ERROR_FILE_NOT_FOUND.
  if (it == s.keys.end() || !result) return ERROR_FILE_NOT_FOUND;
  *result = s.next++;
  s.open[*result] = it->first;
  return ERROR_SUCCESS;
}

long RegQueryValueEx(Key key, const std::string& valueName, uint32_t* type, uint8_t* data, uint32_t* size) {
  Store& s = store();
  std::lock_guard lock(s.m);
  auto h = s.open.find(key);
  if (h == s.open.end()) return ERROR_INVALID_HANDLE;
  // After clearRegistered, operator[] adds an empty value map for a handle still open, and every
  // query through it gives ERROR_FILE_NOT_FOUND.
  const auto& values = s.keys[h->second];
  auto v = values.find(fold(valueName));
  if (v == values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->second.type;
  const auto n = static_cast<uint32_t>(v->second.data.size());
  // With no size pointer only the type is reported.
  if (!size) return ERROR_SUCCESS;
  // Example: the value "hello" plus its zero byte is 6 bytes; with *size 4 the caller gets *size 6
  // and ERROR_MORE_DATA. A null data pointer works the same way as a length query.
  if (n > *size || (n > 0 && !data)) {
    *size = n;
    return ERROR_MORE_DATA;
  }
  if (n > 0) std::memcpy(data, v->second.data.data(), n);
  *size = n;
  return ERROR_SUCCESS;
}

long RegCloseKey(Key key) {
  Store& s = store();
  std::lock_guard lock(s.m);
  return s.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

void registerValue(Key root, const std::string& subKey, const std::string& name, uint32_t type,
                   std::vector<uint8_t> data) {
  Store& s = store();
  std::lock_guard lock(s.m);
  s.keys[keyPath(root, subKey)][fold(name)] = Value{type, std::move(data)};
}

void registerText(Key root, const std::string& subKey, const std::string& name, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  registerValue(root, subKey, name, REG_SZ, std::move(bytes));
}

void clearRegistered() {
  Store& s = store();
  std::lock_guard lock(s.m);
  // Open handles stay in open and still count in openKeys.
  s.keys.clear();
}

size_t openKeys() {
  Store& s = store();
  std::lock_guard lock(s.m);
  return s.open.size();
}

}  // namespace registry

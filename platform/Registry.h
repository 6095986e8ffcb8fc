// A small read-only registry: keys under a root, each holding named values of
// a type (text, number, bytes). The program only opens keys and reads values;
// whatever the platform has registered is put in with registerValue. On this
// platform nothing is registered unless someone does so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry {

using Key = uint32_t;
constexpr Key HKEY_LOCAL_MACHINE = 0x80000002u;

enum : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4 };
enum : long { ERROR_SUCCESS = 0, ERROR_FILE_NOT_FOUND = 2, ERROR_INVALID_HANDLE = 6, ERROR_MORE_DATA = 234 };

// Opens `subKey` (case-insensitive, "\" separated) under `root` for reading.
long RegOpenKeyEx(Key root, const std::string& subKey, Key* result);
// Copies the value's bytes into data (at most *size bytes; text values carry
// their terminating zero byte). *size becomes the value's length; a value
// longer than the buffer gives ERROR_MORE_DATA and copies nothing.
long RegQueryValueEx(Key key, const std::string& valueName, uint32_t* type, uint8_t* data, uint32_t* size);
long RegCloseKey(Key key);

// What the platform has registered. Text values are stored with a zero byte at the end.
void registerValue(Key root, const std::string& subKey, const std::string& name, uint32_t type,
                   std::vector<uint8_t> data);
void registerText(Key root, const std::string& subKey, const std::string& name, const std::string& text);
void clearRegistered();
size_t openKeys();

}  // namespace registry

// The transfer library's exports, looked up as the application does. A library
// that cannot be loaded, or lacks one of them, gives a reason instead, so the
// benchmark ends in an error of its own rather than calling through null.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

struct PxExports {
  using Fn1 = int32_t (*)(int32_t);
  using Fn3 = int32_t (*)(uint8_t*, int32_t, int32_t*);

  Fn1 init = nullptr, close = nullptr;
  Fn3 read = nullptr, write = nullptr;

  // "" once all four are found, else why not.
  std::string load(const char* path) {
    void* lib = ::dlopen(path, RTLD_NOW);
    if (!lib) return ::dlerror();
    std::string missing;
    const auto find = [&](const char* name) {
      void* fn = ::dlsym(lib, name);
      if (!fn) missing += (missing.empty() ? "" : ", ") + std::string(name);
      return fn;
    };
    init = reinterpret_cast<Fn1>(find("InitializePx"));
    close = reinterpret_cast<Fn1>(find("closePx"));
    read = reinterpret_cast<Fn3>(find("ReadThread"));
    write = reinterpret_cast<Fn3>(find("WriteThread"));
    return missing.empty() ? "" : std::string(path) + " lacks " + missing;
  }
};

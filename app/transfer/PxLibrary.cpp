/*
 * Binds the transfer library lazily and passes calls through to it. Each exported wrapper calls
 * bound(), which on first use checks that the file exists, opens it, resolves the four required
 * functions plus the optional setup-problem function, and caches them in g_bound. Any failure
 * throws before g_bound is marked bound, so the next call tries the whole binding again. Later
 * calls reuse the cache until forgetBinding clears it.
 */
#include "PxLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "Settings.h"
#include "Shared.h"
#include "TransferError.h"

namespace pxdll {
namespace {

using Fn1 = int32_t (*)(int32_t);
using Fn3 = int32_t (*)(uint8_t*, int32_t, int32_t*);

struct Bound {
  Fn1 InitializePx = nullptr, closePx = nullptr;
  Fn3 ReadThread = nullptr, WriteThread = nullptr;
  const char* (*SetupProblem)() = nullptr;  // from the driver host the library brings along
  bool ok = false;
};

Bound g_bound;

// Throws with fromBinding set when the symbol is absent, so callers learn that no further call
// into the library may be made.
template <typename F> F entry(void* lib, const char* name) {
  void* sym = dlsym(lib, name);
  if (!sym)
    throw TransferError(vberr::DllEntryPoint,
                        std::string("Can't find DLL entry point ") + name + " in " + kLibraryFile, true);
  return reinterpret_cast<F>(sym);
}

const Bound& bound() {
  if (g_bound.ok) return g_bound;
  const std::string path = libraryPath();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw TransferError(vberr::FileNotFound, std::string("File not found: ") + kLibraryFile, true);
  // The library stays loaded for the rest of the run, as its driver host must.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw TransferError(vberr::DllLoad, "Error in loading DLL", true);
  // Filled as a local and copied only at the end, so an entry point missing partway leaves g_bound
  // unbound.
  Bound b;
  b.InitializePx = entry<Fn1>(lib, "InitializePx");
  b.closePx = entry<Fn1>(lib, "closePx");
  b.ReadThread = entry<Fn3>(lib, "ReadThread");
  b.WriteThread = entry<Fn3>(lib, "WriteThread");
  // Looked up without entry(), so a library lacking it still binds, with a null pointer that
  // setupProblem turns into an empty string.
  b.SetupProblem = reinterpret_cast<const char* (*)()>(dlsym(lib, "KvtUsbCSetupProblem"));
  b.ok = true;
  g_bound = b;
  return g_bound;
}

}  // namespace

std::string libraryPath() {
  const std::string& dir = shared().AppDir;
  // The file name is appended directly, so the folder must already end in a separator.
  return (dir.empty() ? programFolder() : dir) + kLibraryFile;
}

// The count argument is accepted and never written by the library; the
// result carries the count.
int32_t InitializePx(int32_t arg) { return bound().InitializePx(arg); }
int32_t closePx(int32_t mode) { return bound().closePx(mode); }
// The count written through the third argument is dropped; the result is what callers get.
int32_t ReadThread(uint8_t* buffer, int32_t length) {
  int32_t count = 0;
  return bound().ReadThread(buffer, length, &count);
}
int32_t WriteThread(uint8_t* buffer, int32_t length) {
  int32_t count = 0;
  return bound().WriteThread(buffer, length, &count);
}

std::string setupProblem() {
  const Bound& b = bound();
  const char* text = b.SetupProblem ? b.SetupProblem() : nullptr;
  return text ? text : "";
}

// Nothing is unloaded, so binding again reopens the same path.
void forgetBinding() { g_bound = {}; }

}  // namespace pxdll

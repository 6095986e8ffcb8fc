// The main of the umockdev test binaries. The emulated device is only seen through
// libumockdev-preload, so a run without it starts itself again with the library preloaded;
// a sanitizer's runtime, when this build has one, stays first in the list as it must.
#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EmulatedInstrument.h"

#ifdef OSCARTA_QT_TESTS
#include <QApplication>
#endif

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

int findSanitizer(dl_phdr_info* info, size_t, void* out) {
  const char* name = info->dlpi_name;
  if (name && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libtsan.so"))) {
    *static_cast<std::string*>(out) = name;
    return 1;
  }
  return 0;
}

void runUnderPreload(char** argv) {
  const char* current = std::getenv("LD_PRELOAD");
  if (current && std::strstr(current, "libumockdev-preload")) return;
  std::string sanitizer;
  dl_iterate_phdr(&findSanitizer, &sanitizer);
  std::string list = sanitizer.empty() ? kPreload : sanitizer + ":" + kPreload;
  if (current && *current) list += std::string(":") + current;
  setenv("LD_PRELOAD", list.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "cannot run again under %s: %s\n", kPreload, std::strerror(errno));
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  runUnderPreload(argv);
  umock::UsbTestbed::MakeFolder();
  // The device nodes are pty slaves; their hang-up on unplug must not end the process.
  std::signal(SIGHUP, SIG_IGN);
#ifdef OSCARTA_QT_TESTS
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
#endif
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  umock::UsbTestbed::RemoveFolder();
  return result;
}

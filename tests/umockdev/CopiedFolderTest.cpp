// The transfer library run from a program folder copied elsewhere, which keeps working without
// the documents an install puts beside it, over real libusb and an emulated instrument the user
// may not open. This binary links nothing of the program, so the copy's libraries are the ones
// that load and look beside themselves.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "EmulatedInstrument.h"
#include "FileAccessOverride.h"
#include "HostTurn.h"

namespace {

namespace fs = std::filesystem;

using CopiedProgramFolder = umock::HostTurn<>;

TEST_F(CopiedProgramFolder, NoPermissionAdviceGivesTheRuleWhereNoExampleIsBeside) {
  umock::UsbTestbed::Get();  // before anything starts libusb
  setenv("OSCARTA_USB_IDS", "1a2b:3c4d", 1);
  unsetenv("OSCARTA_USB_SIM");
  char made[] = "/tmp/oscarta-copy-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const fs::path folder = fs::path(made) / "lib" / "oscarta";
  fs::create_directories(folder);
  for (const char* lib : {PXDLL_PATH, WIN32_LIB_PATH}) fs::copy_file(lib, folder / fs::path(lib).filename());
  void* lib = dlopen((folder / fs::path(PXDLL_PATH).filename()).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto initialize = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "InitializePx"));
  auto problem = reinterpret_cast<const char* (*)()>(dlsym(lib, "KvtUsbCSetupProblem"));
  ASSERT_TRUE(initialize && problem);
  // The copy's host is seen only through what the copy exports. Its device here is one it
  // cannot start, which it tells of while it knows it; each open looks again, so the failed
  // start is seen at one of them.
  host = {[problem] { return *problem() == '\0'; },
          [initialize, problem](const umock::EmulatedInstrument&) { return initialize(0) != 0 || *problem(); }};

  WithoutFileAccessOverride asUser;  // root opens any node; a user without the rule cannot
  ASSERT_TRUE(asUser.Dropped());
  umock::InstrumentOptions o;
  o.payload = {1, 2, 3};
  umock::EmulatedInstrument inst(o);
  inst.SetAccess(false);
  testing::internal::CaptureStderr();
  plug(inst);
  testing::internal::GetCapturedStderr();
  const std::string node = inst.Node();
  EXPECT_EQ(problem(), "USB device " + node.substr(std::string("/dev/bus/usb/").size()) +
                           " (1a2b:3c4d): no permission to open " + node +
                           ". Put the line SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1a2b\", "
                           "ATTR{idProduct}==\"3c4d\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\" into "
                           "/etc/udev/rules.d/70-kvtusbc.rules, then run: sudo udevadm control --reload && "
                           "sudo udevadm trigger");
  inst.Unplug();
  fs::remove_all(made);
}

}  // namespace

/*
 * Builds the process's single USB system: loads the KvtUsbC driver image into a driver host, gives
 * its setup the id-file and udev hints, reads the hardware-id list and attaches a simulated or a
 * libusb bus, chosen by an environment variable. Refresh, under a lock, rereads the ids, retries a
 * libusb bus that failed to start and asks the host to look again.
 */
#include "usb_system.h"
#include "host/libusb_bus.h"
#include "kvtusbc.h"
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kvtusbc {

host::DriverImage Image() { return {kServiceName, &DriverEntry}; }

std::string ModuleFolder() {
  Dl_info info{};
  // Falls back to the current folder when the module's own path cannot be found.
  if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return "./";
  std::string p = info.dli_fname;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

std::string UdevRuleExample(const std::string& moduleFolder) {
  namespace fs = std::filesystem;
  std::error_code notThere;
  // An error from equivalent, such as a missing folder, leaves it false and picks the installed
  // documents path.
  const std::string rule =
      fs::equivalent(moduleFolder, OSCARTA_BUILD_BIN_DIR, notThere)
          ? std::string(OSCARTA_SOURCE_UDEV_RULE)
          : (fs::path(moduleFolder) / OSCARTA_DOC_FROM_MODULE / kUdevRuleName).lexically_normal().string();
  // A program folder copied elsewhere has no documents beside it.
  return fs::is_regular_file(rule, notThere) ? rule : "";
}

UsbSystem& UsbSystem::Instance() {
  // Allocated and never deleted, so no destructor runs at exit.
  static UsbSystem* system = new UsbSystem;  // never destroyed: see the header
  return *system;
}

UsbSystem::UsbSystem() {
  NTSTATUS s = m_Host.LoadDriver(Image());
  if (!NT_SUCCESS(s)) std::fprintf(stderr, "KvtUsbC: driver load failed 0x%08X\n", static_cast<unsigned>(s));
  m_Host.Setup().SetHints({ModuleFolder() + kIdsFileName, kIdsEnv, UdevRuleExample(ModuleFolder())});

  if (const char* sim = std::getenv(kSimEnv)) {
    auto bus = std::make_unique<host::SimBus>();
    m_Sim = bus.get();
    // Ids are loaded after m_Sim is set, so the simulated instrument's id joins the list.
    LoadIds();
    // An empty value selects the simulated bus with no instrument plugged.
    if (*sim) {
      host::SimOptions options;
      if (host::SimOptions::FromFile(sim, &options)) m_Sim->Plug(std::move(options));
      else std::fprintf(stderr, "KvtUsbC: cannot read the simulated instrument's payload %s\n", sim);
    }
    m_Note = "simulated";
    m_Host.AttachBus(std::move(bus));
  } else {
    LoadIds();
    auto bus = std::make_unique<host::LibusbBus>();
    m_Libusb = bus.get();
    m_LibusbStarted = NT_SUCCESS(m_Host.AttachBus(std::move(bus)));
    NoteLibusb();
  }
  m_Host.Settle();
}

// Read at every search: a line added while the program runs counts at the next Start.
void UsbSystem::LoadIds() {
  std::string text;
  if (std::ifstream file{ModuleFolder() + kIdsFileName}) text.assign(std::istreambuf_iterator<char>(file), {});
  // The newline keeps the file's last line from joining the variable's ids.
  text += '\n';
  if (const char* extra = std::getenv(kIdsEnv)) text += std::string(extra) + '\n';
  char sim[16];
  std::snprintf(sim, sizeof sim, "%04x:%04x", host::kSimVendorId, host::kSimProductId);
  if (m_Sim) text += sim;
  m_Host.SetHardwareIds(text);
}

void UsbSystem::NoteLibusb() {
  if (m_LibusbStarted) {
    m_Note = "libusb";
    m_Host.Setup().BusStarted();
  } else {
    m_Note = m_Libusb->LastError();
    m_Host.Setup().BusFailed(m_Note);
  }
}

void UsbSystem::Refresh() {
  std::lock_guard<std::mutex> g(m_Lock);
  LoadIds();
  if (m_Libusb && !m_LibusbStarted) {
    m_LibusbStarted = NT_SUCCESS(m_Host.RestartBus(*m_Libusb));
    NoteLibusb();
  }
  m_Host.Refresh();
}

extern "C" __attribute__((visibility("default"))) const char* KvtUsbCSetupProblem() {
  // Thread-local, so the returned pointer stays valid on the calling thread until its next call.
  static thread_local std::string text;
  text = UsbSystem::Instance().Host().Setup().Latest();
  return text.c_str();
}

}  // namespace kvtusbc

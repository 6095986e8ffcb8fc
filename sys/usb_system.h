// The process's USB system: one driver host with KvtUsbC loaded, bound to the instruments on its
// id list. OSCARTA_USB_SIM selects the simulated instrument (its value: the payload file, may be
// empty); otherwise real instruments are reached through libusb.
#pragma once
#include "host/driver_host.h"
#include "host/libusb_bus.h"
#include "host/sim_instrument.h"

namespace kvtusbc {

constexpr const char* kIdsFileName = "KvtUsbC.ids";
constexpr const char* kSimEnv = "OSCARTA_USB_SIM";
constexpr const char* kIdsEnv = "OSCARTA_USB_IDS";
constexpr const char* kServiceName = "KvtUsbC";
constexpr const char* kUdevRuleName = "70-kvtusbc.rules.example";

// Exported for the program: why the instrument cannot be used, when that is known; else "".
extern "C" const char* KvtUsbCSetupProblem();

host::DriverImage Image();

class UsbSystem {
 public:
  // Built on first use; lives until the process ends (its threads must outlast every caller).
  static UsbSystem& Instance();
  host::DriverHost& Host() { return m_Host; }
  host::SimBus* Sim() { return m_Sim; }  // none unless the simulated instrument was selected
  const std::string& BusNote() const { return m_Note; }
  // Before the library searches for the instrument: the id list is read again, a bus that failed
  // to start is started again, and the host looks for changes and retries devices whose start
  // failed or that were not listed.
  void Refresh();

 private:
  UsbSystem();
  void NoteLibusb();
  void LoadIds();  // the id file beside the libraries, the variable, and the simulated instrument's
  host::DriverHost m_Host;
  host::SimBus* m_Sim = nullptr;
  host::LibusbBus* m_Libusb = nullptr;
  bool m_LibusbStarted = false;
  std::string m_Note;
  std::mutex m_Lock;
};

// The folder of the module this code was loaded from, with a trailing '/'.
std::string ModuleFolder();

// Where the udev rule example is for a module in moduleFolder: in the source tree when that is
// the build's own folder, else beside the installed documents; "" when it is not there.
std::string UdevRuleExample(const std::string& moduleFolder);

}  // namespace kvtusbc

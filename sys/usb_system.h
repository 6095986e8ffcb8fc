// The process's USB system: one driver host with KvtUsbC loaded, bound to the instruments on its
// id list. OSCARTA_USB_SIM selects the simulated instrument (its value: the payload file, may be
// empty); otherwise real instruments are reached through libusb.
#pragma once
#include "host/driver_host.h"
#include "host/sim_instrument.h"

namespace kvtusbc {

constexpr const char* kIdsFileName = "KvtUsbC.ids";
constexpr const char* kSimEnv = "OSCARTA_USB_SIM";
constexpr const char* kIdsEnv = "OSCARTA_USB_IDS";
constexpr const char* kServiceName = "KvtUsbC";

host::DriverImage Image();

class UsbSystem {
 public:
  // Built on first use; lives until the process ends (its threads must outlast every caller).
  static UsbSystem& Instance();
  host::DriverHost& Host() { return m_Host; }
  host::SimBus* Sim() { return m_Sim; }  // none unless the simulated instrument was selected
  const std::string& BusNote() const { return m_Note; }

 private:
  UsbSystem();
  host::DriverHost m_Host;
  host::SimBus* m_Sim = nullptr;
  std::string m_Note;
};

// The folder of the module this code was loaded from, with a trailing '/'.
std::string ModuleFolder();

}  // namespace kvtusbc

// Why an instrument on the bus cannot be used, told to the user: each reason once on standard
// error with the program's name while it stands for its device (or the bus), and the latest one
// still standing for the program's own box.
#pragma once
#include "usb_bus.h"
#include <map>
#include <mutex>
#include <string>

namespace host {

// Where the user puts right what the texts point at.
struct SetupHints {
  std::string idsFile;      // the id list beside the libraries
  std::string idsVariable;  // the variable that adds ids for one run
  std::string udevRule;     // where this program's copy of the udev rule example is; "" for none
};

class SetupReport {
 public:
  void SetHints(SetupHints hints);
  // A device that is not bound although it looks like the instrument.
  void NotListed(const UsbDevice& d);
  // A listed device whose start failed. When the bus does not know why, or the device left
  // during its start, nothing is said and what was said of it before is withdrawn.
  void CannotUse(const UsbDevice& d);
  void BusFailed(const std::string& why);
  void BusStarted();
  // The device was started or has left: what was said of it no longer stands.
  void Resolved(const UsbDevice& d);
  std::string Latest() const;

  static std::string DeviceName(const UsbDevice& d);

 private:
  void Tell(const std::string& key, const std::string& text);
  void Withdraw(const std::string& key);
  mutable std::mutex m_Lock;
  SetupHints m_Hints;
  std::map<std::string, std::string> m_Standing;  // by device or bus
  std::string m_LatestKey;
};

}  // namespace host

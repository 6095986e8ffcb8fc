#include "setup_report.h"
#include <cerrno>
#include <cstdio>

namespace host {

namespace {
constexpr char kBusKey[] = "bus";

std::string Ids(const UsbDevice& d) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", d.VendorId(), d.ProductId());
  return ids;
}

// How to let the user open the device: from the rule example where the program has one, else
// with the rule's own text, which then has the device's ids in place.
std::string InstallRule(const UsbDevice& d, const std::string& example) {
  constexpr char kTarget[] = "/etc/udev/rules.d/70-kvtusbc.rules";
  if (!example.empty()) return "Install the udev rule " + example + " as " + kTarget + " with these ids";
  char line[160];
  std::snprintf(line, sizeof line,
                "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", MODE=\"0660\", "
                "GROUP=\"plugdev\", TAG+=\"uaccess\"",
                d.VendorId(), d.ProductId());
  return std::string("Put the line ") + line + " into " + kTarget;
}
}  // namespace

void SetupReport::SetHints(SetupHints hints) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Hints = std::move(hints);
}

std::string SetupReport::DeviceName(const UsbDevice& d) { return "USB device " + d.Address() + " (" + Ids(d) + ")"; }

void SetupReport::NotListed(const UsbDevice& d) {
  SetupHints h;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    h = m_Hints;
  }
  Tell(d.Address(), DeviceName(d) + " looks like the instrument, but its ids are not listed. Add the line " + Ids(d) +
                        " to " + h.idsFile + ", or run with " + h.idsVariable + "=" + Ids(d) + ".");
}

void SetupReport::CannotUse(const UsbDevice& d) {
  std::string rule;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    rule = m_Hints.udevRule;
  }
  const std::string name = DeviceName(d);
  switch (d.Problem()) {
    case UsbProblem::None:  // the bus does not know why: what was said before no longer stands
    case UsbProblem::Gone:  // it left; its departure follows
      return Withdraw(d.Address());
    case UsbProblem::NoAccess:
      return Tell(d.Address(), name + ": no permission to open " + d.Node() + ". " + InstallRule(d, rule) +
                                   ", then run: sudo udevadm control --reload && sudo udevadm trigger");
    case UsbProblem::Busy:
      return Tell(d.Address(), name + ": its interface is claimed by another program. Close the program that "
                                   "uses the instrument, then try again.");
    case UsbProblem::Failed:
      return Tell(d.Address(), name + " " + d.ProblemText() + ". Unplug the instrument and plug it in again.");
  }
}

void SetupReport::BusFailed(const std::string& why) {
  Tell(kBusKey, "libusb could not start: " + why + ". No USB instrument can be reached until it does.");
}

void SetupReport::BusStarted() { Withdraw(kBusKey); }
void SetupReport::Resolved(const UsbDevice& d) { Withdraw(d.Address()); }

// Said when it comes to stand: a retry that meets the same reason is quiet, but a reason that
// comes back after it was withdrawn, or meets a later device at the same address, is news.
void SetupReport::Tell(const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> g(m_Lock);
  auto [it, fresh] = m_Standing.try_emplace(key, text);
  const bool news = fresh || it->second != text;
  it->second = text;
  m_LatestKey = key;
  if (news) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

void SetupReport::Withdraw(const std::string& key) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Standing.erase(key);
  if (m_LatestKey == key) m_LatestKey = m_Standing.empty() ? "" : m_Standing.begin()->first;
}

std::string SetupReport::Latest() const {
  std::lock_guard<std::mutex> g(m_Lock);
  auto it = m_Standing.find(m_LatestKey);
  return it == m_Standing.end() ? "" : it->second;
}

}  // namespace host

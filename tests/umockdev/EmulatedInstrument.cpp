/*
 * Emulates the instrument's USB side for tests. UsbTestbed makes a private /tmp folder and one
 * process-wide umockdev testbed, and each EmulatedInstrument registers an ioctl handler on its
 * /dev/bus/usb node, whose file is a pty slave. Plug builds the node and sysfs record and Unplug
 * removes them; in between, umockdev's worker thread calls HandleIoctl, which answers usbdevfs
 * requests under m_Lock. Submitted URBs either finish at once or wait in m_Pending until
 * ServeReads has data. Finished URBs move to m_Done and let the pty flow until Reap empties
 * m_Done, while the test thread reads counters through locked getters and ends departures with
 * CompleteDeparture.
 */
#include "EmulatedInstrument.h"

#include <umockdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace umock {

namespace {

// Every setup failure ends the process here, so no test runs on without the emulated device.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "umockdev testbed: %s\n", what.c_str());
  std::abort();
}

// Two lower-case hex digits per byte with no separators: {0x12, 0x01} gives "1201", the form of
// the record's H: line. The three-char buffer holds two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

// The client's resolved memory as raw bytes; urbOf views the same memory as the client's
// usbdevfs_urb.
char* address(UMockdevIoctlData* d) { return reinterpret_cast<char*>(d->data); }
usbdevfs_urb* urbOf(UMockdevIoctlData* d) { return reinterpret_cast<usbdevfs_urb*>(d->data); }

}  // namespace

namespace {

// A run's folder is "/tmp/oscarta-umockdev.PID.XXXXXX": its owner is known while it runs.
constexpr char kFolderPrefix[] = "oscarta-umockdev.";
// Set by MakeFolder and empty before it, which RemoveFolder checks.
std::string g_folder;

// Reads the PID after the prefix: "oscarta-umockdev.4242.ab12cd" gives 4242. A name with no
// digits, no dot after them, or a PID of 0 or less is kept. Only ESRCH from signal 0 counts as
// gone; EPERM means a process of another user lives, so its folder stays.
bool ownerIsGone(const std::string& name) {
  const char* digits = name.c_str() + std::strlen(kFolderPrefix);
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  if (end == digits || *end != '.' || pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Names are collected first and deleted after closedir, so entries do not vanish while the stream
// is read. Removal errors are ignored, and a folder that cannot go stays.
void removeLeftovers() {
  DIR* tmp = opendir("/tmp");
  if (!tmp) return;
  std::vector<std::string> gone;
  while (dirent* e = readdir(tmp))
    if (std::strncmp(e->d_name, kFolderPrefix, std::strlen(kFolderPrefix)) == 0 && ownerIsGone(e->d_name))
      gone.push_back(std::string("/tmp/") + e->d_name);
  closedir(tmp);
  std::error_code ignored;
  for (const std::string& path : gone) std::filesystem::remove_all(path, ignored);
}

}  // namespace

// Must run before the testbed exists, because umockdev places it under TMPDIR. mkdtemp fills the
// XXXXXX in path's own buffer, so path then names the folder made.
void UsbTestbed::MakeFolder() {
  removeLeftovers();
  std::string path = std::string("/tmp/") + kFolderPrefix + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(path.data())) fail("cannot make a folder in /tmp: " + std::string(std::strerror(errno)));
  g_folder = path;
  setenv("TMPDIR", g_folder.c_str(), 1);  // where umockdev makes the testbed
}

UsbTestbed& UsbTestbed::Get() {
  // Allocated and never deleted, so no destructor runs at exit while libusb may still use it.
  // Function-local static initialisation creates it once, even with several threads.
  static UsbTestbed* testbed = new UsbTestbed;  // lives as long as libusb may look at it
  return *testbed;
}

// Errors are ignored, and nothing happens if MakeFolder never ran.
void UsbTestbed::RemoveFolder() {
  std::error_code ignored;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

// umockdev_in_mock_environment is false without the preload library, and the run stops. The root
// string is the caller's to free, so it is copied first.
UsbTestbed::UsbTestbed() {
  m_Testbed = umockdev_testbed_new();
  if (!m_Testbed || !umockdev_in_mock_environment())
    fail("not running under libumockdev-preload; the emulated device cannot be seen");
  char* root = umockdev_testbed_get_root_dir(m_Testbed);
  m_Root = root;
  g_free(root);
}

// Get makes sure the testbed exists first. The handler answers nothing until Plug attaches it to a
// node; connect_after runs HandleIoctl after the signal's default handler.
EmulatedInstrument::EmulatedInstrument(InstrumentOptions options) : m_Options(std::move(options)) {
  UsbTestbed::Get();
  m_Handler = umockdev_ioctl_base_new();
  g_signal_connect_after(m_Handler, "handle-ioctl", G_CALLBACK(&EmulatedInstrument::HandleIoctl), this);
  g_signal_connect(m_Handler, "client-connected", G_CALLBACK(&EmulatedInstrument::ClientConnected), this);
}

// Unplug first finishes waiting reads into m_Done. After the signal handlers are disconnected the
// worker thread no longer calls into this object, then the references held by unreaped URBs in
// both lists are dropped.
EmulatedInstrument::~EmulatedInstrument() {
  if (Plugged()) Unplug();
  g_signal_handlers_disconnect_by_data(m_Handler, this);
  if (!m_Node.empty()) umockdev_testbed_detach_ioctl(UsbTestbed::Get().Raw(), m_Node.c_str(), nullptr);
  g_object_unref(m_Handler);
  std::lock_guard<std::mutex> g(m_Lock);
  for (auto* list : {&m_Pending, &m_Done})
    for (Urb& u : *list) {
      if (u.buffer) g_object_unref(u.buffer);
      g_object_unref(u.data);
    }
}

// USB device descriptor: 18 bytes, USB 2.0, class given per interface, 64-byte control endpoint,
// ids little-endian (vendor 0x1a2b gives 0x2b, 0x1a), device release 1.00, no strings, one
// configuration.
std::vector<uint8_t> EmulatedInstrument::DeviceDescriptor() const {
  const uint16_t v = m_Options.vendorId, p = m_Options.productId;
  return {18, 1, 0x00, 0x02, 0, 0, 0, 64, uint8_t(v), uint8_t(v >> 8), uint8_t(p), uint8_t(p >> 8), 0x00, 0x01,
          0, 0, 0, 1};
}

// Total length 32 = 9 + 9 + 7 + 7. Endpoint sizes are little-endian: maxPacket 64 gives lo 0x40,
// hi 0. Interval is 0 for bulk (type 2) and 10 otherwise.
std::vector<uint8_t> EmulatedInstrument::ConfigDescriptor() const {
  const uint8_t cls = m_Options.interfaceClass, type = m_Options.endpointType;
  const uint8_t lo = uint8_t(m_Options.maxPacket), hi = uint8_t(m_Options.maxPacket >> 8);
  const uint8_t interval = type == 2 ? 0 : 10;
  return {9, 2, 32, 0, 1, 1, 0, 0x80, 50,            // configuration 1, one interface
          9, 4, 0, 0, 2, cls, 0, 0, 0,               // interface 0, two endpoints
          7, 5, 0x81, type, lo, hi, interval,        // IN
          7, 5, 0x03, type, lo, hi, interval};       // OUT
}

// The P: line drops "/sys" from the path. DEVNUM is zero-padded, so address 5 gives
// /dev/bus/usb/001/005. bConfigurationValue is left empty when options.configured is false, and
// the H: line holds both descriptors in hex.
std::string EmulatedInstrument::SysfsRecord() const {
  char bus[] = "001", dev[8];
  std::snprintf(dev, sizeof dev, "%03d", m_Address);
  char ids[64];
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", m_Options.vendorId,
                m_Options.productId);
  std::vector<uint8_t> descriptors = DeviceDescriptor();
  for (uint8_t b : ConfigDescriptor()) descriptors.push_back(b);
  return "P: " + m_SysPath.substr(4) + "\n" +
         "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
         "E: DEVNAME=/dev/bus/usb/" + bus + "/" + dev + "\n" +
         "E: BUSNUM=" + bus + "\nE: DEVNUM=" + dev + "\n" +
         "A: busnum=1\\n\n" + "A: devnum=" + std::to_string(m_Address) + "\\n\n" +
         "A: speed=12\\n\nA: bConfigurationValue=" + (m_Options.configured ? "1\\n" : "") +
         "\nA: bNumConfigurations=1\\n\n" +
         ids +
         "H: descriptors=" + hex(descriptors) + "\n";
}

// Under the lock, per-plug state is reset and the pty opened. Outside it, the handler moves to the
// new node, the node path under the testbed root links to the pty slave, and only then is the
// device marked present and its record added. Until m_Gone is cleared, each ioctl but a reap gets
// ENODEV.
void EmulatedInstrument::Plug() {
  UsbTestbed& bed = UsbTestbed::Get();
  std::string oldNode;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    // A second Plug while present does nothing.
    if (m_Present) return;
    oldNode = m_Node;
    // Each plug takes the next address, so the node changes on every replug while the sysfs path,
    // built from the port, stays: port 1 gives ".../usb1/1-1".
    m_Address = bed.NextAddress();
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", m_Address);
    m_Node = node;
    m_SysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(m_Options.port);
    m_ToSend.clear();
    m_Sent = 0;
    m_Driver = m_Options.kernelDriver;
    m_Ours = m_Halted = m_Departing = false;
    m_Configuration = m_Records = 0;
    // The node is a pty slave: it polls writable only while a URB waits to be reaped, and it
    // hangs up when the master closes, as usbfs signals a disconnect.
    if (openpty(&m_Master, &m_Slave, nullptr, nullptr, nullptr) != 0) fail("openpty failed");
    // Close-on-exec keeps child processes from holding the pty open.
    fcntl(m_Master, F_SETFD, FD_CLOEXEC);
    fcntl(m_Slave, F_SETFD, FD_CLOEXEC);
    // Output starts suspended, so the node does not report URBs to reap before any finish.
    tcflow(m_Slave, TCOOFF);
    fchmod(m_Slave, m_Locked ? 0 : 0600);
  }
  // The previous address's handler went with its node.
  if (!oldNode.empty()) umockdev_testbed_detach_ioctl(bed.Raw(), oldNode.c_str(), nullptr);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(bed.Raw(), m_Node.c_str(), m_Handler, &error))
    fail(std::string("attach_ioctl: ") + (error ? error->message : "?"));
  const std::string path = bed.Root() + m_Node;
  g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
  // Removes a link left at this address by an earlier plug, so symlink does not fail with EEXIST.
  unlink(path.c_str());
  if (symlink(ptsname(m_Master), path.c_str()) != 0) fail("cannot link the device node");
  {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Gone = false;
    m_Present = true;
  }
  // Adding the record is what makes the device appear in the testbed.
  if (!umockdev_testbed_add_from_string(bed.Raw(), SysfsRecord().c_str(), &error))
    fail(std::string("add_from_string: ") + (error ? error->message : "?"));
}

// Disconnect is skipped when a departure already ran it. Closing the master hangs the node up; the
// umockdev calls run after the lock is released.
void EmulatedInstrument::Unplug() {
  int master, slave;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    if (!m_Present) return;
    m_Present = false;
    if (!m_Gone) Disconnect();
    master = m_Master;
    slave = m_Slave;
    m_Master = m_Slave = -1;
  }
  close(slave);
  close(master);  // the node hangs up
  UMockdevTestbed* bed = UsbTestbed::Get().Raw();
  umockdev_testbed_uevent(bed, m_SysPath.c_str(), "remove");
  umockdev_testbed_remove_device(bed, m_SysPath.c_str());
}

// Caller holds m_Lock. Each waiting read ends with -ESHUTDOWN in m_Done, where it can still be
// reaped.
void EmulatedInstrument::Disconnect() {
  m_Gone = true;
  for (Urb& u : m_Pending) Finish(u, -ESHUTDOWN, 0);
  m_Pending.clear();
}

// Only usbfs's side of the departure happens on the usbfs thread; the test ends it.
void EmulatedInstrument::Depart(bool comeBack) {
  // Runs on the worker thread with m_Lock held (from Ioctl, Fails or Control); m_Departing tells
  // the test to call CompleteDeparture.
  Disconnect();
  m_Departing = true;
  m_ComeBack = comeBack;
}

bool EmulatedInstrument::Departing() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Departing;
}

// Unplug skips Disconnect here because Depart already set m_Gone. Plug then clears m_Departing and
// brings the device back at a new address.
void EmulatedInstrument::CompleteDeparture() {
  bool comeBack;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    comeBack = m_ComeBack;
  }
  Unplug();
  if (comeBack) Plug();
}

// The enum value indexes m_FailError; an error of 0 stops the failure. Fails and Control read it.
void EmulatedInstrument::FailAt(StartStep step, int error) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_FailError[static_cast<int>(step)] = error;
}

// A one-shot: the step that triggers resets m_LeaveAt to -1.
void EmulatedInstrument::LeaveAt(StartStep step) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_LeaveAt = static_cast<int>(step);
}

void EmulatedInstrument::CutConfigDescriptor(bool cut) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_CutConfig = cut;
}

// Applied to the current node at once and remembered for the next Plug. Mode 0 refuses an open to
// a process without CAP_DAC_OVERRIDE.
void EmulatedInstrument::SetAccess(bool allowed) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Locked = !allowed;
  if (m_Slave >= 0) fchmod(m_Slave, m_Locked ? 0 : 0600);
}

void EmulatedInstrument::SetClaimedElsewhere(bool claimed) {
  std::lock_guard<std::mutex> g(m_Lock);
  m_Claimed = claimed;
}

bool EmulatedInstrument::Plugged() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Present;
}
int EmulatedInstrument::Configuration() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Configuration;
}
std::string EmulatedInstrument::Driver() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Driver;
}
int EmulatedInstrument::Detaches() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Detaches;
}
std::string EmulatedInstrument::Node() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Node;
}
std::vector<std::string> EmulatedInstrument::Writes() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Writes;
}
int EmulatedInstrument::ReadsAnswered() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_ReadsAnswered;
}
// Counts reads still waiting for data together with finished URBs not yet reaped.
size_t EmulatedInstrument::InFlight() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Pending.size() + m_Done.size();
}
int EmulatedInstrument::Opens() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Opens;
}
int EmulatedInstrument::Resets() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Resets;
}

// ---- the usbfs side, on umockdev's worker thread ----

void EmulatedInstrument::ClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self) {
  // Counts each client that umockdev connects to the handler.
  auto* me = static_cast<EmulatedInstrument*>(self);
  std::lock_guard<std::mutex> g(me->m_Lock);
  ++me->m_Opens;
}

// TRUE tells umockdev the request is answered; Ioctl returns true on every path.
int EmulatedInstrument::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  return static_cast<EmulatedInstrument*>(self)->Ioctl(client) ? TRUE : FALSE;
}

// Reaps are served before the m_Gone check, so URBs ended by a disconnect can still be collected,
// as REAP_AFTER_DISCONNECT promises.
bool EmulatedInstrument::Ioctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard<std::mutex> g(m_Lock);
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    Reap(client, arg);
    return true;
  }
  if (m_Gone) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      // The capability word is written through the resolved argument before the request completes.
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
      *reinterpret_cast<uint32_t*>(caps->data) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                                 USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                 USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                                 USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(caps);
      return true;
    }
    case USBDEVFS_CONNECTINFO: {
      UMockdevIoctlData* info = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), nullptr);
      auto* ci = reinterpret_cast<usbdevfs_connectinfo*>(info->data);
      ci->devnum = static_cast<unsigned>(m_Address);
      ci->slow = 0;
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(info);
      return true;
    }
    // A reset clears the halt and any unsent record data. With reenumerateOnReset the device
    // departs to come back and the reset gets ENODEV; otherwise it fails with EBUSY while another
    // program holds the interface.
    case USBDEVFS_RESET:  // the instrument starts afresh
      ++m_Resets;
      m_Halted = false;
      m_ToSend.clear();
      m_Sent = 0;
      if (m_Options.reenumerateOnReset) {
        Depart(true);
        umockdev_ioctl_client_complete(client, -1, ENODEV);  // as usbfs answers a reset that re-enumerates
        return true;
      }
      umockdev_ioctl_client_complete(client, m_Claimed ? -1 : 0, m_Claimed ? EBUSY : 0);
      return true;
    case USBDEVFS_CLAIMINTERFACE:
      return Claim(client, false);
    case USBDEVFS_DISCONNECT_CLAIM:
      // ENOTTY, as a kernel without this request answers, so the caller has to detach through
      // USBDEVFS_IOCTL.
      if (m_Options.oldKernel) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
      }
      return Claim(client, true);
    case USBDEVFS_RELEASEINTERFACE:
      m_Ours = false;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_SETCONFIGURATION: {
      // Fails may refuse or make the device leave. The value is mirrored into sysfs, so setting 1
      // makes bConfigurationValue read "1\n".
      if (Fails(client, StartStep::SetConfiguration)) return true;
      UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
      m_Configuration = *reinterpret_cast<int*>(value->data);
      g_object_unref(value);
      const std::string shown = std::to_string(m_Configuration) + "\n";
      umockdev_testbed_set_attribute(UsbTestbed::Get().Raw(), m_SysPath.c_str(), "bConfigurationValue", shown.c_str());
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_CLEAR_HALT:
      // Clearing a halt also lets ServeReads answer reads again; the other two just succeed.
      m_Halted = false;
      [[fallthrough]];
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_RESETEP:
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_GETDRIVER: {  // the interface's driver: a kernel one, usbfs for a claim, or none
      // A bound kernel driver wins; otherwise "usbfs" while this client or another holds the
      // interface; with none, ENODATA, as for an unbound interface.
      const std::string name = !m_Driver.empty() ? m_Driver : (m_Ours || m_Claimed) ? "usbfs" : "";
      if (name.empty()) {
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return true;
      }
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
      auto* gd = reinterpret_cast<usbdevfs_getdriver*>(d->data);
      std::snprintf(gd->driver, sizeof gd->driver, "%s", name.c_str());
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(d);
      return true;
    }
    case USBDEVFS_IOCTL: {  // an older kernel's detach and re-attach of the interface's driver
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
      const int code = reinterpret_cast<usbdevfs_ioctl*>(d->data)->ioctl_code;
      g_object_unref(d);
      // CONNECT binds the kernel driver again only when no claim of ours holds the interface and
      // none is bound. DISCONNECT with nothing bound, or any other code, gets ENODATA. A detach
      // can fail or trigger a departure through the Claim step.
      if (code == static_cast<int>(USBDEVFS_CONNECT)) {
        if (!m_Ours && m_Driver.empty()) m_Driver = m_Options.kernelDriver;
        umockdev_ioctl_client_complete(client, 0, 0);
      } else if (code != static_cast<int>(USBDEVFS_DISCONNECT) || m_Driver.empty()) {
        umockdev_ioctl_client_complete(client, -1, ENODATA);
      } else if (!Fails(client, StartStep::Claim)) {
        m_Driver.clear();
        ++m_Detaches;
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return true;
    }
    case USBDEVFS_SUBMITURB:
      Submit(client, arg);
      return true;
    case USBDEVFS_DISCARDURB:
      Discard(client, arg);
      return true;
    default:
      std::fprintf(stderr, "emulated instrument: ioctl 0x%lx not emulated\n", request);
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return true;
  }
}

// A claim, detaching the kernel driver first when asked to (USBDEVFS_DISCONNECT_CLAIM).
bool EmulatedInstrument::Claim(UMockdevIoctlClient* client, bool detach) {
  // Fails is consulted only for a claim that detaches or when LeaveAt names Claim, so
  // FailAt(Claim) refuses detaches, not a plain claim of a free interface. With kernelDriver "x",
  // a DISCONNECT_CLAIM clears it, counts one detach and takes the interface.
  const bool detaching = detach && !m_Driver.empty();
  if (detaching || m_LeaveAt == static_cast<int>(StartStep::Claim))
    if (Fails(client, StartStep::Claim)) return true;
  if (m_Claimed || (!m_Driver.empty() && !detach)) {
    umockdev_ioctl_client_complete(client, -1, EBUSY);
    return true;
  }
  if (!m_Driver.empty()) {
    m_Driver.clear();
    ++m_Detaches;
  }
  m_Ours = true;
  umockdev_ioctl_client_complete(client, 0, 0);
  return true;
}

// A pending LeaveAt wins and fires once: the device departs for good and the request gets ENODEV.
// Otherwise the configured errno answers it, and false lets the caller go on.
bool EmulatedInstrument::Fails(UMockdevIoctlClient* client, StartStep step) {
  const int i = static_cast<int>(step);
  if (m_LeaveAt == i) {
    m_LeaveAt = -1;
    Depart(false);
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  if (!m_FailError[i]) return false;
  umockdev_ioctl_client_complete(client, -1, m_FailError[i]);
  return true;
}

// The data buffer is resolved only when its length is above 0. The submit itself always succeeds;
// the transfer's result comes through the reap. The Urb keeps both references until Reap or the
// destructor drops them.
void EmulatedInstrument::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Urb u{umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr), nullptr};
  usbdevfs_urb* urb = urbOf(u.data);
  if (urb->buffer_length > 0)
    u.buffer = umockdev_ioctl_data_resolve(u.data, offsetof(usbdevfs_urb, buffer),
                                           static_cast<size_t>(urb->buffer_length), nullptr);
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) Control(u);
  else if (urb->type == USBDEVFS_URB_TYPE_BULK) Bulk(u);
  else Finish(u, -EPIPE, 0);
  umockdev_ioctl_client_complete(client, 0, 0);
}

// The buffer starts with the 8-byte setup packet and any reply goes after it. wLength is
// little-endian; setup[3] is the descriptor type and setup[2] its index. A read of 9 bytes of the
// configuration copies min(32, 9, room) = 9.
void EmulatedInstrument::Control(Urb& u) {
  usbdevfs_urb* urb = urbOf(u.data);
  if (!u.buffer || urb->buffer_length < 8) return Finish(u, -EINVAL, 0);
  const uint8_t* setup = reinterpret_cast<uint8_t*>(address(u.buffer));
  const int wLength = setup[6] | setup[7] << 8;
  if (setup[0] == 0x80 && setup[1] == 6) {  // GET_DESCRIPTOR from the device
    std::vector<uint8_t> d;
    const int step = static_cast<int>(StartStep::ConfigDescriptor);
    if (setup[3] == 2 && m_LeaveAt == step) {
      m_LeaveAt = -1;
      Depart(false);
      return Finish(u, -ESHUTDOWN, 0);
    }
    if (setup[3] == 2 && m_FailError[step]) return Finish(u, -m_FailError[step], 0);
    if (setup[3] == 1) d = DeviceDescriptor();
    else if (setup[3] == 2 && setup[2] == 0) d = ConfigDescriptor();
    else return Finish(u, -EPIPE, 0);  // no strings: the endpoint stalls
    // The cut reply keeps its header's total length of 32 but carries no interface.
    if (setup[3] == 2 && m_CutConfig) d.resize(9);
    const int n = std::min({static_cast<int>(d.size()), wLength, urb->buffer_length - 8});
    std::memcpy(address(u.buffer) + 8, d.data(), static_cast<size_t>(n));
    return Finish(u, 0, n);
  }
  // Host-to-device requests without data succeed; any other IN request stalls.
  if ((setup[0] & 0x80) == 0) return Finish(u, 0, 0);  // requests without data succeed
  Finish(u, -EPIPE, 0);
}

void EmulatedInstrument::Bulk(Urb& u) {
  usbdevfs_urb* urb = urbOf(u.data);
  // Writes complete in full at once and are recorded. An exact "START" builds a record: payload
  // {1, 2, 3} gives a 12-byte header beginning 03 00 00, followed by 01 02 03. ServeReads then
  // answers reads already waiting.
  if (urb->endpoint == 0x03) {
    std::string written(address(u.buffer), u.buffer ? static_cast<size_t>(urb->buffer_length) : 0);
    m_Writes.push_back(written);
    if (written == "START") {
      ++m_Records;
      m_RecordReads = 0;
      const size_t n = m_Options.payload.size();
      m_ToSend = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), 0, 0, 0, 0, 0, 0, 0, 0, 0};
      m_ToSend.insert(m_ToSend.end(), m_Options.payload.begin(), m_Options.payload.end());
      m_Sent = 0;
    }
    Finish(u, 0, urb->buffer_length);
    ServeReads();
    return;
  }
  // Reads on 0x81 wait for data; any other endpoint stalls.
  if (urb->endpoint != 0x81) return Finish(u, -EPIPE, 0);
  m_Pending.push_back(u);
  ServeReads();
}

// The header goes as one packet of 12 bytes, the payload in packets of 64 and a short rest.
// A halted endpoint fails every read until it is cleared.
void EmulatedInstrument::ServeReads() {
  // A silent device never answers, a halted one fails each waiting read with EPIPE, and otherwise
  // reads are served while bytes remain. fault counts reads in the first record only, so fault 1
  // hits the header read. A 100-byte payload goes as 12, 64, 64, 24. A read too small gets
  // EOVERFLOW and the same packet waits for the next read.
  while (!m_Pending.empty() && !m_Options.silent && (m_Halted || m_Sent < m_ToSend.size())) {
    Urb u = m_Pending.front();
    m_Pending.erase(m_Pending.begin());
    if (m_Halted) {
      Finish(u, -EPIPE, 0);
      continue;
    }
    if (m_Records == 1 && ++m_RecordReads == m_Options.fault) {
      m_Halted = m_Options.faultStatus == -EPIPE;
      Finish(u, m_Options.faultStatus, 0);
      continue;
    }
    const size_t packet = std::min<size_t>(m_Sent == 0 ? 12 : 64, m_ToSend.size() - m_Sent);
    const int room = urbOf(u.data)->buffer_length;
    if (room < static_cast<int>(packet)) {
      Finish(u, -EOVERFLOW, 0);
      continue;
    }
    if (packet) std::memcpy(address(u.buffer), m_ToSend.data() + m_Sent, packet);
    m_Sent += packet;
    ++m_ReadsAnswered;
    Finish(u, 0, static_cast<int>(packet));
  }
}

// Status and length go into the client's URB, and the node becomes readable while anything waits
// to be reaped.
void EmulatedInstrument::Finish(Urb u, int status, int actual) {
  usbdevfs_urb* urb = urbOf(u.data);
  urb->status = status;
  urb->actual_length = actual;
  m_Done.push_back(u);
  Readable(true);
}

// Both reap requests answer at once: with nothing done, EAGAIN, or ENODEV after a disconnect. The
// client receives its own URB address, and the node stops polling readable once the last URB is
// reaped.
void EmulatedInstrument::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  if (m_Done.empty()) {
    umockdev_ioctl_client_complete(client, -1, m_Gone ? ENODEV : EAGAIN);
    return;
  }
  Urb u = m_Done.front();
  m_Done.erase(m_Done.begin());
  UMockdevIoctlData* ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
  umockdev_ioctl_data_set_ptr(ptr, 0, u.data);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(ptr);
  if (u.buffer) g_object_unref(u.buffer);
  g_object_unref(u.data);
  if (m_Done.empty()) Readable(false);
}

// The argument is the client's URB address, matched against pending reads only, so a URB already
// finished gets EINVAL. A discarded read ends with -ENOENT and still has to be reaped.
void EmulatedInstrument::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  const gulong target = *reinterpret_cast<gulong*>(arg->data);
  auto it = std::find_if(m_Pending.begin(), m_Pending.end(),
                         [&](const Urb& u) { return u.data->client_addr == target; });
  if (it == m_Pending.end()) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  Urb u = *it;
  m_Pending.erase(it);
  Finish(u, -ENOENT, 0);
  umockdev_ioctl_client_complete(client, 0, 0);
}

// The slave is -1 after Unplug, so nothing changes then.
void EmulatedInstrument::Readable(bool on) {
  if (m_Slave >= 0) tcflow(m_Slave, on ? TCOON : TCOOFF);
}

// Counts entries of /proc/self/fd except "." and "..", less the descriptor that opendir itself
// holds.
int OpenFileCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n - 1;  // the listing's own descriptor
}

}  // namespace umock

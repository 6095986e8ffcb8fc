/*
 * Puts libusb behind the UsbBus and UsbDevice interfaces. LibusbBus keeps one LibusbDevice per
 * libusb device it has reported, fed by hot-plug callbacks on its event thread or, where those are
 * missing, by Enumerate comparing the current list with the kept one; each change reaches the
 * listener outside the bus lock. A LibusbDevice opens its handle on the first call that needs it,
 * records the claimed interface so it can be given back, and notes which start step failed for the
 * host. Bulk transfers complete through Done on the event thread that runs from Start until Stop.
 */
#include "libusb_bus.h"
#include <libusb-1.0/libusb.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// libusb errors not listed here, such as LIBUSB_ERROR_BUSY or a timeout, become
// STATUS_UNSUCCESSFUL.
NTSTATUS FromLibusb(int e) {
  switch (e) {
    case LIBUSB_SUCCESS: return STATUS_SUCCESS;
    case LIBUSB_ERROR_NO_DEVICE: return STATUS_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_ACCESS: return STATUS_ACCESS_DENIED;
    case LIBUSB_ERROR_NO_MEM: return STATUS_INSUFFICIENT_RESOURCES;
    case LIBUSB_ERROR_OVERFLOW: return STATUS_DATA_OVERRUN;
    case LIBUSB_ERROR_INVALID_PARAM: return STATUS_INVALID_PARAMETER;
    default: return STATUS_UNSUCCESSFUL;
  }
}

}  // namespace

class LibusbDevice : public UsbDevice {
 public:
  // Takes its own reference on the libusb device, dropped in the destructor, so it outlives the
  // device list it came from.
  LibusbDevice(libusb_device* d) : m_Dev(libusb_ref_device(d)) {
    libusb_device_descriptor desc{};
    libusb_get_device_descriptor(d, &desc);
    m_Desc = desc;
    uint8_t ports[8];
    int n = libusb_get_port_numbers(d, ports, sizeof ports);
    // The instance is the bus number then the port path, e.g. bus 2 through ports 1 and 4 gives
    // 2.1.4; a failed port query returns a negative count and leaves only the bus number.
    m_Instance = std::to_string(libusb_get_bus_number(d));
    for (int i = 0; i < n; ++i) m_Instance += "." + std::to_string(ports[i]);
    char where[16];
    // Bus and address are padded to three digits, e.g. 002/007, which Node appends to the device
    // directory.
    std::snprintf(where, sizeof where, "%03u/%03u", libusb_get_bus_number(d), libusb_get_device_address(d));
    m_Address = where;
  }
  ~LibusbDevice() override {
    if (m_Handle) {
      if (m_Claimed >= 0) libusb_release_interface(m_Handle, m_Claimed);
      libusb_close(m_Handle);
    }
    libusb_unref_device(m_Dev);
  }
  libusb_device* Raw() const { return m_Dev; }
  uint16_t VendorId() const override { return m_Desc.idVendor; }
  uint16_t ProductId() const override { return m_Desc.idProduct; }
  std::string InstanceId() const override { return m_Instance; }
  std::string Address() const override { return m_Address; }
  std::string Node() const override { return "/dev/bus/usb/" + m_Address; }
  UsbInterfaceSummary FirstInterface() const override {
    UsbInterfaceSummary s;
    libusb_config_descriptor* c = nullptr;
    // Only the first configuration is read, and only interface 0 at alternate setting 0 fills the
    // summary; with none found, found stays false.
    if (libusb_get_config_descriptor(m_Dev, 0, &c) != 0 || !c) return s;
    for (int i = 0; i < c->bNumInterfaces; ++i)
      for (int a = 0; a < c->interface[i].num_altsetting; ++a) {
        const libusb_interface_descriptor& alt = c->interface[i].altsetting[a];
        if (alt.bInterfaceNumber != 0 || alt.bAlternateSetting != 0) continue;
        s.found = true;
        s.interfaceClass = alt.bInterfaceClass;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& ep = alt.endpoint[e];
          s.endpoints.push_back({ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize, ep.bInterval});
        }
      }
    libusb_free_config_descriptor(c);
    return s;
  }
  UsbProblem Problem() const override {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Problem;
  }
  std::string ProblemText() const override {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_ProblemText;
  }
  void ClearProblem() override {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Problem = UsbProblem::None;
    m_ProblemText.clear();
  }

  int ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buf, ULONG room) override {
    std::lock_guard<std::mutex> g(m_Lock);
    if (type == USB_DEVICE_DESCRIPTOR_TYPE) {
      const auto& s = m_Desc;
      // The device descriptor is rebuilt from the cached copy without opening the device; 16-bit
      // fields go low byte first, so vendor id 0x1234 becomes 0x34, 0x12, and a smaller room takes
      // just the leading bytes.
      UCHAR d[18] = {18, USB_DEVICE_DESCRIPTOR_TYPE, UCHAR(s.bcdUSB), UCHAR(s.bcdUSB >> 8), s.bDeviceClass,
                     s.bDeviceSubClass, s.bDeviceProtocol, s.bMaxPacketSize0, UCHAR(s.idVendor), UCHAR(s.idVendor >> 8),
                     UCHAR(s.idProduct), UCHAR(s.idProduct >> 8), UCHAR(s.bcdDevice), UCHAR(s.bcdDevice >> 8),
                     s.iManufacturer, s.iProduct, s.iSerialNumber, s.bNumConfigurations};
      size_t n = room < 18 ? room : 18;
      std::memcpy(buf, d, n);
      return static_cast<int>(n);
    }
    if (!Open()) return -1;
    // Other descriptors need the opened handle; the length is capped at 65535 because a control
    // request length is 16 bits, and a failure is noted as the descriptor step and returned as -1.
    int n = libusb_get_descriptor(m_Handle, type, index, buf, static_cast<int>(room > 65535 ? 65535 : room));
    if (n < 0) Note(Step::Descriptor, n);
    return n < 0 ? -1 : n;
  }

  NTSTATUS SetConfiguration(UCHAR value, UCHAR interfaceNumber) override {
    std::lock_guard<std::mutex> g(m_Lock);
    if (!Open()) return STATUS_ACCESS_DENIED;
    // The claimed interface is given back first, whether the call then ends in a new claim, a
    // failure or value 0.
    if (m_Claimed >= 0) {
      libusb_release_interface(m_Handle, m_Claimed);
      m_Claimed = -1;
    }
    if (value == 0) return STATUS_SUCCESS;  // the interface is given back; the device keeps its configuration
    int current = -1;
    libusb_get_configuration(m_Handle, &current);
    // The configuration is set only when it differs from the current one; if reading it fails,
    // current stays -1 and the set is tried.
    if (current != value) {
      int e = libusb_set_configuration(m_Handle, value);
      if (e) {
        Note(Step::Configure, e, value);
        return FromLibusb(e);
      }
    }
    int e = libusb_claim_interface(m_Handle, interfaceNumber);
    if (e) {
      // The claim detaches a kernel driver first; one still bound is what stood in the way.
      const bool held = libusb_kernel_driver_active(m_Handle, interfaceNumber) == 1;
      // A busy claim stays a claim failure even with a kernel driver bound; any other error with a
      // driver still bound is reported as the detach step.
      Note(held && e != LIBUSB_ERROR_BUSY ? Step::Detach : Step::Claim, e, interfaceNumber);
      return FromLibusb(e);
    }
    // Remembered so the next SetConfiguration or the destructor releases it.
    m_Claimed = interfaceNumber;
    return STATUS_SUCCESS;
  }

  NTSTATUS Submit(UsbTransfer* t) override {
    std::lock_guard<std::mutex> g(m_Lock);
    if (!m_Handle) return STATUS_DEVICE_NOT_CONNECTED;
    libusb_transfer* x = libusb_alloc_transfer(0);
    if (!x) return STATUS_INSUFFICIENT_RESOURCES;
    // A timeout of 0 lets the transfer wait without limit until it completes or is cancelled.
    libusb_fill_bulk_transfer(x, m_Handle, t->endpoint, t->buffer, static_cast<int>(t->length), &LibusbDevice::Done,
                              t, 0);
    // Kept for Cancel, which runs without the device lock and reaches the transfer only through
    // this pointer.
    t->backend = x;
    int e = libusb_submit_transfer(x);
    if (e) {
      libusb_free_transfer(x);
      return FromLibusb(e);
    }
    // Completion is reported later through Done on the bus's event thread.
    return STATUS_PENDING;
  }

  void Cancel(UsbTransfer* t) override {
    if (t->backend) libusb_cancel_transfer(static_cast<libusb_transfer*>(t->backend));
  }

  NTSTATUS ResetPort() override {
    std::lock_guard<std::mutex> g(m_Lock);
    if (!Open()) return STATUS_DEVICE_NOT_CONNECTED;
    return FromLibusb(libusb_reset_device(m_Handle));
  }

 private:
  static void LIBUSB_CALL Done(libusb_transfer* x) {
    auto* t = static_cast<UsbTransfer*>(x->user_data);
    NTSTATUS s;
    USBD_STATUS u;
    switch (x->status) {
      case LIBUSB_TRANSFER_COMPLETED: s = STATUS_SUCCESS; u = USBD_STATUS_SUCCESS; break;
      case LIBUSB_TRANSFER_CANCELLED: s = STATUS_CANCELLED; u = USBD_STATUS_CANCELED; break;
      case LIBUSB_TRANSFER_STALL: s = STATUS_UNSUCCESSFUL; u = USBD_STATUS_STALL_PID; break;
      case LIBUSB_TRANSFER_NO_DEVICE: s = STATUS_DEVICE_NOT_CONNECTED; u = USBD_STATUS_DEVICE_GONE; break;
      case LIBUSB_TRANSFER_OVERFLOW: s = STATUS_DATA_OVERRUN; u = USBD_STATUS_BABBLE_DETECTED; break;
      default: s = STATUS_IO_DEVICE_ERROR; u = USBD_STATUS_DEV_NOT_RESPONDING; break;
    }
    // A negative actual length is reported as 0 bytes.
    ULONG actual = x->actual_length > 0 ? static_cast<ULONG>(x->actual_length) : 0;
    // The bus may still ask to cancel until Done has taken the transfer off its list, so the
    // libusb record is freed only afterwards.
    t->done(t, s, u, actual);
    libusb_free_transfer(x);
  }
  bool Open() {
    // Callers hold m_Lock; once opened, the handle is closed only by the destructor.
    if (m_Handle) return true;
    int e = libusb_open(m_Dev, &m_Handle);
    if (e != 0) {
      Note(Step::Open, e);
      m_Handle = nullptr;
      return false;
    }
    // Auto-detach lets a claim take an interface from a bound kernel driver and hand it back on
    // release.
    libusb_set_auto_detach_kernel_driver(m_Handle, 1);
    return true;
  }
  // Keeps which step of the start failed and why, for the host to tell the user.
  enum class Step { Open, Descriptor, Configure, Claim, Detach };
  void Note(Step step, int e, int number = 0) {
    const std::string n = std::to_string(number);
    // The kind depends on error and step: a missing device is Gone at any step, access denied
    // counts as NoAccess only when opening, and busy counts as Busy only when claiming; e.g.
    // LIBUSB_ERROR_ACCESS while claiming gives Failed.
    m_Problem = e == LIBUSB_ERROR_NO_DEVICE                           ? UsbProblem::Gone
                : step == Step::Open && e == LIBUSB_ERROR_ACCESS      ? UsbProblem::NoAccess
                : step == Step::Claim && e == LIBUSB_ERROR_BUSY       ? UsbProblem::Busy
                                                                      : UsbProblem::Failed;
    const char* why = libusb_strerror(static_cast<libusb_error>(e));
    switch (step) {
      case Step::Open: m_ProblemText = std::string("cannot be opened: ") + why; break;
      case Step::Descriptor: m_ProblemText = std::string("does not give its descriptors: ") + why; break;
      case Step::Configure: m_ProblemText = "cannot be set to configuration " + n + ": " + why; break;
      case Step::Claim: m_ProblemText = "cannot be claimed (interface " + n + "): " + why; break;
      case Step::Detach:
        m_ProblemText = "cannot be taken from the kernel driver on its interface " + n + ": " + why;
        break;
    }
  }

  mutable std::mutex m_Lock;
  libusb_device* m_Dev;
  libusb_device_handle* m_Handle = nullptr;
  libusb_device_descriptor m_Desc{};
  std::string m_Instance, m_Address;
  int m_Claimed = -1;
  UsbProblem m_Problem = UsbProblem::None;
  std::string m_ProblemText;
};

static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event ev, void* user) {
  auto* bus = static_cast<LibusbBus*>(user);
  // Returning 0 keeps the callback registered.
  bus->HotplugEvent(dev, ev == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
  return 0;
}

void LibusbBus::HotplugEvent(libusb_device* dev, bool arrived) {
  std::shared_ptr<UsbDevice> found;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    // Devices are matched by their libusb pointer, so one already kept is not reported twice,
    // which lets Enumerate pass the whole current list.
    auto known = std::find_if(m_Devices.begin(), m_Devices.end(),
                              [&](const auto& d) { return static_cast<LibusbDevice*>(d.get())->Raw() == dev; });
    if (arrived) {
      if (known != m_Devices.end()) return;  // reported already
      found = std::make_shared<LibusbDevice>(dev);
      m_Devices.push_back(found);
      ++m_Seen;
    } else {
      if (known == m_Devices.end()) return;
      // The host keeps its own reference until it has removed the device; then the handle closes.
      found = *known;
      m_Devices.erase(known);
    }
  }
  // The listener is called after the lock is released, so a listener that calls back into the bus
  // does not wait on a lock this thread holds.
  UsbBusListener* l = m_Listener.load();
  if (!found || !l) return;
  if (arrived) l->DeviceArrived(found);
  else l->DeviceLeft(found);
}

NTSTATUS LibusbBus::Start(UsbBusListener* listener) {
  int e = libusb_init(&m_Ctx);
  if (e != 0) {
    m_Error = libusb_strerror(e);
    m_Ctx = nullptr;
    return STATUS_UNSUCCESSFUL;
  }
  m_Listener = listener;
  // Without hot-plug support, or when registration fails, the device list is read once here and
  // again only on Rescan.
  m_Hotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
  if (m_Hotplug) {
    // Enumerate now: the callback reports the devices already present, then arrivals and departures.
    e = libusb_hotplug_register_callback(
        m_Ctx, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &OnHotplug, this, &m_HotplugHandle);
    if (e != LIBUSB_SUCCESS) m_Hotplug = false;
  }
  if (!m_Hotplug) Enumerate();
  m_Run = true;
  // The event loop wakes at least every 100 ms, so Stop's clearing of m_Run is seen even when no
  // event arrives.
  m_Events = std::thread([this] {
    while (m_Run) {
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(m_Ctx, &tv, nullptr);
    }
  });
  return STATUS_SUCCESS;
}

void LibusbBus::Rescan() {
  if (m_Ctx && !m_Hotplug) Enumerate();
}

// Without hot-plug events the device list is compared with what was reported before.
void LibusbBus::Enumerate() {
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(m_Ctx, &list);
  std::vector<libusb_device*> gone;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    for (auto& d : m_Devices) {
      libusb_device* raw = static_cast<LibusbDevice*>(d.get())->Raw();
      // Kept devices missing from the current list are reported gone first, then every listed
      // device is passed as an arrival; a failed list query has a negative count and reports every
      // kept device gone.
      if (std::find(list, list + (n > 0 ? n : 0), raw) == list + (n > 0 ? n : 0)) gone.push_back(raw);
    }
  }
  for (libusb_device* d : gone) HotplugEvent(d, false);
  for (ssize_t i = 0; i < n; ++i) HotplugEvent(list[i], true);
  // Freeing with unref drops the list's references; kept devices hold their own.
  if (list) libusb_free_device_list(list, 1);
}

void LibusbBus::Stop() {
  if (!m_Ctx) return;
  // Callbacks are removed and the listener cleared before the event thread stops, so later events
  // find no listener to report to.
  if (m_Hotplug) libusb_hotplug_deregister_callback(m_Ctx, m_HotplugHandle);
  m_Listener = nullptr;
  m_Run = false;
  if (m_Events.joinable()) m_Events.join();
  bool shared = false;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    // A use count above one means the host still holds that device.
    for (auto& d : m_Devices) shared = shared || d.use_count() > 1;
    m_Devices.clear();
  }
  // Devices still bound keep using the context, so it is ended only when none is held elsewhere.
  if (!shared) libusb_exit(m_Ctx);
  m_Ctx = nullptr;
}

}  // namespace host

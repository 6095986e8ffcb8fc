// Real instruments through libusb: descriptors, set-configuration, asynchronous bulk transfers
// with cancellation, port reset, and hot-plug where the platform has it.
#pragma once
#include "usb_bus.h"
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct libusb_context;
struct libusb_device;

namespace host {

class LibusbBus : public UsbBus {
 public:
  LibusbBus() = default;
  ~LibusbBus() override { Stop(); }
  std::string Name() const override { return "libusb"; }
  // Fails (and reports why in LastError) when libusb cannot be initialised here.
  NTSTATUS Start(UsbBusListener* listener) override;
  void Stop() override;
  void Rescan() override;
  // libusb's own words for why the start failed.
  const std::string& LastError() const { return m_Error; }
  size_t DevicesSeen() const { return m_Seen; }
  bool HotplugAvailable() const { return m_Hotplug; }

 // Called from libusb's event thread (and at start-up enumeration).
  void HotplugEvent(libusb_device* dev, bool arrived);

 private:
  friend class LibusbDevice;
  void Enumerate();
  libusb_context* m_Ctx = nullptr;
  std::atomic<UsbBusListener*> m_Listener{nullptr};
  std::thread m_Events;
  std::atomic<bool> m_Run{false};
  bool m_Hotplug = false;
  int m_HotplugHandle = 0;
  size_t m_Seen = 0;
  std::string m_Error;
  std::mutex m_Lock;
  std::vector<std::shared_ptr<UsbDevice>> m_Devices;
};

}  // namespace host

// sys/host is the user-space "kernel" under the driver: it knows drivers and buses, never the application.
// The driver host loads one driver image, binds it to USB devices on its id list, runs the
// Plug and Play sequences (start, stop, remove, surprise removal) and provides the system services.
#pragma once
#include "../kit/wdm.h"
#include "bus_driver.h"
#include "id_list.h"
#include "interface_registry.h"
#include "io_manager.h"
#include "pool.h"
#include "registry_store.h"
#include "setup_report.h"
#include "usb_bus.h"
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace host {

struct DriverImage {
  std::string serviceName;  // the service key's name
  NTSTATUS (*entry)(PDRIVER_OBJECT, PUNICODE_STRING);
};

struct BoundDevice {
  std::string instance;
  uint16_t vendorId, productId;
  PDEVICE_OBJECT pdo;
  NTSTATUS addStatus, startStatus;
  bool present;
};

// Failures the host can be told to produce, for the driver's error paths.
struct FaultPlan {
  bool failDeviceCreate = false;
  bool failInterfaceRegistration = false;
  bool failAttach = false;
};

class DriverHost : public KernelServices, public UsbBusListener {
 public:
  DriverHost();
  ~DriverHost() override;
  DriverHost(const DriverHost&) = delete;
  DriverHost& operator=(const DriverHost&) = delete;

  NTSTATUS LoadDriver(const DriverImage& image);
  std::u16string ServiceKeyPath() const;
  static std::u16string ServiceKeyPathFor(const std::string& serviceName);
  PDRIVER_OBJECT Driver() { return m_Loaded ? &m_Driver : nullptr; }

  // Vendor/product ids the driver is bound to.
  void AddHardwareId(uint16_t vid, uint16_t pid);
  // Replaces the list with the lines "vvvv:pppp" (hexadecimal) of text, '#' starting a comment;
  // returns the ids read. Devices skipped as unlisted are looked at again at the next Refresh.
  size_t SetHardwareIds(const std::string& text);
  bool IsListed(uint16_t vid, uint16_t pid) const;

  NTSTATUS AttachBus(std::unique_ptr<UsbBus> bus);
  // Starts an attached bus again after its start failed.
  NTSTATUS RestartBus(UsbBus& bus) { return bus.Start(this); }
  // Before a search: buses without hot-plug look for changes, devices whose start failed are
  // started again, devices skipped as unlisted that are listed now are bound, and devices that
  // left are forgotten once nothing refers to them.
  void Refresh();
  // Runs on the Plug and Play thread between a device's AddDevice and its start request.
  void SetBeforeStartHook(std::function<void(const std::string& instance)> hook) { m_BeforeStart = std::move(hook); }
  void Settle();  // waits until every queued Plug and Play action has run

  // Plug and Play actions on a present device (by instance id), as the PnP manager would send them.
  NTSTATUS StopDevice(const std::string& instance);
  NTSTATUS StartDevice(const std::string& instance);
  NTSTATUS RemoveDevice(const std::string& instance);
  NTSTATUS SetDevicePower(const std::string& instance, DEVICE_POWER_STATE state);
  DEVICE_POWER_STATE ReportedPower(const std::string& instance) const;

  std::vector<BoundDevice> Devices() const;
  // The addresses of the present devices left unbound as not listed, once the queued Plug and
  // Play actions before the call have run.
  std::vector<std::string> Unlisted();
  // The driver's device object on top of a present device's stack, or none.
  PDEVICE_OBJECT FunctionDevice(const std::string& instance) const;

  TaggedPool& Pool() { return m_Pool; }
  RegistryStore& Registry() { return m_Registry; }
  InterfaceRegistry& Interfaces() { return m_Interfaces; }
  IoManager& Io() { return m_Io; }
  FaultPlan& Faults() { return m_Faults; }
  SetupReport& Setup() { return m_Setup; }
  IdList& Ids() { return m_Ids; }

  // KernelServices
  void* PoolAllocate(POOL_TYPE type, size_t bytes, ULONG tag) override { return m_Pool.Allocate(type, bytes, tag); }
  void PoolFree(void* p, ULONG tag) override { m_Pool.Free(p, tag); }
  NTSTATUS OpenKey(HANDLE* key, const std::u16string& path) override { return m_Registry.Open(key, path); }
  NTSTATUS QueryDword(HANDLE key, const std::u16string& name, ULONG* value) override {
    return m_Registry.QueryDword(key, name, value);
  }
  void CloseKey(HANDLE key) override { m_Registry.Close(key); }
  NTSTATUS RegisterInterface(PDEVICE_OBJECT pdo, const GUID& guid, std::string* link) override;
  NTSTATUS SetInterfaceState(const std::string& link, bool enable) override { return m_Interfaces.SetState(link, enable); }
  void PowerStateReported(PDEVICE_OBJECT dev, DEVICE_POWER_STATE state) override;
  bool AttachAllowed(PDEVICE_OBJECT) override { return !m_Faults.failAttach; }
  bool DeviceCreateAllowed() override { return m_CreatingPdo || !m_Faults.failDeviceCreate; }

  // UsbBusListener
  void DeviceArrived(std::shared_ptr<UsbDevice> device) override;
  void DeviceLeft(std::shared_ptr<UsbDevice> device) override;

 private:
  struct Node {
    BoundDevice info;
    std::unique_ptr<PdoRecord> record;
    DEVICE_POWER_STATE reported = PowerDeviceUnspecified;
  };
  void Post(std::function<void()> work);
  NTSTATUS Run(std::function<NTSTATUS()> work);  // on the PnP thread, waited for
  void PnpThread();
  void Arrive(std::shared_ptr<UsbDevice> device);
  void Leave(UsbDevice* device);
  NTSTATUS SendPnp(Node& n, UCHAR minor);
  NTSTATUS SendPower(Node& n, DEVICE_POWER_STATE state);
  NTSTATUS SendToStack(Node& n, UCHAR major, UCHAR minor, DEVICE_POWER_STATE state);
  Node* Find(const std::string& instance);
  const Node* Find(const std::string& instance) const;
  void RemoveAll();
  void StartNode(Node& n);
  void Forget();  // on the Plug and Play thread

  TaggedPool m_Pool;
  RegistryStore m_Registry;
  InterfaceRegistry m_Interfaces;
  std::shared_mutex m_PnpLock;
  IoManager m_Io{m_Interfaces, m_PnpLock};
  FaultPlan m_Faults;
  SetupReport m_Setup;
  BusDriver m_Bus;

  DRIVER_OBJECT m_Driver;
  DriverImage m_Image{};
  bool m_Loaded = false;
  std::vector<char16_t> m_RegistryPathBuffer;
  IdList m_Ids;
  bool m_CreatingPdo = false;
  std::function<void(const std::string&)> m_BeforeStart;

  mutable std::mutex m_NodesLock;
  std::map<PDEVICE_OBJECT, DEVICE_POWER_STATE> m_Power;
  std::list<Node> m_Nodes;  // a removed device stays until nothing refers to its device objects
  std::vector<std::shared_ptr<UsbDevice>> m_Unlisted;  // present, not bound; on the PnP thread only
  std::vector<std::unique_ptr<UsbBus>> m_Buses;

  mutable std::mutex m_QueueLock;
  std::condition_variable m_QueueCv;
  std::deque<std::function<void()>> m_Queue;
  bool m_Busy = false, m_Stopping = false;
  std::thread m_Thread;
};

}  // namespace host

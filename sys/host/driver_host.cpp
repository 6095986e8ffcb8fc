/*
 * Hosts one driver image in user space: it calls the image's entry with a service key path, then
 * turns bus arrivals and departures into queued work run in order by one Plug and Play thread.
 * Each bound device becomes a Node holding its bus record and PDO. Arrive creates the PDO, calls
 * the driver's AddDevice and sends a start request, while Leave, RemoveAll and the public stop,
 * start and remove calls send PnP IRPs down the stack and wait for completion. Public calls that
 * change devices go through Run, which queues the work and blocks for its status. Nodes of
 * departed devices stay listed until Forget finds them idle and detached.
 */
#include "driver_host.h"
#include <algorithm>
#include <cstdio>
#include <future>

namespace host {

namespace {
constexpr char16_t kServicesPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
// Set by the constructor and cleared by the destructor; constructing a second host while one
// exists aborts the process.
DriverHost* g_host = nullptr;
}  // namespace

DriverHost::DriverHost() {
  if (g_host) {
    std::fprintf(stderr, "driver host: only one host per process at a time\n");
    std::abort();
  }
  g_host = this;
  KeSetKernelServices(this);
  m_Driver.DriverExtension = &m_Driver.Extension;
  // Started in the body, after every member the thread reads has been built.
  m_Thread = std::thread([this] { PnpThread(); });
}

DriverHost::~DriverHost() {
  // Teardown order: drain queued work, remove bound devices on the PnP thread, stop the buses,
  // drain what stopping queued, unload, and only then stop and join the thread; PDOs are deleted
  // last because departed nodes still hold them.
  Settle();
  Run([this] {
    RemoveAll();
    return STATUS_SUCCESS;
  });
  for (auto& b : m_Buses) b->Stop();
  Settle();
  // Unload runs only for an image whose entry succeeded.
  if (m_Loaded && m_Driver.DriverUnload) m_Driver.DriverUnload(&m_Driver);
  m_Loaded = false;
  {
    std::lock_guard<std::mutex> g(m_QueueLock);
    // Set under the queue lock so the thread's wait cannot miss it; the thread still runs every
    // queued item before it returns.
    m_Stopping = true;
    m_QueueCv.notify_all();
  }
  m_Thread.join();
  for (auto& n : m_Nodes)
    if (n.info.pdo) IoDeleteDevice(n.info.pdo);
  m_Nodes.clear();
  m_Buses.clear();
  KeSetKernelServices(nullptr);
  g_host = nullptr;
}

// The service name is appended to the fixed Services path; a name "x" gives a path ending in
// "Services\\x".
std::u16string DriverHost::ServiceKeyPathFor(const std::string& name) { return kServicesPath + Utf16(name); }
std::u16string DriverHost::ServiceKeyPath() const { return ServiceKeyPathFor(m_Image.serviceName); }

NTSTATUS DriverHost::LoadDriver(const DriverImage& image) {
  if (m_Loaded) return STATUS_IMAGE_ALREADY_LOADED;
  m_Image = image;
  std::u16string path = ServiceKeyPath();
  // The service key exists before the entry runs, so the driver can open keys beneath it.
  m_Registry.CreateKey(path);
  // The buffer is a member and null-terminated so the UNICODE_STRING stays valid after the entry
  // returns; a 60-character path gives Length 120 and MaximumLength 122.
  m_RegistryPathBuffer.assign(path.begin(), path.end());
  m_RegistryPathBuffer.push_back(u'\0');
  UNICODE_STRING us{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2 + 2),
                    m_RegistryPathBuffer.data()};
  NTSTATUS s = image.entry(&m_Driver, &us);
  // A failed entry leaves the host unloaded, so arrivals are ignored and LoadDriver may be called
  // again.
  m_Loaded = NT_SUCCESS(s);
  return s;
}

void DriverHost::AddHardwareId(uint16_t vid, uint16_t pid) { m_Ids.Add(vid, pid); }
size_t DriverHost::SetHardwareIds(const std::string& text) { return m_Ids.Replace(text); }
bool DriverHost::IsListed(uint16_t vid, uint16_t pid) const { return m_Ids.Contains(vid, pid); }

NTSTATUS DriverHost::AttachBus(std::unique_ptr<UsbBus> bus) {
  UsbBus* b = bus.get();
  m_Buses.push_back(std::move(bus));
  return b->Start(this);
}

// ---- the Plug and Play thread ----

void DriverHost::Post(std::function<void()> work) {
  std::lock_guard<std::mutex> g(m_QueueLock);
  m_Queue.push_back(std::move(work));
  m_QueueCv.notify_all();
}

NTSTATUS DriverHost::Run(std::function<NTSTATUS()> work) {
  std::packaged_task<NTSTATUS()> task(std::move(work));
  auto result = task.get_future();
  // The task lives on this frame and is captured by reference, which holds because get() blocks
  // until the PnP thread has run it; a call to Run made on the PnP thread itself would wait
  // forever.
  Post([&task] { task(); });
  return result.get();
}

void DriverHost::PnpThread() {
  std::unique_lock<std::mutex> g(m_QueueLock);
  for (;;) {
    m_QueueCv.wait(g, [&] { return m_Stopping || !m_Queue.empty(); });
    // Reached only when stopping with an empty queue.
    if (m_Queue.empty()) return;
    auto work = std::move(m_Queue.front());
    m_Queue.pop_front();
    // m_Busy keeps Settle waiting while a popped item runs outside the lock.
    m_Busy = true;
    g.unlock();
    work();
    // What the work held (a departed device's last reference, whose end waits for the bus's
    // event thread) is let go without the queue lock that bus callbacks need.
    work = nullptr;
    g.lock();
    m_Busy = false;
    m_QueueCv.notify_all();
  }
}

void DriverHost::Settle() {
  std::unique_lock<std::mutex> g(m_QueueLock);
  // Work posted after this returns, such as a later bus event, is not waited for.
  m_QueueCv.wait(g, [&] { return m_Queue.empty() && !m_Busy; });
}

void DriverHost::DeviceArrived(std::shared_ptr<UsbDevice> device) {
  // The copied shared_ptr keeps the device alive until the queued work has run and been released.
  Post([this, device] { Arrive(device); });
}

void DriverHost::DeviceLeft(std::shared_ptr<UsbDevice> device) {
  Post([this, device] { Leave(device.get()); });
}

// ---- binding ----

NTSTATUS DriverHost::RegisterInterface(PDEVICE_OBJECT pdo, const GUID& guid, std::string* link) {
  if (m_Faults.failInterfaceRegistration) return STATUS_INSUFFICIENT_RESOURCES;
  auto* r = pdo ? BusDriver::Record(pdo) : nullptr;
  if (!r) return STATUS_INVALID_PARAMETER;
  char id[64];
  // For example, vid 0x1234 and pid 0x0001 give "usb#vid_1234&pid_0001#", followed by the instance
  // id.
  std::snprintf(id, sizeof id, "usb#vid_%04x&pid_%04x#", r->device->VendorId(), r->device->ProductId());
  return m_Interfaces.Register(pdo, id + r->device->InstanceId(), guid, link);
}

void DriverHost::PowerStateReported(PDEVICE_OBJECT dev, DEVICE_POWER_STATE state) {
  std::lock_guard<std::mutex> g(m_NodesLock);
  // Keyed by device object; Forget drops entries for objects no longer on top of a remaining
  // stack.
  m_Power[dev] = state;
}

namespace {
// Interface 0 as the instrument has it: vendor-specific, with bulk endpoints 0x81 and 0x03 of
// 64-byte packets. Anything else (a HID device with interrupt endpoints of the same addresses)
// is never advised to be listed, as listing it would take its interface from its driver.
bool LooksLikeInstrument(const UsbDevice& d) {
  // In the USB standard, 0xFF is the vendor-specific interface class and 2 the bulk type held in
  // the low two attribute bits.
  constexpr UCHAR kVendorSpecific = 0xFF, kBulk = 2;
  const UsbInterfaceSummary s = d.FirstInterface();
  auto has = [&](UCHAR address) {
    return std::any_of(s.endpoints.begin(), s.endpoints.end(), [&](const UsbEndpointDesc& e) {
      return e.address == address && (e.attributes & 3) == kBulk && e.maxPacket == 64;
    });
  };
  return s.found && s.interfaceClass == kVendorSpecific && has(0x81) && has(0x03);
}
}  // namespace

void DriverHost::Arrive(std::shared_ptr<UsbDevice> device) {
  // Arrivals before a successful load are dropped, not kept as unlisted.
  if (!m_Loaded) return;
  if (!IsListed(device->VendorId(), device->ProductId())) {
    // Kept to be looked at again when the id list changes.
    if (std::find(m_Unlisted.begin(), m_Unlisted.end(), device) == m_Unlisted.end()) m_Unlisted.push_back(device);
    if (LooksLikeInstrument(*device)) m_Setup.NotListed(*device);
    return;
  }
  // Idle departed nodes go first; n stays valid after the lock is released because std::list never
  // moves its elements.
  Forget();
  Node* n;
  {
    std::lock_guard<std::mutex> g(m_NodesLock);
    n = &m_Nodes.emplace_back();
    n->info = {device->InstanceId(), device->VendorId(), device->ProductId(), nullptr, STATUS_PENDING, STATUS_PENDING, true};
    n->record = std::make_unique<PdoRecord>();
    n->record->device = device;
  }
  PDEVICE_OBJECT pdo = nullptr;
  // This flag lets the host's own PDO creation through even when failDeviceCreate is set, so that
  // fault hits only the driver's device creation.
  m_CreatingPdo = true;
  NTSTATUS s = IoCreateDevice(m_Bus.DriverObject(), 0, nullptr, FILE_DEVICE_UNKNOWN, 0, false, &pdo);
  m_CreatingPdo = false;
  // The node stays listed as absent with its failure status until Forget removes it.
  if (!NT_SUCCESS(s)) {
    std::lock_guard<std::mutex> g(m_NodesLock);
    n->info.addStatus = s;
    n->info.present = false;
    return;
  }
  pdo->BusContext = n->record.get();
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  n->record->pdo = pdo;
  // A missing AddDevice counts as failure; a failed add leaves the node present with its PDO but
  // never started.
  s = m_Driver.DriverExtension->AddDevice ? m_Driver.DriverExtension->AddDevice(&m_Driver, pdo) : STATUS_UNSUCCESSFUL;
  {
    std::lock_guard<std::mutex> g(m_NodesLock);
    n->info.pdo = pdo;
    n->info.addStatus = s;
  }
  if (!NT_SUCCESS(s)) return;
  if (m_BeforeStart) m_BeforeStart(n->info.instance);
  StartNode(*n);
}

void DriverHost::StartNode(Node& n) {
  n.record->device->ClearProblem();
  NTSTATUS st = SendPnp(n, IRP_MN_START_DEVICE);
  {
    std::lock_guard<std::mutex> g(m_NodesLock);
    n.info.startStatus = st;
  }
  // The setup report learns whether the device is usable from the start result.
  if (NT_SUCCESS(st)) m_Setup.Resolved(*n.record->device);
  else m_Setup.CannotUse(*n.record->device);
}

void DriverHost::Refresh() {
  // Rescans run on the caller's thread, and Settle waits for the arrivals and departures they
  // queue before the retry work runs.
  for (auto& b : m_Buses) b->Rescan();
  Settle();
  Run([this] {
    std::vector<Node*> failed;
    {
      std::lock_guard<std::mutex> g(m_NodesLock);
      // Nodes are gathered under the lock but started outside it, since StartNode takes
      // m_NodesLock itself.
      for (auto& n : m_Nodes)
        if (n.info.present && n.info.pdo && NT_SUCCESS(n.info.addStatus) && !NT_SUCCESS(n.info.startStatus))
          failed.push_back(&n);
    }
    for (Node* n : failed) StartNode(*n);
    std::vector<std::shared_ptr<UsbDevice>> listedNow;
    for (auto& d : m_Unlisted)
      if (IsListed(d->VendorId(), d->ProductId())) listedNow.push_back(d);
    // Devices listed now are gathered first and erased afterwards, so m_Unlisted is not changed
    // while it is being iterated; Arrive then binds each one rather than adding it back.
    for (auto& d : listedNow) {
      m_Unlisted.erase(std::find(m_Unlisted.begin(), m_Unlisted.end(), d));
      Arrive(d);
    }
    Forget();
    return STATUS_SUCCESS;
  });
}

// A device that left keeps its bus device object until the driver's device has gone from the
// stack and no transfer refers to it; then the object, its interface and its record go.
void DriverHost::Forget() {
  std::list<Node> gone;  // ended after the lock is let go, for the same reason as in PnpThread
  std::lock_guard<std::mutex> g(m_NodesLock);
  for (auto it = m_Nodes.begin(); it != m_Nodes.end();) {
    PDEVICE_OBJECT pdo = it->info.pdo;
    bool idle;
    {
      std::lock_guard<std::mutex> r(it->record->lock);
      idle = it->record->pending.empty();
    }
    // A node is kept while present, while a bus transfer is still pending for it, or while a
    // driver device is attached to its PDO.
    if (it->info.present || !idle || (pdo && pdo->AttachedDevice)) {
      ++it;
      continue;
    }
    if (pdo) {
      m_Interfaces.Forget(pdo);
      IoDeleteDevice(pdo);
    }
    // The next iterator is taken first because after the splice the iterator belongs to gone.
    auto next = std::next(it);
    gone.splice(gone.end(), m_Nodes, it);
    it = next;
  }
  // Power records survive only for objects on top of a remaining node's stack, so an entry goes
  // once its device detaches.
  std::set<PDEVICE_OBJECT> stacks;
  for (auto& n : m_Nodes)
    if (n.info.pdo) stacks.insert(IoGetAttachedDevice(n.info.pdo));
  for (auto it = m_Power.begin(); it != m_Power.end();) it = stacks.count(it->first) ? std::next(it) : m_Power.erase(it);
}

void DriverHost::Leave(UsbDevice* device) {
  Node* n = nullptr;
  {
    std::lock_guard<std::mutex> g(m_NodesLock);
    for (auto& x : m_Nodes)
      if (x.record->device.get() == device && x.info.present) n = &x;
  }
  // The setup report and the unlisted list are cleared of the device whether or not it was bound.
  m_Setup.Resolved(*device);  // also what was said of a device that was never bound
  m_Unlisted.erase(std::remove_if(m_Unlisted.begin(), m_Unlisted.end(), [&](const auto& d) { return d.get() == device; }),
                   m_Unlisted.end());
  if (!n) return;
  {
    std::lock_guard<std::mutex> g(m_NodesLock);
    n->info.present = false;
  }
  // Removal goes only to stacks whose AddDevice succeeded, under the exclusive PnP lock that
  // IoManager was given.
  if (n->info.pdo && NT_SUCCESS(n->info.addStatus)) {
    std::unique_lock<std::shared_mutex> pnp(m_PnpLock);
    SendPnp(*n, IRP_MN_SURPRISE_REMOVAL);
    SendPnp(*n, IRP_MN_REMOVE_DEVICE);
  }
  // The node can go now if nothing still refers to it.
  Forget();
}

void DriverHost::RemoveAll() {
  m_Unlisted.clear();
  for (auto& n : m_Nodes) {
    // At teardown each bound present node gets query-remove, then remove whatever the query
    // returned, unlike RemoveDevice, which stops at a failed query.
    if (!n.info.present || !n.info.pdo || !NT_SUCCESS(n.info.addStatus)) continue;
    std::unique_lock<std::shared_mutex> pnp(m_PnpLock);
    SendPnp(n, IRP_MN_QUERY_REMOVE_DEVICE);
    SendPnp(n, IRP_MN_REMOVE_DEVICE);
    n.info.present = false;
  }
}

NTSTATUS DriverHost::SendToStack(Node& n, UCHAR major, UCHAR minor, DEVICE_POWER_STATE state) {
  PDEVICE_OBJECT top = IoGetAttachedDevice(n.info.pdo);
  // The top object's StackSize gives one location per driver in the stack.
  PIRP irp = IoAllocateIrp(top->StackSize);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  } w;
  auto* loc = IoGetNextIrpStackLocation(irp);
  loc->MajorFunction = major;
  loc->MinorFunction = minor;
  loc->Parameters.Power = {DevicePowerState, state};
  // A request that no driver handles reports STATUS_NOT_IMPLEMENTED.
  irp->IoStatus = {STATUS_NOT_IMPLEMENTED, 0};
  irp->FinalContext = &w;
  irp->FinalCompletion = [](PIRP i) {
    auto* wt = static_cast<Wait*>(i->FinalContext);
    std::lock_guard<std::mutex> g(wt->m);
    wt->done = true;
    wt->cv.notify_all();
  };
  IoCallDriver(top, irp);
  {
    std::unique_lock<std::mutex> g(w.m);
    // The blocking wait keeps w alive until FinalCompletion has signalled, and only then is the
    // IRP read and freed.
    w.cv.wait(g, [&] { return w.done; });
  }
  NTSTATUS s = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return s;
}

NTSTATUS DriverHost::SendPnp(Node& n, UCHAR minor) { return SendToStack(n, IRP_MJ_PNP, minor, PowerDeviceUnspecified); }
NTSTATUS DriverHost::SendPower(Node& n, DEVICE_POWER_STATE s) { return SendToStack(n, IRP_MJ_POWER, IRP_MN_SET_POWER, s); }

DriverHost::Node* DriverHost::Find(const std::string& instance) {
  std::lock_guard<std::mutex> g(m_NodesLock);
  // Only present nodes with a PDO and a successful add match; the pointer stays valid while the
  // node remains in m_Nodes.
  for (auto& n : m_Nodes)
    if (n.info.present && n.info.instance == instance && n.info.pdo && NT_SUCCESS(n.info.addStatus)) return &n;
  return nullptr;
}
const DriverHost::Node* DriverHost::Find(const std::string& instance) const {
  return const_cast<DriverHost*>(this)->Find(instance);
}

NTSTATUS DriverHost::StopDevice(const std::string& instance) {
  return Run([&] {
    Node* n = Find(instance);
    if (!n) return STATUS_NO_SUCH_DEVICE;
    NTSTATUS s = SendPnp(*n, IRP_MN_QUERY_STOP_DEVICE);
    // Stop is sent only after a successful query-stop.
    return NT_SUCCESS(s) ? SendPnp(*n, IRP_MN_STOP_DEVICE) : s;
  });
}

NTSTATUS DriverHost::StartDevice(const std::string& instance) {
  return Run([&] {
    Node* n = Find(instance);
    if (!n) return STATUS_NO_SUCH_DEVICE;
    NTSTATUS s = SendPnp(*n, IRP_MN_START_DEVICE);
    // Recording the status lets Refresh retry a failed start.
    std::lock_guard<std::mutex> g(m_NodesLock);
    n->info.startStatus = s;
    return s;
  });
}

NTSTATUS DriverHost::RemoveDevice(const std::string& instance) {
  return Run([&] {
    Node* n = Find(instance);
    if (!n) return STATUS_NO_SUCH_DEVICE;
    std::unique_lock<std::shared_mutex> pnp(m_PnpLock);
    NTSTATUS s = SendPnp(*n, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(s)) return s;
    s = SendPnp(*n, IRP_MN_REMOVE_DEVICE);
    std::lock_guard<std::mutex> g(m_NodesLock);
    // The node stays listed as absent until Forget finds it idle.
    n->info.present = false;
    return s;
  });
}

NTSTATUS DriverHost::SetDevicePower(const std::string& instance, DEVICE_POWER_STATE state) {
  return Run([&] {
    Node* n = Find(instance);
    return n ? SendPower(*n, state) : STATUS_NO_SUCH_DEVICE;
  });
}

DEVICE_POWER_STATE DriverHost::ReportedPower(const std::string& instance) const {
  // Looked up before taking m_NodesLock because Find takes that lock itself.
  PDEVICE_OBJECT fdo = FunctionDevice(instance);
  std::lock_guard<std::mutex> g(m_NodesLock);
  auto it = m_Power.find(fdo);
  return it == m_Power.end() ? PowerDeviceUnspecified : it->second;
}

std::vector<BoundDevice> DriverHost::Devices() const {
  std::lock_guard<std::mutex> g(m_NodesLock);
  std::vector<BoundDevice> out;
  for (auto& n : m_Nodes) out.push_back(n.info);
  return out;
}

std::vector<std::string> DriverHost::Unlisted() {
  std::vector<std::string> out;
  // Read on the PnP thread because m_Unlisted is touched only there.
  Run([&] {
    for (auto& d : m_Unlisted) out.push_back(d->Address());
    return STATUS_SUCCESS;
  });
  return out;
}

PDEVICE_OBJECT DriverHost::FunctionDevice(const std::string& instance) const {
  const Node* n = Find(instance);
  if (!n) return nullptr;
  PDEVICE_OBJECT top = IoGetAttachedDevice(n->info.pdo);
  // A top that is the PDO itself means no driver device is attached.
  return top == n->info.pdo ? nullptr : top;
}

}  // namespace host

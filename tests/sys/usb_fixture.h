// A driver host with KvtUsbC loaded over the simulated bus, and synchronous helpers that send
// requests the way a client does: open the interface path, read, write, device control, close.
#pragma once
#include "KvtUsbCDevice.h"
#include "KvtUsbCDriver.h"
#include "host/driver_host.h"
#include "host/sim_instrument.h"
#include "kvtusbc.h"
#include "usb_system.h"
#include "WaitUntil.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <future>

struct IoResult {
  // Starts as STATUS_PENDING, so a result that was never filled in still reads as unfinished.
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR info = 0;
};

// One request in flight; Completed() waits for its outcome.
class AsyncIo {
 public:
  // The completion callback; its context must be the AsyncIo passed with the request, and it sets
  // the promise, so it may run only once per object.
  static void Done(void* c, NTSTATUS s, ULONG_PTR i) { static_cast<AsyncIo*>(c)->m_Promise.set_value({s, i}); }
  std::future<IoResult> Future() { return m_Promise.get_future(); }

 private:
  std::promise<IoResult> m_Promise;
};

// The request's outcome once it completes. One that never does fails the test
// and ends the run, since it still holds the test's buffers.
inline IoResult Completed(std::future<IoResult>& f, std::source_location where = std::source_location::current()) {
  if (!waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                 "the request to complete", {}, where))
    std::abort();
  return f.get();
}

class UsbHostTest : public ::testing::Test {
 public:
  void SetUp() override { Boot(); }
  // Handles the test left open are closed while the host still exists, and only then is the host
  // destroyed.
  void TearDown() override {
    for (auto* f : m_Open) m_Host->Io().Close(f);
    m_Open.clear();
    m_Host.reset();
  }
  // beforeLoad lets a test prepare the fresh host before the driver loads. The load status is kept
  // rather than asserted, so a test can check a failed load. The sim ids are listed before the bus
  // is attached.
  void Boot(std::function<void(host::DriverHost&)> beforeLoad = nullptr) {
    m_Host = std::make_unique<host::DriverHost>();
    if (beforeLoad) beforeLoad(*m_Host);
    m_LoadStatus = m_Host->LoadDriver(kvtusbc::Image());
    m_Host->AddHardwareId(host::kSimVendorId, host::kSimProductId);
    auto bus = std::make_unique<host::SimBus>();
    m_Bus = bus.get();
    m_Host->AttachBus(std::move(bus));
  }
  KvtUsbCDriver* Driver() { return static_cast<KvtUsbCDriver*>(KDriver::DriverInstance()); }
  // Settle is called so the plugged device has been processed by the host before it is returned.
  std::shared_ptr<host::SimInstrument> Plug(host::SimOptions o = {}) {
    auto d = m_Bus->Plug(std::move(o));
    m_Host->Settle();
    return d;
  }
  static host::SimOptions Payload(size_t n) {
    host::SimOptions o;
    // Byte i is i*7+3 cut to a UCHAR: 0 gives 3, 1 gives 10, 37 gives 262, stored as 6.
    for (size_t i = 0; i < n; ++i) o.payload.push_back(static_cast<UCHAR>(i * 7 + 3));
    return o;
  }
  KvtUsbCDevice* Device(const host::SimInstrument& d) {
    PDEVICE_OBJECT fdo = m_Host->FunctionDevice(d.InstanceId());
    return fdo ? static_cast<KvtUsbCDevice*>(fdo->DeviceExtension) : nullptr;
  }
  std::vector<std::string> Present() { return m_Host->Interfaces().Present(DeviceInterfaceGuid); }
  host::IoManager::File* Open(size_t index = 0, bool write = true) {
    auto paths = Present();
    // Returns nullptr for an index past the present paths or a failed open; only handles that
    // opened are kept for TearDown.
    if (index >= paths.size()) return nullptr;
    host::IoManager::File* f = nullptr;
    if (!NT_SUCCESS(m_Host->Io().Open(paths[index], true, write, &f))) return nullptr;
    m_Open.push_back(f);
    return f;
  }
  void CloseHandle(host::IoManager::File* f) {
    // Dropping the handle from m_Open first keeps TearDown from closing it a second time.
    std::erase(m_Open, f);
    m_Host->Io().Close(f);
  }
  IoResult Read(host::IoManager::File* f, void* buf, ULONG len) {
    IoResult r;
    r.status = host::IoManager::Wait(m_Host->Io(), f, IRP_MJ_READ, buf, len, &r.info);
    return r;
  }
  IoResult Write(host::IoManager::File* f, const void* buf, ULONG len) {
    IoResult r;
    r.status = host::IoManager::Wait(m_Host->Io(), f, IRP_MJ_WRITE, const_cast<void*>(buf), len, &r.info);
    return r;
  }
  std::future<IoResult> ReadAsync(host::IoManager::File* f, void* buf, ULONG len) {
    // The AsyncIo is owned by m_Async, so it lives as long as the fixture and outlasts this call,
    // since Done may run after ReadAsync returns.
    auto* a = new AsyncIo;
    m_Async.emplace_back(a);
    auto fut = a->Future();
    m_Host->Io().Read(f, buf, len, &AsyncIo::Done, a);
    return fut;
  }
  IoResult Ioctl(host::IoManager::File* f, ULONG code, const void* in, ULONG inLen, void* out, ULONG outLen) {
    // A stack AsyncIo is enough here, because Completed returns only once Done has run, and
    // otherwise aborts.
    AsyncIo a;
    auto fut = a.Future();
    m_Host->Io().DeviceControl(f, code, in, inLen, out, outLen, &AsyncIo::Done, &a);
    return Completed(fut);
  }
  size_t WdmOutstanding() { return m_Host->Pool().Outstanding(kKitPoolTag); }
  size_t DriverDeviceObjects() {
    size_t n = 0;
    // Walks the NextDevice chain from the driver's first device object and gives zero when no
    // driver is loaded.
    for (PDEVICE_OBJECT d = m_Host->Driver() ? m_Host->Driver()->DeviceObject : nullptr; d; d = d->NextDevice) ++n;
    return n;
  }

  std::unique_ptr<host::DriverHost> m_Host;
  host::SimBus* m_Bus = nullptr;
  NTSTATUS m_LoadStatus = STATUS_PENDING;
  std::vector<host::IoManager::File*> m_Open;
  std::vector<std::unique_ptr<AsyncIo>> m_Async;
};


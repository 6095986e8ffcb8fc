// The stack's own cost per 64-byte read: IRP → driver → URB → simulated device → completion →
// caller. Reported as a fraction of a 1 ms full-speed frame (frame_fraction; aim: under 0.05).
#include "host/driver_host.h"
#include "host/sim_instrument.h"
#include "kit/kit.h"
#include "kvtusbc.h"
#include "usb_system.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

void BM_Read64ThroughDriver(benchmark::State& state) {
  host::DriverHost h;
  h.LoadDriver(kvtusbc::Image());
  h.AddHardwareId(host::kSimVendorId, host::kSimProductId);
  auto bus = std::make_unique<host::SimBus>();
  auto* sim = bus.get();
  h.AttachBus(std::move(bus));
  auto dev = sim->Plug(host::SimOptions{});
  h.Settle();
  auto paths = h.Interfaces().Present(DeviceInterfaceGuid);
  host::IoManager::File* f = nullptr;
  if (paths.empty() || !NT_SUCCESS(h.Io().Open(paths[0], true, true, &f))) {
    state.SkipWithError("no instrument");
    return;
  }
  std::vector<UCHAR> packet(64, 0x42);
  UCHAR buf[64];
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    dev->QueuePacket(packet);
    ULONG_PTR got = 0;
    host::IoManager::Wait(h.Io(), f, IRP_MJ_READ, buf, 64, &got);
    benchmark::DoNotOptimize(got);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Time per 64-byte read as a share of one 1 ms frame.
  state.counters["frame_fraction"] = state.iterations() ? seconds / static_cast<double>(state.iterations()) / 1e-3 : 0.0;
  h.Io().Close(f);
}
BENCHMARK(BM_Read64ThroughDriver)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// A whole pull of a 20 000-byte record through the library's exports, as the application makes
// it; time per 64-byte ReadThread as a fraction of a 1 ms frame (frame_fraction; aim: under 0.05).
#include "PxExports.h"
#include "usb_system.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>

namespace {

constexpr int32_t kPayload = 20000;

void BM_PullRecord(benchmark::State& state) {
  PxExports px;
  if (const std::string why = px.load(PXDLL_PATH); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto& sys = kvtusbc::UsbSystem::Instance();
  host::SimOptions o;
  o.payload.assign(kPayload, 0x5A);
  auto dev = sys.Sim()->Plug(o);
  sys.Host().Settle();
  std::vector<uint8_t> data(kPayload);
  int64_t reads = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int32_t count = 0;
    uint8_t cmd[12] = {'S', 'T', 'A', 'R', 'T'};
    if (px.init(0) != 1 || px.write(cmd, 5, &count) != 5 || px.read(cmd, 12, &count) != 12) {
      state.SkipWithError("pull failed");
      break;
    }
    for (int32_t i = 0; i < kPayload / 64; ++i) px.read(data.data() + 64 * i, 64, &count);
    px.read(data.data() + 64 * (kPayload / 64), kPayload % 64, &count);
    reads += kPayload / 64 + 2;
    px.close(0);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Time per 64-byte read as a share of one 1 ms frame.
  state.counters["frame_fraction"] = reads ? seconds / static_cast<double>(reads) / 1e-3 : 0.0;
  dev->Unplug();
  sys.Host().Settle();
}
BENCHMARK(BM_PullRecord)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv(kvtusbc::kSimEnv, "", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

// A whole pull of a 20 000-byte record through the library's exports, as the application makes
// it; time per 64-byte ReadThread as a fraction of a 1 ms frame (frame_fraction; aim: under 0.05).
#include "usb_system.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <dlfcn.h>
#include <cstdlib>

namespace {

using Fn1 = int32_t (*)(int32_t);
using Fn3 = int32_t (*)(uint8_t*, int32_t, int32_t*);
constexpr int32_t kPayload = 20000;

void BM_PullRecord(benchmark::State& state) {
  void* lib = dlopen(PXDLL_PATH, RTLD_NOW);
  if (!lib) {
    state.SkipWithError(dlerror());
    return;
  }
  auto init = reinterpret_cast<Fn1>(dlsym(lib, "InitializePx"));
  auto close = reinterpret_cast<Fn1>(dlsym(lib, "closePx"));
  auto rd = reinterpret_cast<Fn3>(dlsym(lib, "ReadThread"));
  auto wr = reinterpret_cast<Fn3>(dlsym(lib, "WriteThread"));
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
    if (init(0) != 1 || wr(cmd, 5, &count) != 5 || rd(cmd, 12, &count) != 12) {
      state.SkipWithError("pull failed");
      break;
    }
    for (int32_t i = 0; i < kPayload / 64; ++i) rd(data.data() + 64 * i, 64, &count);
    rd(data.data() + 64 * (kPayload / 64), kPayload % 64, &count);
    reads += kPayload / 64 + 2;
    close(0);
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

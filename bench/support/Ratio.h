// Benchmarks report their cost as a ratio to a plain baseline measured in the
// same run, so the figure means the same on fast and slow machines.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

// Mean seconds per call of f over at least `minSeconds`.
inline double meanSeconds(const std::function<void()>& f, double minSeconds = 0.05) {
  using clock = std::chrono::steady_clock;
  f();  // warm up
  int n = 0;
  auto start = clock::now();
  double elapsed = 0;
  do {
    f();
    ++n;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < minSeconds);
  return elapsed / n;
}

// Runs `work` as the benchmark body and adds the counter `name` = work / baseline.
inline void runWithRatio(benchmark::State& state, const std::function<void()>& work,
                         const std::function<void()>& baseline, const char* name = "x_baseline") {
  const double base = meanSeconds(baseline);
  const double own = meanSeconds(work);
  for (auto _ : state) work();
  state.counters[name] = own / base;
}

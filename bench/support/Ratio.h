// Benchmarks report their cost as a ratio to a plain baseline measured in the
// same run, so the figure means the same on fast and slow machines. Baseline
// and work take turns over several rounds, each round giving one ratio, so a
// burst of load from elsewhere spoils a round rather than one side of the
// only comparison; the minimum and the median of the rounds are shown.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Mean seconds per call of f over at least `minSeconds` (one call at least).
inline double meanSeconds(const std::function<void()>& f, double minSeconds) {
  using clock = std::chrono::steady_clock;
  int n = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    f();
    ++n;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < minSeconds);
  return elapsed / n;
}

struct RatioRounds {
  double min = 0;
  double median = 0;
};

// work / baseline, measured in `rounds` turns of baseline then work.
inline RatioRounds takeTurns(const std::function<void()>& work, const std::function<void()>& baseline,
                             int rounds = 9, double minSeconds = 0.01) {
  baseline();  // warm up both: caches, first allocations, files
  work();
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    const double base = meanSeconds(baseline, minSeconds);
    ratios.push_back(meanSeconds(work, minSeconds) / base);
  }
  std::sort(ratios.begin(), ratios.end());
  return {ratios.front(), ratios[ratios.size() / 2]};
}

// Runs `work` as the benchmark body and adds the counters `name`_min and
// `name`_median, the rounds' ratios work / baseline.
inline void runWithRatio(benchmark::State& state, const std::function<void()>& work,
                         const std::function<void()>& baseline, const std::string& name = "x_baseline") {
  const RatioRounds r = takeTurns(work, baseline);
  for (auto _ : state) work();
  state.counters[name + "_min"] = r.min;
  state.counters[name + "_median"] = r.median;
}

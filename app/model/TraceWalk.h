// Which samples of a channel are drawn, and how: the full display, or the scan
// display of a slow time base that leaves a gap after the write position. The
// screen and the printed page both walk a channel this way.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Channels.h"

// run(a, b): draw the run of values a..b (steps of 1, possibly fractional);
// placePen(i): put the pen at sample i without a line. Both may throw to stop.
template <typename Run, typename PlacePen>
void walkTrace(const RecordArrays& r, int ch, bool lineMode, Run&& run, PlacePen&& placePen) {
  const int32_t S = r.StoredCount[ch], P = r.ScanPos[ch], R = r.ReadCount[ch];
  if (r.AcqTimeIdx[ch] < 22 || R < S) {
    // Samples beyond those kept were never stored; draw what there is.
    run(0.0, static_cast<double>(std::min<int32_t>(R, r.keptCount(ch))) - 1);
    return;
  }
  const double G = 0.08 * S;
  if (S * 0.92 >= P) {
    if (lineMode) {
      run(0.0, P - 1.0);
      placePen(static_cast<double>(P));
      placePen(P + G);
    } else {
      run(0.0, static_cast<double>(P));
    }
    run(P + G, S - 1.0);
  } else {
    const double W = G - (static_cast<double>(S) - P);
    if (lineMode) {
      placePen(W);
      run(W + 1, static_cast<double>(P));
    } else {
      run(W, static_cast<double>(P));
    }
  }
}

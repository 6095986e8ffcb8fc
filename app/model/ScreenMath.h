// The sample-to-screen mapping of the 600 x 400 unit scope screen, shared by the
// screen, the cursor readouts and the drags.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "NumText.h"

namespace screen {

constexpr double kWidth = 600, kHeight = 400;

// x of the record's first sample: the screen centre stays fixed when the
// display time/div differs from the acquisition time/div.
inline double firstSampleX(float horizOffset, double acqMsPerDiv, double dispMsPerDiv) {
  float h = static_cast<float>(300.0f - horizOffset);
  return 300.0 - (static_cast<double>(h) / dispMsPerDiv) * acqMsPerDiv;
}

// y of a channel's zero level from its marker in the strip (twips).
inline std::optional<int16_t> zeroYFromMarker(float top, float height, float stripScaleHeight) {
  double centre = static_cast<double>(top) + static_cast<double>(height) / 2;
  return numtext::toInt16(centre / stripScaleHeight * kHeight);
}

// Whether the zero level a record's zero position asks for can be shown: the
// marker's middle sits at zeroPos/200 of the strip, whose height is the
// screen's 400 units, so the level is 2 units per step and must fit 16 bits.
inline bool zeroLevelFits(int64_t zeroPos) {
  return zeroPos >= INT16_MIN / 2 && zeroPos <= INT16_MAX / 2;
}

// The sample in millivolts times 400, in float32 as the screen forms it.
inline float scaledSample(int16_t sample, float mvPerCount) {
  float q = static_cast<float>(sample) * mvPerCount;
  return q * 400.0f;
}

// The first of n positions right of the screen's left edge and the last left of
// its right edge, as the drags walk them; empty when either is missing.
struct OnScreenRun {
  int first, last;
};
inline std::optional<OnScreenRun> onScreenRun(const int32_t* x, int n) {
  int first = 0;
  while (first < n && !(x[first] > 0)) ++first;
  int last = n - 1;
  while (last >= 0 && !(x[last] < kWidth)) --last;
  if (first >= n || last < 0) return std::nullopt;
  return OnScreenRun{first, last};
}

// Moves n positions by a whole d; one that would leave 32 bits stops at the
// limit, as far off the screen as it was.
inline void shiftSaturated(int32_t* y, int n, int32_t d) {
  for (int i = 0; i < n; ++i)
    y[i] = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(y[i]) + d, INT32_MIN, INT32_MAX));
}

// Moves n positions by d units, each rounded to a whole unit (halves to even).
// A position that would leave 32 bits ends the shift there and gives false;
// the ones before it are moved already.
inline bool shiftPositions(int32_t* x, int n, float d) {
  if (n <= 0) return true;
  int32_t lo = x[0], hi = x[0];
  for (int i = 1; i < n; ++i) {
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  // Below 2^20 every sum x + d is exact to well below d's own last bit, so
  // rounding it is adding round(d) -- or, for a half, moving to the even side.
  // One whole-number step for all lets the loop run on packed integers.
  constexpr double kSmall = 1 << 20;
  const double dd = d;
  if (std::fabs(dd) < kSmall && lo > -kSmall && hi < kSmall) {
    const double whole = std::floor(dd), frac = dd - whole;
    const int32_t k = static_cast<int32_t>(whole);
    if (frac == 0.5) {
      for (int i = 0; i < n; ++i) {
        const int32_t y = x[i] + k;
        x[i] = y + (y & 1);
      }
    } else {
      const int32_t step = frac < 0.5 ? k : k + 1;
      for (int i = 0; i < n; ++i) x[i] += step;
    }
    return true;
  }
  constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding and removing it rounds
  for (int i = 0; i < n; ++i) {
    const double v = (static_cast<double>(x[i]) + dd + kRound) - kRound;
    if (!(v >= INT32_MIN && v <= INT32_MAX)) return false;
    x[i] = static_cast<int32_t>(v);
  }
  return true;
}

}  // namespace screen

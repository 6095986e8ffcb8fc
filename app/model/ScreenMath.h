// The sample-to-screen mapping of the 600 x 400 unit scope screen, shared by the
// screen, the cursor readouts and the drags.
#pragma once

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

// The sample in millivolts times 400, in float32 as the screen forms it.
inline float scaledSample(int16_t sample, float mvPerCount) {
  float q = static_cast<float>(sample) * mvPerCount;
  return q * 400.0f;
}

}  // namespace screen

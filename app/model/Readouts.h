// Texts of the cursor readouts and the measurement frame, and the zero-level
// scroll mapping. Pure C++; knows nothing of Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace readout {

struct Reading {
  std::string value, unit;
};

// Voltage at screen row y of a channel whose zero level is at zeroY: the value
// text ("####0.00") and its unit ("mV" or " V", chosen by the volts/div entry
// and the probe, not by the size of the value). Empty when the probe exponent
// gives no finite reading (a damaged record).
std::optional<Reading> voltage(int16_t zeroY, float y, float voltPerUnit, int16_t probeExp,
                               int16_t dispVoltIdx);

// |n(a) - n(b)| of two shown values, with thousands grouped ("##,##0.00").
std::string difference(std::string_view a, std::string_view b);

// Which unit thresholds: the time readout's own, or the cursor-mode box's.
enum class TimeColumn { Readout, ModeBox };

struct TimeInputs {
  double acqMsPerDiv, dispMsPerDiv;
  float horizOffset;
  int32_t readCount;
  float sampleIntervalUs;
  int16_t dispTimeIdx;
};

struct TimeReading {
  std::string x1, x2, unit;
  bool nanoseconds;  // the nanosecond case writes x2 before x1
};

// Times at two vertical lines; empty when nothing can be read (no samples read,
// or a value that is not finite), so the caller keeps the old texts.
std::optional<TimeReading> times(const TimeInputs& in, float line0X, float line1X, TimeColumn column);

struct Measurements {
  std::string frequency, period, peakPeak;
};

// Frequency (Hz) and period (us) texts chosen by the frequency's range, and the
// peak-to-peak text of a count difference at mvPerCount and probe 10^probeExp.
Measurements measurements(float frequency, float period, int16_t probeExp, int16_t peakPeak, float mvPerCount);

// Zero-level scroll bar: value for a marker top (twips) and back. One step is
// an eighth of the strip height; the middle value puts the marker top at 3000.
std::optional<int32_t> scrollValueForMarker(float top, float stripHeight, int32_t max);
float markerTopForScroll(int32_t value, int32_t max, float stripHeight);

}  // namespace readout

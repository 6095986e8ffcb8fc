/*
 * Builds the cursor and measurement texts from the record's numbers. Each function picks a unit
 * from a display index or a value range and hands the scaled value to numtext::format. The
 * functions that return an optional give no value when the result would not be finite.
 * scrollValueForMarker and markerTopForScroll are inverses around the middle value max/2, which
 * maps to top 3000.
 */
#include "Readouts.h"

#include <cmath>

#include "NumText.h"

namespace readout {

namespace {
constexpr const char* kValue = "####0.00";
}

std::optional<Reading> voltage(int16_t zeroY, float y, float voltPerUnit, int16_t probeExp,
                               int16_t dispVoltIdx) {
  // The threshold is 16-bit arithmetic; an exponent that overflows it has no reading.
  const int32_t threshold = 7 - 3 * static_cast<int32_t>(probeExp);
  if (threshold < INT16_MIN || threshold > INT16_MAX) return std::nullopt;
  // The rows above the zero level, times volts per row, times the probe factor 10^probeExp.
  const double v = (static_cast<double>(zeroY) - static_cast<double>(y)) * static_cast<double>(voltPerUnit) *
                   std::pow(10.0, probeExp);
  if (dispVoltIdx < threshold) {
    if (!std::isfinite(v * 1000)) return std::nullopt;
    return Reading{numtext::format(v * 1000, kValue), "mV"};
  }
  if (!std::isfinite(v)) return std::nullopt;
  return Reading{numtext::format(v, kValue), " V"};
}

std::string difference(std::string_view a, std::string_view b) {
  return numtext::format(std::fabs(numtext::labelNumber(a) - numtext::labelNumber(b)), "##,##0.00");
}

std::optional<TimeReading> times(const TimeInputs& in, float line0X, float line1X, TimeColumn column) {
  if (in.readCount == 0) return std::nullopt;
  const float h = 300.0f - in.horizOffset;
  // The first sample's x, computed the same way as screen::firstSampleX.
  const double x0 = 300.0 - (static_cast<double>(h) / in.dispMsPerDiv) * in.acqMsPerDiv;
  // Screen units per sample. With equal time/divs and 600 samples read, u is 1, so t is (x - x0)
  // times the sample interval.
  const double u = in.acqMsPerDiv / in.dispMsPerDiv / in.readCount * 600;
  double t[2];
  const float lines[2] = {line0X, line1X};
  for (int k = 0; k < 2; ++k) {
    t[k] = (static_cast<double>(lines[k]) - x0) / u * static_cast<double>(in.sampleIntervalUs);
    if (!std::isfinite(t[k])) return std::nullopt;
  }
  const int idx = in.dispTimeIdx;
  const bool box = column == TimeColumn::ModeBox;
  // nS multiplies by 1000; the others divide.
  double mul = 1, div = 1;
  TimeReading r;
  r.nanoseconds = false;
  if (idx < 7) {
    mul = 1000;
    r.unit = "nS";
    r.nanoseconds = true;
  } else if (idx <= (box ? 16 : 15)) {
    r.unit = "uS";
  } else if (idx <= (box ? 21 : 24)) {
    div = 1000;
    r.unit = "mS";
  } else {
    div = 1000000;
    r.unit = "S";
  }
  auto value = [&](double tk) { return tk * mul / div; };
  r.x1 = numtext::format(value(t[0]), kValue);
  r.x2 = numtext::format(value(t[1]), kValue);
  return r;
}

Measurements measurements(float frequency, float period, int16_t probeExp, int16_t peakPeak, float mvPerCount) {
  const double f = frequency, P = period;
  Measurements m;
  auto set = [&](double fv, const char* fp, const char* fu, double pv, const char* pp, const char* pu) {
    m.frequency = numtext::format(fv, fp) + fu;
    m.period = numtext::format(pv, pp) + pu;
  };
  // For example, 1.5 MHz takes the second branch and gives "1.500 MHz", with the period in
  // microseconds as "#0.000" followed by " uS".
  if (frequency > 10000000.0f) set(f / 1000000, "#0.00", " MHz", P, "#0.0000", " uS");
  else if (frequency > 1000000.0f) set(f / 1000000, "#0.000", " MHz", P, "#0.000", " uS");
  else if (frequency > 100000.0f) set(f / 1000, "#0.0", " KHz", P / 1000, "#0.0000", " mS");
  else if (frequency > 10000.0f) set(f / 1000, "#0.00", " KHz", P / 1000, "#0.000", " mS");
  else if (frequency > 1000.0f) set(f / 1000, "#0.000", " KHz", P / 1000, "#0.00", " mS");
  else if (frequency > 100.0f) set(f, "#0.0", " Hz", P / 1000000, "#0.00000", " S");
  else if (frequency > 10.0f) set(f, "#0.00", " Hz", P / 1000000, "#0.000", " S");
  else set(f, "#0.000", " Hz", P / 1000000, "#0.00", " S");

  // Peak-to-peak in millivolts. Above 1000 mV it is shown in volts.
  const double v = std::pow(10.0, probeExp) * peakPeak * static_cast<double>(mvPerCount);
  if (v > 1000) m.peakPeak = numtext::format(v / 1000, "#0.000") + " V";
  else m.peakPeak = numtext::format(v, "#0.000") + " mV";
  return m;
}

std::optional<int32_t> scrollValueForMarker(float top, float stripHeight, int32_t max) {
  // A top of 3000 gives max/2, and each stripHeight/8 twips is one step. toInt32 rounds halves to
  // even.
  const double v = (static_cast<double>(top) - 3000) / static_cast<double>(stripHeight) * 8 + max / 2.0;
  return numtext::toInt32(v);
}

float markerTopForScroll(int32_t value, int32_t max, float stripHeight) {
  return static_cast<float>((value - max / 2.0) * static_cast<double>(stripHeight) / 8 + 3000);
}

}  // namespace readout

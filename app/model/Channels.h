// Shared record, display and scale state of the viewer. Pure C++; the windows
// read and write it, only the record reader fills the record part from files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kChannels = 6;
constexpr int kMaxSamples = 10231;
constexpr int kTimeDivs = 28;
constexpr int kVoltDivs = 10;

// Channel names as the list rows begin with them (always 3 characters).
inline constexpr std::array<const char*, kChannels> kRowNames = {"ch1", "ch2", "A  ", "B  ", "C  ", "D  "};
// Channel names as headers and captions show them.
inline constexpr std::array<const char*, kChannels> kChannelNames = {"CH1", "CH2", "A", "B", "C", "D"};

template <typename T> using PerChannel = std::array<T, kChannels>;

// What the record reader decodes; the samples of every channel are kept.
struct RecordArrays {
  PerChannel<uint8_t> ChanOn{};
  PerChannel<int32_t> StoredCount{}, ReadCount{}, ScanPos{}, AcqTimeIdx{}, ZeroPos{}, AcqVoltIdx{};
  PerChannel<int16_t> ProbeExp{}, PeakPeak{}, AcqTimeIdxCopy{};
  PerChannel<float> SampleInterval{}, Frequency{}, Period{}, VoltScale{};
  int16_t ModelIndex = 0;
  std::array<std::array<int16_t, kMaxSamples>, kChannels> Samples{};

  // Samples of ch that are really stored (ReadCount clamped to 0..10231).
  int keptCount(int ch) const {
    int32_t r = ReadCount[ch];
    return r < 0 ? 0 : (r > kMaxSamples ? kMaxSamples : r);
  }
};

// How the viewer shows each channel; the redraw and the drags write it.
struct DisplayArrays {
  PerChannel<int16_t> DispTimeIdx{}, DispVoltIdx{}, ZeroY{};
  PerChannel<float> HorizOffset{}, VoltPerUnit{};
  PerChannel<int32_t> LineColors{};
  std::array<std::array<int32_t, kMaxSamples>, kChannels> TraceX{}, TraceY{};
};

// Time/div, volts/div and zero-level scroll tables.
struct ScaleTables {
  std::array<double, kTimeDivs> TimeDivMs{};
  std::array<std::string, kTimeDivs> TimeDivText{};
  std::array<double, kVoltDivs> VoltDivVolts{};
  std::array<std::string, kVoltDivs> VoltDivText{};
  std::array<int16_t, kVoltDivs> ScrollSteps{};

  // The start-up tables (2.5 steps at entries 2, 5, ..., 26).
  void build();
  // Rewrites entries 2, 5, ..., 26 with the 2.5-step or the 2-step series.
  void applySeries(bool twoAndHalfSteps);
  static bool inTimeRange(int idx) { return idx >= 0 && idx < kTimeDivs; }
  static bool inVoltRange(int idx) { return idx >= 0 && idx < kVoltDivs; }
};

// The volts/div labels of one probe exponent 0..3 (10 labels, 6 characters each).
const std::array<const char*, kVoltDivs>* voltLabelsForProbe(int probeExp);

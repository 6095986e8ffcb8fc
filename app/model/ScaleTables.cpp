/*
 * Holds the constant scale data and fills ScaleTables. build copies 28 time/div entries, the 10
 * volts/div values with the probe-0 labels, and the scroll steps. applySeries then overwrites
 * every third time entry from index 2 with one of two nine-entry series.
 */
#include "Channels.h"

namespace {

struct SeriesEntry { double ms; const char* text; };

// Entry j of each series goes to time index 2 + 3j: j = 0 goes to index 2 (25 nS or 20 nS) and j =
// 8 to index 26.
constexpr SeriesEntry kTwoAndHalf[9] = {
    {0.000025, "25 nS"}, {0.00025, "250nS"}, {0.0025, "2.5uS"}, {0.025, "25 uS"}, {0.25, "250uS"},
    {2.5, "2.5mS"},      {25, "25 mS"},      {250, "250mS"},    {2500, "2.5 S"}};
constexpr SeriesEntry kTwo[9] = {
    {0.00002, "20 nS"}, {0.0002, "200nS"}, {0.002, "2  uS"}, {0.02, "20 uS"}, {0.2, "200uS"},
    {2, "2  mS"},       {20, "20 mS"},     {200, "200mS"},   {2000, "2   S"}};

// Each row is one probe exponent and lies one decade above the row before: row 1's entry i is ten
// times row 0's entry i.
constexpr std::array<std::array<const char*, kVoltDivs>, 4> kProbeLabels = {{
    {"5.00mV", "10.0mV", "20.0mV", "50.0mV", "100 mV", "200 mV", "500 mV", "1.00 V", "2.00 V", "5.00 V"},
    {"50.0mV", "100 mV", "200 mV", "500 mV", "1.00 V", "2.00 V", "5.00 V", "10.0 V", "20.0 V", "50.0 V"},
    {"500 mV", "1.00 V", "2.00 V", "5.00 V", "10.0 V", "20.0 V", "50.0 V", "100  V", "200  V", "500  V"},
    {"5.00 V", "10.0 V", "20.0 V", "50.0 V", "100  V", "200  V", "500  V", "1000 V", "2000 V", "5000 V"},
}};

}  // namespace

void ScaleTables::build() {
  // Entries 2, 5, ..., 26 here equal kTwoAndHalf, so build alone gives the same table as build
  // followed by applySeries(true).
  static constexpr double ms[kTimeDivs] = {
      0.000005, 0.00001, 0.000025, 0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
      0.01,     0.025,   0.05,     0.1,     0.25,   0.5,     1,      2.5,   5,      10,
      25,       50,      100,      250,     500,    1000,    2500,   5000};
  static constexpr const char* text[kTimeDivs] = {
      "5  nS", "10 nS", "25 nS", "50 nS", "100nS", "250nS", "500nS", "1  uS", "2.5uS", "5  uS",
      "10 uS", "25 uS", "50 uS", "100uS", "250uS", "500uS", "1  mS", "2.5mS", "5  mS", "10 mS",
      "25 mS", "50 mS", "100mS", "250mS", "500mS", "1   S", "2.5 S", "5   S"};
  static constexpr double volts[kVoltDivs] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5};
  static constexpr int16_t steps[kVoltDivs] = {400, 200, 100, 40, 20, 10, 100, 50, 25, 10};
  for (int i = 0; i < kTimeDivs; ++i) {
    TimeDivMs[i] = ms[i];
    TimeDivText[i] = text[i];
  }
  for (int i = 0; i < kVoltDivs; ++i) {
    VoltDivVolts[i] = volts[i];
    VoltDivText[i] = kProbeLabels[0][i];
    ScrollSteps[i] = steps[i];
  }
}

void ScaleTables::applySeries(bool twoAndHalfSteps) {
  const SeriesEntry* s = twoAndHalfSteps ? kTwoAndHalf : kTwo;
  for (int j = 0; j < 9; ++j) {
    TimeDivMs[2 + 3 * j] = s[j].ms;
    TimeDivText[2 + 3 * j] = s[j].text;
  }
}

const std::array<const char*, kVoltDivs>* voltLabelsForProbe(int probeExp) {
  // An exponent outside 0..3 gives null, which callers must check before indexing.
  if (probeExp < 0 || probeExp > 3) return nullptr;
  return &kProbeLabels[probeExp];
}

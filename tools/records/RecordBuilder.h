// Builds waveform record files byte by byte: for test fixtures and the example
// records shipped beside the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BlockSpec {
  char channel = '1';
  int32_t stored = 0, read = 0, scanPos = 0, timeIdx = 16, zero = 0, voltField = 8;
  int32_t probeField = 0;  // low 16 bits: probe exponent
  float interval = 1, frequency = 0, period = 0, voltScale = 1;
  std::vector<int16_t> samples;  // written as given
};

class RecordBuilder {
 public:
  explicit RecordBuilder(std::string tag = "V11") : tag_(std::move(tag)) {}
  RecordBuilder& add(const BlockSpec& b) { blocks_.push_back(b); return *this; }
  std::vector<uint8_t> bytes() const;
  bool write(const std::string& path) const;
  bool hasProbeField() const { return tag_ != "bin"; }

 private:
  std::string tag_;
  std::vector<BlockSpec> blocks_;
};

// n samples of a sine of `periods` periods and amplitude `amp` counts.
std::vector<int16_t> sineSamples(int n, double periods, double amp, double phase = 0);
// n samples of a square wave.
std::vector<int16_t> squareSamples(int n, double periods, int16_t amp);
// A block with n samples (stored = read = n).
BlockSpec block(char channel, std::vector<int16_t> samples);

/*
 * Serialises BlockSpecs into a little-endian record. The record opens with "SPB", a 3-character
 * tag and a zero word. Each block follows as "CH" and its channel byte, a zero word, seven integer
 * fields, a probe field unless the tag is "bin", four floats, then the samples as 16-bit pairs.
 */
#include "RecordBuilder.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {
// Low byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putF(std::vector<uint8_t>& out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(out, u);
}
}  // namespace

std::vector<uint8_t> RecordBuilder::bytes() const {
  std::vector<uint8_t> out = {'S', 'P', 'B'};
  // The tag is cut or space-padded to exactly 3 bytes.
  for (size_t i = 0; i < 3; ++i) out.push_back(i < tag_.size() ? static_cast<uint8_t>(tag_[i]) : ' ');
  put32(out, 0);
  for (const auto& b : blocks_) {
    out.push_back('C');
    out.push_back('H');
    out.push_back(static_cast<uint8_t>(b.channel));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(b.stored));
    put32(out, static_cast<uint32_t>(b.read));
    put32(out, static_cast<uint32_t>(b.scanPos));
    put32(out, static_cast<uint32_t>(b.timeIdx));
    put32(out, static_cast<uint32_t>(b.zero));
    put32(out, static_cast<uint32_t>(b.voltField));
    // Left out for "bin" records, so every later field moves 4 bytes earlier.
    if (hasProbeField()) put32(out, static_cast<uint32_t>(b.probeField));
    putF(out, b.interval);
    putF(out, b.frequency);
    putF(out, b.period);
    putF(out, b.voltScale);
    for (int16_t s : b.samples) {
      out.push_back(static_cast<uint8_t>(s & 0xFF));
      // Casting to uint16_t before the shift keeps the high byte from sign extension.
      out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF));
    }
  }
  return out;
}

bool RecordBuilder::write(const std::string& path) const {
  auto b = bytes();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // The stream's state reports both a failed open and a failed write.
  return static_cast<bool>(f);
}

std::vector<int16_t> sineSamples(int n, double periods, double amp, double phase) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * periods * i / n + phase)));
  return v;
}

std::vector<int16_t> squareSamples(int n, double periods, int16_t amp) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  // The first half of each period is +amp and the second is −amp.
  for (int i = 0; i < n; ++i) v[i] = std::fmod(periods * i / n, 1.0) < 0.5 ? amp : static_cast<int16_t>(-amp);
  return v;
}

BlockSpec block(char channel, std::vector<int16_t> samples) {
  BlockSpec b;
  b.channel = channel;
  // A fresh block is fully stored and read.
  b.stored = b.read = static_cast<int32_t>(samples.size());
  b.samples = std::move(samples);
  return b;
}

#include "RecordReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "ScreenMath.h"

namespace {

// Random-access little-endian reads; bytes beyond the end read as 0 and are
// remembered, so the block loop can stop after a read that went past the end.
// A number the end of the file cuts is absent as a whole and reads as 0: its
// first bytes alone would make a huge value of a small negative one.
class ByteFile {
 public:
  explicit ByteFile(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (f_ && std::fseek(f_, 0, SEEK_END) == 0) size_ = std::ftell(f_);
    if (size_ < 0) size_ = 0;
  }
  ~ByteFile() { if (f_) std::fclose(f_); }
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  bool ok() const { return f_ != nullptr; }
  bool holds(int64_t off, int64_t n) const { return off >= 0 && n >= 0 && off + n <= size_; }
  bool wentPastEnd() const { return pastEnd_; }
  void clearPastEnd() { pastEnd_ = false; }

  // Reads n bytes at off; gives how many of them the file holds.
  size_t read(int64_t off, void* dst, size_t n) {
    std::memset(dst, 0, n);
    if (off < 0 || off + static_cast<int64_t>(n) > size_) pastEnd_ = true;
    if (off < 0 || off >= size_) return 0;
    size_t avail = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - off));
    if (std::fseek(f_, static_cast<long>(off), SEEK_SET) != 0) return 0;
    size_t got = std::fread(dst, 1, avail, f_);
    std::memset(static_cast<uint8_t*>(dst) + got, 0, n - got);
    return got;
  }
  uint8_t u8(int64_t off) { uint8_t b; read(off, &b, 1); return b; }
  int16_t i16(int64_t off) {
    uint8_t b[2];
    if (read(off, b, 2) < 2) return 0;
    return static_cast<int16_t>(b[0] | (b[1] << 8));
  }
  int32_t i32(int64_t off) {
    uint8_t b[4];
    if (read(off, b, 4) < 4) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
  }
  float f32(int64_t off) {
    uint32_t u = static_cast<uint32_t>(i32(off));
    float f; std::memcpy(&f, &u, 4); return f;
  }

 private:
  std::FILE* f_ = nullptr;
  int64_t size_ = 0;
  bool pastEnd_ = false;
};

RecordTag tagOf(const char t[3]) {
  static const struct { const char* name; RecordTag tag; } tags[] = {
      {"bin", RecordTag::Bin}, {"V01", RecordTag::V01}, {"W01", RecordTag::W01},
      {"V11", RecordTag::V11}, {"W11", RecordTag::W11}, {"V10", RecordTag::V10}};
  for (auto& e : tags)
    if (std::memcmp(t, e.name, 3) == 0) return e.tag;
  return RecordTag::None;
}

bool usesTwoAndHalfSteps(RecordTag t) {
  return t == RecordTag::Bin || t == RecordTag::V01 || t == RecordTag::V11;
}

int channelOf(uint8_t c) {
  switch (c) {
    case '1': return 0;
    case '2': return 1;
    case 'A': return 2;
    case 'B': return 3;
    case 'C': return 4;
    case 'D': return 5;
    default: return -1;
  }
}

bool fitsInt16(int64_t v) { return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max(); }

}  // namespace

ReadOutcome readRecordFile(const std::string& path, RecordArrays& rec, DisplayArrays& disp,
                           ScaleTables& scales, RecordReaderEvents& events) {
  ByteFile f(path);
  if (!f.ok()) return ReadOutcome::NotOpened;
  static const char magic[3] = {'S', 'P', 'B'};
  for (int i = 0; i < 3; ++i)
    if (f.u8(i) != static_cast<uint8_t>(magic[i])) return ReadOutcome::NoSignature;

  rec.ModelIndex = 0;
  char tagText[3];
  f.read(3, tagText, 3);
  RecordTag tag = tagOf(tagText);
  if (tag == RecordTag::None) return ReadOutcome::UnknownTag;
  rec.ModelIndex = static_cast<int16_t>(tag);
  scales.applySeries(usesTwoAndHalfSteps(tag));
  events.timeSeriesChanged();
  (void)f.i32(6);

  for (int i = 0; i < kChannels; ++i) {
    rec.ChanOn[i] = 0;
    rec.ProbeExp[i] = 0;
    disp.HorizOffset[i] = 0;
    rec.ReadCount[i] = 0;
    events.channelReset(i);
  }

  const bool hasProbe = tag != RecordTag::Bin;
  std::vector<uint8_t> raw;
  int64_t b = 10;
  int ch = 0;
  f.clearPastEnd();
  while (!f.wentPastEnd()) {
    if (f.u8(b) != 'C' || f.u8(b + 1) != 'H') break;
    const int64_t p = b + (hasProbe ? 35 : 31);
    // A block the end of the file cuts before its samples (in its letter or
    // fields) is not read at all, so the channels read before it stay as they
    // are: a missing letter would send its zeros into the channel before.
    if (!f.holds(b, p + 16 - b)) break;
    const int named = channelOf(f.u8(b + 2));
    if (named >= 0) ch = named;
    rec.StoredCount[ch] = f.i32(b + 7);
    rec.ReadCount[ch] = f.i32(b + 11);
    rec.ScanPos[ch] = f.i32(b + 15);
    rec.AcqTimeIdx[ch] = f.i32(b + 19);
    // A zero level that cannot be shown would stop every later redraw, also
    // of records without this channel: the earlier position stays.
    int64_t zero = 100 - static_cast<int64_t>(f.i32(b + 23));
    if (screen::zeroLevelFits(zero)) rec.ZeroPos[ch] = static_cast<int32_t>(zero);
    rec.AcqVoltIdx[ch] = f.i32(b + 27);

    rec.ProbeExp[ch] = 0;
    if (hasProbe) {
      int16_t probe = f.i16(b + 31);
      // Only factors 1, 10, 100 and 1000 exist; anything else is damage.
      rec.ProbeExp[ch] = (probe >= 0 && probe <= 3) ? probe : 0;
    }
    if (fitsInt16(rec.AcqTimeIdx[ch])) {
      rec.AcqTimeIdxCopy[ch] = static_cast<int16_t>(rec.AcqTimeIdx[ch]);
      disp.DispTimeIdx[ch] = static_cast<int16_t>(rec.AcqTimeIdx[ch]);
    }
    int64_t dispVolt = static_cast<int64_t>(rec.AcqVoltIdx[ch]) - 1;
    if (fitsInt16(dispVolt)) disp.DispVoltIdx[ch] = static_cast<int16_t>(dispVolt);

    rec.SampleInterval[ch] = f.f32(p);
    rec.Frequency[ch] = f.f32(p + 4);
    rec.Period[ch] = f.f32(p + 8);
    rec.VoltScale[ch] = f.f32(p + 12);
    if (named >= 0) rec.ChanOn[ch] = 1;

    const int32_t R = rec.ReadCount[ch];
    const int32_t S = rec.StoredCount[ch];
    const int kept = std::max(1, rec.keptCount(ch));  // sample 0 is always read
    raw.resize(static_cast<size_t>(kept) * 2);
    // A sample cut in half by the end of the file is absent too.
    if (size_t got = f.read(p + 16, raw.data(), raw.size()); got % 2) raw[got - 1] = 0;
    auto& samples = rec.Samples[ch];
    int16_t hi = 0, lo = 0;
    for (int k = 0; k < kept; ++k) {
      int16_t s = static_cast<int16_t>(raw[2 * k] | (raw[2 * k + 1] << 8));
      samples[k] = s;
      if (k == 0) { hi = lo = s; }
      else if (s > hi) hi = s;
      else if (s < lo) lo = s;
    }
    int32_t pp = static_cast<int32_t>(hi) - lo;
    if (pp <= std::numeric_limits<int16_t>::max()) rec.PeakPeak[ch] = static_cast<int16_t>(pp);

    // Samples beyond those kept are skipped over, so the next block is found.
    int64_t span = std::max<int64_t>({static_cast<int64_t>(R), static_cast<int64_t>(S), 0});
    b = p + 16 + 2 * span;
    events.blockDecoded(ch, named >= 0);
  }
  return ReadOutcome::Decoded;
}

/*
 * Tests readRecordFile, which decodes a record file into the shared rec, disp and scales state and
 * reports through RecordReaderEvents. Each test builds bytes with RecordBuilder and block(), the
 * fixture writes them to a fresh temporary file and reads it, and the test checks fields of
 * shared(). SetUp resets that state and builds the scales first. Several tests read more than
 * once, because what a failing, cut or damaged read leaves of the earlier record is itself under
 * test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "RecordBuilder.h"
#include "RecordReader.h"
#include "Shared.h"

namespace {

// Counts time-series changes and logs each decoded block as its channel index and a flag that is
// false for an unrecognized channel character such as 'Z'.
struct Recorder : RecordReaderEvents {
  int seriesChanges = 0;
  std::vector<std::pair<int, bool>> blocks;
  void timeSeriesChanged() override { ++seriesChanges; }
  void blockDecoded(int ch, bool named) override { blocks.emplace_back(ch, named); }
};

class RecordReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShared();
    shared().scales.build();
  }
  std::string file(const std::vector<uint8_t>& bytes) {
    // n gives every read its own file name inside the temporary folder.
    std::string p = dir.path().toStdString() + "/r" + std::to_string(n++) + ".bin";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }
  ReadOutcome read(const std::vector<uint8_t>& bytes) {
    Shared& s = shared();
    return readRecordFile(file(bytes), s.rec, s.disp, s.scales, events);
  }
  QTemporaryDir dir;
  int n = 0;
  Recorder events;
};

TEST_F(RecordReaderTest, DecodesBlocksIntoTheirChannels) {
  BlockSpec a = block('1', {5, -3, 9, 0});
  a.timeIdx = 16; a.zero = 40; a.voltField = 5; a.probeField = 0x7FFF0001;  // high half unused
  a.interval = 2.5f; a.frequency = 1000; a.period = 1000; a.voltScale = 0.5f;
  BlockSpec c = block('A', {100, 100});
  ASSERT_EQ(read(RecordBuilder("V11").add(a).add(c).bytes()), ReadOutcome::Decoded);
  const auto& r = shared().rec;
  const auto& d = shared().disp;
  // Tag V11 is model 4 (see the table below); channel '1' lands at index 0 and 'A' at index 2.
  EXPECT_EQ(r.ModelIndex, 4);
  EXPECT_EQ((std::array<int, 6>{r.ChanOn[0], r.ChanOn[1], r.ChanOn[2], r.ChanOn[3], r.ChanOn[4], r.ChanOn[5]}),
            (std::array<int, 6>{1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(r.ReadCount[0], 4);
  EXPECT_EQ(r.ReadCount[1], 0);
  // ZeroPos is 100 minus the zero field: 100 - 40 = 60.
  EXPECT_EQ(r.ZeroPos[0], 60);
  EXPECT_EQ(r.ProbeExp[0], 1);
  // A volt field of 5 is stored as AcqVoltIdx 5, as the cut test checks, and as DispVoltIdx 4.
  EXPECT_EQ(d.DispVoltIdx[0], 4);
  EXPECT_EQ(d.DispTimeIdx[0], 16);
  EXPECT_EQ(r.AcqTimeIdxCopy[0], 16);
  EXPECT_FLOAT_EQ(r.SampleInterval[0], 2.5f);
  EXPECT_FLOAT_EQ(r.VoltScale[0], 0.5f);
  EXPECT_EQ(r.Samples[0][2], 9);
  // PeakPeak is maximum minus minimum: 9 - (-3) = 12, and channel 2's two equal samples give 0.
  EXPECT_EQ(r.PeakPeak[0], 12);
  EXPECT_EQ(r.PeakPeak[2], 0);
  EXPECT_EQ(events.blocks, (std::vector<std::pair<int, bool>>{{0, true}, {2, true}}));
}

TEST_F(RecordReaderTest, TagsChooseModelAndTimeSeries) {
  struct Case { const char* tag; int model; double entry17; const char* label26; };
  // Each tag sets the model index and entries 17 and 26 of the time scales: W01, W11 and V10 use
  // 2, the others 2.5.
  const Case cases[] = {{"bin", 1, 2.5, "2.5 S"}, {"V01", 2, 2.5, "2.5 S"}, {"W01", 3, 2, "2   S"},
                        {"V11", 4, 2.5, "2.5 S"}, {"W11", 5, 2, "2   S"},   {"V10", 6, 2, "2   S"}};
  for (const auto& c : cases) {
    ASSERT_EQ(read(RecordBuilder(c.tag).add(block('1', {1})).bytes()), ReadOutcome::Decoded) << c.tag;
    EXPECT_EQ(shared().rec.ModelIndex, c.model) << c.tag;
    EXPECT_EQ(shared().scales.TimeDivMs[17], c.entry17) << c.tag;
    EXPECT_EQ(shared().scales.TimeDivText[26], c.label26) << c.tag;
    EXPECT_EQ(shared().scales.TimeDivText[16], "1  mS") << "other entries stay";
  }
  EXPECT_EQ(shared().scales.TimeDivMs[2], 0.00002);
}

TEST_F(RecordReaderTest, SignatureAndTagFailuresChangeNothingElse) {
  ASSERT_EQ(read(RecordBuilder("V11").add(block('2', {7})).bytes()), ReadOutcome::Decoded);
  // A record too short or with a wrong signature byte gives NoSignature, and the earlier model
  // index 4 stays.
  EXPECT_EQ(read({'S', 'P'}), ReadOutcome::NoSignature);
  EXPECT_EQ(read({'X', 'P', 'B', 'V', '1', '1'}), ReadOutcome::NoSignature);
  EXPECT_EQ(shared().rec.ModelIndex, 4);
  EXPECT_EQ(read(RecordBuilder("v11").add(block('1', {1})).bytes()), ReadOutcome::UnknownTag);
  EXPECT_EQ(shared().rec.ModelIndex, 0);
  EXPECT_EQ(shared().rec.ChanOn[1], 1) << "arrays keep the previous record";
  EXPECT_EQ(events.seriesChanges, 1);
  Shared& s = shared();
  EXPECT_EQ(readRecordFile(dir.path().toStdString() + "/missing.bin", s.rec, s.disp, s.scales, events),
            ReadOutcome::NotOpened);
  // A missing file gives NotOpened and is not created by the attempt.
  EXPECT_FALSE(QFile::exists(dir.path() + "/missing.bin"));
}

TEST_F(RecordReaderTest, BinTagHasNoProbeFieldAndFloatsFollowAt31) {
  BlockSpec b = block('1', {3, 4});
  b.interval = 7.5f;
  ASSERT_EQ(read(RecordBuilder("bin").add(b).add(block('2', {1})).bytes()), ReadOutcome::Decoded);
  // With tag bin the probe exponent stays 0 while the interval is still read, and the second block
  // is still found.
  EXPECT_EQ(shared().rec.ProbeExp[0], 0);
  EXPECT_FLOAT_EQ(shared().rec.SampleInterval[0], 7.5f);
  EXPECT_EQ(shared().rec.ChanOn[1], 1);
}

TEST_F(RecordReaderTest, NextBlockStartsAfterTheLargerCount) {
  // read 100 of 300 stored, then read 300 of 100 stored: both blocks are 600 bytes of samples.
  BlockSpec a = block('1', std::vector<int16_t>(300, 1));
  // The next block starts after the larger of read and stored counts: max(100, 300) * 2 = 600
  // bytes.
  a.read = 100;
  BlockSpec b = block('2', std::vector<int16_t>(300, 2));
  b.stored = 100;
  ASSERT_EQ(read(RecordBuilder().add(a).add(b).add(block('B', {9})).bytes()), ReadOutcome::Decoded);
  EXPECT_EQ(shared().rec.ReadCount[0], 100);
  EXPECT_EQ(shared().rec.ReadCount[1], 300);
  // The third block, 'B', lands at index 3 with its sample intact, so both offsets held.
  EXPECT_EQ(shared().rec.ChanOn[3], 1);
  EXPECT_EQ(shared().rec.Samples[3][0], 9);
}

TEST_F(RecordReaderTest, ReadCountAboveTheTableKeepsOnlyTheFirst10231) {
  std::vector<int16_t> s(10300, 0);
  s[10230] = 50;
  s[10231] = 30000;  // not kept, so not part of the peak-to-peak
  BlockSpec a = block('1', s);
  ASSERT_EQ(read(RecordBuilder().add(a).add(block('2', {4})).bytes()), ReadOutcome::Decoded);
  EXPECT_EQ(shared().rec.ReadCount[0], 10300);
  // 10300 are read but only kMaxSamples (10231) are kept; the peak-to-peak uses only those, 50 - 0
  // = 50.
  EXPECT_EQ(shared().rec.keptCount(0), kMaxSamples);
  EXPECT_EQ(shared().rec.PeakPeak[0], 50);
  EXPECT_EQ(shared().rec.ChanOn[1], 1) << "the next block is still found";
}

TEST_F(RecordReaderTest, UnknownChannelCharacterDecodesIntoThePreviousChannel) {
  BlockSpec odd = block('Z', {42});
  ASSERT_EQ(read(RecordBuilder().add(block('B', {1})).add(odd).bytes()), ReadOutcome::Decoded);
  // 'Z' after 'B' decodes into channel 3 and is reported as not named.
  EXPECT_EQ(shared().rec.Samples[3][0], 42);
  EXPECT_EQ(events.blocks.back(), std::make_pair(3, false));
  read(RecordBuilder().add(odd).bytes());
  EXPECT_EQ(shared().rec.ChanOn[0], 0) << "first block: channel 0 without presence flag";
  EXPECT_EQ(shared().rec.Samples[0][0], 42);
}

TEST_F(RecordReaderTest, PeakPeakOverflowKeepsTheEarlierValue) {
  read(RecordBuilder().add(block('1', {0, 10})).bytes());
  read(RecordBuilder().add(block('1', {-30000, 30000})).bytes());
  // -30000 to 30000 spans 60000, which is rejected, so the earlier 10 stays.
  EXPECT_EQ(shared().rec.PeakPeak[0], 10);
}

TEST_F(RecordReaderTest, ZeroFieldWhoseLevelCannotBeShownKeepsTheEarlierPosition) {
  // The zero level is 2 screen units per step of 100 - z and must fit 16 bits.
  struct Case { int32_t zero, zeroPos; };
  // Traced: -16283 gives 16383, level 32766, kept; -16284 gives 16384, level 32768, too large, so
  // 40 stays; 16484 gives -16384, level -32768, kept; 16485 fails the same way.
  for (Case c : {Case{-16283, 16383}, Case{-16284, 40}, Case{16484, -16384}, Case{16485, 40},
                 Case{-20000, 40}, Case{20000, 40}, Case{-2147483647 - 1, 40}}) {
    // A good block with zero 60 sets ZeroPos[5] to 40 before each damaged read.
    BlockSpec good = block('D', {0});
    good.zero = 60;
    read(RecordBuilder().add(good).bytes());
    BlockSpec damaged = block('D', {0});
    damaged.zero = c.zero;
    read(RecordBuilder().add(block('1', {0})).add(damaged).bytes());
    EXPECT_EQ(shared().rec.ZeroPos[5], c.zeroPos) << c.zero;
    EXPECT_EQ(shared().rec.ChanOn[5], 1) << "the channel itself is read";
  }
}

TEST_F(RecordReaderTest, BlockCutBeforeItsSamplesChangesNothingReadBefore) {
  BlockSpec first = block('1', {7, 8});
  first.zero = 40; first.voltField = 5; first.probeField = 1; first.frequency = 1000; first.voltScale = 0.5f;
  BlockSpec second = block('2', {-300, -5});
  second.zero = -20;
  const auto whole = RecordBuilder().add(first).add(second).bytes();
  // The offsets assume a 10-byte file head, 35 + 16 bytes before each block's samples and 2 bytes
  // per sample, so start is where block two begins and samples is where its samples begin.
  const size_t start = 10 + 35 + 16 + 2 * 2, samples = start + 35 + 16;
  for (size_t len = start; len < whole.size(); ++len) {
    SCOPED_TRACE(len - start);
    // Marker value: it stays 55 only if block two's fields were not applied.
    shared().rec.ZeroPos[1] = 55;
    events.blocks.clear();
    read(std::vector<uint8_t>(whole.begin(), whole.begin() + len));
    const auto& r = shared().rec;
    EXPECT_EQ(r.ChanOn[0], 1);
    EXPECT_EQ(r.ZeroPos[0], 60);
    EXPECT_EQ(r.AcqVoltIdx[0], 5);
    EXPECT_EQ(r.ProbeExp[0], 1);
    EXPECT_EQ(r.ReadCount[0], 2);
    EXPECT_FLOAT_EQ(r.Frequency[0], 1000);
    EXPECT_FLOAT_EQ(r.VoltScale[0], 0.5f);
    EXPECT_EQ(r.Samples[0][1], 8);
    EXPECT_EQ(r.PeakPeak[0], 1);
    if (len < samples) {
      EXPECT_EQ(r.ChanOn[1], 0);
      EXPECT_EQ(r.ZeroPos[1], 55) << "a block cut before its samples is not read";
      EXPECT_EQ(events.blocks, (std::vector<std::pair<int, bool>>{{0, true}}));
    } else {
      EXPECT_EQ(r.ChanOn[1], 1) << "cut among its samples";
      // A zero field of -20 gives 100 - (-20) = 120.
      EXPECT_EQ(r.ZeroPos[1], 120);
    }
  }
  // One byte short of whole: the peak comes from -300 and the 0 that follows, 300.
  read(std::vector<uint8_t>(whole.begin(), whole.end() - 1));
  EXPECT_EQ(shared().rec.Samples[1][0], -300);
  EXPECT_EQ(shared().rec.Samples[1][1], 0) << "half a sample is none";
  EXPECT_EQ(shared().rec.PeakPeak[1], 300);
}

TEST_F(RecordReaderTest, ProbeExponentOutsideItsTableReadsAsFactorOne) {
  BlockSpec b = block('1', {1});
  // 30000 lies outside the probe table, so the exponent reads as 0.
  b.probeField = 30000;
  read(RecordBuilder().add(b).bytes());
  EXPECT_EQ(shared().rec.ProbeExp[0], 0);
}

TEST_F(RecordReaderTest, DamagedFilesNeverReadOutOfBoundsOrHang) {
  // Every truncation of a valid two-block record, and hostile counts.
  BlockSpec a = block('1', sineSamples(500, 3, 1000));
  BlockSpec b = block('C', sineSamples(300, 2, 900));
  auto good = RecordBuilder().add(a).add(b).bytes();
  // Every seventh cut length, from empty to whole.
  for (size_t len = 0; len <= good.size(); len += 7) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + len);
    read(cut);
  }
  // Int32 extremes and the two counts around kMaxSamples, each paired with every other; the
  // following 'D' block must still decode.
  const int32_t hostile[] = {0, -1, -2147483647 - 1, 2147483647, 10231, 10232, 1 << 30};
  for (int32_t stored : hostile)
    for (int32_t count : hostile) {
      BlockSpec h = block('2', {1, 2, 3});
      h.stored = stored; h.read = count; h.scanPos = count; h.timeIdx = count; h.zero = stored;
      h.voltField = count; h.probeField = count;
      EXPECT_EQ(read(RecordBuilder().add(h).add(block('D', {5})).bytes()), ReadOutcome::Decoded);
    }
  // Random bytes after a valid header.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    auto bytes = good;
    for (int k = 0; k < 20; ++k) {
      // A linear congruential step with a fixed seed, so every run damages the same bytes; the
      // first 10 bytes, the head, are never touched.
      seed = seed * 1103515245 + 12345;
      bytes[10 + (seed >> 8) % (bytes.size() - 10)] = static_cast<uint8_t>(seed >> 24);
    }
    read(bytes);
  }
}

}  // namespace

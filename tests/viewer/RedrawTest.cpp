/*
 * Exercises the drawing of traces in the main window: records are loaded with SimpleWav,
 * PicReDrawT repaints the Picture2 canvas, and a completed redraw leaves a copy of it in
 * picHidden[0]. Assertions read canvas pixels and the per-sample positions TraceX and TraceY kept
 * per channel in shared().disp. The fixture fills a channel's TraceX with -7 before a redraw, so
 * drawn() can list exactly the samples that redraw wrote.
 */
#include <QLabel>
#include <QListWidget>
#include <QAction>
#include <fstream>

#include "MainWindowFixture.h"

namespace {

class Redraw : public MainWindowFixture {
 protected:
  // One channel at equal acquisition and display time bases, markers at the centre.
  FrmCom& withChannel(BlockSpec b) {
    FrmCom& w = load();
    w.SimpleWav(record(RecordBuilder().add(b)));
    return w;
  }
  void poisonTrace(int ch) {
    // -7 is the untouched mark that drawn() compares against.
    for (auto& x : shared().disp.TraceX[ch]) x = -7;
  }
  // Sample indices whose positions the last redraw wrote.
  std::vector<int> drawn(int ch, int n) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k)
      if (shared().disp.TraceX[ch][k] != -7) v.push_back(k);
    return v;
  }
  // Inclusive at both ends: span(0, 400) holds 401 indices.
  static std::vector<int> span(int a, int b) {
    std::vector<int> v;
    for (int k = a; k <= b; ++k) v.push_back(k);
    return v;
  }
  static std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// With twelve divisions on the 600-pixel width each is 50 pixels, so the tick at x 50 carries the
// grid colour and x 60 the background; the corners show the frame.
TEST_F(Redraw, EmptyScreenHasFrameAndTwelveDivisionsAndIsCopied) {
  FrmCom& w = load();
  w.mnuGraticule->setChecked(false);  // centre cross: major ticks are solid
  w.PicReDrawT();
  const Canvas& c = w.Picture2->canvas();
  const int32_t grid = shared().GridColorValue, back = shared().ScreenBackColor;
  EXPECT_EQ(c.pixel(0, 0), grid);
  EXPECT_EQ(c.pixel(600, 400), grid);
  EXPECT_EQ(c.pixel(50, 8), grid);
  EXPECT_EQ(c.pixel(60, 8), back);
  EXPECT_EQ(c.pixel(150, 100), back);
  EXPECT_EQ(w.picHidden[0]->image(), c.image());
}

// Records tagged V01 and W01 switch to ten divisions of 60 pixels, so the grid and background
// pixels swap places compared with the empty screen.
TEST_F(Redraw, TwoModelsDrawTenDivisions) {
  FrmCom& w = withChannel(block('1', {0}));
  for (const char* tag : {"V01", "W01"}) {
    w.SimpleWav(record(RecordBuilder(tag).add(block('1', {0}))));
    w.mnuGraticule->setChecked(false);
    w.PicReDrawT();
    EXPECT_EQ(w.Picture2->canvas().pixel(60, 8), shared().GridColorValue) << tag;
    EXPECT_EQ(w.Picture2->canvas().pixel(50, 8), shared().ScreenBackColor) << tag;
  }
}

// 100 samples spread at 6 pixels each, so sample 99 lands at 594; the zero level is row 200 of
// 400, and 100 counts rise 50 units to row 150.
TEST_F(Redraw, SamplesMapAcrossTheScreenAroundTheCentre) {
  std::vector<int16_t> s(100, 0);
  s[50] = 100;
  BlockSpec b = block('1', s);
  b.timeIdx = 16; b.voltField = 8; b.voltScale = 10;  // 1 V/div: 100 counts = 1 V = 50 units
  FrmCom& w = withChannel(b);
  const auto& d = shared().disp;
  EXPECT_EQ(d.ZeroY[0], 200);
  EXPECT_EQ(d.TraceX[0][0], 0);
  EXPECT_EQ(d.TraceX[0][99], 594);
  EXPECT_EQ(d.TraceY[0][0], 200) << "a zero sample sits on its zero level";
  EXPECT_EQ(d.TraceY[0][50], 150);
  EXPECT_FLOAT_EQ(d.VoltPerUnit[0], 0.02f);
  EXPECT_EQ(w.Picture2->canvas().pixel(300, 150), shared().disp.LineColors[0]);

  shared().scales.applySeries(false);  // entry 17 becomes 2 ms/div
  shared().disp.DispTimeIdx[0] = 17;
  w.PicReDrawT();
  EXPECT_EQ(d.TraceX[0][0], 150) << "display time/div twice the acquisition's halves the trace";
  EXPECT_EQ(d.TraceX[0][50], 300);
}

TEST_F(Redraw, PositionsRoundHalvesToEven) {
  // 1 V/div, 1 mV per count: sample s lands s/20 units above zero.
  BlockSpec b = block('1', {0, 50, 70, 10});
  b.voltField = 8; b.voltScale = 1;
  FrmCom& w = withChannel(b);
  (void)w;
  const auto& d = shared().disp;
  EXPECT_EQ(d.TraceY[0][1], 198) << "197.5 -> 198";
  EXPECT_EQ(d.TraceY[0][2], 196) << "196.5 -> 196";
  // Four samples over 600 pixels are 150 apart.
  EXPECT_EQ(d.TraceX[0][1], 150);
}

// At time entry 23 the record is a scan: samples up to P are drawn, and drawing resumes at P + G,
// 480 for S = 1000 where G is 80. When that passes the end, as 960 + 80 = 1040, it wraps to 40 and
// the run stops at P; line and dot modes skip the same samples.
TEST_F(Redraw, ScanDisplayLeavesTheGapAfterTheWritePosition) {
  struct Case { bool line; int P; int S; std::vector<int> want; };
  const Case cases[] = {
      {true, 400, 1000, join(span(0, 400), span(480, 999))},
      {false, 400, 1000, join(span(0, 400), span(480, 999))},
      {true, 960, 1000, span(40, 960)},
      {false, 960, 1000, span(40, 960)},
      {false, 400, 1024, join(span(0, 400), span(482, 1023))},  // G = 81.92: indices rounded
  };
  for (const auto& c : cases) {
    BlockSpec b = block('2', std::vector<int16_t>(c.S, 0));
    b.timeIdx = 23; b.scanPos = c.P;
    FrmCom& w = withChannel(b);
    w.mnuLine->setChecked(c.line);
    poisonTrace(1);
    w.PicReDrawT();
    EXPECT_EQ(drawn(1, c.S), c.want) << "line " << c.line << " P " << c.P << " S " << c.S;
  }
  // The fractional run keeps the fractional x: value 481.92 drawn as sample 482.
  const auto& d = shared().disp;
  // 481.92 × 600 / 1024 = 282.375, rounded once to 282.
  EXPECT_EQ(d.TraceX[1][482], static_cast<int>(std::nearbyint(481.92 * 600.0 / 1024)));
}

// Entry 24 with 500 of 1000 samples read draws just samples 0 to 499 and ignores scanPos 100.
TEST_F(Redraw, PartialRecordAtSlowTimeBaseIsNotAScan) {
  BlockSpec b = block('1', std::vector<int16_t>(1000, 0));
  b.timeIdx = 24; b.read = 500; b.scanPos = 100;
  FrmCom& w = withChannel(b);
  poisonTrace(0);
  w.PicReDrawT();
  EXPECT_EQ(drawn(0, 1000), span(0, 499));
}

// A D block whose zero field is far out of range must leave no state behind that blanks the next
// records: each example file loaded afterwards still gets positions for each channel it turns on.
TEST_F(Redraw, DamagedZeroFieldBlanksNoLaterRecord) {
  FrmCom& w = load();
  for (int32_t zero : {-20000, 20000}) {
    BlockSpec d = block('D', {1, 2, 3});
    d.zero = zero;
    w.SimpleWav(record(RecordBuilder().add(block('1', {0, 5})).add(d), "damaged.bin"));
    EXPECT_EQ(w.picHidden[0]->image(), w.Picture2->canvas().image()) << zero << ": the redraw completed";
    for (const char* name : {"SineSquare.bin", "OldModel.bin", "SlowScan.bin"}) {
      for (int ch = 0; ch < kChannels; ++ch) poisonTrace(ch);
      w.SimpleWav(std::string(OSCARTA_EXAMPLES_DIR "/") + name);
      int traces = 0;
      for (int ch = 0; ch < kChannels; ++ch) {
        if (shared().rec.ChanOn[ch] != 1) continue;
        ++traces;
        EXPECT_FALSE(drawn(ch, 1).empty()) << name << " channel " << ch << " after zero " << zero;
      }
      EXPECT_GT(traces, 0) << name;
    }
  }
}

// A record cut anywhere inside its second block: the whole first block is
// shown with its own scales and readouts, whichever channel either block is
// for; the cut one is a channel only once the file reaches its samples.
TEST_F(Redraw, RecordCutInsideABlockShowsTheChannelsBefore) {
  struct Case {
    char whole, cut;
    int wholeCh, cutCh;
  };
  FrmCom& w = load();
  BlockSpec whole = block('1', {0, 100});
  whole.frequency = 2000; whole.voltScale = 20; whole.voltField = 6; whole.zero = 30;
  // start is the file's length up to the second block, its last term the first block's two 16-bit
  // samples; samples adds the second block's 35 + 16 bytes before its own samples.
  const size_t start = 10 + 35 + 16 + 2 * 2, samples = start + 35 + 16;
  for (const Case& c : {Case{'1', 'D', 0, 5}, Case{'D', '1', 5, 0}}) {
    whole.channel = c.whole;
    w.SimpleWav(record(RecordBuilder().add(whole)));
    const QString row = w.rowText(c.wholeCh);
    BlockSpec cut = block(c.cut, {0, 0});
    cut.zero = -20;
    const auto bytes = RecordBuilder().add(whole).add(cut).bytes();
    // Every length from the start of the second block up to one byte short of the full file is
    // tried.
    for (size_t len = start; len < bytes.size(); ++len) {
      SCOPED_TRACE(std::string(1, c.whole) + " cut after " + std::to_string(len - start));
      const std::string path = app.path("dat/cut.bin");
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), len);
      poisonTrace(c.wholeCh);
      w.SimpleWav(path);
      EXPECT_EQ(drawn(c.wholeCh, 2), span(0, 1)) << "the whole block is on the screen";
      EXPECT_EQ(w.picHidden[0]->image(), w.Picture2->canvas().image()) << "the redraw completed";
      EXPECT_TRUE(w.rowChecked(c.wholeCh));
      EXPECT_EQ(w.rowText(c.wholeCh), row);
      {
        // The row is made current with signals blocked and List1_Click is then called directly, so
        // the panel is filled exactly once for the row.
        QSignalBlocker quiet(w.List1);
        w.List1->setCurrentRow(c.wholeCh);
      }
      w.List1_Click();
      EXPECT_EQ(w.labPPe->text(), "2.000 KHz");
      EXPECT_EQ(w.LabMaxx->text(), "2.000 V");
      // The cut channel counts as present only once the file holds everything before its samples.
      const bool reached = len >= samples;
      EXPECT_EQ(shared().rec.ChanOn[c.cutCh], reached ? 1 : 0);
      EXPECT_EQ(w.rowChecked(c.cutCh), reached);
    }
  }
}

// Channel 5 has no block, so its zero level of 1e7 must neither stop nor change channel 0's
// drawing.
TEST_F(Redraw, ChannelNotDrawnStopsNoOtherWithItsZeroLevel) {
  FrmCom& w = withChannel(block('1', {0, 0}));
  w.setMarkerTop(5, 1e7f);  // far beyond what a 16-bit level holds
  poisonTrace(0);
  w.PicReDrawT();
  EXPECT_EQ(drawn(0, 2), span(0, 1));
  EXPECT_EQ(w.picHidden[0]->image(), w.Picture2->canvas().image());
}

TEST_F(Redraw, UncheckedChannelKeepsItsPositionsAndBadChannelStopsTheRedraw) {
  FrmCom& w = withChannel(block('1', {0, 0}));
  poisonTrace(0);
  w.setRowChecked(0, false);
  w.PicReDrawT();
  EXPECT_TRUE(drawn(0, 2).empty());

  w.setRowChecked(0, true);
  shared().rec.StoredCount[0] = 0;  // nothing to space samples by
  shared().disp.VoltPerUnit[0] = 0;
  const QImage before = w.picHidden[0]->image();
  // Toggling the graticule makes the new canvas differ from the last clean copy, so the later
  // comparison shows painting took place.
  w.mnuGraticule->setChecked(!w.mnuGraticule->isChecked());
  w.PicReDrawT();
  EXPECT_EQ(w.picHidden[0]->image(), before) << "the clean copy is not made";
  EXPECT_NE(w.Picture2->canvas().image(), before) << "what was painted stays";
  EXPECT_GT(shared().disp.VoltPerUnit[0], 0) << "the channel's volts per unit come before its failure";
}

}  // namespace

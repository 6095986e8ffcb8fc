/*
 * Checks the measurement panel that a click on a channel row fills: the frequency, period and
 * peak-to-peak texts, the frame captions, the two scale boxes, the zero-level scroll bar and the
 * marker colours. Each case builds a record from BlockSpec blocks with RecordBuilder and opens it,
 * clickRow makes a row current, and the assertions read the labels, the window's fields and
 * shared() state. poison marks a channel beforehand so that redrawn can tell whether the click or
 * tick redrew it.
 */
#include <QGroupBox>

#include "ViewerControlsFixture.h"

namespace {

using MeasurePanel = ViewerControls;

TEST_F(MeasurePanel, FrequencyAndPeriodTextsByTheFrequencyRange) {
  struct Case { float f, P; const char *freq, *period; };
  const Case cases[] = {
      {12345678, 0.081f, "12.35 MHz", "0.0810 uS"},
      {10000000, 0.1f, "10.000 MHz", "0.100 uS"},
      {1000000, 1, "1000.0 KHz", "0.0010 mS"},
      {100000, 10, "100.00 KHz", "0.010 mS"},
      {10000, 100, "10.000 KHz", "0.10 mS"},
      {1000, 1000, "1000.0 Hz", "0.00100 S"},
      {100, 10000, "100.00 Hz", "0.010 S"},
      {50, 20000, "50.00 Hz", "0.020 S"},
      {10, 100000, "10.000 Hz", "0.10 S"},
      {0, 0, "0.000 Hz", "0.00 S"},
      {-5, 2000, "-5.000 Hz", "0.00 S"},
  };
  for (const Case& c : cases) {
    BlockSpec b = block('1', {0, 1});
    b.frequency = c.f;
    b.period = c.P;
    FrmCom& w = open(RecordBuilder().add(b));
    clickRow(0);
    EXPECT_EQ(text(w.labPPe), c.freq) << c.f;
    EXPECT_EQ(text(w.LabPe), c.period) << c.f;
  }
}

// The text is counts times voltScale times the probe factor, x1, x10 and x100 for probe 0, 1 and
// 2: 1 × 0.0625 = 0.0625 shows 0.063 mV, 10 × 10 × 10 and 100 × 10 both reach exactly 1000 mV and
// stay in mV, 3 × 2 × 100 = 600 mV, and 200 × 10 = 2000 mV switches to 2.000 V.
TEST_F(MeasurePanel, PeakToPeakInMillivoltsUpToOneVolt) {
  struct Case { int16_t pp; float scale; int probe; const char* text; };
  const Case cases[] = {
      {1, 0.0625f, 0, "0.063 mV"}, {100, 10, 0, "1000.000 mV"}, {200, 10, 0, "2.000 V"}, {10, 10, 1, "1000.000 mV"},
      {3, 2, 2, "600.000 mV"},
  };
  for (const Case& c : cases) {
    BlockSpec b = block('1', {0, c.pp});
    b.voltScale = c.scale;
    b.probeField = c.probe;
    FrmCom& w = open(RecordBuilder().add(b));
    clickRow(0);
    EXPECT_EQ(text(w.LabMaxx), c.text) << c.pp << " x " << c.scale;
  }
}

// Channel A is list row 2; its click puts the channel name before each frame caption, selects time
// entry 17 and volts entry 2 in the boxes, and colours only image1[2] with its line colour while
// the other markers take the strip's background.
TEST_F(MeasurePanel, ARowSetsCaptionsScaleTextsMarkersAndTheCurrentTrace) {
  BlockSpec a = block('A', {0, 50});
  a.timeIdx = 17; a.voltField = 3; a.probeField = 2; a.frequency = 50; a.period = 20000;
  a.zero = 0;
  FrmCom& w = open(RecordBuilder().add(a).add(block('1', {0})));
  // Poisoning channel 2 first lets the test show that the click itself draws nothing.
  poison(2);
  clickRow(2);
  EXPECT_EQ(w.SelMarker, 2);
  EXPECT_EQ(w.Frame2->title().toStdString(), "A   水平档位");
  EXPECT_EQ(w.Frame3->title().toStdString(), "A   垂直档位");
  EXPECT_EQ(w.Frame1->title().toStdString(), "A   光标");
  EXPECT_EQ(w.Frame4->title().toStdString(), "A   ");
  EXPECT_EQ(w.Combo1->currentText().toStdString(), "2.5mS");
  EXPECT_EQ(w.Combo2->currentText().toStdString(), "2.00 V") << "entry 2 at probe x100";
  EXPECT_EQ(w.Combo2->itemText(0).toStdString(), "500 mV");
  EXPECT_EQ(w.VScroll1->value(), 50) << "marker top 2895 in the start-up range 0..100";
  EXPECT_EQ(text(w.labPPe), "50.00 Hz");
  const int32_t strip = w.Picture3->canvas().backColor();
  for (int i = 0; i < kChannels; ++i)
    EXPECT_EQ(bgrFromColor(w.image1[i]->palette().color(QPalette::Window)),
              i == 2 ? shared().disp.LineColors[2] : strip) << i;
  EXPECT_FALSE(redrawn(2)) << "a row click never redraws";
  EXPECT_EQ(shared().disp.DispTimeIdx[2], 17) << "nor chooses a scale";
}

TEST_F(MeasurePanel, EnglishCaptions) {
  settings("[Common]\nLanguage=1\n");
  FrmCom& w = open(RecordBuilder().add(block('1', {0, 5})));
  clickRow(0);
  EXPECT_EQ(w.Frame2->title().toStdString(), "ch1 TimeBase");
  EXPECT_EQ(w.Frame3->title().toStdString(), "ch1 Voltage");
  EXPECT_EQ(w.Frame1->title().toStdString(), "ch1 Cursor");
  EXPECT_EQ(w.Frame4->title().toStdString(), "ch1 ");
}

// Row 4 is channel C, which has no block in this record, so its readouts clear while the scroll
// bar keeps the position that channel 1's zero of 50 gave it.
TEST_F(MeasurePanel, AbsentChannelEmptiesTheTextsAndKeepsTheScrollBar) {
  BlockSpec b = block('1', {0, 5});
  b.frequency = 50;
  b.zero = 50;  // marker well above the centre
  FrmCom& w = open(RecordBuilder().add(b));
  clickRow(0);
  ASSERT_FALSE(text(w.labPPe).empty());
  const int scroll = w.VScroll1->value();
  ASSERT_NE(scroll, 50);
  clickRow(4);
  EXPECT_EQ(text(w.labPPe), "");
  EXPECT_EQ(text(w.LabPe), "");
  EXPECT_EQ(text(w.LabMaxx), "");
  EXPECT_EQ(w.VScroll1->value(), scroll);
  EXPECT_EQ(w.SelMarker, 4);
  EXPECT_EQ(w.Frame4->title().toStdString(), "C   ");
}

// The current row does not change on this click, so the panel must still re-read rec.Frequency,
// altered in between, to show 2.000 KHz.
TEST_F(MeasurePanel, ClickingTheCurrentRowRefreshesThePanel) {
  BlockSpec b = block('2', {0, 5});
  b.frequency = 50;
  FrmCom& w = open(RecordBuilder().add(b));
  ASSERT_EQ(w.List1->currentRow(), 1) << "the reader leaves the last block's row current";
  EXPECT_EQ(text(w.labPPe), "50.00 Hz");
  shared().rec.Frequency[1] = 2000;
  clickRow(1);
  EXPECT_EQ(text(w.labPPe), "2.000 KHz");
  EXPECT_EQ(w.SelMarker, 1);
}

// Unchecking row 1 hides its marker image1[1] and redraws; with AutoRunning set, checking it shows
// the marker again but skips the redraw.
TEST_F(MeasurePanel, TickShowsTheMarkerAndRedrawsUnlessAcquiring) {
  FrmCom& w = open(RecordBuilder().add(block('1', {0, 5})).add(block('2', {0, 5})));
  QListWidgetItem* row1 = w.List1->item(1);
  poison(0);
  row1->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(w.image1[1]->isVisible());
  EXPECT_TRUE(redrawn(0));

  shared().AutoRunning = true;
  poison(0);
  row1->setCheckState(Qt::Checked);
  EXPECT_TRUE(w.image1[1]->isVisible());
  EXPECT_FALSE(redrawn(0));

  shared().AutoRunning = false;
  w.setRowText(1, "ch2 renamed");
  EXPECT_FALSE(redrawn(0)) << "a text change is not a tick";
}

// A record opened after another: the panel shows the new record's current row,
// so a scale change writes only that channel's own scales into its row.
TEST_F(MeasurePanel, OpeningARecordShowsItsCurrentRow) {
  BlockSpec a = block('2', {0, 10});
  a.voltField = 4; a.frequency = 50; a.period = 20000;  // "50.0mV" at probe x1
  BlockSpec b = block('A', {0, 100});
  b.probeField = 1; b.voltField = 5; b.timeIdx = 16;  // "1.00 V" at probe x10, "1  mS"
  b.frequency = 2000; b.period = 500; b.voltScale = 10;
  FrmCom& w = shown();
  // Each mnuOpen_Click takes the next queued answer, so the first opens a.bin and the second
  // b.bin.
  dialogs.fileAnswers = {record(RecordBuilder().add(a), "a.bin"),
                         record(RecordBuilder().add(block('1', {0})).add(b), "b.bin")};
  w.mnuOpen_Click();
  clickRow(1);
  ASSERT_EQ(text(w.labPPe), "50.00 Hz");
  w.mnuOpen_Click();
  ASSERT_EQ(w.List1->currentRow(), 2) << "the row of the last block";
  EXPECT_EQ(w.SelMarker, 2);
  EXPECT_EQ(w.Frame4->title().toStdString(), "A   ");
  EXPECT_EQ(text(w.labPPe), "2.000 KHz");
  EXPECT_EQ(text(w.LabPe), "0.50 mS");
  EXPECT_EQ(text(w.LabMaxx), "10.000 V");
  EXPECT_EQ(w.Combo1->currentText().toStdString(), "1  mS");
  EXPECT_EQ(w.Combo2->currentText().toStdString(), "1.00 V");
  // The rewritten row carries A's own 1.00 V and probe / 10, not the 50.0mV of the record shown
  // before.
  choose(w.Combo1, 17);
  EXPECT_EQ(w.rowText(2).toStdString(), "A  " + blanks(10) + "2.5mS" + blanks(10) + "1.00 V" + blanks(8) + "/ 10");
}

}  // namespace

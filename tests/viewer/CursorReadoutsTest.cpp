/*
 * Checks the viewer's cursor readouts through the Combo3 mode box: which cursor lines and labels
 * each mode shows, what the voltage and time labels read and in which unit, and when the box does
 * nothing. Each test either takes the shown window or opens a record built with RecordBuilder. It
 * then selects a row, picks a mode and compares label texts. Rows are selected in two ways.
 * Setting List1's current row gives the values the mode box computes, while clickRow gives the
 * readout's own values, which can differ in unit and scale.
 */
#include "ViewerControlsFixture.h"

namespace {

using CursorReadouts = ViewerControls;

// The nine voltage labels, which are always shown or hidden together; timeLabels is the same
// grouping for the time cursors.
std::vector<QLabel*> voltLabels(FrmCom& w) {
  return {w.Labddy, w.LabDy, w.LabDDYY, w.LabYY1, w.LabY1, w.LabYY11, w.LabYY2, w.LabY2, w.LabYY22};
}
std::vector<QLabel*> timeLabels(FrmCom& w) {
  return {w.labDDx, w.LabDx, w.LabDDXX, w.LabXX1, w.LabX1, w.LabXX11, w.LabXX2, w.LabX2, w.LabXX22};
}

TEST_F(CursorReadouts, EachModeShowsExactlyItsLinesAndLabels) {
  FrmCom& w = shown();
  // True only when every label in the group has the asked visibility; an empty group would also
  // give true.
  auto all = [](const std::vector<QLabel*>& ls, bool visible) {
    for (QLabel* l : ls)
      if (l->isVisible() != visible) return false;
    return true;
  };
  EXPECT_TRUE(all(voltLabels(w), false) && all(timeLabels(w), false)) << "start-up selects mode 0";
  struct Case { int mode; bool volt, time; };
  // Mode 1 shows voltage only, 2 time only, 3 both and 0 neither. The list ends on 0 so that
  // hiding after showing is checked too.
  for (Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{0, false, false}}) {
    choose(w.Combo3, c.mode);
    EXPECT_TRUE(all(voltLabels(w), c.volt)) << c.mode;
    EXPECT_TRUE(all(timeLabels(w), c.time)) << c.mode;
    for (const CursorLine& l : w.Line1) EXPECT_EQ(l.Visible, c.volt) << c.mode;
    for (const CursorLine& l : w.Line2) EXPECT_EQ(l.Visible, c.time) << c.mode;
  }
  // The cursors' start positions, from which every expected reading below is derived: voltage
  // lines at y 100 and 300, time lines at x 180 and 420.
  EXPECT_EQ(w.Line1[0].Y1, 100);
  EXPECT_EQ(w.Line1[1].Y1, 300);
  EXPECT_EQ(w.Line2[0].X1, 180);
  EXPECT_EQ(w.Line2[1].X1, 420);
}

TEST_F(CursorReadouts, VoltageUnitFollowsTheEntryAndTheProbe) {
  struct Case { int voltField, probe; std::string y1, y2, unit, dy; };
  // With the zero level at y 200, each voltage line is 100 px from zero. The cases imply 2
  // divisions for that distance: at 1 V/div that gives 2.00 V. At 500 mV/div it gives 1000.00 mV,
  // shown in mV and not as 1 V. A probe scales the entry: 50 mV/div x10 is 500 mV/div. The
  // difference is formatted with a thousands separator, as in "2,000.00".
  const Case cases[] = {
      {8, 0, "2.00", "-2.00", " V", "4.00"},                  // 1 V/div
      {7, 0, "1000.00", "-1000.00", "mV", "2,000.00"},        // 500 mV/div
      {4, 1, "1000.00", "-1000.00", "mV", "2,000.00"},        // 50 mV/div x10
      {5, 1, "2.00", "-2.00", " V", "4.00"},                  // 100 mV/div x10
      {1, 2, "1000.00", "-1000.00", "mV", "2,000.00"},        // 5 mV/div x100
      {2, 2, "2.00", "-2.00", " V", "4.00"},                  // 10 mV/div x100
      {1, 3, "10.00", "-10.00", " V", "20.00"},               // 5 mV/div x1000
  };
  for (const Case& c : cases) {
    BlockSpec b = block('1', {0, 1});
    b.voltField = c.voltField;
    b.probeField = c.probe;
    FrmCom& w = open(RecordBuilder().add(b));  // zero field 0: ZeroY 200
    clickRow(0);
    choose(w.Combo3, 1);
    const std::string label = std::to_string(c.voltField) + "/" + std::to_string(c.probe);
    EXPECT_EQ(text(w.LabY1), c.y1) << label;
    EXPECT_EQ(text(w.LabY2), c.y2) << label;
    EXPECT_EQ(text(w.LabYY11), c.unit) << label;
    EXPECT_EQ(text(w.LabYY22), c.unit) << label;
    EXPECT_EQ(text(w.LabDy), c.dy) << label;
  }
}

TEST_F(CursorReadouts, TimeUnitsOfTheReadoutAndOfTheModeBoxDiffer) {
  struct Case { int timeIdx; float interval; std::string box1, box2, boxUnit, boxDx, rd1, rd2, rdUnit, rdDx; };
  // With x0 = 0, the lines fall on samples 180 and 420, 240 apart. For index 16 at interval 20,
  // the box reads 180 × 20 = 3600.00 uS. The readout reads the same time as 3.60 mS, so the two
  // differ only in unit, not in time.
  const Case cases[] = {
      {12, 1, "180.00", "420.00", "uS", "240.00", "180.00", "420.00", "uS", "240.00"},
      {16, 20, "3600.00", "8400.00", "uS", "4,800.00", "3.60", "8.40", "mS", "4.80"},
      {22, 2000, "0.36", "0.84", "S", "0.48", "360.00", "840.00", "mS", "480.00"},
      {5, 0.001f, "180.00", "420.00", "nS", "240.00", "180.00", "420.00", "nS", "240.00"},
      {25, 1e6f, "180.00", "420.00", "S", "240.00", "180.00", "420.00", "S", "240.00"},
  };
  for (const Case& c : cases) {
    BlockSpec b = block('1', std::vector<int16_t>(600, 0));  // 600 samples read, x0 = 0
    b.timeIdx = c.timeIdx;
    b.interval = c.interval;
    FrmCom& w = open(RecordBuilder().add(b));
    w.List1->setCurrentRow(0);
    choose(w.Combo3, 3);  // the mode box's thresholds
    EXPECT_EQ(text(w.LabX1), c.box1) << c.timeIdx;
    EXPECT_EQ(text(w.LabX2), c.box2) << c.timeIdx;
    EXPECT_EQ(text(w.LabXX11), c.boxUnit) << c.timeIdx;
    EXPECT_EQ(text(w.LabXX22), c.boxUnit) << c.timeIdx;
    EXPECT_EQ(text(w.LabDx), c.boxDx) << c.timeIdx;
    clickRow(0);  // the readout's own thresholds
    EXPECT_EQ(text(w.LabX1), c.rd1) << c.timeIdx;
    EXPECT_EQ(text(w.LabX2), c.rd2) << c.timeIdx;
    EXPECT_EQ(text(w.LabXX11), c.rdUnit) << c.timeIdx;
    EXPECT_EQ(text(w.LabDx), c.rdDx) << c.timeIdx;
    // Back to mode 0 so that the next case's first choice is a real change of mode.
    choose(w.Combo3, 0);
  }
}

TEST_F(CursorReadouts, HalfDisplayTimeBaseReadsFromTheShiftedFirstSample) {
  BlockSpec b = block('1', std::vector<int16_t>(600, 0));
  b.timeIdx = 13;  // 100 us/div acquired, shown at 50 us/div: x0 = -300
  FrmCom& w = open(RecordBuilder().add(b));
  // Set after the record is opened, so only the displayed time base is halved and the acquired one
  // stays at index 13.
  shared().disp.DispTimeIdx[0] = 12;
  w.List1->setCurrentRow(0);
  choose(w.Combo3, 2);
  EXPECT_EQ(text(w.LabX1), "240.00") << "x = 180 is sample 240 at 1 us per sample";
}

TEST_F(CursorReadouts, TimeReadoutsKeepTheirTextsWhenNothingCanBeRead) {
  BlockSpec b = block('1', std::vector<int16_t>(600, 0));
  b.timeIdx = 12;
  BlockSpec none = block('2', {});
  FrmCom& w = open(RecordBuilder().add(b).add(none));
  w.List1->setCurrentRow(0);
  choose(w.Combo3, 3);
  ASSERT_EQ(text(w.LabX1), "180.00");
  // A block with no samples leaves both the mode box's and the readout's time texts as they were;
  // row 3 does not exist at all.
  clickRow(1);  // no samples read
  EXPECT_EQ(text(w.LabX1), "180.00");
  choose(w.Combo3, 2);
  EXPECT_EQ(text(w.LabX1), "180.00");
  EXPECT_EQ(text(w.LabDx), "240.00");
  clickRow(3);  // absent: time kept, voltage still recomputed from its zero level
  choose(w.Combo3, 3);
  EXPECT_EQ(text(w.LabX1), "180.00");
  EXPECT_EQ(text(w.LabY1), "0.00") << "a channel never drawn has 0 volts per unit";
}

TEST_F(CursorReadouts, ModeBoxDoesNothingWhileAcquiring) {
  FrmCom& w = shown();
  shared().AutoRunning = true;
  choose(w.Combo3, 3);
  // The pick is only shown in the box. No line or label follows it while AutoRunning is set.
  EXPECT_EQ(w.Combo3->currentIndex(), 3) << "the box shows the pick";
  EXPECT_FALSE(w.Line1[0].Visible);
  EXPECT_FALSE(w.LabX1->isVisible());
}

TEST_F(CursorReadouts, TypingIntoTheFieldChoosesNothing) {
  FrmCom& w = shown();
  // Typed text and both Enter keys must not select an item. An item renamed so that the typed text
  // matches it is still not chosen.
  QTest::keyClicks(w.Combo3, "x");
  QTest::keyClick(w.Combo3, Qt::Key_Return);
  QTest::keyClick(w.Combo3->lineEdit(), Qt::Key_Enter);
  EXPECT_FALSE(w.Line1[0].Visible);
  w.Combo3->setItemText(3, "Both");
  w.Combo3->setEditText("Both");
  QTest::keyClick(w.Combo3, Qt::Key_Return);
  EXPECT_FALSE(w.Line1[0].Visible) << "a typed entry's text is not a choice of it";
}

}  // namespace

/*
 * Exercises the time/div box Combo1, the volts/div box Combo2 and their arrows, UpDown2 for time
 * and UpDown1 for volts. A choice applies to the channel of the current row: it stores DispTimeIdx
 * or DispVoltIdx, rewrites the row text and redraws. With no current row, or while AutoRunning is
 * set, only the box selection moves. Keys, the wheel, the popup and typed text are checked against
 * the scale the box shows, and the last test checks the volts labels for each probe.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QWheelEvent>
#include "ViewerControlsFixture.h"
#include "WaitUntil.h"

namespace {

using ScaleControls = ViewerControls;

// The row text is the channel name, time label, volts label and probe divisor joined by blanks;
// choosing entry 17 puts 2.5mS into it and stores 17 for channel 0.
TEST_F(ScaleControls, TimeChoiceRewritesTheRowAndRedraws) {
  BlockSpec b = block('1', {0, 10, 0});
  b.probeField = 1;
  b.voltField = 5;  // entry 4: "1.00 V" at probe x10
  FrmCom& w = open(RecordBuilder().add(b));
  clickRow(0);
  poison(0);
  choose(w.Combo1, 17);
  EXPECT_EQ(w.rowText(0).toStdString(),
            "ch1" + blanks(10) + "2.5mS" + blanks(10) + "1.00 V" + blanks(8) + "/ 10");
  EXPECT_EQ(shared().disp.DispTimeIdx[0], 17);
  EXPECT_TRUE(redrawn(0));
}

// For each zero level and entry the scroll range becomes 0 to twice ScrollSteps[entry], and the
// value is that zero mapped into the new range.
TEST_F(ScaleControls, VoltsChoiceRewritesTheRowAndReRangesTheScrollBar) {
  struct Case { int zero, entry, value; };
  // zero 0: marker top 2895, just above the centre; -400: far below the strip.
  for (Case c : {Case{0, 5, 10}, Case{0, 0, 400}, Case{-400, 5, 20}, Case{400, 9, 0}}) {
    BlockSpec b = block('2', {0, 10});
    b.zero = c.zero;
    FrmCom& w = open(RecordBuilder().add(b));
    clickRow(1);
    poison(1);
    choose(w.Combo2, c.entry);
    EXPECT_EQ(shared().disp.DispVoltIdx[1], c.entry);
    EXPECT_EQ(w.VScroll1->maximum(), 2 * shared().scales.ScrollSteps[c.entry]) << c.entry;
    EXPECT_EQ(w.VScroll1->value(), c.value) << c.zero << "/" << c.entry;
    EXPECT_TRUE(w.ScrollArmed);
    EXPECT_TRUE(redrawn(1));
    EXPECT_EQ(w.rowText(1).toStdString(), "ch2" + blanks(10) + "1  mS" + blanks(10) +
                                              w.Combo2->itemText(c.entry).toStdString() + blanks(7) + "/ 1");
  }
}

// With no row current, SelMarker is -1, so a volts choice stores nothing and leaves row 0 as it
// was.
TEST_F(ScaleControls, VoltsChoiceWaitsForACurrentTrace) {
  FrmCom& w = shown();
  ASSERT_EQ(w.SelMarker, -1);
  const QString row0 = w.rowText(0);
  choose(w.Combo2, 7);
  EXPECT_EQ(w.rowText(0), row0);
  EXPECT_EQ(shared().disp.DispVoltIdx[0], 0);
}

TEST_F(ScaleControls, KeysWheelAndPopupStartFromTheShownScale) {
  // The last choice was CH2's; CH1's scales are then shown, and stepping
  // starts from them.
  enum Way { Key, Wheel };
  for (Way way : {Key, Wheel}) {
    BlockSpec ch1 = block('1', {0, 10});
    ch1.timeIdx = 17;  // "2.5mS"
    ch1.voltField = 5;
    BlockSpec ch2 = block('2', {0, 10});
    FrmCom& w = open(RecordBuilder().add(ch1).add(ch2));
    clickRow(1);
    choose(w.Combo1, 7);
    choose(w.Combo2, 2);
    clickRow(0);
    ASSERT_EQ(w.Combo1->currentText().toStdString(), "2.5mS");
    // One Down key or one wheel notch of -120 moves one entry: CH1's time goes from 17 to 18 and
    // its volts from entry 4 to 5, while CH2 keeps the 7 chosen for it.
    for (QComboBox* box : {w.Combo1, w.Combo2}) {
      if (way == Key) {
        QTest::keyClick(box, Qt::Key_Down);
      } else {
        const QPointF at = box->rect().center();
        QWheelEvent e(at, box->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(box, &e);
      }
    }
    EXPECT_EQ(shared().disp.DispTimeIdx[0], 18) << way;
    EXPECT_EQ(shared().disp.DispVoltIdx[0], 5) << way;
    EXPECT_EQ(shared().disp.DispTimeIdx[1], 7) << way;
  }
  // win is the fixture's window from the last pass; row 1 shows CH2's entries 7 and 2, where each
  // popup must open.
  FrmCom& w = *win;
  clickRow(1);
  for (auto [box, entry] : {std::pair{w.Combo1, 7}, std::pair{w.Combo2, 2}}) {
    box->showPopup();
    EXPECT_EQ(box->view()->currentIndex().row(), entry) << "the popup opens on the shown entry";
    box->hidePopup();
  }
}

// Time entry 0 and volts entry 9 are at the list ends, so the first two clicks change nothing;
// increase raises the time index, decrease lowers the volts index.
TEST_F(ScaleControls, ArrowsStepAndStopAtBothEnds) {
  BlockSpec b = block('1', {0, 10});
  b.timeIdx = 0;
  b.voltField = 10;  // entry 9, the last
  FrmCom& w = open(RecordBuilder().add(b));
  clickRow(0);
  auto& d = shared().disp;
  click(w.UpDown2->decreaseButton());
  EXPECT_EQ(d.DispTimeIdx[0], 0) << "no faster time base";
  click(w.UpDown1->increaseButton());
  EXPECT_EQ(d.DispVoltIdx[0], 9) << "no larger volts/div";
  click(w.UpDown2->increaseButton());
  EXPECT_EQ(d.DispTimeIdx[0], 1);
  // Characters 13 to 17 of the row are the time label, after the three-letter name and ten blanks.
  EXPECT_EQ(w.rowText(0).mid(13, 5).toStdString(), "10 nS");
  click(w.UpDown1->decreaseButton());
  EXPECT_EQ(d.DispVoltIdx[0], 8);

  // Setting the indices to the other ends, 27 and 0, checks the opposite limits.
  d.DispTimeIdx[0] = 27;
  d.DispVoltIdx[0] = 0;
  click(w.UpDown2->increaseButton());
  click(w.UpDown1->decreaseButton());
  EXPECT_EQ(d.DispTimeIdx[0], 27);
  EXPECT_EQ(d.DispVoltIdx[0], 0);
}

// Both the arrow click and the box choice during acquisition move the selection only: Combo1
// reaches 17 while 16 and 7 stay stored, the row text is kept and nothing is redrawn.
TEST_F(ScaleControls, WhileAcquiringArrowsMoveOnlyTheSelection) {
  BlockSpec b = block('1', {0, 10});
  b.timeIdx = 16;
  FrmCom& w = open(RecordBuilder().add(b));
  clickRow(0);
  shared().AutoRunning = true;
  poison(0);
  const QString row0 = w.rowText(0);
  click(w.UpDown2->increaseButton());
  choose(w.Combo2, 3);
  EXPECT_EQ(w.Combo1->currentIndex(), 17) << "the selection moves";
  EXPECT_EQ(shared().disp.DispTimeIdx[0], 16);
  EXPECT_EQ(shared().disp.DispVoltIdx[0], 7);
  EXPECT_EQ(w.rowText(0), row0);
  EXPECT_FALSE(redrawn(0));
}

// With no current row the arrows move neither the stored scale nor the box.
TEST_F(ScaleControls, ArrowsWaitForACurrentTrace) {
  FrmCom& w = shown();
  click(w.UpDown2->increaseButton());
  click(w.UpDown1->increaseButton());
  EXPECT_EQ(shared().disp.DispTimeIdx[0], 0);
  EXPECT_EQ(w.Combo1->currentIndex(), 0);
}

// Typing an entry's text and pressing Return stores nothing; only a choice from the list applies a
// scale.
TEST_F(ScaleControls, TypedTimeTextAppliesNothing) {
  FrmCom& w = open(RecordBuilder().add(block('1', {0, 10})));
  clickRow(0);
  poison(0);
  w.Combo1->lineEdit()->clear();
  QTest::keyClicks(w.Combo1, "2.5mS");
  QTest::keyClick(w.Combo1, Qt::Key_Return);
  EXPECT_EQ(shared().disp.DispTimeIdx[0], 16);
  // Leaving the field is no choice either, whatever entry its text matches.
  w.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return w.isActiveWindow(); }, "the main window to be active"));
  w.Combo1->lineEdit()->setFocus();
  w.List1->setFocus();
  ASSERT_TRUE(w.List1->hasFocus());
  EXPECT_EQ(shared().disp.DispTimeIdx[0], 16);
  EXPECT_FALSE(redrawn(0));
}

// With focus in each box's field in turn, Ctrl+A must reach the menu action, one trigger per box.
TEST_F(ScaleControls, MenuShortcutsWinOverTheChoosersField) {
  FrmCom& w = open(RecordBuilder().add(block('1', {0, 10})));
  w.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return w.isActiveWindow(); }, "the main window to be active"));
  int fetches = 0;
  QObject::connect(w.mnuAcquire, &QAction::triggered, [&] { ++fetches; });
  for (QComboBox* box : {w.Combo1, w.Combo2, w.Combo3}) {
    box->lineEdit()->setFocus();
    QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  }
  EXPECT_EQ(fetches, 3) << "Ctrl+A is Get Data, not select-all";
}

// Automatic acquisition reads a record every second; the boxes keep what the
// user last chose or saw meanwhile.
TEST_F(ScaleControls, ReadingARecordWhileAcquiringKeepsTheScaleBoxTexts) {
  FrmCom& w = shown();
  // Texts shown before the load; the W01 record with probe 0 relabels Combo2, yet both boxes must
  // still show these.
  const QString time = w.Combo1->currentText(), volts = w.Combo2->currentText();
  BlockSpec b = block('1', {0, 10});
  b.probeField = 0;  // other volts/div labels than at start-up
  shared().AutoRunning = true;
  w.SimpleWav(record(RecordBuilder("W01").add(b)));
  EXPECT_NE(w.Combo2->itemText(0), volts) << "the list was relabelled";
  EXPECT_EQ(w.Combo1->currentText(), time);
  EXPECT_EQ(w.Combo2->currentText(), volts);
}

// Probes 0 to 3 scale the ten labels by x1 to x1000, so entry 0 runs from 5.00mV to 5.00 V and
// entry 9 from 5.00 V to 5000 V; probe 4 keeps the x1000 labels and the count of ten.
TEST_F(ScaleControls, VoltsLabelsFollowTheProbe) {
  const char* first[] = {"5.00mV", "50.0mV", "500 mV", "5.00 V"};
  const char* last[] = {"5.00 V", "50.0 V", "500  V", "5000 V"};
  FrmCom& w = shown();
  for (int probe = 0; probe <= 3; ++probe) {
    w.FillVoltsPerDivList(static_cast<int16_t>(probe));
    EXPECT_EQ(w.Combo2->itemText(0).toStdString(), first[probe]);
    EXPECT_EQ(w.Combo2->itemText(9).toStdString(), last[probe]);
  }
  w.FillVoltsPerDivList(4);
  EXPECT_EQ(w.Combo2->itemText(9).toStdString(), "5000 V") << "other exponents change nothing";
  EXPECT_EQ(w.Combo2->count(), 10);
}

}  // namespace

/*
 * Tests for dragging a channel's zero-level marker on the marker strip, using the shared drag
 * fixture. A press makes the channel current and boxes its marker. Each move shifts the trace and
 * draws a blue copy without repainting, and the release repaints and sets the scroll bar. The
 * tests also cover the edge label shown when a marker leaves its range, scroll-bar steps, the
 * colour dialog on a double click, and that nothing reacts while acquiring. Strip rows are 15
 * twips each, so a marker row is 1 + Top / 15.
 */
#include <QFrame>
#include <cstdint>
#include <cstdlib>

#include "DragFixture.h"
#include "Settings.h"

namespace {

// Fixture helpers. at() subtracts the marker's current y, so the same strip row stays under the
// cursor even after the marker has moved.
class ZeroMarkers : public Drags {
 protected:
  // A point on marker i at strip pixel row stripY (the marker moves under it).
  QPoint at(int i, int stripY) const { return {10, stripY - win->image1[i]->y()}; }
  QLabel* marker(int i) const { return win->image1[i]; }
  // The marker of a channel with zero field 0 sits at Top 2895: strip row 194.
  static constexpr int kRow = 199;  // 75 twips below its top edge
};

// Colour XOR-ed into the background where the drag draws its copy of the trace.
constexpr int32_t kBlue = 0xFF0000;

TEST_F(ZeroMarkers, PressMakesTheChannelCurrentAndReleaseRepaintsAndSetsTheBar) {
  BlockSpec b = flat('2', 600);
  b.zero = 50;  // Top 1395
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)).add(b));
  w.List1->setCurrentRow(0);
  // 1 + 1395 / 15 = 94 is the marker's top row, and + 5 lands inside it.
  const int row = 1 + 1395 / 15 + 5;
  press(marker(1), at(1, row));
  EXPECT_EQ(w.SelMarker, 1);
  EXPECT_EQ(w.List1->currentRow(), 1);
  EXPECT_EQ(marker(1)->frameShape(), QFrame::Box);
  poison(0);
  release(marker(1), at(1, row));
  EXPECT_TRUE(redrawn(0));
  EXPECT_EQ(marker(1)->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(w.VScroll1->value(), 48) << "(1395 - 3000) / 750 + 50, rounded";
  EXPECT_TRUE(w.ScrollArmed);
}

TEST_F(ZeroMarkers, DragMovesTheZeroLevelWithABlueCopyAndNoRepaint) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  const int32_t back = shared().ScreenBackColor;
  press(marker(0), at(0, kRow));
  const QImage saved = w.picHidden[0]->image();
  // Seven rows down is 7 × 15 = 105 twips, so Top goes from 2895 to 3000 and the zero line from
  // row 200 to 207.
  move(marker(0), at(0, kRow + 7));
  EXPECT_FLOAT_EQ(w.markerTop(0), 3000);
  EXPECT_EQ(shared().disp.ZeroY[0], 207);
  EXPECT_EQ(shared().disp.TraceY[0][100], 207);
  // The copy is drawn by XOR, so the pixel is the background with blue flipped in.
  EXPECT_EQ(px(w.Picture2->canvas(), 310, 207), back ^ kBlue) << "the blue copy at the new level";
  EXPECT_EQ(w.picHidden[0]->image(), saved) << "no step repaints";
  move(marker(0), at(0, kRow));
  EXPECT_FLOAT_EQ(w.markerTop(0), 2895);
  EXPECT_EQ(shared().disp.ZeroY[0], 200) << "marker centre at 3000 twips: the centre line";
  move(marker(0), at(0, kRow + 7));
  release(marker(0), at(0, kRow + 7));
  EXPECT_EQ(px(w.Picture2->canvas(), 310, 207), shared().disp.LineColors[0]) << "repainted at the new level";
  EXPECT_NE(px(w.Picture2->canvas(), 310, 200), shared().disp.LineColors[0]);
}

TEST_F(ZeroMarkers, TraceDrawnNearThe32BitLimitStopsThereWhenItsMarkerMoves) {
  // Full-scale samples at 5 mV/div with a sample scale that puts them a few
  // units inside the limit; the marker starts at the edge and moves 300 rows.
  struct Case { int16_t sample; float voltScale; int zero, fromRow, toRow; int32_t limit; };
  // In each case the trace starts a few units inside one 32-bit limit and the marker moves 300
  // rows toward it. The first case moves down toward INT32_MAX and the second moves up toward
  // INT32_MIN. Every sample must stop at the limit instead of wrapping.
  for (Case c : {Case{-32768, 6553.59912109375f, 100, 4, 304, INT32_MAX},
                 Case{32767, 6553.80078125f, -100, 399, 99, INT32_MIN}}) {
    BlockSpec b = flat('1', 20, c.sample);
    b.voltField = 1;
    b.voltScale = c.voltScale;
    b.zero = c.zero;
    open(RecordBuilder().add(b));
    const auto& ty = shared().disp.TraceY[0];
    // Guards the premise: the trace must start within 300 of the limit, or the move would not
    // reach it.
    ASSERT_LT(std::abs(static_cast<int64_t>(ty[19]) - c.limit), 300) << c.sample;
    press(marker(0), at(0, c.fromRow));
    move(marker(0), at(0, c.toRow));
    EXPECT_EQ(ty[0], c.limit) << c.sample;
    EXPECT_EQ(ty[19], c.limit) << c.sample;
    release(marker(0), at(0, c.toRow));
  }
}

TEST_F(ZeroMarkers, MarkerStopsInsideItsLimitsAndItsEdgeLabelStandsIn) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  press(marker(0), at(0, kRow));
  // Row 0 gives Top (0 − 6) × 15 = −90. Row −2 gives −120, which lies past the lower limit, so
  // that move is ignored.
  move(marker(0), at(0, 0));  // Top -90
  EXPECT_FLOAT_EQ(w.markerTop(0), -90);
  move(marker(0), at(0, -2));  // Top -120: refused, not clamped to -105
  EXPECT_FLOAT_EQ(w.markerTop(0), -90);
  release(marker(0), at(0, -2));
  EXPECT_FALSE(marker(0)->isVisible());
  QLabel* edge = w.ZLabel[0];
  EXPECT_TRUE(edge->isVisible());
  // Placed at the row of Top −75, the lowest Top a marker may show at.
  EXPECT_EQ(edge->y(), 1 + (-75) / 15);
  EXPECT_EQ(edge->text(), marker(0)->text());
  EXPECT_EQ(edge->palette().color(QPalette::Window), marker(0)->palette().color(QPalette::Window));
  dialogs.colorAnswers = {0x0000AA};
  QTest::mouseDClick(edge, Qt::LeftButton, {}, {5, 5});
  EXPECT_TRUE(dialogs.colorRequests.empty()) << "a double click on the label is not one on the strip";
}

TEST_F(ZeroMarkers, EdgeLabelOnlyBeyondMinus75And5865) {
  FrmCom& w = shown();
  struct Case { float top; bool edge; };
  // −75 and 5865 themselves still show the marker. Only a Top beyond them hands over to the edge
  // label.
  for (Case c : {Case{-75, false}, Case{-75.5f, true}, Case{5865, false}, Case{5865.5f, true}, Case{3000, false}}) {
    w.setMarkerTop(2, c.top);
    w.UpdateZeroMarker(2);
    EXPECT_EQ(w.ZLabel[2]->isVisible(), c.edge) << c.top;
    EXPECT_EQ(marker(2)->isVisible(), !c.edge) << c.top;
  }
  w.UpdateZeroMarker(-1);  // no current trace: nothing
}

TEST_F(ZeroMarkers, OnlyTheLeftButtonDrags) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  // A right-button press starts no drag, and neither does a later move with both buttons held.
  press(marker(0), at(0, kRow), Qt::RightButton);
  move(marker(0), at(0, kRow + 20), Qt::RightButton);
  move(marker(0), at(0, kRow + 20), Qt::LeftButton | Qt::RightButton);
  EXPECT_FLOAT_EQ(w.markerTop(0), 2895);
  release(marker(0), at(0, kRow + 20), Qt::RightButton);
}

TEST_F(ZeroMarkers, AbsentChannelsMarkerMovesAloneAndKeepsItsBorder) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  // Ticking a channel the record lacks still shows its marker. Dragging it redraws no trace and
  // leaves its box frame on after release.
  w.List1->item(2)->setCheckState(Qt::Checked);  // ticked, not in the record
  ASSERT_TRUE(marker(2)->isVisible());
  const int row = marker(2)->y() + 5;
  press(marker(2), at(2, row));
  const auto traceY = shared().disp.TraceY;
  move(marker(2), at(2, row + 30));
  // Thirty rows at 15 twips each.
  EXPECT_FLOAT_EQ(w.markerTop(2), 450);
  poison(0);
  release(marker(2), at(2, row + 30));
  EXPECT_EQ(shared().disp.TraceY, traceY);
  EXPECT_FALSE(redrawn(0));
  EXPECT_EQ(marker(2)->frameShape(), QFrame::Box);
}

TEST_F(ZeroMarkers, ScrollBarStepsOneDivisionAndShowsTheThumbsPlace) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  clickRow(0);
  ASSERT_EQ(w.VScroll1->value(), 50);
  // One step is 750 twips of marker Top and 50 pixel rows of zero line.
  w.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_FLOAT_EQ(w.markerTop(0), 3750);
  EXPECT_EQ(shared().disp.ZeroY[0], 257);
  w.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_FLOAT_EQ(w.markerTop(0), 3000) << "the centre value puts the marker top mid-strip";
  EXPECT_EQ(shared().disp.ZeroY[0], 207);

  // While the thumb is held, only the CenterPoint label follows it. The marker is placed at the
  // release: 3 steps above 50 gives 3000 − 3 × 750 = 750.
  w.VScroll1->setSliderDown(true);
  w.VScroll1->setSliderPosition(47);
  EXPECT_TRUE(w.CenterPoint->isVisible());
  EXPECT_EQ(w.CenterPoint->text().toStdString(), "ch1  的零点位置格数为3");
  EXPECT_FLOAT_EQ(w.markerTop(0), 3000) << "nothing moves while the thumb is held";
  w.VScroll1->setSliderDown(false);
  EXPECT_FALSE(w.CenterPoint->isVisible());
  EXPECT_FLOAT_EQ(w.markerTop(0), 750);
}

TEST_F(ZeroMarkers, ThumbLetGoWhereItWasTakenStillPlacesTheMarker) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));  // marker Top 2895
  clickRow(0);
  ASSERT_EQ(w.VScroll1->value(), 50);
  w.VScroll1->setSliderDown(true);
  w.VScroll1->setSliderPosition(47);
  // Let go at its starting value, the thumb still moves the marker from 2895 to the centre value
  // and repaints.
  w.VScroll1->setSliderPosition(50);
  ASSERT_TRUE(w.CenterPoint->isVisible());
  poison(0);
  w.VScroll1->setSliderDown(false);
  EXPECT_FALSE(w.CenterPoint->isVisible());
  EXPECT_FLOAT_EQ(w.markerTop(0), 3000);
  EXPECT_TRUE(redrawn(0));
}

TEST_F(ZeroMarkers, ColourChoiceIsStoredAndACancelChangesNothing) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  // With CancelError off and a preset Color, a cancelled dialog must still leave the line colour
  // at 0xFF and write no LineColor entry.
  w.Dialog1.CancelError = false;
  w.Dialog1.Color = 0x777777;
  dialogs.colorAnswers = {std::nullopt};
  QTest::mouseDClick(marker(0), Qt::LeftButton, {}, at(0, kRow));
  ASSERT_EQ(dialogs.colorRequests.size(), 1u);
  EXPECT_EQ(shared().disp.LineColors[0], 0xFF);
  EXPECT_FALSE(app.exists("vnm.ini") && GetIniString("LineColor", "0", "", app.path("vnm.ini")) != "");

  dialogs.colorAnswers = {0x123456};
  QTest::mouseDClick(marker(0), Qt::LeftButton, {}, at(0, kRow));
  EXPECT_EQ(shared().disp.LineColors[0], 0x123456);
  EXPECT_EQ(bgrFromColor(marker(0)->palette().color(QPalette::Window)), 0x123456);
  EXPECT_EQ(px(w.Picture2->canvas(), 310, 200), 0x123456);
  // 0x123456 is 1193046 in decimal, stored under key " 0".
  EXPECT_NE(app.read("vnm.ini").find(" 0= 1193046"), std::string::npos) << app.read("vnm.ini");

  // Rebuilds the window and shared state from scratch to check that the colour is read back from
  // vnm.ini.
  win.reset();
  resetShared();
  load();
  EXPECT_EQ(shared().disp.LineColors[0], 0x123456) << "used at the next start";
}

TEST_F(ZeroMarkers, NothingWhileAcquiring) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)).add(flat('2', 600)));
  ASSERT_EQ(w.SelMarker, 1);
  // While AutoRunning is set, press, drag, release and double click all do nothing.
  shared().AutoRunning = true;
  press(marker(0), at(0, kRow));
  move(marker(0), at(0, kRow + 10));
  release(marker(0), at(0, kRow + 10));
  QTest::mouseDClick(marker(0), Qt::LeftButton, {}, at(0, kRow));
  EXPECT_FLOAT_EQ(w.markerTop(0), 2895);
  EXPECT_EQ(w.SelMarker, 1) << "the grab makes no trace current";
  EXPECT_EQ(marker(0)->frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(dialogs.colorRequests.empty());
}

}  // namespace

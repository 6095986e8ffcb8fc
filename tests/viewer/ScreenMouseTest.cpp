/*
 * Exercises the mouse on the viewer's Picture2: a press takes a horizontal cursor line, a vertical
 * cursor line or a channel's trace, depending on where it lands and on the mode picked in Combo3.
 * Moves then drag what was taken, updating lines, readout labels or the trace's offset. A release
 * clears the drag state and repaints. The fixture's press, move and release drive the widget.
 * poison and redrawn mark the first sample position so a test can tell whether a repaint happened
 * in between.
 */
#include <cstdlib>
#include <limits>

#include "DragFixture.h"

namespace {

using ScreenMouse = Drags;

// A BGR value. The grabbed trace reads as its own colour XORed with this, and a dragged trace's
// moving copy is drawn in it.
constexpr int32_t kBlue = 0xFF0000;

TEST_F(ScreenMouse, CursorLinesAreTakenWithinTwoUnitsInTheirOrder) {
  FrmCom& w = shown();
  w.Line1[1].Y1 = w.Line1[1].Y2 = 101;
  struct Case { float x, y; int h, v; };
  const Case cases[] = {
      {300, 101.99f, 1, 0}, {300, 102, 2, 0},  {300, 102.99f, 2, 0}, {300, 103, 0, 0}, {300, 98.01f, 1, 0},
      {300, 98, 0, 0},      {181.99f, 250, 0, 1}, {182, 250, 0, 0}, {419, 250, 0, 2},  {180, 100, 1, 0},
  };
  for (const Case& c : cases) {
    w.Picture2_MouseDown(1, 0, c.x, c.y);
    EXPECT_EQ(w.DragHCursor, c.h) << c.x << "," << c.y;
    EXPECT_EQ(w.DragVCursor, c.v) << c.x << "," << c.y;
    w.Picture2_MouseUp(1, 0, c.x, c.y);
    // Whatever the press took, the release leaves every drag state at zero.
    EXPECT_EQ(w.DragHCursor + w.DragVCursor + w.DragWave, 0);
  }
}

TEST_F(ScreenMouse, VoltageCursorDragRewritesItsReadout) {
  BlockSpec b = flat('1', 600);
  b.voltField = 4;  // 50 mV/div: 0.001 V per unit
  FrmCom& w = open(RecordBuilder().add(b));
  clickRow(0);
  // Mode 1 lets the horizontal cursors move; mode 0 only picks them.
  choose(w.Combo3, 1);
  press(w.Picture2, {300, 100});
  move(w.Picture2, {300, 150});
  EXPECT_EQ(w.Line1[0].Y1, 150);
  EXPECT_EQ(w.Line1[0].Y2, 150);
  // The readout is zero at y = 200 and rises upward: (200 − 150) units × 1 mV = 50.00 mV. At y =
  // 250 it reads −50.00.
  EXPECT_EQ(text(w.LabY1), "50.00");
  EXPECT_EQ(text(w.LabYY11), "mV");
  move(w.Picture2, {300, 250});
  EXPECT_EQ(text(w.LabY1), "-50.00");
  // The difference readout is |−50 − (−100)| = 50.00.
  EXPECT_EQ(text(w.LabDy), "50.00") << "y2 at 300 reads -100.00";
  // Marks the trace so that the expectation below can see the release repaint.
  poison(0);
  release(w.Picture2, {300, 250});
  EXPECT_TRUE(redrawn(0)) << "every release repaints";
  EXPECT_EQ(w.DragHCursor, 0);

  // At 2 V/div each of the 50 units in a division is 0.04 V, so 50 units read 2.00 with the unit "
  // V" (a leading blank).
  shared().disp.DispVoltIdx[0] = 8;  // 2 V/div
  w.PicReDrawT();
  press(w.Picture2, {300, 250});
  move(w.Picture2, {300, 150});
  EXPECT_EQ(text(w.LabY1), "2.00");
  EXPECT_EQ(text(w.LabYY11), " V");
  release(w.Picture2, {300, 150});
}

// Mode 2 moves the vertical (time) cursors. The press at 420 takes Line2[1]. Its label reads x × 1
// us, and the difference label gives 500 − 180 = 320.00.
TEST_F(ScreenMouse, TimeCursorDragFollowsAtEveryMove) {
  BlockSpec b = flat('1', 600);
  b.timeIdx = 12;  // 1 us per sample, 1 unit per sample
  FrmCom& w = open(RecordBuilder().add(b));
  clickRow(0);
  choose(w.Combo3, 2);
  press(w.Picture2, {420, 30});
  EXPECT_EQ(w.DragVCursor, 2);
  move(w.Picture2, {500, 30});
  EXPECT_EQ(w.Line2[1].X1, 500);
  EXPECT_EQ(text(w.LabX2), "500.00");
  // x = 650 lies past the 600-unit screen, so the move is ignored.
  move(w.Picture2, {650, 30});  // outside: the line stays
  EXPECT_EQ(w.Line2[1].X1, 500);
  release(w.Picture2, {650, 30});
  EXPECT_EQ(text(w.LabDx), "320.00");
}

// Without a mode chosen the press still records which line it took, but a move leaves the line
// where it was.
TEST_F(ScreenMouse, ModeZeroPicksALineButMovesNothing) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  press(w.Picture2, {300, 100});
  EXPECT_EQ(w.DragHCursor, 1);
  move(w.Picture2, {300, 160});
  EXPECT_EQ(w.Line1[0].Y1, 100);
  release(w.Picture2, {300, 160});
}

// Hovering without a button sets the pointer shape. It is vertical arrows near a horizontal line,
// horizontal arrows near a vertical line or a trace sample (y = 203 is 3 off the flat trace at
// 200), and the plain arrow elsewhere.
TEST_F(ScreenMouse, PointerShowsWhatAPressWouldGrab) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  clickRow(0);
  choose(w.Combo3, 3);
  struct Case { QPoint at; Qt::CursorShape shape; };
  for (Case c : {Case{{300, 101}, Qt::SizeVerCursor}, Case{{181, 50}, Qt::SizeHorCursor},
                 Case{{300, 203}, Qt::SizeHorCursor}, Case{{300, 260}, Qt::ArrowCursor}}) {
    move(w.Picture2, c.at, Qt::NoButton);
    EXPECT_EQ(w.Picture2->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
  }
}

// Both flat traces lie on y = 200. DragWave 1 is the first channel, even though its row is
// unchecked.
TEST_F(ScreenMouse, TraceHitTakesTheLowerChannelAndNeedsACurrentRow) {
  FrmCom& w = open(RecordBuilder().add(flat('2', 600)).add(flat('1', 600)));
  w.setRowChecked(0, false);  // present but not shown: still grabbed where it would be
  press(w.Picture2, {300, 204});
  EXPECT_EQ(w.DragWave, 1);
  EXPECT_EQ(w.Picture2->cursor().shape(), Qt::SizeHorCursor);
  release(w.Picture2, {300, 204});

  press(w.Picture2, {300, 206});
  // 4 units off still hits, so the reach lies between 4 and 6 units.
  EXPECT_EQ(w.DragWave, 0) << "6 units off the sample";
  release(w.Picture2, {300, 206});

  // With no current row a press takes no trace, while the hover shape is still computed.
  w.List1->setCurrentRow(-1);
  press(w.Picture2, {300, 200});
  EXPECT_EQ(w.DragWave, 0);
  move(w.Picture2, {300, 200}, Qt::NoButton);
  EXPECT_EQ(w.Picture2->cursor().shape(), Qt::SizeHorCursor) << "the hover still shows the trace";
}

// With 500 samples read, the 600-unit width gives 1.2 units per sample, so sample 125 lands at x =
// 150. Its value of 100 lifts it 50 units, from y = 200 to 150.
TEST_F(ScreenMouse, PartialRecordIsHitBySamplesSpacedByTheReadCount) {
  std::vector<int16_t> s(1000, 0);
  s[125] = 100;  // one division above the zero level
  BlockSpec b = flat('1', 1000);
  b.samples = s;
  b.read = 500;
  FrmCom& w = open(RecordBuilder().add(b));
  press(w.Picture2, {150, 150});
  EXPECT_EQ(w.DragWave, 1) << "x = 150 meets sample 125";
  release(w.Picture2, {150, 150});
}

// The drag does not repaint at each step. The trace stays as last drawn while a blue copy follows
// the pointer, and the offset is applied at release.
TEST_F(ScreenMouse, TraceDragStepsWithoutRepaintingAndLandsAtRelease) {
  BlockSpec b = flat('1', 600);
  b.timeIdx = 12;
  FrmCom& w = open(RecordBuilder().add(b));
  shared().disp.DispTimeIdx[0] = 13;  // shown at twice the acquisition time/div
  w.PicReDrawT();
  const int32_t trace = shared().disp.LineColors[0];
  ASSERT_EQ(shared().disp.TraceX[0][0], 150);
  const QImage clean = w.picHidden[0]->image();

  press(w.Picture2, {300, 200});
  ASSERT_EQ(w.DragWave, 1);
  EXPECT_EQ(px(w.Picture2->canvas(), 300, 200), trace ^ kBlue) << "the grabbed trace changes colour";
  move(w.Picture2, {305, 200});
  move(w.Picture2, {310, 200});
  // A 10-unit pointer move at half the acquisition's units per sample is 20 in the offset, and the
  // first sample moves from 150 to 160.
  EXPECT_FLOAT_EQ(shared().disp.HorizOffset[0], 20) << "10 units at TD = 2 TA";
  EXPECT_EQ(shared().disp.TraceX[0][0], 160);
  const Canvas& screen = w.Picture2->canvas();
  EXPECT_EQ(px(screen, 155, 200), trace) << "the trace stays where the last repaint drew it";
  EXPECT_EQ(px(screen, 445, 200), kBlue) << "the blue copy stands 10 units to the right";
  EXPECT_EQ(w.picHidden[0]->image(), clean) << "no step repaints";

  // x = 700 is off the screen, so the offset keeps its last value.
  move(w.Picture2, {700, 200});  // outside: frozen
  EXPECT_FLOAT_EQ(shared().disp.HorizOffset[0], 20);
  release(w.Picture2, {700, 200});
  EXPECT_EQ(w.DragWave, 0);
  EXPECT_EQ(shared().disp.TraceX[0][0], 160) << "the repaint draws at the new offset";
  EXPECT_EQ(px(w.Picture2->canvas(), 455, 200), trace);
  // After the drag the canvas is back to plain copy drawing.
  EXPECT_EQ(w.Picture2->canvas().drawMode(), Canvas::CopyPen);
}

// At 2.5 times the acquisition's time/div the whole record fits in 240 units. A step draws every
// 17th sample, from sample 1 up to 10218, which is 602 segments.
TEST_F(ScreenMouse, LongTraceIsThinnedToAboutSixHundredSegments) {
  BlockSpec b = flat('1', kMaxSamples);
  b.samples = sineSamples(kMaxSamples, 2, 80);
  FrmCom& w = open(RecordBuilder().add(b));
  shared().disp.DispTimeIdx[0] = 17;  // 2.5 times the acquisition's: the trace spans x = 180..420
  w.PicReDrawT();
  const auto& d = shared().disp;
  int grab = 0;
  while (d.TraceX[0][grab] != 300) ++grab;
  press(w.Picture2, {300, d.TraceY[0][grab]});
  ASSERT_EQ(w.DragWave, 1);
  // A one-unit move triggers one step. That step's picture must equal the clean hidden picture
  // plus the thinned blue polyline.
  move(w.Picture2, {299, d.TraceY[0][grab]});

  // The expected step: lines to samples 1, 18, 35, ... 10218 over the clean screen.
  Canvas expect(w.Picture2->canvas().image().width(), w.Picture2->canvas().image().height());
  // The expected step starts from the hidden picture, so the stepped screen holds no trace copy
  // from an earlier step.
  expect.copyFrom(*w.picHidden[0]);
  expect.setForeColor(kBlue);
  expect.moveTo(d.TraceX[0][0], d.TraceY[0][0]);
  int last = 0;
  for (int i = 1; i <= kMaxSamples - 2; i += 17) {
    expect.lineTo(d.TraceX[0][i], d.TraceY[0][i]);
    last = i;
  }
  EXPECT_EQ(last, 10218);
  EXPECT_EQ(w.Picture2->canvas().image(), expect.image());
  release(w.Picture2, {0, 0});
}

// A 600-unit move puts the whole copy past the right edge, so no blue pixel is drawn. Coming back
// to 300 draws it again, and the release keeps the full 300-unit offset.
TEST_F(ScreenMouse, TraceDraggedOffTheScreenShowsNoCopyUntilItComesBack) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  auto blues = [&] {
    int n = 0;
    const QImage& im = w.Picture2->canvas().image();
    for (int y = 0; y < 401; ++y)
      for (int x = 0; x < 601; ++x) n += bgrFromColor(QColor(im.pixel(x, y))) == kBlue;
    return n;
  };
  press(w.Picture2, {0, 200});
  move(w.Picture2, {600, 200});
  EXPECT_EQ(blues(), 0);
  move(w.Picture2, {300, 200});
  EXPECT_GT(blues(), 200);
  release(w.Picture2, {300, 200});
  EXPECT_FLOAT_EQ(shared().disp.HorizOffset[0], 300);
}

// While AutoRunning is set, presses, moves and releases do nothing: no drag is taken, no line
// moves and nothing is repainted.
TEST_F(ScreenMouse, NothingWhileAcquiring) {
  FrmCom& w = open(RecordBuilder().add(flat('1', 600)));
  choose(w.Combo3, 3);
  shared().AutoRunning = true;
  poison(0);
  press(w.Picture2, {300, 100});
  move(w.Picture2, {300, 150});
  release(w.Picture2, {300, 150});
  press(w.Picture2, {300, 200});
  EXPECT_EQ(w.DragHCursor + w.DragWave, 0);
  EXPECT_EQ(w.Line1[0].Y1, 100);
  EXPECT_FALSE(redrawn(0));
}

}  // namespace

namespace {

// Damaged records: scale indices outside their tables, an absurd probe
// exponent, a read count beyond the samples kept, values that are not numbers.
// None of them shows an error. Where the record's trace is drawn, the arrows
// still step its scales and the screen follows, and the trace is still grabbed
// where it is drawn and follows the pointer; and whatever the damaged record
// left behind, a whole record opened next answers the same.
TEST_F(ScreenMouse, DamagedRecordsNeverBreakTheControlsOrTheDrags) {
  struct Damaged {
    const char* what;
    BlockSpec block;
    bool drawn;
  };
  std::vector<Damaged> records;
  BlockSpec b = flat('1', 600);
  b.timeIdx = 99;
  // A scale index outside its table ends the redraw silently: no trace is drawn.
  records.push_back({"time/div beyond its table", b, false});
  b = flat('1', 600);
  // A volt field of 0 with an absurd probe exponent; the trace is still drawn.
  b.voltField = 0;
  b.probeField = 30000;
  records.push_back({"absurd probe", b, true});
  b = flat('1', 600);
  b.voltField = 99;
  b.interval = std::numeric_limits<float>::quiet_NaN();
  b.frequency = std::numeric_limits<float>::infinity();
  records.push_back({"volt/div beyond its table, no numbers", b, false});
  // 20000 read exceeds the samples kept; the trace is still drawn.
  b = flat('1', 600, 5);
  b.read = 20000;
  records.push_back({"read count beyond the samples", b, true});

  const auto& d = shared().disp;
  // The arrows step the channel's scales, one way or the other, and the
  // screen follows; a press on a drawn sample away from the cursor lines takes
  // the trace, which lands where the pointer let go.
  const auto answers = [&](FrmCom& w) {
    struct Arrow {
      UpDown* arrows;
      QComboBox* chooser;
      const int16_t& index;
    };
    for (const Arrow& a : {Arrow{w.UpDown1, w.Combo2, d.DispVoltIdx[0]}, Arrow{w.UpDown2, w.Combo1, d.DispTimeIdx[0]}}) {
      SCOPED_TRACE(a.arrows->objectName().toStdString());
      const int16_t before = a.index;
      // Steps upward unless the chooser is on its last entry, so the step stays inside the table.
      const bool up = a.chooser->currentIndex() < a.chooser->count() - 1;
      poison(0);
      click(up ? a.arrows->increaseButton() : a.arrows->decreaseButton());
      EXPECT_EQ(a.index, before + (up ? 1 : -1));
      EXPECT_EQ(a.chooser->currentIndex(), a.index);
      EXPECT_TRUE(redrawn(0));
    }
    // A sample is usable when it lies inside x 20..560 and y 20..380, and more than 4 units from
    // every cursor line, so a press there takes the trace and not a line.
    const auto clear = [&](int i) {
      const int x = d.TraceX[0][i], y = d.TraceY[0][i];
      bool off = x >= 20 && x <= 560 && y >= 20 && y <= 380;
      for (int c = 0; c < 2; ++c) off = off && std::abs(y - w.Line1[c].Y1) > 4 && std::abs(x - w.Line2[c].X1) > 4;
      return off;
    };
    int k = 0;
    while (k < kMaxSamples - 1 && !clear(k)) ++k;
    ASSERT_LT(k, kMaxSamples - 1) << "no drawn sample on the screen";
    const QPoint at(d.TraceX[0][k], d.TraceY[0][k]);
    press(w.Picture2, at);
    EXPECT_EQ(w.DragWave, 1) << "the press takes the trace";
    move(w.Picture2, at + QPoint(10, 0));
    release(w.Picture2, at + QPoint(10, 0));
    EXPECT_EQ(w.DragWave, 0);
    // A 10-unit drag must move the sample's drawn x by exactly 10, whatever scale the arrows left.
    EXPECT_EQ(d.TraceX[0][k], at.x() + 10) << "the trace follows the pointer";
  };

  for (const Damaged& r : records) {
    SCOPED_TRACE(r.what);
    FrmCom& w = open(RecordBuilder().add(r.block));
    clickRow(0);
    // Ends on mode 3, with both kinds of cursor movable, for the presses below.
    for (int mode : {1, 2, 3}) choose(w.Combo3, mode);
    click(w.UpDown1->increaseButton());
    click(w.UpDown1->decreaseButton());
    click(w.UpDown2->increaseButton());
    click(w.UpDown2->decreaseButton());
    // Presses on the trace, on a vertical line and on a horizontal line, each dragged 7 right and
    // 9 down.
    for (QPoint p : {QPoint(300, 200), QPoint(180, 50), QPoint(300, 100)}) {
      press(w.Picture2, p);
      move(w.Picture2, p + QPoint(7, 9));
      release(w.Picture2, p + QPoint(7, 9));
    }
    // Drags the channel's marker label as well.
    QLabel* m = w.image1[0];
    press(m, {5, 5});
    move(m, {5, 20});
    release(m, {5, 20});
    w.VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (r.drawn) answers(w);

    // Reuses the same window, since answers runs on w again. Whatever the damaged record left must
    // not change how a good record behaves.
    open(RecordBuilder().add(flat('1', 600)));
    clickRow(0);
    {
      SCOPED_TRACE("the whole record opened next");
      answers(w);
    }
    // No record may raise a message box; the list is cleared for the next record.
    for (const ShownMessage& shown : dialogs.messages) ADD_FAILURE() << "an error box: " << shown.prompt;
    dialogs.messages.clear();
  }
}

}  // namespace

// The scope screen's mouse: cursor-line drags, horizontal trace drags and the
// pointer shapes that tell what a press would grab.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <cmath>

#include "FrmCom.h"
#include "Readouts.h"
#include "ScreenMath.h"

namespace {


QString q(const std::string& s) { return QString::fromStdString(s); }

// A cursor line within 2 units (strictly), the bounds formed in float32.
bool near(float pointer, float line) {
  const float lo = line - 2.0f, hi = line + 2.0f;
  return pointer > lo && pointer < hi;
}

// Where the pointer meets a channel: the fractional sample index under X and
// the unrounded screen y of that sample. Samples are spaced by the read count.
struct Probe {
  bool valid = false;    // the channel can be tested at all
  bool inRange = false;  // 0 <= k <= R - 1
  double x0 = 0, k = 0, ys = 0;
};

Probe probeChannel(int ch, float X) {
  const Shared& s = shared();
  Probe p;
  const int R = s.rec.keptCount(ch);
  const int td = s.disp.DispTimeIdx[ch], ta = s.rec.AcqTimeIdx[ch], vi = s.disp.DispVoltIdx[ch];
  if (R <= 0 || !ScaleTables::inTimeRange(td) || !ScaleTables::inTimeRange(ta) || !ScaleTables::inVoltRange(vi))
    return p;
  const double TD = s.scales.TimeDivMs[td], TA = s.scales.TimeDivMs[ta], V = s.scales.VoltDivVolts[vi];
  const float h = 300.0f - s.disp.HorizOffset[ch];
  p.valid = true;
  p.x0 = 300.0 - static_cast<double>(h) * TA / TD;
  const double spacing = (TA / TD) / R * 600;
  p.k = (static_cast<double>(X) - p.x0) / spacing;
  if (!(p.k >= 0 && p.k <= R - 1)) return p;
  p.inRange = true;
  const auto k = numtext::roundEven(p.k);
  p.ys = s.disp.ZeroY[ch] -
         static_cast<double>(screen::scaledSample(s.rec.Samples[ch][static_cast<int>(*k)], s.rec.VoltScale[ch])) /
             (V * 8000);
  return p;
}

bool under(const Probe& p, float Y) { return p.inRange && p.ys - 5 <= Y && Y <= p.ys + 5; }

// y of sample 0 at the present zero level, for the press's start point.
double firstSampleY(int ch) {
  const Shared& s = shared();
  const double V = s.scales.VoltDivVolts[s.disp.DispVoltIdx[ch]];
  return s.disp.ZeroY[ch] - static_cast<double>(screen::scaledSample(s.rec.Samples[ch][0], s.rec.VoltScale[ch])) /
                                (V * 8000);
}

}  // namespace

void FrmCom::Picture2_MouseDown(int16_t, int16_t, float X, float Y) {
  Shared& s = shared();
  if (s.AutoRunning) return;
  if (near(Y, Line1[0].Y1)) { DragHCursor = 1; return; }
  if (near(Y, Line1[1].Y1)) { DragHCursor = 2; return; }
  if (near(X, Line2[0].X1)) { DragVCursor = 1; return; }
  if (near(X, Line2[1].X1)) { DragVCursor = 2; return; }
  if (List1->currentRow() < 0) return;

  int hit = -1;
  Probe grabbed;
  for (int ch = 0; ch < kChannels && hit < 0; ++ch) {
    if (s.rec.ChanOn[ch] != 1) continue;
    const Probe p = probeChannel(ch, X);
    if (!p.valid) continue;
    if (!p.inRange) {
      Picture2->setCursor(Qt::ArrowCursor);
      continue;
    }
    if (under(p, Y)) {
      hit = ch;
      grabbed = p;
      DragWave = static_cast<int16_t>(ch + 1);
      Picture2->setCursor(Qt::SizeHorCursor);
    }
  }
  if (hit < 0) return;

  // The grabbed trace, drawn over itself in exclusive-or, changes colour.
  Canvas& c = Picture2->canvas();
  c.setDrawMode(Canvas::XorPen);
  DragLastX = X;
  DrawDC = &c;
  c.setForeColor(kDragBlue);
  c.pset(static_cast<float>(grabbed.x0), static_cast<float>(firstSampleY(hit)));
  const auto& tx = s.disp.TraceX[hit];
  const auto& ty = s.disp.TraceY[hit];
  DrawDC->moveTo(tx[0], ty[0]);
  const int R = s.rec.keptCount(hit);
  for (int i = 0; i < R; ++i) DrawDC->lineTo(tx[i], ty[i]);
  Picture2->update();
}

// One step of a trace drag: the clean screen, the trace's new place in blue.
void FrmCom::traceDragStep(float X) {
  Shared& s = shared();
  const int ch = DragWave - 1;
  const int td = s.disp.DispTimeIdx[ch], ta = s.rec.AcqTimeIdx[ch];
  if (!ScaleTables::inTimeRange(td) || !ScaleTables::inTimeRange(ta)) return;
  Canvas& scratch = *picHidden[1];
  scratch.copyFrom(*picHidden[0]);
  const float d = X - DragLastX;
  s.disp.HorizOffset[ch] = static_cast<float>(s.disp.HorizOffset[ch] +
                                              static_cast<double>(d) * s.scales.TimeDivMs[td] / s.scales.TimeDivMs[ta]);
  DrawDC = &scratch;
  scratch.setForeColor(kDragBlue);

  auto& tx = s.disp.TraceX[ch];
  const auto& ty = s.disp.TraceY[ch];
  const int R = s.rec.keptCount(ch);
  if (!screen::shiftPositions(tx.data(), R, d)) return;  // beyond 32 bits: the step ends here
  if (const auto run = screen::onScreenRun(tx.data(), R)) {
    const int kf = run->first, kl = run->last;
    // At most about 600 segments a step, whatever the record length.
    int step = static_cast<int>(numtext::roundEven((kl - kf - 2) / 600.0).value_or(1));
    if (step < 1) step = 1;
    DrawDC->moveTo(tx[kf], ty[kf]);
    for (int i = kf + 1; i <= kl - 1; i += step) DrawDC->lineTo(tx[i], ty[i]);
  }
  Picture2->canvas().copyFrom(scratch);
  Picture2->update();
  DragLastX = X;
}

void FrmCom::Picture2_MouseMove(int16_t, int16_t, float X, float Y) {
  Shared& s = shared();
  if (s.AutoRunning) return;
  if (X < 0 || Y < 0 || X > 600 || Y > 400) return;
  if (DragWave != 0) {
    traceDragStep(X);
    return;
  }

  const int mode = Combo3->currentIndex();
  if (mode == 1 || mode == 3) {
    if (DragHCursor == 1 || DragHCursor == 2) {
      CursorLine& l = Line1[DragHCursor - 1];
      l.Y1 = l.Y2 = Y;
      Picture2->update();
      const int ch = List1->currentRow();
      if (ch < 0 || ch >= kChannels) return;  // no readout without a current trace
      auto r = readout::voltage(s.disp.ZeroY[ch], Y, s.disp.VoltPerUnit[ch], s.rec.ProbeExp[ch],
                                s.disp.DispVoltIdx[ch]);
      if (!r) return;
      (DragHCursor == 1 ? LabY1 : LabY2)->setText(q(r->value));
      (DragHCursor == 1 ? LabYY11 : LabYY22)->setText(q(r->unit));
    } else if (near(Y, Line1[0].Y1) || near(Y, Line1[1].Y1)) {
      Picture2->setCursor(Qt::SizeVerCursor);
      return;
    } else {
      Picture2->setCursor(Qt::ArrowCursor);
    }
    LabDy->setText(q(readout::difference(LabY1->text().toStdString(), LabY2->text().toStdString())));
  }

  if (mode == 2 || mode == 3) {
    if (DragVCursor == 1 || DragVCursor == 2) {
      CursorLine& l = Line2[DragVCursor - 1];
      l.X1 = l.X2 = X;
      Picture2->update();
    }
    printTime();
    if (DragVCursor == 0) {
      if (near(X, Line2[0].X1) || near(X, Line2[1].X1)) {
        Picture2->setCursor(Qt::SizeHorCursor);
        return;
      }
      Picture2->setCursor(Qt::ArrowCursor);
    }
  }

  bool overTrace = false;
  for (int ch = 0; ch < kChannels && !overTrace; ++ch)
    overTrace = s.rec.ChanOn[ch] == 1 && under(probeChannel(ch, X), Y);
  Picture2->setCursor(overTrace ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void FrmCom::Picture2_MouseUp(int16_t, int16_t, float, float) {
  if (shared().AutoRunning) return;
  DragHCursor = 0;
  DragVCursor = 0;
  DragWave = 0;
  PicReDrawT();
}

// The full repaint of the scope screen and the clean copy the drags restore from.
#include <QListWidget>
#include <cmath>

#include "FrmCom.h"
#include "RecordReader.h"
#include "ScreenMath.h"
#include "TracePainter.h"

namespace {

// Any step that cannot be done ends the redraw where it is.
struct RedrawAbort {};

class ChannelPainter {
 public:
  ChannelPainter(Canvas& c, DisplayArrays& d, const RecordArrays& r, int ch, bool lineMode, double x0,
                 double dx, double fullMv)
      : c_(c), d_(d), r_(r), ch_(ch), line_(lineMode), x0_(x0), dx_(dx), m_(fullMv) {}

  double yOf(int k) const {
    return d_.ZeroY[ch_] - static_cast<double>(screen::scaledSample(r_.Samples[ch_][k], r_.VoltScale[ch_])) / m_;
  }

  // Computes and records sample i's position (i may be fractional: x uses it,
  // the sample index its rounded value); returns it.
  QPoint position(double i) {
    auto r = numtext::roundEven(i);
    if (!r || *r < 0 || *r >= kMaxSamples) throw RedrawAbort{};
    const int k = static_cast<int>(*r);
    auto X = numtext::toInt32(x0_ + i * dx_);
    auto Y = numtext::toInt32(yOf(k));
    if (!X || !Y) throw RedrawAbort{};
    d_.TraceX[ch_][k] = *X;
    d_.TraceY[ch_][k] = *Y;
    return {*X, *Y};
  }

  void draw() {
    drawTrace(c_, r_, ch_, line_, x0_, yOf(0), [this](double i) { return position(i); });
  }

 private:
  Canvas& c_;
  DisplayArrays& d_;
  const RecordArrays& r_;
  int ch_;
  bool line_;
  double x0_, dx_, m_;
};

void drawGraticule(Canvas& c, bool grid, int divisions) {
  const double w = 600.0 / divisions;
  c.line(0, 0, 600, 0);
  c.line(0, 0, 0, 400);
  c.line(600, 0, 600, 400);
  c.line(0, 400, 600, 400);
  if (grid) {
    c.setDrawStyle(Canvas::Dot);
    for (int i = 1; i <= 7; ++i) c.line(0, 50 * i, 600, 50 * i);
    for (int i = 1; i <= divisions - 1; ++i) c.line(w * i, 0, w * i, 400);
  } else {
    c.setDrawStyle(Canvas::Solid);
    c.line(0, 0, 600, 0);
    c.line(600, 0, 600, 400);
    c.line(600, 400, 0, 400);
    c.line(0, 400, 0, 0);
    c.line(300, 0, 300, 400);
    c.line(0, 200, 600, 200);
    for (int i = 1; i <= 7; ++i) {
      double y = 50 * i;
      c.line(0, y, 10, y);
      c.line(590, y, 600, y);
      c.line(290, y, 310, y);
    }
    for (int i = 1; i <= divisions - 1; ++i) {
      double x = w * i;
      c.line(x, 0, x, 10);
      c.line(x, 390, x, 400);
      c.line(x, 190, x, 210);
    }
  }
  c.setDrawStyle(Canvas::Solid);
  for (int i = 0; i <= 41; ++i) {
    double y = 10 * i;
    c.line(0, y, 5, y);
    c.line(595, y, 600, y);
    c.line(295, y, 305, y);
  }
  const double minor = w / 5;
  for (int i = 0; i <= 5 * divisions + 1; ++i) {
    double x = minor * i;
    c.line(x, 0, x, 5);
    c.line(x, 395, x, 400);
    c.line(x, 195, x, 205);
  }
}

}  // namespace

void FrmCom::PicReDrawT() {
  Shared& s = shared();
  Canvas& c = Picture2->canvas();
  c.cls();
  c.setDrawMode(Canvas::CopyPen);
  c.setForeColor(s.GridColorValue);
  c.setDrawStyle(Canvas::Solid);
  try {
    drawGraticule(c, mnuGraticule->isChecked(), divisionsFor(s.rec.ModelIndex));
    const auto drawn = [&](int ch) { return s.rec.ChanOn[ch] == 1 && rowChecked(ch); };
    for (int ch = 0; ch < kChannels; ++ch) {
      auto y = screen::zeroYFromMarker(markerTop_[ch], kMarkerHeight, kStripScaleHeight);
      if (y) s.disp.ZeroY[ch] = *y;
      else if (drawn(ch)) throw RedrawAbort{};
      // A channel not drawn keeps its level and stops no other.
    }
    for (int ch = 0; ch < kChannels; ++ch) {
      c.setForeColor(s.disp.LineColors[ch]);
      if (!drawn(ch)) continue;
      const int vi = s.disp.DispVoltIdx[ch];
      if (!ScaleTables::inVoltRange(vi)) throw RedrawAbort{};
      const double V = s.scales.VoltDivVolts[vi];
      // Set first: the voltage readouts use it even when this channel's drawing fails.
      s.disp.VoltPerUnit[ch] = static_cast<float>(V * 8 / 400);
      const int td = s.disp.DispTimeIdx[ch], ta = s.rec.AcqTimeIdx[ch];
      if (!ScaleTables::inTimeRange(td) || !ScaleTables::inTimeRange(ta)) throw RedrawAbort{};
      const double TD = s.scales.TimeDivMs[td], TA = s.scales.TimeDivMs[ta];
      const int32_t S = s.rec.StoredCount[ch];
      if (S == 0) throw RedrawAbort{};
      const double x0 = screen::firstSampleX(s.disp.HorizOffset[ch], TA, TD);
      const double dx = ((TA / TD) / S) * 600;
      ChannelPainter(c, s.disp, s.rec, ch, mnuLine->isChecked(), x0, dx, V * 8000).draw();
    }
    picHidden[0]->copyFrom(c);
  } catch (const RedrawAbort&) {
    // What was painted stays; the clean copy is not made.
  }
  Picture2->update();
}

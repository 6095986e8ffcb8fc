// The printed page: legend, channel labels and the graph box, laid out in
// twips on the printer or on the preview's page picture. The box is drawn
// into the main window's off-screen canvas and reaches the page as one
// stretched copy. Nothing of the screen's own values is changed here.
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

#include "Dialogs.h"
#include "FrmCom.h"
#include "NumText.h"
#include "PageDest.h"
#include "PageLayout.h"
#include "Printer.h"
#include "RecordReader.h"
#include "TracePainter.h"
#include "frmPrintPreview.h"

namespace {

// numtext::toInt32 gives nothing for a value outside 32 bits. That becomes the overflow failure,
// which PrintResult catches and shows.
int32_t rounded(double v) {
  auto r = numtext::toInt32(v);
  if (!r) throw failure::overflow();
  return *r;
}

void showFailure(const PrintFailure& f) {
  dialogs().messageBox(f.numbered(), vb::Exclamation, appTitle());
}

// Draws one channel's samples on the canvas, keeping the page points to itself.
class PageTrace {
 public:
  PageTrace(Canvas& c, const RecordArrays& r, int ch, bool lineMode, double x0, double dx, double zeroY,
            double boxHeight, double fullMv)
      : c_(c), r_(r), ch_(ch), line_(lineMode), x0_(x0), dx_(dx), zero_(zeroY), sh_(boxHeight), m_(fullMv) {}

  // The sample is scaled in float and then mapped so that a value of fullMv spans the whole box
  // height upward. For example, zeroY 3000, boxHeight 6000 and q = fullMv/4 give y 1500.
  double yOf(int k) const {
    const float q = static_cast<float>(r_.Samples[ch_][k]) * r_.VoltScale[ch_];
    return zero_ - static_cast<double>(q) * sh_ / m_;
  }

  // The fractional sample index is rounded to even. An index that cannot be represented throws
  // overflow, and one outside [0, kMaxSamples) throws subscript. x follows the unrounded index.
  QPoint position(double i) {
    auto k = numtext::roundEven(i);
    if (!k) throw failure::overflow();
    if (*k < 0 || *k >= kMaxSamples) throw failure::subscript();
    return {rounded(x0_ + i * dx_), rounded(yOf(static_cast<int>(*k)))};
  }

  void draw() {
    drawTrace(c_, r_, ch_, line_, x0_, yOf(0), [this](double i) { return position(i); });
  }

 private:
  Canvas& c_;
  const RecordArrays& r_;
  int ch_;
  bool line_;
  double x0_, dx_, zero_, sh_, m_;
};

// Draws the solid border first. With the grid on, it adds dotted lines at every eighth of the
// height and every one of the N divisions. With the grid off, it adds a dotted centre cross and
// 220-twip solid ticks at those places. Both cases end with 110-twip ticks at every fortieth of
// the height and every fifth of a division.
void drawGraticule(Canvas& c, bool grid, int N, double SW, double SH) {
  const double dw = SW / N;
  // Ticks of length L at one height (or place across): in from the left and
  // right edges (top and bottom edges) and across the centre line.
  const auto rowTicks = [&](double y, double L) {
    c.line(0, y, L, y);
    c.line(SW - L, y, SW, y);
    c.line(SW / 2 - L, y, SW / 2 + L, y);
  };
  const auto columnTicks = [&](double x, double L) {
    c.line(x, 0, x, L);
    c.line(x, SH, x, SH - L);
    c.line(x, SH / 2 - L, x, SH / 2 + L);
  };
  c.line(0, 0, 0, SH);
  c.line(0, SH, SW, SH);
  c.line(SW, SH, SW, 0);
  c.line(SW, 0, 0, 0);
  c.setDrawStyle(Canvas::Dot);
  if (grid) {
    for (int i = 0; i <= 8; ++i) c.line(0, i * SH / 8, SW, i * SH / 8);
    for (int i = 0; i <= N; ++i) c.line(i * dw, 0, i * dw, SH);
  } else {
    c.line(SW / 2, 0, SW / 2, SH);
    c.line(0, SH / 2, SW, SH / 2);
    c.setDrawStyle(Canvas::Solid);
    for (int i = 1; i <= 7; ++i) rowTicks(i * SH / 8, 220);
    for (int i = 1; i <= N - 1; ++i) columnTicks(i * dw, 220);
  }
  c.setDrawStyle(Canvas::Solid);
  for (int i = 0; i <= 40; ++i) rowTicks(i * SH / 40, 110);
  for (int i = 0; i <= 5 * N + 1; ++i) columnTicks(i * dw / 5, 110);
}

}  // namespace

// The zoom is formatted with one decimal and read back, so zoom 250 gives 2.5 and zoom 1000 gives
// 10, which is clamped to 4. Text that fails to parse leaves s at 0, which is clamped to 0.1.
float pageScale(bool isPrinter, int32_t zoom) {
  if (isPrinter) return 1.0f;
  // Read back without the C library, whose number format follows the user's
  // locale: with a decimal comma "0.8" would read as 0.
  const std::string text = numtext::format(zoom / 100.0, "0.0");
  float s = 0;
  std::from_chars(text.data(), text.data() + text.size(), s);
  // A page of no size shows nothing; an enormous one cannot be allocated.
  return std::clamp(s, kMinPageScale, kMaxPageScale);
}

// Example: top 1000, left 1000, w 10000, h 9000 and legendBottom 2000 give h 7890, top 2110, left
// 1567 and w 9433. Since 3*7890 exceeds 2*9433, h shrinks to rounded(6288.67) = 6289.
BoxGeometry fitGraphBox(int32_t top, int32_t left, int32_t w, int32_t h, double legendBottom) {
  BoxGeometry b;
  const int32_t legendHeight = rounded(legendBottom - top);
  b.h = h - legendHeight - 110;
  b.top = rounded(legendBottom + 110);
  b.left = left + 567;
  b.w = w - 567;
  if (3.0 * b.h <= 2.0 * b.w) b.w = rounded(3.0 * b.h / 2);
  else b.h = rounded(2.0 * b.w / 3);
  return b;
}

// The marker's centre, as a fraction of the strip, is applied to the box. For example, top 100,
// height 200, strip 1000 and box 6000 give 1200.
double zeroLevelInBox(float markerTop, float markerHeight, float stripHeight, double boxHeight) {
  return (static_cast<double>(markerTop) + static_cast<double>(markerHeight) / 2) / stripHeight * boxHeight;
}

void FrmCom::PrintResult(PageDest& Dest, int32_t& zoom) {
  Shared& s = shared();
  // At most one of these casts succeeds. Page metrics come from the printer itself, then from the
  // preview's stored page, and otherwise from the current printer.
  auto* printerDest = dynamic_cast<PrinterPage*>(&Dest);
  auto* picture = dynamic_cast<PagePicture*>(&Dest);
  try {
    const bool isPrinter = Dest.isPrinter();
    const float scale = pageScale(isPrinter, zoom);

    PageMetrics m;
    bool known = false;
    if (printerDest) {
      known = printerMetrics(printerDest->printer(), m);
    } else if (picture && picture->printerPage) {
      known = picture->printerPage->known;
      m = picture->printerPage->metrics;
    } else {
      known = thePrinter().metrics(m);
    }
    if (!known) throw failure::printer();
    // A 1x1 canvas is enough here, because PrinterDrawT replaces its image with one sized to the
    // graph box.
    picHidden[2] = std::make_unique<Canvas>(1, 1, 1.0 / kTwipsPerPixel);

    const PrintSettings& ps = s.print;
    int32_t top = ps.MarginTop;
    int32_t left = ps.MarginLeft;
    int32_t h = rounded(m.printableHeight - ps.MarginTop - ps.MarginBottom);
    int32_t w = rounded(m.printableWidth - ps.MarginLeft - ps.MarginRight);

    if (!isPrinter) {
      // The printer draws from the printable corner, but the picture draws from the paper corner.
      // So the preview adds half the unprintable border to the margins and scales everything by
      // the zoom.
      const int32_t offTop = rounded((m.physicalHeight - m.printableHeight) / 2);
      top = rounded(scale * (static_cast<double>(ps.MarginTop) + offTop));
      const int32_t offLeft = rounded((m.physicalWidth - m.printableWidth) / 2);
      left = rounded(scale * (static_cast<double>(ps.MarginLeft) + offLeft));
      h = rounded(scale * static_cast<double>(h));
      w = rounded(scale * static_cast<double>(w));
      if (picture) {
        picture->AutoRedraw = true;
        picture->cls();
        // Resizing keeps nothing of the old picture, so it follows cls and comes before any
        // drawing.
        picture->resizeTwips(scale * static_cast<double>(ps.PageWidth), scale * static_cast<double>(ps.PageHeight));
      }
      Dest.setDrawStyle(Canvas::Dot);
      Dest.setForeColor(0xC0C0C0);
      Dest.box(left, top, w, h);
    }

    // Legend: one line per shown channel, white written in black.
    Dest.setFontSize(12 * static_cast<double>(scale));
    Dest.CurrentY = top;
    auto shown = [&](int i) { return rowChecked(i) && s.rec.ChanOn[i] == 1; };
    for (int i = 0; i < kChannels; ++i) {
      if (!shown(i)) continue;
      const int32_t c = s.disp.LineColors[i];
      // White is written as black so a white trace's label shows on the page.
      Dest.setForeColor(c == 0xFFFFFF ? 0 : c);
      Dest.CurrentX = left + 567;
      Dest.print(rowText(i), true);
    }

    // After the last legend line, CurrentY is the legend's bottom, which places the graph box
    // below it.
    const BoxGeometry box = fitGraphBox(top, left, w, h, Dest.CurrentY);
    top = box.top;
    left = box.left;
    w = box.w;
    h = box.h;

    // Labels with a rule from the name to the box edge at the zero level.
    Dest.setDrawStyle(Canvas::Solid);
    for (int i = 0; i < kChannels; ++i) {
      if (!shown(i)) continue;
      Dest.setForeColor(s.disp.LineColors[i]);
      PrintZeroY[i] = zeroLevelInBox(markerTop(i), kMarkerHeight, kStripScaleHeight, h);
      Dest.CurrentX = left - 567;
      // The three-letter label starts 110 twips above its zero level. Printing without ending the
      // line leaves CurrentX at the label's end, where the rule then starts.
      Dest.CurrentY = top + PrintZeroY[i] - 110;
      Dest.print(rowText(i).left(3), false);
      Dest.CurrentY = top + PrintZeroY[i];
      Dest.line(Dest.CurrentX, Dest.CurrentY, left, top + PrintZeroY[i]);
    }

    picHidden[2]->setDrawStyle(Canvas::Solid);
    // The graph is drawn on the canvas and reaches Dest as one stretched copy.
    PrinterDrawT(*picHidden[2], left, top, w, h, Dest);

    if (picture) {
      if (auto* preview = qobject_cast<frmPrintPreview*>(picture->parentWidget()))
        preview->setPageImage(1, picture->image());
      picture->AutoRedraw = false;
    } else if (printerDest) {
      // The queue lists the job under the record's name.
      const QString record = QFileInfo(Label4->text()).fileName();
      // An empty record path falls back to the application title as the job name.
      printerDest->printer().setDocName(record.isEmpty() ? QString::fromStdString(appTitle()) : record);
      printerDest->newPage();
      printerDest->endDoc();
    }
  } catch (const PrintFailure& f) {
    // Both failure paths drop the printer page so that a page which failed never reaches the
    // printer.
    if (printerDest) printerDest->abortDoc();
    showFailure(f);
  } catch (const std::bad_alloc&) {
    if (printerDest) printerDest->abortDoc();
    showFailure({7, "Out of memory"});
  }
}

void FrmCom::PrinterDrawT(Canvas& Dest, int32_t LM, int32_t TM, int32_t SW, int32_t SH, PageDest& dest1) {
  Shared& s = shared();
  // Zero or negative sizes are refused before any image is allocated.
  if (SW <= 0 || SH <= 0) throw PrintFailure{380, "Invalid property value"};
  // The canvas covers the box plus 10 twips, with at least one pixel each way. The same 10 twips
  // are added when it is pasted at the end.
  const int wPx = static_cast<int>(std::lround((SW + 10.0) / kTwipsPerPixel));
  const int hPx = static_cast<int>(std::lround((SH + 10.0) / kTwipsPerPixel));
  Dest.mutableImage() = QImage(std::max(1, wPx), std::max(1, hPx), QImage::Format_RGB32);
  // A null image after allocation is reported as out of memory rather than drawn on.
  if (Dest.image().isNull()) throw PrintFailure{7, "Out of memory"};
  Dest.setBackColor(s.ScreenBackColor);
  Dest.cls();
  Dest.setDrawMode(Canvas::CopyPen);
  Dest.setForeColor(s.GridColorValue);
  Dest.setDrawStyle(Canvas::Solid);

  const int N = divisionsFor(s.rec.ModelIndex);
  drawGraticule(Dest, mnuGraticule->isChecked(), N, SW, SH);

  // Zero levels are recomputed for every channel, shown or not, against this box's height.
  for (int c = 0; c < kChannels; ++c)
    PrintZeroY[c] = zeroLevelInBox(markerTop(c), kMarkerHeight, kStripScaleHeight, SH);

  for (int c = 0; c < kChannels; ++c) {
    Dest.setForeColor(s.disp.LineColors[c]);
    if (s.rec.ChanOn[c] != 1 || !rowChecked(c)) continue;
    const int td = s.disp.DispTimeIdx[c], ta = s.rec.AcqTimeIdx[c], vi = s.disp.DispVoltIdx[c];
    // Indices are checked before the scale tables are read.
    if (!ScaleTables::inTimeRange(td) || !ScaleTables::inTimeRange(ta) || !ScaleTables::inVoltRange(vi))
      throw failure::subscript();
    const double TD = s.scales.TimeDivMs[td], TA = s.scales.TimeDivMs[ta], V = s.scales.VoltDivVolts[vi];
    const int32_t R = s.rec.ReadCount[c];
    if (TD == 0 || R == 0) throw failure::divisionByZero();
    const double M = V * 8000;
    const double O = pageHorizOffset(s.disp.HorizOffset[c], SW);
    // Example: SW 9000, no offset, TD 2, TA 1 and R 1000 give x0 2250 and dx 4.5. The R samples
    // then span 2250 to 6750, half the box, centred.
    const double x0 = SW / 2.0 - ((SW / 2.0 - O) / TD) * TA;
    const double dx = ((TA / TD) / R) * SW;
    PageTrace(Dest, s.rec, c, mnuLine->isChecked(), x0, dx, PrintZeroY[c], SH, M).draw();
  }

  dest1.paintPicture(Dest.image(), LM, TM, SW + 10.0, SH + 10.0);
}

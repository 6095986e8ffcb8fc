// The zero-level markers beside the screen: vertical trace drags, the trace
// colour, the zero-level scroll bar and the edge labels.
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "FrmCom.h"
#include "NumText.h"
#include "Readouts.h"
#include "ScreenMath.h"
#include "Settings.h"

namespace {

constexpr float kTopLimit = -105, kBottomLimit = 5895;
constexpr float kEdgeTop = -75, kEdgeBottom = 5865;

int32_t background(const QLabel* l) { return bgrFromColor(l->palette().color(QPalette::Window)); }

// Mouse events of one marker, in twips relative to the marker's top-left
// corner. The marker's place in the strip is its float Top, not its rounded
// pixel row, so a drag follows the pointer exactly.
class MarkerMouse final : public QObject {
 public:
  MarkerMouse(FrmCom& w, int16_t index) : QObject(w.image1[index]), w_(w), i_(index) {}

  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        break;
      default:
        return false;
    }
    auto* m = static_cast<QMouseEvent*>(e);
    QLabel* marker = w_.image1[i_];
    // The strip's inner area starts one pixel in, inside its border.
    const QPointF inStrip = marker->mapTo(w_.Picture3, m->position());
    const float X = static_cast<float>(m->position().x() * kTwipsPerPixel);
    const float Y = static_cast<float>((inStrip.y() - 1) * kTwipsPerPixel - w_.markerTop(i_));
    const auto shift = static_cast<int16_t>(vbShift(m->modifiers()));
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        w_.image1_MouseDown(i_, static_cast<int16_t>(vbButton(m->button())), shift, X, Y);
        break;
      case QEvent::MouseMove:
        w_.image1_MouseMove(i_, static_cast<int16_t>(vbButton(m->buttons())), shift, X, Y);
        break;
      case QEvent::MouseButtonRelease:
        w_.image1_MouseUp(i_, static_cast<int16_t>(vbButton(m->button())), shift, X, Y);
        break;
      default:
        w_.image1_DblClick(i_);
        break;
    }
    return true;
  }

 private:
  FrmCom& w_;
  int16_t i_;
};

}  // namespace

void FrmCom::buildDragControls() {
  connect(Picture2, &PictureBox::mouseDown, this,
          [this](int b, int sh, float x, float y) { Picture2_MouseDown(int16_t(b), int16_t(sh), x, y); });
  connect(Picture2, &PictureBox::mouseMove, this,
          [this](int b, int sh, float x, float y) { Picture2_MouseMove(int16_t(b), int16_t(sh), x, y); });
  connect(Picture2, &PictureBox::mouseUp, this,
          [this](int b, int sh, float x, float y) { Picture2_MouseUp(int16_t(b), int16_t(sh), x, y); });
  for (int16_t i = 0; i < kChannels; ++i) {
    image1[i]->installEventFilter(new MarkerMouse(*this, i));
    // An edge label answers no mouse event, and none reaches the strip under it.
    ZLabel[i]->setAttribute(Qt::WA_NoMousePropagation);
  }
  // The change event comes when the value is set or the thumb is let go; while
  // the thumb is held only the scroll event runs.
  VScroll1->setTracking(false);
  connect(VScroll1, &QScrollBar::valueChanged, this, [this](int) { VScroll1_Change(); });
  connect(VScroll1, &QScrollBar::sliderMoved, this, [this](int) { VScroll1_Scroll(); });
  // A thumb let go where it was taken changes no value, yet it is a change too.
  connect(VScroll1, &QScrollBar::sliderReleased, this, [this] {
    if (VScroll1->sliderPosition() == VScroll1->value()) VScroll1_Change();
  });
}

void FrmCom::image1_MouseDown(int16_t Index, int16_t, int16_t, float, float Y) {
  Shared& s = shared();
  if (s.AutoRunning || Index < 0 || Index >= kChannels) return;
  QLabel* marker = image1[Index];
  marker->setFrameStyle(QFrame::Box | QFrame::Plain);
  marker->setLineWidth(1);
  marker->raise();
  {
    QSignalBlocker quiet(List1);
    List1->setCurrentRow(Index);
  }
  List1_Click();
  MarkerGrabY = Y;

  Canvas& c = Picture2->canvas();
  c.setDrawMode(Canvas::XorPen);
  c.setForeColor(kDragBlue);
  if (s.rec.ChanOn[Index] != 1) return;
  // Drawn over itself in exclusive-or the trace changes colour; the saved
  // screen keeps it so for the rest of the drag.
  DrawDC = &c;
  const auto& tx = s.disp.TraceX[Index];
  const auto& ty = s.disp.TraceY[Index];
  DrawDC->pset(tx[0], ty[0]);
  DrawDC->moveTo(tx[0], ty[0]);
  const int R = s.rec.keptCount(Index);
  for (int k = 0; k < R; ++k) DrawDC->lineTo(tx[k], ty[k]);
  picHidden[0]->copyFrom(c);
  Picture2->update();
}

void FrmCom::image1_MouseMove(int16_t Index, int16_t Button, int16_t, float, float Y) {
  Shared& s = shared();
  if (s.AutoRunning || Button != 1 || Index < 0 || Index >= kChannels) return;
  const float top = markerTop(Index) + (Y - MarkerGrabY);
  if (top < kTopLimit || top > kBottomLimit) return;  // stays where the last move put it
  setMarkerTop(Index, top);
  if (s.rec.ChanOn[Index] != 1) return;

  Canvas& c = Picture2->canvas();
  c.copyFrom(*picHidden[0]);
  const auto zero = screen::zeroYFromMarker(top, kMarkerHeight, kStripScaleHeight);
  if (!zero) return;
  const int32_t dZ = *zero - s.disp.ZeroY[Index];
  s.disp.ZeroY[Index] = *zero;

  const auto& tx = s.disp.TraceX[Index];
  auto& ty = s.disp.TraceY[Index];
  const int R = s.rec.keptCount(Index);
  screen::shiftSaturated(ty.data(), R, dZ);
  const auto run = screen::onScreenRun(tx.data(), R);
  if (run && run->first <= run->last) {
    const int kf = run->first, kl = run->last;
    // One vertex per screen column at most.
    DrawDC = &c;
    c.setDrawMode(Canvas::XorPen);
    c.setForeColor(kDragBlue);
    c.pset(tx[kf], ty[kf]);
    c.moveTo(tx[kf], ty[kf]);
    for (int k = kf + 1; k <= kl - 1; ++k)
      if (tx[k] != tx[k - 1]) c.lineTo(tx[k], ty[k]);
  }
  Picture2->update();
}

void FrmCom::image1_MouseUp(int16_t Index, int16_t, int16_t, float, float) {
  Shared& s = shared();
  if (s.AutoRunning || Index < 0 || Index >= kChannels || s.rec.ChanOn[Index] != 1) return;
  image1[Index]->setFrameStyle(QFrame::NoFrame);
  PicReDrawT();
  UpdateZeroMarker(Index);
  UpdateVoltCursors();
  if (SelMarker < 0 || SelMarker >= kChannels) return;
  scrollToSelectedMarker();
}

void FrmCom::scrollToSelectedMarker() {
  ScrollArmed = false;
  if (auto v = readout::scrollValueForMarker(markerTop(SelMarker), kStripScaleHeight, VScroll1->maximum()))
    VScroll1->setValue(std::clamp(*v, VScroll1->minimum(), VScroll1->maximum()));
  ScrollArmed = true;
}

void FrmCom::image1_DblClick(int16_t Index) {
  Shared& s = shared();
  if (s.AutoRunning || Index < 0 || Index >= kChannels) return;
  // A cancel must change nothing, whatever an earlier dialog left set.
  Dialog1.CancelError = true;
  if (Dialog1.ShowColor() == vb::CancelErr) return;
  s.disp.LineColors[Index] = Dialog1.Color;
  setBackColor(image1[Index], Dialog1.Color);
  PicReDrawT();
  const std::string channel = kChannelNames[static_cast<size_t>(Index)];
  StoreSetting({channel + " 波形颜色", channel + " Trace Color"},
               {{"LineColor", " " + std::to_string(Index), numtext::signedText(Dialog1.Color)}});
}

void FrmCom::VScroll1_Change() {
  if (!ScrollArmed) return;
  CenterPoint->hide();
  if (SelMarker < 0 || SelMarker >= kChannels || shared().rec.ChanOn[SelMarker] != 1) return;
  setMarkerTop(SelMarker, readout::markerTopForScroll(VScroll1->value(), VScroll1->maximum(), kStripScaleHeight));
  PicReDrawT();
  UpdateZeroMarker(SelMarker);
  UpdateVoltCursors();
}

void FrmCom::VScroll1_Scroll() {
  if (SelMarker < 0 || SelMarker >= kChannels || shared().rec.ChanOn[SelMarker] != 1) return;
  const double divisions = VScroll1->maximum() / 2.0 - VScroll1->sliderPosition();
  CenterPoint->setText(rowText(List1->currentRow()).left(4) + QString::fromUtf8(" 的零点位置格数为") +
                       QString::number(divisions, 'g', 15));
  CenterPoint->show();
}

void FrmCom::UpdateZeroMarker(int16_t i) {
  if (i < 0 || i >= kChannels) return;
  const float top = markerTop(i);
  if (top < kEdgeTop || top > kEdgeBottom) {
    image1[i]->hide();
    const float edge = top < kEdgeTop ? kEdgeTop : kEdgeBottom;
    ZLabel[i]->move(0, static_cast<int>(std::lround(1.0 + edge / kTwipsPerPixel)));
    setBackColor(ZLabel[i], background(image1[i]));
    ZLabel[i]->setText(image1[i]->text());
    ZLabel[i]->show();
    ZLabel[i]->raise();
    return;
  }
  ZLabel[i]->hide();
  image1[i]->show();
}

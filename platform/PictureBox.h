// A picture box on a window: shows a Canvas and reports mouse events in the
// canvas's units (the one place where pixel positions become units).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "Canvas.h"

class PictureBox : public QWidget {
  Q_OBJECT
 public:
  // sizePx: canvas pixels; pxPerUnit: pixels per unit of the box's scale.
  PictureBox(QWidget* parent, QSize sizePx, double pxPerUnit = 1.0);

  Canvas& canvas() { return canvas_; }
  double pxPerUnit() const { return pxPerUnit_; }
  double toUnits(double px) const { return px / pxPerUnit_; }
  // Painted over the canvas at every repaint (cursor lines and the like).
  void setOverlay(std::function<void(QPainter&)> overlay) { overlay_ = std::move(overlay); }

 signals:
  // button: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt.
  void mouseDown(int button, int shift, float x, float y);
  void mouseMove(int button, int shift, float x, float y);
  void mouseUp(int button, int shift, float x, float y);
  void dblClick();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  Canvas canvas_;
  double pxPerUnit_;
  std::function<void(QPainter&)> overlay_;
};

// Fills a control's background with a 0x00BBGGRR colour.
void setBackColor(QWidget* w, int32_t bgr);

int vbButton(Qt::MouseButtons b);
int vbShift(Qt::KeyboardModifiers m);

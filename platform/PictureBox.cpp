/*
 * Shows a canvas image in a Qt widget and turns Qt mouse events into signals that carry bit-coded
 * button and shift values and positions in canvas units. Each position is the pixel position
 * divided by the pixels-per-unit scale given at construction. At every repaint the image is drawn
 * first, then the overlay callback if one has been set.
 */
#include "PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

void setBackColor(QWidget* w, int32_t bgr) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, colorFromBgr(bgr));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// Buttons held together add up: left and middle give 1 | 4 = 5.
int vbButton(Qt::MouseButtons b) {
  int v = 0;
  if (b & Qt::LeftButton) v |= 1;
  if (b & Qt::RightButton) v |= 2;
  if (b & Qt::MiddleButton) v |= 4;
  return v;
}

int vbShift(Qt::KeyboardModifiers m) {
  int v = 0;
  if (m & Qt::ShiftModifier) v |= 1;
  if (m & Qt::ControlModifier) v |= 2;
  if (m & Qt::AltModifier) v |= 4;
  return v;
}

PictureBox::PictureBox(QWidget* parent, QSize sizePx, double pxPerUnit)
    : QWidget(parent), canvas_(sizePx.width(), sizePx.height(), pxPerUnit), pxPerUnit_(pxPerUnit) {
  resize(sizePx);
  // Qt skips erasing the background before paintEvent, since the canvas image is drawn over it
  // from (0,0).
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves are reported with no button held as well, and then button is 0.
  setMouseTracking(true);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, canvas_.image());
  if (overlay_) overlay_(p);
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
  // With pxPerUnit 15, a press at pixel x 30 reports x 2.
  emit mouseDown(vbButton(e->button()), vbShift(e->modifiers()), toUnits(e->position().x()),
                 toUnits(e->position().y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* e) {
  // buttons() gives every button held during the move, while press and release report only the one
  // button that changed.
  emit mouseMove(vbButton(e->buttons()), vbShift(e->modifiers()), toUnits(e->position().x()),
                 toUnits(e->position().y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
  emit mouseUp(vbButton(e->button()), vbShift(e->modifiers()), toUnits(e->position().x()),
               toUnits(e->position().y()));
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent*) { emit dblClick(); }

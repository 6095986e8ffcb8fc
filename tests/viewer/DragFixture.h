// Records and real pointer events for the screen and marker drags.
#pragma once

#include <QApplication>
#include <QMouseEvent>

#include "ViewerControlsFixture.h"

class Drags : public ViewerControls {
 protected:
  // A flat channel of n zero samples at 1 V/div (voltScale 10 mV per count:
  // 100 counts are one division), zero level at the screen centre.
  static BlockSpec flat(char ch, int n, int16_t value = 0) {
    BlockSpec b = block(ch, std::vector<int16_t>(static_cast<size_t>(n), value));
    b.voltField = 8;
    b.voltScale = 10;
    return b;
  }
  // Pointer events as the window system delivers them; `held` is what a move
  // carries while a button is down.
  static void press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(w, b, {}, p);
  }
  static void move(QWidget* w, QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(w, b, {}, p);
  }
  static int32_t px(const Canvas& c, int x, int y) { return c.pixel(x, y); }
};

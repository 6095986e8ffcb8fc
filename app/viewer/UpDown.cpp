/*
 * Lays out two auto-repeating arrow buttons that fill the widget and turns their clicks into
 * increase and decrease signals. The constructor picks the arrows by orientation, and resizeEvent
 * splits the widget in half on every resize.
 */
#include "UpDown.h"

#include <QToolButton>

UpDown::UpDown(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation), inc_(new QToolButton(this)), dec_(new QToolButton(this)) {
  const bool vertical = orientation == Qt::Vertical;
  inc_->setArrowType(vertical ? Qt::UpArrow : Qt::RightArrow);
  dec_->setArrowType(vertical ? Qt::DownArrow : Qt::LeftArrow);
  for (QToolButton* b : {inc_, dec_}) {
    // Holding a button down repeats clicked, so the signal keeps firing.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(inc_, &QToolButton::clicked, this, &UpDown::increase);
  connect(dec_, &QToolButton::clicked, this, &UpDown::decrease);
}

void UpDown::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  if (orientation_ == Qt::Vertical) {
    inc_->setGeometry(0, 0, w, h / 2);
    // With an odd size the second half gets the extra pixel. For example, h 33 gives inc a height
    // of 16 and gives dec y 16 and a height of 17.
    dec_->setGeometry(0, h / 2, w, h - h / 2);
  } else {
    dec_->setGeometry(0, 0, w / 2, h);
    inc_->setGeometry(w / 2, 0, w - w / 2, h);
  }
}

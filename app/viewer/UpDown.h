// A pair of arrow buttons reporting "increase" and "decrease", as the scale
// choosers' step arrows. Up and right increase; down and left decrease.
#pragma once

#include <QWidget>

class QToolButton;

class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(Qt::Orientation orientation, QWidget* parent);
  QToolButton* increaseButton() const { return inc_; }
  QToolButton* decreaseButton() const { return dec_; }

 signals:
  void increase();
  void decrease();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  Qt::Orientation orientation_;
  QToolButton* inc_;
  QToolButton* dec_;
};

// The main window with a record opened, and the user's ways of reaching the
// choosers, the channel list and the arrows.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "MainWindowFixture.h"
#include "UpDown.h"

class ViewerControls : public MainWindowFixture {
 protected:
  // A window with the record of these blocks opened.
  FrmCom& open(const RecordBuilder& b) {
    FrmCom& w = shown();
    w.SimpleWav(record(b));
    return w;
  }
  // The loaded window, on the (offscreen) screen so that rows have places.
  FrmCom& shown() {
    if (!win) load();
    win->show();
    return *win;
  }
  // The user picks entry i: the keyboard steps onto it from its neighbour.
  static void choose(QComboBox* c, int i) {
    const bool fromAbove = i > 0;
    {
      QSignalBlocker quiet(c);
      c->setCurrentIndex(fromAbove ? i - 1 : i + 1);
    }
    QTest::keyClick(c, fromAbove ? Qt::Key_Down : Qt::Key_Up);
  }
  // The user clicks row i of the channel list.
  void clickRow(int i) {
    QListWidget* l = win->List1;
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(i)).center());
  }
  static void click(QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  static std::string text(const QLabel* l) { return l->text().toStdString(); }
  static std::string blanks(int n) { return std::string(n, ' '); }
  // Makes the sample positions of ch recognisable, so that a redraw shows.
  static void poison(int ch) { shared().disp.TraceX[ch][0] = -7; }
  static bool redrawn(int ch) { return shared().disp.TraceX[ch][0] != -7; }
};

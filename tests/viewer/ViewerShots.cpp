// Screenshots of the main window for a person to look at (run under Xvfb):
// an example record with both cursor pairs and CH1 current, then a trace drag
// and a marker drag, each in the middle of the drag and after the release.
// Usage: viewer_shots <program folder with the language files and dat/> <out folder> [lang]
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "FrmCom.h"
#include "Settings.h"
#include "ShotSession.h"

namespace {

void moveHeld(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto args = parseShotArgs(argc, argv);
  if (!args) return 2;
  const QString out = args->out;
  ShotFolder dir(*args);

  FrmCom w;
  w.Form_Load();
  w.show();
  (void)QTest::qWaitForWindowExposed(&w);
  w.SimpleWav(dir.example());

  // Cursor mode 3 picked with the keyboard, CH1's row clicked.
  QTest::keyClick(w.Combo3, Qt::Key_Down);
  QTest::keyClick(w.Combo3, Qt::Key_Down);
  QTest::keyClick(w.Combo3, Qt::Key_Down);
  QTest::mouseClick(w.List1->viewport(), Qt::LeftButton, {}, w.List1->visualItemRect(w.List1->item(0)).center());
  bool ok = shot(w, out + "/1-cursors-ch1.png");

  // Trace drag: CH1 grabbed at the screen centre, moved 80 units right.
  const auto& d = shared().disp;
  int k = 0;
  while (k < kMaxSamples - 1 && d.TraceX[0][k] < 300) ++k;
  const QPoint grab(d.TraceX[0][k], d.TraceY[0][k]);
  QTest::mousePress(w.Picture2, Qt::LeftButton, {}, grab);
  for (int dx = 10; dx <= 80; dx += 10) moveHeld(w.Picture2, grab + QPoint(dx, 0));
  ok &= shot(w, out + "/2-trace-mid-drag.png");
  QTest::mouseRelease(w.Picture2, Qt::LeftButton, {}, grab + QPoint(80, 0));
  ok &= shot(w, out + "/3-trace-released.png");

  // Marker drag: CH2's marker moved 60 pixels up.
  QLabel* m = w.image1[1];
  const QPoint on(10, 5);
  const int start = m->y() + on.y();
  QTest::mousePress(m, Qt::LeftButton, {}, on);
  for (int dy = 10; dy <= 60; dy += 10) moveHeld(m, QPoint(10, start - dy - m->y()));
  ok &= shot(w, out + "/4-marker-mid-drag.png");
  QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(10, start - 60 - m->y()));
  ok &= shot(w, out + "/5-marker-released.png");
  setProgramFolderOverride("");
  return ok ? 0 : 1;
}

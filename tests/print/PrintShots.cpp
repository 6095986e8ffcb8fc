// Screenshots of the print windows for a person to look at (run under Xvfb):
// the preview at 100 %, after Full page and dragged, the page setup window,
// the printer dialog and the printer setup form.
// Usage: print_shots <program folder> <out folder> [language 0|1]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "FrmCom.h"
#include "Printer.h"
#include "Settings.h"
#include "ShotSession.h"
#include "frmPrintPreview.h"
#include "frmPrintSetup.h"


int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto args = parseShotArgs(argc, argv);
  if (!args) return 2;
  const QString out = args->out;
  ShotFolder dir(*args);
  setPdfOutputFolder(dir.path().toStdString());

  FrmCom w;
  w.Form_Load();
  w.show();
  (void)QTest::qWaitForWindowExposed(&w);
  w.SimpleWav(dir.example());

  bool ok = true;
  PrintSource() = &w;
  frmPrintPreview p(&w);
  p.show();
  (void)QTest::qWaitForWindowExposed(&p);
  p.Form_Load();
  ok &= shot(p, out + "/preview-100.png");
  p.mnuViewFullPage_Click();
  ok &= shot(p, out + "/preview-fullpage.png");
  p.mnuView100_Click();
  p.frameA_MouseDown(1, 0, 0, 0);
  p.frameA_MouseMove(1, 0, -3000, -6000);
  ok &= shot(p, out + "/preview-dragged.png");

  QTimer::singleShot(0, [&] {
    if (frmPrintSetup* s = frmPrintSetupWindow()) {
      ok &= shot(*s, out + "/page-setup.png");
      s->cmdNo_Click();
    }
  });
  p.mnuSetup_Click();

  // The printer dialog of the main window's Print command, then cancelled.
  QTimer::singleShot(300, [&] {
    if (QWidget* d = QApplication::activeModalWidget()) {
      ok &= shot(*d, out + "/printer-dialog.png");
      d->close();
    }
  });
  w.mnuPrint_Click();

  // The setup form of the Printer Setup command, then cancelled.
  QTimer::singleShot(300, [&] {
    if (QWidget* d = QApplication::activeModalWidget()) {
      ok &= shot(*d, out + "/printer-setup.png");
      d->close();
    }
  });
  w.mnuPrintSet_Click();
  return ok ? 0 : 1;
}

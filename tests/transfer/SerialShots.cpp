// Screenshots of the serial windows for a person to look at (run under Xvfb):
// the port settings window with two serial lines found, and the serial
// receive dialog in the middle of a receive from a simulated instrument, and
// the message window over the main window as Get Data's dialog closes after a
// whole file and after an empty one. Under a window manager the pictures show
// the title bars too.
// Usage: serial_shots <program folder with the language files and dat/> <out folder> [lang]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "FrmCom.h"
#include "FrmMessageOut.h"
#include "MessageWindowAnswers.h"
#include "SerialPort.h"
#include "Settings.h"
#include "Shared.h"
#include "ShotSession.h"
#include "YModemSender.h"
#include "frmComSet.h"
#include "recFrm.h"


int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto args = parseShotArgs(argc, argv);
  if (!args) return 2;
  const QString out = args->out;
  ShotFolder dir(*args);
  sim::Pty first, second;
  ::setenv(serial::kPortsEnv, (first.path() + ":" + second.path()).c_str(), 1);
  // The main window behind them all, as the user sees it.
  FrmCom main;
  main.Form_Load();
  main.move(0, 0);
  main.show();
  WriteIniString("Common", "ComPort", " 2", shared().IniPath);

  bool ok = true;
  frmComSet& set = showFrmComSet();
  set.move(40, 40);
  ok &= shot(set, out + "/frmComSet.png", true);
  set.Combo1->setCurrentIndex(0);
  ok &= shot(set, out + "/frmComSet_usb.png", true);
  unloadFrmComSet();

  recFrm& f = loadRecFrm();
  f.move(40, 40);
  f.show();
  f.OpenCom();
  f.ReadTimeout = 2000;
  ok &= shot(f, out + "/recFrm_loaded.png", true);

  // An instrument that pauses after a few blocks, so the dialog is seen mid-way.
  sim::Sender sender(second);
  sim::FileToSend file;
  file.name = "D2612141530.bin";
  file.data = std::string(10000, 'x');
  file.silentAfter = 4;
  sender.run([&](sim::Line& l) { sim::sendFile(l, file); });
  QTimer::singleShot(800, [&] {
    ok &= shot(f, out + "/recFrm_receiving.png", true);
    f.CancelButton_Click();
  });
  f.YModemReceive();
  sender.join();
  sender.line().listen();  // the cancel, so the next receive starts on a quiet line
  unloadRecFrm();

  MessageWindowAnswers answers;
  QString name;
  answers.beforeAnswer = [&](FrmMessageOut& m) {
    ok &= shot(m, out + "/FrmMessageOut_" + name + ".png", true);
    // The whole screen, to see where it stands over the main window.
    const bool whole = m.screen()->grabWindow(0).save(out + "/FrmMessageOut_" + name + "_screen.png");
    std::printf("%s %s/FrmMessageOut_%s_screen.png\n", whole ? "wrote" : "FAILED", qPrintable(out), qPrintable(name));
    ok &= whole;
  };
  for (const char* what : {"received", "empty"}) {
    name = what;
    sim::FileToSend got;
    got.data = name == "empty" ? std::string() : std::string(3000, 'x');
    sender.run([got](sim::Line& l) {
      sim::sendFile(l, got);
      l.listen();
    });
    QTimer::singleShot(0, [] { recFrmWindow()->Command2->click(); });
    showRecFrmModal(&main);
    sender.join();
  }
  ok &= answers.shown.size() == 2;
  return ok ? 0 : 1;
}

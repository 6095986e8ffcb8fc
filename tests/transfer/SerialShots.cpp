// Screenshots of the serial windows for a person to look at (run under Xvfb):
// the port settings window with two serial lines found, and the serial
// receive dialog in the middle of a receive from a simulated instrument.
// Usage: serial_shots <program folder with the language files and dat/> <out folder> [lang]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "SerialPort.h"
#include "Settings.h"
#include "Shared.h"
#include "YModemSender.h"
#include "frmComSet.h"
#include "recFrm.h"

namespace {

bool shot(QWidget& w, const QString& path) {
  QApplication::processEvents();
  // What the display shows, not a rendering of the widget on its own.
  QScreen* screen = w.screen();
  const QRect r = w.frameGeometry();
  const bool ok = screen && screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <program folder> <out folder> [language 0|1]\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const QString out = argv[2];
  sim::Pty first, second;
  ::setenv(serial::kPortsEnv, (first.path() + ":" + second.path()).c_str(), 1);
  Shared& s = shared();
  s.AppDir = folder;
  s.IniPath = folder + "vnm.ini";
  s.LangIndex = static_cast<int16_t>(argc > 3 ? std::atoi(argv[3]) : 0);
  WriteIniString("Common", "ComPort", " 2", s.IniPath);

  bool ok = true;
  frmComSet& set = showFrmComSet();
  set.move(40, 40);
  ok &= shot(set, out + "/frmComSet.png");
  set.Combo1->setCurrentIndex(0);
  ok &= shot(set, out + "/frmComSet_usb.png");
  unloadFrmComSet();

  recFrm& f = loadRecFrm();
  f.move(40, 40);
  f.show();
  f.OpenCom();
  f.ReadTimeout = 2000;
  ok &= shot(f, out + "/recFrm_loaded.png");

  // An instrument that pauses after a few blocks, so the dialog is seen mid-way.
  sim::Sender sender(second);
  sim::FileToSend file;
  file.name = "D2612141530.bin";
  file.data = std::string(10000, 'x');
  file.silentAfter = 4;
  sender.run([&](sim::Line& l) { sim::sendFile(l, file); });
  QTimer::singleShot(800, [&] {
    ok &= shot(f, out + "/recFrm_receiving.png");
    f.CancelButton_Click();
  });
  f.YModemReceive();
  sender.join();
  unloadRecFrm();
  return ok ? 0 : 1;
}

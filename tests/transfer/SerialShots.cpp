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
#include "ShotSession.h"
#include "Shared.h"
#include "YModemSender.h"
#include "frmComSet.h"
#include "recFrm.h"


int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto args = parseShotArgs(argc, argv);
  if (!args) return 2;
  const std::string folder = args->from.toStdString() + "/";
  const QString out = args->out;
  sim::Pty first, second;
  ::setenv(serial::kPortsEnv, (first.path() + ":" + second.path()).c_str(), 1);
  Shared& s = shared();
  s.AppDir = folder;
  s.IniPath = folder + "vnm.ini";
  s.LangIndex = static_cast<int16_t>(args->language.toInt());
  WriteIniString("Common", "ComPort", " 2", s.IniPath);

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
  unloadRecFrm();
  return ok ? 0 : 1;
}

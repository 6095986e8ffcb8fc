// The main window as the program runs it, fetching automatically from the
// instrument whose payload OSCARTA_USB_SIM names, for tests that run two
// programs side by side. argv[1]: the program folder. It prints "ready" once
// loaded, then takes one command a line on stdin:
//   fetch  one automatic fetch; prints "<record path> <channels shown, 0/1 each>"
//          or "message: <text>" for a message box
//   quit   closes the window as the user does, and the program ends
#include <QApplication>
#include <QTimer>

#include <iostream>
#include <string>

#include "FrmCom.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "Shared.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  setProgramFolderOverride(argv[1]);
  ScriptedDialogs dialogs;
  FrmCom w;
  w.Form_Load();
  w.mnuautoget_Click();
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "fetch") {
      dialogs.messages.clear();
      w.Timetime1_Timer();
      for (const auto& m : dialogs.messages) std::cout << "message: " << m.prompt << "\n";
      std::cout << shared().xfer.RecvFileName << " ";
      for (int on : shared().rec.ChanOn) std::cout << on;
      std::cout << std::endl;
    } else if (line == "quit") {
      QTimer::singleShot(0, &w, [&w] { w.close(); });
      return QApplication::exec();
    }
  }
  return 3;
}

// The main window as the program runs it, for a test that closes it while an
// automatic serial fetch waits on the line. argv[1]: the program folder.
#include <QApplication>
#include <QTimer>

#include "FrmCom.h"
#include "Settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  setProgramFolderOverride(argv[1]);
  FrmCom w;
  w.Form_Load();
  w.show();
  w.mnuautoget_Click();  // the first fetch starts at the first tick, a second later
  QTimer::singleShot(2000, &w, [&w] { w.close(); });
  return QApplication::exec();
}

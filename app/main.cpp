#include <QApplication>

#include <memory>

#include "FrmCom.h"
#include "FrmSplash.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Oscarta");
  // The splash is the start window: it loads the main window behind itself
  // and shows it when it goes away.
  std::unique_ptr<FrmCom> main;
  frmSplash splash([&main]() -> QWidget* {
    if (!main) {
      main = std::make_unique<FrmCom>();
      main->Form_Load();
    }
    return main.get();
  });
  splash.Form_Load();
  splash.show();
  splash.activateWindow();
  return QApplication::exec();
}

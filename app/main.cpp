#include <QApplication>

#include "FrmCom.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Oscarta");
  FrmCom main;
  main.Form_Load();
  main.show();
  return QApplication::exec();
}

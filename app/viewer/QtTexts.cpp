#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void useQtTexts(int16_t lang) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  // One translator for the whole run, replaced whenever the language is applied.
  static QTranslator* chinese = nullptr;
  if (chinese) QCoreApplication::removeTranslator(chinese);
  if (lang != 0) return;
  if (!chinese) chinese = new QTranslator(app);
  if (chinese->isEmpty() && !chinese->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(chinese);
}

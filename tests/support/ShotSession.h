// What the screenshot tools share: their command line, a temporary program
// folder with the language files and an example record, and the grab itself.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Settings.h"

struct ShotArgs {
  QString from;      // program folder with the language files and dat/
  QString out;       // where the pictures go
  QString language;  // "" keeps the default
};

inline std::optional<ShotArgs> parseShotArgs(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <program folder> <out folder> [language 0|1]\n", argv[0]);
    return std::nullopt;
  }
  ShotArgs a{argv[1], argv[2], argc > 3 ? QString(argv[3]) : QString()};
  QDir().mkpath(a.out);
  return a;
}

// A program folder of its own, so the user's settings are never touched.
class ShotFolder {
 public:
  explicit ShotFolder(const ShotArgs& a) {
    for (const char* f : {"ChineseS.Lan", "English.Lan"}) QFile::copy(a.from + "/" + f, dir_.filePath(f));
    QDir(dir_.path()).mkpath("dat");
    QFile::copy(a.from + "/dat/SineSquare.bin", dir_.filePath("dat/SineSquare.bin"));
    if (!a.language.isEmpty()) {
      QFile ini(dir_.filePath("vnm.ini"));
      ini.open(QIODevice::WriteOnly);
      ini.write("[Common]\nLanguage=" + a.language.toUtf8() + "\n");
    }
    setProgramFolderOverride(dir_.path().toStdString());
  }
  QString path(const QString& name = {}) const { return name.isEmpty() ? dir_.path() : dir_.filePath(name); }
  std::string example() const { return dir_.filePath("dat/SineSquare.bin").toStdString(); }

 private:
  QTemporaryDir dir_;
};

// Saves the widget as it renders itself, or as the display shows its frame.
inline bool shot(QWidget& w, const QString& path, bool fromScreen = false) {
  QApplication::processEvents();
  bool ok = false;
  if (fromScreen) {
    QScreen* screen = w.screen();
    const QRect r = w.frameGeometry();
    ok = screen && screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
  } else {
    ok = w.grab().save(path);
  }
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

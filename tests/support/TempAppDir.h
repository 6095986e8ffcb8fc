// A temporary program folder for one test: settings, language files and records
// are real files in it, and the program's folder points there.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "Settings.h"

class TempAppDir {
 public:
  TempAppDir() {
    dir_.setAutoRemove(true);
    setProgramFolderOverride(dir_.path().toStdString());
    QDir(dir_.path()).mkpath("dat");
  }
  ~TempAppDir() { setProgramFolderOverride(""); }

  std::string path(const std::string& name = "") const { return dir_.path().toStdString() + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    QFile f(QString::fromStdString(path(name)));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  std::string read(const std::string& name) const {
    QFile f(QString::fromStdString(path(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }
  bool exists(const std::string& name) const { return QFile::exists(QString::fromStdString(path(name))); }

 private:
  QTemporaryDir dir_;
};

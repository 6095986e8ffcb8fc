// Switches the C library's number format to a decimal comma for a test.
#pragma once

#include <QDir>
#include <QProcess>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "WaitUntil.h"

// Numbers of the C library written with a decimal comma, as for a user whose
// locale has one (Qt takes the user's locale at start-up). Built into `folder`
// when the system has no such locale; false when none can be had.
class CommaDecimals {
 public:
  ~CommaDecimals() {
    if (!saved_.empty()) std::setlocale(LC_NUMERIC, saved_.c_str());
    if (setPath_) ::unsetenv("LOCPATH");
  }
  bool enable(const std::string& folder) {
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    if (tryNames()) return true;
    if (std::getenv("LOCPATH")) return false;
    QDir().mkpath(QString::fromStdString(folder));
    QProcess def;
    def.start("localedef", {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString(folder + "/de_DE.UTF-8")});
    if (!def.waitForStarted() || !waitFinished(def, "localedef")) return false;
    ::setenv("LOCPATH", folder.c_str(), 1);
    setPath_ = true;
    return tryNames();
  }

 private:
  static bool tryNames() {
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"})
      if (std::setlocale(LC_NUMERIC, n)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        if (std::string(buf) == "1,5") return true;
      }
    return false;
  }
  std::string saved_;
  bool setPath_ = false;
};

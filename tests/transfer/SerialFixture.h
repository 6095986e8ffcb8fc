// A temporary program folder, scripted dialogs and a serial line whose other
// end a simulated instrument works; the serial dialog is loaded over it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>

#include "Profile.h"
#include "ScriptedDialogs.h"
#include "SerialPort.h"
#include "Shared.h"
#include "TempAppDir.h"
#include "WaitUntil.h"
#include "YModemSender.h"
#include "recFrm.h"

// Runs deferred deletions, so unloaded windows are really gone.
inline void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

class SerialFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    resetShared();
    shared().AppDir = app.path();
    shared().IniPath = app.path("vnm.ini");
    ports({pty.path()});
    ini("[Common]\nComPort=1\n");
  }
  void TearDown() override {
    sender.join();
    unloadRecFrm();
    settle();
    ::unsetenv(serial::kPortsEnv);
  }

  // The devices behind COM1, COM2, ...
  static void ports(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& p : paths) list += (list.empty() ? "" : ":") + p;
    ::setenv(serial::kPortsEnv, list.c_str(), 1);
  }
  void ini(const std::string& text) { app.write("vnm.ini", text); }

  // The serial dialog, loaded hidden, its port open on the line.
  recFrm& openDialog(int16_t timeout = 3000) {
    recFrm& f = loadRecFrm();
    f.OpenCom();
    f.ReadTimeout = timeout;
    return f;
  }

  // Receives while the instrument runs `script`; the elapsed time in ms.
  int32_t receive(recFrm& f, std::function<void(sim::Line&)> script, qint64* ms = nullptr) {
    sender.run(std::move(script));
    QElapsedTimer t;
    t.start();
    int32_t r = f.YModemReceive();
    if (ms) *ms = t.elapsed();
    sender.join();
    return r;
  }

  TempAppDir app;
  ScriptedDialogs dialogs;
  sim::Pty pty;
  sim::Sender sender{pty};
};

inline std::string pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

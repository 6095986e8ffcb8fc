// A fresh main window over a temporary program folder, with scripted dialogs
// and the program-end call caught.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FrmCom.h"
#include "RecordBuilder.h"
#include "ScriptedDialogs.h"
#include "TempAppDir.h"

inline int& programEndCalls() {
  static int n = 0;
  return n;
}

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShared();
    programEndCalls() = 0;
    setProgramEndHook([] { ++programEndCalls(); });
  }
  void TearDown() override {
    win.reset();
    setProgramEndHook(nullptr);
  }
  // Writes settings before the window loads.
  void settings(const std::string& ini) { app.write("vnm.ini", ini); }
  FrmCom& load() {
    win = std::make_unique<FrmCom>();
    win->Form_Load();
    return *win;
  }
  std::string record(const RecordBuilder& b, const std::string& name = "r.bin") {
    b.write(app.path("dat/" + name));
    return app.path("dat/" + name);
  }

  TempAppDir app;
  ScriptedDialogs dialogs;
  std::unique_ptr<FrmCom> win;
};

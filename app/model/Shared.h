// Process-wide state that the windows of the program share: the record, its
// display, the scale tables, paths, colours and transfer results.
#pragma once

#include <memory>
#include <string>

#include "Channels.h"

struct PrintSettings {
  int32_t PageHeight = 0, PageWidth = 0;
  int32_t MarginTop = 0, MarginBottom = 0, MarginLeft = 0, MarginRight = 0;
  int32_t lngZoom = 0;
  bool blnRePrint = false;
};

struct TransferState {
  int ComPortIndex = 0;
  std::string CommSettings;
  std::string RecvFileName;
  int RecvResult = 0;
  std::string UsbSaveDir;
  bool RecvCancel = false;
  bool WaitingInput = false;
};

struct Shared {
  RecordArrays rec;
  DisplayArrays disp;
  ScaleTables scales;
  std::string AppDir;   // program folder, one trailing "/"
  std::string IniPath;  // AppDir + "vnm.ini", or the user's copy when AppDir is read-only
  std::string LanFilePath;
  int16_t LangIndex = 0;
  int32_t GridColorValue = 0;
  int32_t ScreenBackColor = 0;
  bool AutoRunning = false;
  PrintSettings print;
  TransferState xfer;
};

// The one instance; resetShared() gives tests a fresh start.
Shared& shared();
void resetShared();

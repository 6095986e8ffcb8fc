// The about box: title, version, description, and a button that starts the
// platform's system information tool when one is registered.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "Registry.h"

class QLabel;
class QPushButton;

// Reads one registry value into KeyVal; False (and KeyVal empty) when the key
// or value cannot be read or the value is longer than 1024 bytes.
bool GetKeyValue(registry::Key KeyRoot, const std::string& KeyName, const std::string& SubKeyRef,
                 std::string& KeyVal);

class frmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit frmAbout(QWidget* parent = nullptr);

  void Form_Load();
  void cmdOK_Click();
  void cmdSysInfo_Click();
  void StartSysInfo();

  QLabel* lblTitle = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblDescription = nullptr;
  QLabel* lblDisclaimer = nullptr;
  QLabel* picIcon = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdSysInfo = nullptr;
};

// "Version 2.3.4" from the program's version.
std::string versionText();

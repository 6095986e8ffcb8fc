// The modal USB receive dialog: pulls one record or screen bitmap from the
// instrument and stores it; RecvResult 1 after it closes means RecvFileName
// names the newly stored file.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "UsbPull.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TransferError;

class FrmUSB : public QDialog {
  Q_OBJECT
 public:
  explicit FrmUSB(QWidget* parent = nullptr);
  ~FrmUSB() override;

  void Form_Load();
  void Command1_Click();     // Browse
  void Command4_Click();     // Start: the pull
  void CancelButton_Click();
  void Timer1_Timer();
  std::string getPath(const std::string& strFilename) const;

  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label4 = nullptr;
  QLineEdit *Text1 = nullptr, *Text2 = nullptr, *Text5 = nullptr, *Text6 = nullptr;
  QPushButton *Command1 = nullptr, *Command4 = nullptr, *CancelButton = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QTimer* Timer1 = nullptr;
  CommonDialog Dialog1;

  uint8_t CmdBuf[TransferHeader::kSize] = {};
  std::vector<uint8_t> RecvData;
  bool CancelRequested = false;
  bool TransferOpen = false;
  bool TimerTicked = false;

  // Escape and the window frame's close button act as Cancel.
  void reject() override;

 private:
  void transferFailed();
  void transferError(const TransferError& e);
  void setTransferring(bool on);
  bool mayReplace(const std::string& path);
  void finish();

  StagedFile target_;
  std::string confirmed_;  // an existing file the user agreed to replace
  bool cancelling_ = false;
};

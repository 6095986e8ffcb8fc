// The serial receive dialog: where a received file goes, Start and Cancel, and
// the progress of a receive. It owns the serial port and the routines that
// read and write it, and the YMODEM receiver built on them; the automatic
// serial fetch uses the same instance, loaded but hidden.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "SerialPort.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class recFrm : public QDialog {
  Q_OBJECT
 public:
  explicit recFrm(QWidget* parent = nullptr);
  ~recFrm() override;

  // Handlers.
  void Form_Load();
  void Command1_Click();      // Browse
  void Command2_Click();      // Start
  void CancelButton_Click();
  void TimerOut_Timer();
  // Cancel as the program ends: the receive stops, and no outcome is shown.
  void cancelForProgramEnd();

  // Serial link. OpenCom throws SerialError when the port cannot be opened.
  void OpenCom();
  // Waits for bufsize bytes and copies them to the start of buf; -1 when the
  // time-out (ms) expires first or buf cannot hold them, buf then unchanged.
  int16_t SerialInputBlock(std::span<uint8_t> buf, int16_t bufsize, const int16_t& timeout);
  int16_t ReadByteWithTimeout(int16_t timeout);  // 0..255, or -1
  void ReadFlush();                              // until 100 ms pass without a byte
  void WriteByte(std::span<const uint8_t> cc);   // drops unread input, then sends cc

  // Receives one file with YMODEM. The arguments are not used. Returns the
  // bytes received in data blocks, 0 when none came, -1 when aborted or
  // cancelled. A target that cannot be written cancels the sender and throws
  // TransferError. A bitmap name that an existing file has is asked about;
  // No acts as Cancel. An automatic fetch asks nothing: it cancels the sender
  // and throws ExistingFileKept. A bitmap an automatic fetch receives leaves
  // the dialog's path, the target of the fetch's records, as it was; one that
  // is not stored gives a shown dialog its path back.
  int32_t YModemReceive(void* bufBase = nullptr, int32_t* buflen = nullptr);

  // Members the acquisition commands use.
  std::array<int16_t, 18> PortNumbers{};  // entry k: COM number of the k-th port found
  int16_t ReadTimeout = 0;                 // ms, for every read of a receive
  std::array<uint8_t, 1024> BlockBuffer{};
  SerialPort MSComm1;
  QTimer* TimerOut = nullptr;

  // Controls, by their design names.
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
  QLineEdit *Text1 = nullptr, *Text2 = nullptr, *Text3 = nullptr, *Text4 = nullptr, *Text5 = nullptr,
            *Text6 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton *Command1 = nullptr, *Command2 = nullptr, *CancelButton = nullptr;

  // True while YModemReceive runs on this instance.
  bool receiving() const { return receiving_ > 0; }
  // Set while the dialog, hidden, serves an automatic fetch.
  bool AutomaticFetch = false;
  // Stop was chosen during an automatic fetch: the fetch may finish, but
  // waits for silence and retries end.
  bool automaticFetchStopped() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  friend void unloadRecFrm();
  void buildControls();
  void endUnload();

  // The bitmap an automatic fetch on this dialog stored last.
  std::string fetchedBitmap_;
  int receiving_ = 0;
  bool unloaded_ = false;
  bool programEnding_ = false;
};

// An automatic fetch met an existing file at the name the sender's bitmap
// would be stored under: the file was kept, the sender cancelled.
class ExistingFileKept : public std::runtime_error {
 public:
  explicit ExistingFileKept(const std::string& path) : std::runtime_error(path), path_(path) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Fills a window's PortNumbers (entries 1, 2, ...) with the COM numbers 1..16
// that can be opened or are held by another program; returns how many.
int16_t ScanPorts(std::array<int16_t, 18>& numbers);

// The one instance: nullptr while the dialog is not loaded.
recFrm* recFrmWindow();
// Loads the dialog hidden if needed (its load handler runs once per load).
recFrm& loadRecFrm();
// Unloads the dialog and closes its port. While a receive runs inside it, the
// dialog goes away when that receive returns.
void unloadRecFrm();
// Get Data over the serial line: unloads the dialog, loads it afresh and shows
// it modally until it is hidden or unloaded. When Start closed it, the message
// window then tells how the receive ended.
void showRecFrmModal(QWidget* parent);

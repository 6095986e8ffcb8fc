// The main window's acquisition commands: Get Data through the USB or serial
// dialog, automatic acquisition on the one-second timer, Stop, and the port
// settings window.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <cstring>
#include <memory>
#include <utility>

#include "Acquisition.h"
#include "FrmCom.h"
#include "FrmUSB.h"
#include "PxLibrary.h"
#include "Settings.h"
#include "Shared.h"
#include "TargetFiles.h"
#include "TransferError.h"
#include "UsbPull.h"

namespace {

constexpr const char* kBmpReceived = "Receive file is Bmp file ,please use other software open it !";

// [Common] ComPort, read afresh by every fetch: below 1 is USB. A value
// outside the 16-bit range counts as the default, USB.
int16_t configuredPort() { return iniInt16("Common", "ComPort", 0, shared().IniPath); }

// Set by an automatic USB fetch whose record could not be opened or could not
// be stored whole.
bool g_noRecordToShow = false;

class FetchScope {
 public:
  explicit FetchScope(FrmCom& w) : w_(w) { w_.FetchRunning = true; }
  ~FetchScope() { w_.FetchRunning = false; }

 private:
  FrmCom& w_;
};

void setAcquisitionEnabled(FrmCom& w, bool on) {
  for (QAction* a : {w.mnuAcquire, w.mnuautoget, w.mnuComSet}) a->setEnabled(on);
  for (int b : {12, 11, 13})
    if (QAction* button = w.Toolbar1Button(b)) button->setEnabled(on);
  w.VScroll1->setEnabled(on);
}

}  // namespace

void wireAcquisition(FrmCom& w) {
  // Records of automatic fetches whose programs ended without removing them.
  AutoGetRecord::removeOrphans();
  w.Timetime1 = new QTimer(&w);
  w.Timetime1->setObjectName("Timetime1");
  w.Timetime1->setInterval(1000);
  FrmCom* p = &w;
  QObject::connect(w.Timetime1, &QTimer::timeout, &w, [p] { p->Timetime1_Timer(); });
  w.mnuautoget->setCheckable(true);
  w.mnustop->setCheckable(true);
  QObject::connect(w.mnuComSet, &QAction::triggered, &w, [p] { p->mnuComSet_Click(); });
  QObject::connect(w.mnuAcquire, &QAction::triggered, &w, [p] { p->mnuAcquire_Click(); });
  QObject::connect(w.mnuautoget, &QAction::triggered, &w, [p] { p->mnuautoget_Click(); });
  QObject::connect(w.mnustop, &QAction::triggered, &w, [p] { p->mnustop_Click(); });
}

void FrmCom::mnuAcquire_Click() {
  if (FetchRunning) return;  // an automatic fetch stopped meanwhile is still ending
  FetchScope scope(*this);
  Shared& s = shared();
  s.xfer.ComPortIndex = configuredPort();
  if (s.xfer.ComPortIndex < 1) {
    // A fresh dialog every time, gone again once it has closed.
    auto dialog = std::make_unique<FrmUSB>(this);
    dialog->Form_Load();
    dialog->exec();
  } else {
    showSerialReceive(*this);
  }
  if (s.xfer.RecvResult <= 0) return;
  s.xfer.RecvResult = 0;
  const std::string path = s.xfer.RecvFileName;
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "bmp") == 0) {
    dialogs().messageBox(kBmpReceived, vb::OKOnly | vb::Information, appTitle());
    return;
  }
  SimpleWav(path);
  Label4->setText(QString::fromStdString(path));
}

void FrmCom::mnuComSet_Click() {
  if (FetchRunning) return;  // the port settings share the serial dialog's port
  showPortSettings(*this);
}

void FrmCom::mnuautoget_Click() {
  mnustop->setChecked(false);
  mnuautoget->setChecked(true);
  setAcquisitionEnabled(*this, false);
  shared().AutoRunning = true;
  Timetime1->start();
}

void FrmCom::mnustop_Click() {
  mnuautoget->setChecked(false);
  mnustop->setChecked(true);
  setAcquisitionEnabled(*this, true);
  // The timer disarms itself at its next tick; a fetch under way runs to its end.
  const bool wasRunning = std::exchange(shared().AutoRunning, false);
  // The records read meanwhile left the panel behind; the scale changes that
  // are possible again write its boxes into the current row.
  if (wasRunning) List1_Click();
}

void FrmCom::Timetime1_Timer() {
  if (shared().AutoRunning) getdata();
  else Timetime1->stop();
}

void FrmCom::getdata() {
  // A tick (or a command) while a fetch waits is skipped; the next tick tries again.
  if (FetchRunning) return;
  FetchScope scope(*this);
  Shared& s = shared();
  g_noRecordToShow = false;
  s.xfer.ComPortIndex = configuredPort();
  if (s.xfer.ComPortIndex < 1) {
    getfromUSB();
  } else {
    getfromCOM();
    closeSerialPort();
  }
  // A record that could not be opened or stored whole holds nothing of the
  // instrument: whatever lies at its path is not shown, and the screen and the
  // data table keep the record they showed.
  if (g_noRecordToShow) return;
  const std::string path = s.xfer.RecvFileName;
  SimpleWav(path);
}

void FrmCom::getfromUSB() {
  Shared& s = shared();
  uint8_t CmdBuf[TransferHeader::kSize] = {};
  std::vector<uint8_t> RecvData;
  auto failed = [&] {
    dialogs().messageBox(usbDataErrorText(s.LangIndex), vb::OKOnly | vb::Information, appTitle());
    resetPortAndClose();
    mnustop_Click();
  };
  try {
    pxdll::InitializePx(0);  // without an instrument the write below fails
    std::memcpy(CmdBuf, "START", 5);
    if (pxdll::WriteThread(CmdBuf, 5) != 5) return failed();
    if (pxdll::ReadThread(CmdBuf, TransferHeader::kSize) != TransferHeader::kSize) return failed();
    // This program's own record: no other program ever writes or reads it.
    AutoGetRecord& record = AutoGetRecord::of(*this);
    s.xfer.RecvFileName.clear();
    g_noRecordToShow = true;
    s.xfer.RecvFileName = record.open();
    g_noRecordToShow = false;
    const TransferHeader header = TransferHeader::parse(CmdBuf);
    sizePayload(header, RecvData);
    const int32_t n = static_cast<int32_t>(header.length) / kUsbBlock;
    for (int32_t i = 0; i < n; ++i)
      if (pxdll::ReadThread(RecvData.data() + kUsbBlock * i, kUsbBlock) != kUsbBlock) return failed();
    if (!readPayloadRest(RecvData)) return failed();
    g_noRecordToShow = true;
    record.write(RecvData);
    g_noRecordToShow = false;
    pxdll::closePx(0);
    s.xfer.RecvResult = 1;
  } catch (const TransferError& e) {
    dialogs().messageBox(transferErrorText(e), vb::OKOnly, appTitle());
    if (!e.fromBinding()) resetPortAndClose();
    mnustop_Click();
  }
}

void cancelTransfersForProgramEnd() {
  shared().AutoRunning = false;
  cancelSerialReceiveForProgramEnd();
  for (QWidget* w : QApplication::allWidgets())
    if (auto* usb = qobject_cast<FrmUSB*>(w); usb && usb->TransferOpen) usb->CancelButton_Click();
}

/*
 * Runs the USB receive dialog. Form_Load proposes a target name built from the current time in the
 * last save folder, and Browse (Command1) can pick another. Start (Command4) sends "START", reads
 * a header, then reads the payload block by block into RecvData, writing the target only after
 * every byte has arrived. Success sets RecvResult to 1 and closes the dialog. Cancel, Esc and a
 * thrown TransferError also close it, while a failed read leaves it open. The read loop handles
 * events, so Cancel can run in the middle of Start.
 */
#include "FrmUSB.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include "FrmCom.h"
#include "Language.h"
#include "Settings.h"
#include "PxLibrary.h"
#include "Shared.h"
#include "TransferError.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string text(const QLineEdit* e) { return e->text().toStdString(); }

template <typename W> W* control(QWidget* parent, const char* name, QRect place) {
  auto* w = new W(parent);
  w->setObjectName(name);
  w->setGeometry(place);
  return w;
}

}  // namespace

FrmUSB::FrmUSB(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmUSB");
  setWindowTitle(QStringLiteral("USB Transmission "));
  resize(px(8475), px(2865));

  Label1 = control<QLabel>(this, "Label1", twipRect(0, 240, 1335, 255));
  Label1->setText(QString::fromUtf8("正在接收文件："));
  Text1 = control<QLineEdit>(this, "Text1", twipRect(1440, 240, 6855, 375));
  Label2 = control<QLabel>(this, "Label2", twipRect(0, 840, 975, 255));
  Label2->setText(QString::fromUtf8("存储为："));
  Text2 = control<QLineEdit>(this, "Text2", twipRect(1440, 720, 5535, 375));
  Command1 = control<QPushButton>(this, "Command1", twipRect(7320, 720, 975, 375));
  Command1->setText(QString::fromUtf8("浏览..."));
  Label4 = control<QLabel>(this, "Label4", twipRect(0, 1680, 1215, 255));
  Label4->setText(QString::fromUtf8("传输进度："));
  ProgressBar1 = control<QProgressBar>(this, "ProgressBar1", twipRect(960, 1560, 4455, 375));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Text5 = control<QLineEdit>(this, "Text5", twipRect(5640, 1560, 975, 375));
  Text6 = control<QLineEdit>(this, "Text6", twipRect(6720, 1560, 1335, 375));
  Command4 = control<QPushButton>(this, "Command4", twipRect(5160, 2280, 1215, 375));
  Command4->setText(QString::fromUtf8("开 始"));
  CancelButton = control<QPushButton>(this, "CancelButton", twipRect(6840, 2280, 1215, 375));
  CancelButton->setText(QStringLiteral("Cancel"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Runs only while CancelButton_Click waits, which gives the port at least 300 ms between closing
  // and reopening.
  Timer1->setInterval(300);

  // Start comes first in the tab order, so it has the focus when the dialog opens.
  setTabOrder(Command4, CancelButton);
  setTabOrder(CancelButton, Text1);
  setTabOrder(Text1, Text2);
  setTabOrder(Text2, Command1);
  setTabOrder(Command1, Text5);
  setTabOrder(Text5, Text6);
  Command4->setFocus();

  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

FrmUSB::~FrmUSB() = default;

void FrmUSB::Form_Load() {
  Shared& s = shared();
  const QDateTime now = QDateTime::currentDateTime();
  const std::string name = receivedFileName(now);
  // The first dialog of the run saves into the records folder's data subfolder and remembers that
  // folder for later dialogs and for Browse.
  if (s.xfer.UsbSaveDir.empty()) {
    const std::string records = recordsFolder();  // decided (and made) once
    Text2->setText(q(records + "data/" + name));
    s.xfer.UsbSaveDir = records + "data";
  } else {
    Text2->setText(q(s.xfer.UsbSaveDir + "/" + name));
  }
  Text1->setText(q(name));
  SetLanFile(s.LangIndex);
  ApplyLanguage(this);
  // Cleared so that closing without a finished transfer tells the caller nothing was received.
  s.xfer.RecvResult = 0;
}

// Everything before the last slash: "/r/data/a.bin" gives "/r/data", and a name without a slash
// gives an empty string.
std::string FrmUSB::getPath(const std::string& strFilename) const {
  const size_t slash = strFilename.rfind('/');
  return slash == std::string::npos ? std::string() : strFilename.substr(0, slash);
}

void FrmUSB::Command1_Click() {
  Shared& s = shared();
  Dialog1.CancelError = true;
  Dialog1.FileName = s.xfer.UsbSaveDir + "/";  // no name, in the folder last used
  Dialog1.Filter = "bin (*.bin)|*.bin";
  Dialog1.FilterIndex = 1;
  // With CancelError set, dismissing the save dialog returns CancelErr and leaves the target
  // unchanged.
  if (Dialog1.ShowSave() == vb::CancelErr) return;
  s.xfer.RecvFileName = Dialog1.FileName;
  const std::string chosen = s.xfer.RecvFileName;
  if (chosen.empty()) return;
  s.xfer.UsbSaveDir = getPath(chosen);
  if (QFileInfo::exists(q(chosen))) {
    if (!confirmReplaceExisting()) return;
    // Remembered so that Start does not ask again about the same file.
    confirmed_ = chosen;
  }
  Text2->setText(q(chosen));
  Text1->setText(QFileInfo(q(chosen)).fileName());
}

bool FrmUSB::mayReplace(const std::string& path) {
  // A file already there (the same minute's default name, say) is replaced
  // only when the user agrees.
  if (path.empty() || path == confirmed_ || !QFileInfo::exists(q(path))) return true;
  if (!confirmReplaceExisting()) return false;
  confirmed_ = path;
  return true;
}

void FrmUSB::setTransferring(bool on) {
  Command4->setEnabled(!on);
  // The running transfer keeps the target it started with.
  Command1->setEnabled(!on);
  Text2->setReadOnly(on);
}

void FrmUSB::Command4_Click() {
  // Ignored while a transfer runs, since processEvents in the read loop could deliver a second
  // click.
  if (TransferOpen) return;
  Shared& s = shared();
  if (!mayReplace(text(Text2))) return;
  try {
    // A result of 0 means the instrument could not be opened; TransferOpen is still false, so
    // returning leaves nothing to undo.
    if (pxdll::InitializePx(0) == 0) {
      // A user without a terminal learns the reason too, on a line of its own.
      std::string text = usbOpenFailedText(s.LangIndex);
      const std::string reason = pxdll::setupProblem();
      if (!reason.empty()) text += "\n" + reason;
      dialogs().messageBox(text, vb::OKOnly | vb::Information, appTitle());
      return;
    }
    TransferOpen = true;
    setTransferring(true);
    CancelRequested = false;

    // Handshake: the five bytes "START" go out, then a fixed-size header comes back into the same
    // buffer.
    std::memcpy(CmdBuf, "START", 5);
    if (pxdll::WriteThread(CmdBuf, 5) != 5) return transferFailed();
    if (pxdll::ReadThread(CmdBuf, TransferHeader::kSize) != TransferHeader::kSize) return transferFailed();

    const TransferHeader header = TransferHeader::parse(CmdBuf);
    sizePayload(header, RecvData);
    Text6->setText(QString::number(header.length));

    // For a bitmap, the last three characters of both names become "bmp", so "x.bin" becomes
    // "x.bmp"; a name shorter than three characters throws and ends in transferError.
    if (header.bitmap) {
      for (QLineEdit* e : {Text1, Text2}) {
        QString t = e->text();
        if (t.size() < 3) throw TransferError(vberr::InvalidCall, "Invalid procedure call or argument");
        e->setText(t.left(t.size() - 3) + QStringLiteral("bmp"));
      }
      // Asked again because the name has changed.
      if (!mayReplace(text(Text2))) {
        // Refused: the transfer ends as if cancelled, and the dialog stays.
        RecvData.clear();
        pxdll::closePx(1);
        setTransferring(false);
        TransferOpen = false;
        return;
      }
    }
    s.xfer.RecvFileName = text(Text2);
    const std::string target = s.xfer.RecvFileName;

    const int32_t length = static_cast<int32_t>(header.length);
    // Whole blocks are read here and the remainder by readPayloadRest; with less than one block,
    // the bar keeps its 0..100 range.
    const int32_t n = length / kUsbBlock;
    if (n >= 1) {
      ProgressBar1->setMaximum(n);
      ProgressBar1->setMinimum(0);
    }
    Text5->setText(QStringLiteral("0"));

    // Opened before reading but written only by commit, so a failure or a cancel discards it.
    target_.open(target);

    for (int32_t i = 0; i < n; ++i) {
      if (pxdll::ReadThread(RecvData.data() + kUsbBlock * i, kUsbBlock) != kUsbBlock) return transferFailed();
      ProgressBar1->setValue(i);
      Text5->setText(QString::number(kUsbBlock * (i + 1)));
      QCoreApplication::processEvents();
      // Cancel has already closed and reset everything.
      if (CancelRequested) return;
    }
    if (!readPayloadRest(RecvData)) return transferFailed();

    target_.commit(RecvData);
    setTransferring(false);
    pxdll::closePx(0);
    TransferOpen = false;
    s.xfer.RecvFileName = target;
    s.xfer.RecvResult = 1;
    // Ends exec with Rejected; callers read RecvResult rather than the dialog's result code.
    finish();
  } catch (const TransferError& e) {
    transferError(e);
  }
}

// Leaves the dialog open with Start enabled again, so the user can retry.
void FrmUSB::transferFailed() {
  dialogs().messageBox(usbDataErrorText(shared().LangIndex), vb::OKOnly | vb::Information, appTitle());
  target_.discard();
  if (!TransferOpen) return;  // a cancel already closed everything
  resetPortAndClose();
  setTransferring(false);
  TransferOpen = false;
}

void FrmUSB::transferError(const TransferError& e) {
  dialogs().messageBox(transferErrorText(e), vb::OKOnly, appTitle());
  if (!e.fromBinding()) resetPortAndClose();
  target_.discard();
  TransferOpen = false;
  finish();
}

void FrmUSB::CancelButton_Click() {
  // Guards against re-entry from the wait loop below, where Esc or another click could call it
  // again.
  if (cancelling_) return;  // already waiting for the port to settle
  cancelling_ = true;
  CancelRequested = true;
  if (TransferOpen) {
    target_.discard();
    try {
      // Closes the port, waits one Timer1 tick, then opens and closes it in mode 1; errors here
      // are swallowed because the dialog closes either way.
      pxdll::closePx(0);
      TimerTicked = false;
      Timer1->start();
      while (!TimerTicked) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      pxdll::InitializePx(1);
      pxdll::closePx(1);
    } catch (const TransferError&) {
    }
    TransferOpen = false;
  }
  setTransferring(false);
  shared().xfer.RecvResult = 0;
  cancelling_ = false;
  finish();
}

void FrmUSB::Timer1_Timer() { TimerTicked = true; }

// Esc and the title bar's close button go through Cancel, so an open transfer is shut down first.
void FrmUSB::reject() { CancelButton_Click(); }

void FrmUSB::finish() {
  // Stopped here because nothing stops it after the cancel wait, so it would go on ticking.
  Timer1->stop();
  QDialog::done(QDialog::Rejected);
}

#include "recFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Dialogs.h"
#include "FrmCom.h"
#include "FrmMessageOut.h"
#include "Language.h"
#include "NumText.h"
#include "Settings.h"
#include "Shared.h"
#include "UsbPull.h"

namespace {

QPointer<recFrm> g_instance;
// Start closed the modal dialog: the message window tells how the receive ended.
bool g_outcomeToTell = false;

constexpr const char* kLineSettings = "115200,N,8,1";
constexpr int16_t kFlushSilence = 100;
constexpr int16_t kCancelTimeout = 10;

QString q(const std::string& s) { return QString::fromStdString(s); }

// "D" + yymmddhhmm + ".bin" in the records' "dat" folder. A name already
// taken gets a number, so a second receive in the same minute keeps the first.
std::string defaultTarget() {
  const std::string dir = recordsFolder() + "dat/";
  const std::string stem = "D" + receivedFileStamp(QDateTime::currentDateTime());
  std::string path = dir + stem + ".bin";
  for (int n = 2; QFileInfo::exists(q(path)) && n < 1000; ++n) path = dir + stem + "_" + std::to_string(n) + ".bin";
  return path;
}

// The main window's common dialog when there is a main window.
CommonDialog* mainDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<FrmCom*>(w)) return &m->Dialog1;
  return nullptr;
}

}  // namespace

recFrm::recFrm(QWidget* parent) : QDialog(parent) {
  setObjectName("recFrm");
  setWindowTitle(QString::fromUtf8("正在接收数据"));
  setModal(true);
  setFixedSize(px(6180), px(3000));
  buildControls();
}

recFrm::~recFrm() {
  if (g_instance == this) g_instance = nullptr;
}

void recFrm::buildControls() {
  auto label = [this](QLabel*& l, const char* name, const char* text, int x, int y, int w) {
    l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setGeometry(twipRect(x, y, w, 300));
  };
  auto text = [this](QLineEdit*& t, const char* name, int x, int y, int w, bool readOnly) {
    t = new QLineEdit(this);
    t->setObjectName(name);
    t->setGeometry(twipRect(x, y, w, 315));
    t->setReadOnly(readOnly);
  };
  auto button = [this](QPushButton*& b, const char* name, const char* caption, int x, int y, int w) {
    b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(name);
    b->setGeometry(twipRect(x, y, w, 375));
    b->setAutoDefault(false);
  };

  label(Label1, "Label1", "正在接收文件：", 120, 180, 1560);
  text(Text1, "Text1", 1740, 150, 4260, true);
  label(Label2, "Label2", "存储为：", 120, 600, 1560);
  text(Text2, "Text2", 1740, 570, 3120, false);
  button(Command1, "Command1", "浏览...", 4980, 540, 1020);
  label(Label3, "Label3", "数据包：", 120, 1020, 1560);
  text(Text3, "Text3", 1740, 990, 1200, true);
  label(Label5, "Label5", "重试次数", 3180, 1020, 1500);
  text(Text4, "Text4", 4800, 990, 1200, true);
  label(Label4, "Label4", "传输进度：", 120, 1440, 1560);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(twipRect(1740, 1425, 4260, 300));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  text(Text5, "Text5", 1740, 1800, 1800, true);
  text(Text6, "Text6", 4200, 1800, 1800, true);
  button(Command2, "Command2", "开始", 1740, 2400, 1200);
  button(CancelButton, "CancelButton", "Cancel", 3480, 2400, 1200);

  TimerOut = new QTimer(this);
  TimerOut->setObjectName("TimerOut");

  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
  connect(TimerOut, &QTimer::timeout, this, [this] { TimerOut_Timer(); });
}

void recFrm::Form_Load() {
  Shared& s = shared();
  Text2->setText(q(defaultTarget()));
  SetLanFile(s.LangIndex);
  ApplyLanguage(this);
  ScanPorts(PortNumbers);
}

void recFrm::Command1_Click() {
  Shared& s = shared();
  CommonDialog local;
  CommonDialog& d = mainDialog() ? *mainDialog() : local;
  d.CancelError = true;
  d.FileName = Text2->text().toStdString();
  d.Filter = "bin (*.bin)|*.bin";
  d.FilterIndex = 1;
  if (d.ShowSave() == vb::CancelErr) return;
  s.xfer.RecvFileName = d.FileName;
  if (QFileInfo::exists(q(s.xfer.RecvFileName)) && !confirmReplaceExisting()) return;
  Text2->setText(q(s.xfer.RecvFileName));
}

void recFrm::Command2_Click() {
  Shared& s = shared();
  ReadTimeout = 10000;
  try {
    if (!MSComm1.PortOpen()) OpenCom();
  } catch (const std::exception& e) {
    // Nothing was received; the dialog stays so the user can cancel.
    dialogs().messageBox(e.what(), vb::OKOnly | vb::Exclamation, appTitle());
    return;
  }
  Command2->setEnabled(false);
  QPointer<recFrm> self(this);
  bool failed = false;
  try {
    s.xfer.RecvResult = YModemReceive();
  } catch (const std::exception& e) {
    s.xfer.RecvResult = -1;
    failed = true;
    dialogs().messageBox(e.what(), vb::OKOnly | vb::Exclamation, appTitle());
  }
  if (!self) return;
  FrmMessageOut& msg = loadFrmMessageOut();
  if (s.xfer.RecvResult > 0) msg.Label1->setText(QString::fromUtf8("接收成功!"));
  else if (s.xfer.RecvCancel) msg.Label1->setText(QString::fromUtf8("用户中断"));
  else msg.Label1->setText(QString::fromUtf8("接收失败!"));
  Command2->setEnabled(true);
  // After a target that could not be written the dialog stays, so another
  // path can be chosen; otherwise it goes, and its port with it.
  if ((!failed || s.xfer.RecvCancel || isHidden()) && recFrmWindow() == this) {
    g_outcomeToTell = !programEnding_;
    unloadRecFrm();
  }
}

void recFrm::CancelButton_Click() {
  hide();
  shared().xfer.RecvCancel = true;
  if (ReadTimeout > kCancelTimeout) ReadTimeout = kCancelTimeout;
  Command2->setEnabled(true);
}

void recFrm::cancelForProgramEnd() {
  programEnding_ = true;
  CancelButton_Click();
}

void recFrm::closeEvent(QCloseEvent* e) {
  // Closing the window acts as Cancel.
  e->ignore();
  CancelButton_Click();
}

void recFrm::reject() { CancelButton_Click(); }

void recFrm::TimerOut_Timer() {
  shared().xfer.WaitingInput = false;
  TimerOut->stop();
}

void recFrm::OpenCom() {
  Shared& s = shared();
  MSComm1.setSettings(kLineSettings);
  const std::string text = GetIniString("Common", "ComPort", "1", s.IniPath);
  const auto index = numtext::toInt16(numtext::leadingNumber(text));
  if (!index) throw SerialError(serial::InvalidPortNumber, "Invalid port number");
  s.xfer.ComPortIndex = *index;
  // An index outside the table, or one no port was found for, names no port.
  if (*index < 0 || *index >= static_cast<int>(PortNumbers.size()) || PortNumbers[*index] == 0)
    throw SerialError(serial::InvalidPortNumber, "Invalid port number");
  MSComm1.setCommPort(PortNumbers[*index]);
  MSComm1.setInputModeBinary();
  MSComm1.setPortOpen(true);
}

int16_t recFrm::SerialInputBlock(std::span<uint8_t> buf, int16_t bufsize, const int16_t& timeout) {
  if (bufsize < 0 || static_cast<size_t>(bufsize) > buf.size()) return -1;
  Shared& s = shared();
  TimerOut->stop();
  // A time-out of 0 or less expires at the first look.
  TimerOut->setInterval(std::max<int>(timeout, 0));
  s.xfer.WaitingInput = true;
  TimerOut->start();
  if (bufsize == 0) return 0;
  MSComm1.setInputLen(bufsize);
  QPointer<recFrm> self(this);
  while (MSComm1.InBufferCount() < bufsize) {
    // Sleeps until bytes, the time-out or a user action arrive.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!self) return -1;
    if (!s.xfer.WaitingInput) return -1;
  }
  const QByteArray in = MSComm1.Input();
  if (in.size() < bufsize) return -1;
  std::memcpy(buf.data(), in.constData(), static_cast<size_t>(bufsize));
  return bufsize;
}

int16_t recFrm::ReadByteWithTimeout(int16_t timeout) {
  std::array<uint8_t, 1> b{};
  return SerialInputBlock(b, 1, timeout) == 1 ? b[0] : -1;
}

void recFrm::ReadFlush() {
  // A user's cancel, or Stop during an automatic fetch (the hidden dialog has no
  // Cancel), also ends it: a line that never falls silent cannot keep a receive going.
  while (ReadByteWithTimeout(kFlushSilence) != -1)
    if (shared().xfer.RecvCancel || automaticFetchStopped()) break;
}

bool recFrm::automaticFetchStopped() const { return AutomaticFetch && !shared().AutoRunning; }

void recFrm::WriteByte(std::span<const uint8_t> cc) {
  MSComm1.clearInBuffer();
  MSComm1.Output(QByteArray(reinterpret_cast<const char*>(cc.data()), static_cast<qsizetype>(cc.size())));
}

void recFrm::endUnload() {
  TimerOut->stop();
  MSComm1.setPortOpen(false);
  deleteLater();
}

int16_t ScanPorts(std::array<int16_t, 18>& numbers) {
  // A port of this program's own, such as an open serial dialog's, counts as
  // held: the probe is a component of its own and leaves other ports alone.
  SerialPort probe;
  int16_t found = 0;
  for (int16_t port = 1; port <= 16; ++port) {
    bool present = false;
    try {
      probe.setCommPort(port);
      probe.setPortOpen(true);
      present = probe.PortOpen();
      probe.setPortOpen(false);
    } catch (const SerialError& e) {
      present = e.number() == serial::PortAlreadyOpen;
    }
    if (present && found + 1 < static_cast<int>(numbers.size())) numbers[++found] = port;
  }
  return found;
}

recFrm* recFrmWindow() { return g_instance; }

recFrm& loadRecFrm() {
  if (g_instance) return *g_instance;
  auto* f = new recFrm(nullptr);
  g_instance = f;
  f->Form_Load();
  return *f;
}

void unloadRecFrm() {
  recFrm* f = g_instance;
  if (!f) return;
  g_instance = nullptr;
  f->unloaded_ = true;
  f->hide();
  if (!f->receiving()) f->endUnload();
}

void showRecFrmModal(QWidget* parent) {
  unloadRecFrm();
  // Owned by no window: a receive running inside it must outlive any of them.
  auto* f = new recFrm(nullptr);
  g_instance = f;
  f->Form_Load();
  if (parent) f->move(parent->geometry().center() - f->rect().center());
  g_outcomeToTell = false;
  f->exec();
  // Once the dialog is gone: a failed or empty receive would otherwise look
  // just like a good one.
  if (std::exchange(g_outcomeToTell, false)) showFrmMessageOut();
}

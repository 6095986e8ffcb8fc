/*
 * Builds the port settings window and keeps a single instance of it in g_instance. showFrmComSet
 * creates it, runs Form_Load once and shows it without making it modal. Form_Load lists USB and
 * then each serial port ScanPorts found, and selects the port index stored in the settings file.
 * CmdSet_Click builds a "baud,parity,data,stop" string and test-opens the chosen serial port with
 * it. It stores the result before unloadFrmComSet hides and deletes the window.
 */
#include "frmComSet.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

#include "Dialogs.h"
#include "FrmCom.h"
#include "Language.h"
#include "NumText.h"
#include "SerialPort.h"
#include "Settings.h"
#include "Shared.h"
#include "recFrm.h"

namespace {

// The QPointer turns null when the window is destroyed, including through WA_DeleteOnClose, so
// callers never see a dangling window.
QPointer<frmComSet> g_instance;

// Used when the settings file has no MSCommSettings entry; the order matches the string
// CmdSet_Click builds.
constexpr const char* kDefaultSettings = "115200,N,8,1";

QLabel* makeLabel(QWidget* parent, const char* name, const char* text, QRect r) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  l->setGeometry(r);
  return l;
}

QComboBox* makeCombo(QWidget* parent, const char* name, std::initializer_list<const char*> items, QRect r) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setGeometry(r);
  for (const char* t : items) c->addItem(QString::fromUtf8(t));
  return c;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* text, QRect r) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setGeometry(r);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

frmComSet::frmComSet(QWidget* parent) : QDialog(parent) {
  setObjectName("frmComSet");
  setWindowTitle(QString::fromUtf8("端口设置"));
  setModal(false);
  setFixedSize(px(4680), px(4560));

  Label1 = makeLabel(this, "Label1", "选择通讯口：", twipRect(240, 300, 1500, 300));
  Combo1 = makeCombo(this, "Combo1", {"USB"}, twipRect(1860, 240, 2520, 345));
  Frame1 = new QGroupBox(QStringLiteral("Settings"), this);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(twipRect(240, 780, 4200, 2640));
  Label4 = makeLabel(Frame1, "Label4", "每秒位数(B):", twipRect(180, 420, 1560, 300));
  Combo2 = makeCombo(Frame1, "Combo2", {"9600", "19200", "38400", "57600", "115200"}, twipRect(1860, 360, 2100, 345));
  Label2 = makeLabel(Frame1, "Label2", "数据位(D):", twipRect(180, 960, 1560, 300));
  Combo3 = makeCombo(Frame1, "Combo3", {"5", "6", "7", "8"}, twipRect(1860, 900, 2100, 345));
  Label3 = makeLabel(Frame1, "Label3", "奇偶校验(P):", twipRect(180, 1500, 1560, 300));
  Combo4 = makeCombo(Frame1, "Combo4", {"奇", "偶", "无"}, twipRect(1860, 1440, 2100, 345));
  Label5 = makeLabel(Frame1, "Label5", "停止位(S):", twipRect(180, 2040, 1560, 300));
  Combo5 = makeCombo(Frame1, "Combo5", {"1", "2"}, twipRect(1860, 1980, 2100, 345));
  // Stays disabled until Combo1_Click sees a serial port (index above 0) chosen.
  Frame1->setEnabled(false);

  CmdSet = makeButton(this, "CmdSet", "确定", twipRect(240, 3720, 1320, 420));
  CmdCancel = makeButton(this, "CmdCancel", "取消", twipRect(1680, 3720, 1320, 420));
  Command1 = makeButton(this, "Command1", "默认", twipRect(3120, 3720, 1320, 420));

  connect(Combo1, &QComboBox::currentIndexChanged, this, [this] { Combo1_Click(); });
  connect(CmdSet, &QPushButton::clicked, this, [this] { CmdSet_Click(); });
  connect(CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
}

frmComSet::~frmComSet() {
  if (g_instance == this) g_instance = nullptr;
}

void frmComSet::defaultLineSettings() {
  Combo2->setCurrentIndex(4);
  Combo3->setCurrentIndex(3);
  Combo4->setCurrentIndex(2);
  Combo5->setCurrentIndex(0);
}

void frmComSet::Form_Load() {
  Shared& s = shared();
  SetLanFile(s.LangIndex);
  ApplyLanguage(this);
  loadRecFrm();
  // ScanPorts fills entries 1..found, so combo index k names PortNumbers[k], and index 0 stays
  // USB.
  const int16_t found = ScanPorts(PortNumbers);
  for (int k = 1; k <= found; ++k) Combo1->addItem("COM" + QString::number(PortNumbers[k]));
  s.xfer.CommSettings = GetIniString("Common", "MSCommSettings", kDefaultSettings, s.IniPath);
  // A stored index that is no number keeps the last one, as a failed
  // statement of the load would.
  if (auto index = numtext::toInt16(numtext::leadingNumber(GetIniString("Common", "ComPort", "0", s.IniPath))))
    s.xfer.ComPortIndex = *index;
  // A stored index beyond the ports found falls back to the first serial port; for example, found
  // 2 and stored 5 give 1.
  if (s.xfer.ComPortIndex > found) s.xfer.ComPortIndex = 1;
  {
    // Blocked so that Combo1_Click runs exactly once below, whether or not the index changed.
    QSignalBlocker block(Combo1);
    // With no port found, index 1 is past the single USB entry, so nothing is selected; a negative
    // stored index also selects nothing.
    const bool names = s.xfer.ComPortIndex >= 0 && s.xfer.ComPortIndex < Combo1->count();
    Combo1->setCurrentIndex(names ? s.xfer.ComPortIndex : -1);
  }
  Combo1_Click();
  // The line settings always start at 115200, 8, none, 1; the stored CommSettings string is not
  // read back into the boxes.
  defaultLineSettings();
}

void frmComSet::Combo1_Click() { Frame1->setEnabled(Combo1->currentIndex() > 0); }

void frmComSet::Command1_Click() {
  {
    // Blocking skips Combo1_Click, so the group is disabled directly on the next line.
    QSignalBlocker block(Combo1);
    Combo1->setCurrentIndex(0);
  }
  Frame1->setEnabled(false);
  defaultLineSettings();
}

void frmComSet::CmdSet_Click() {
  Shared& s = shared();
  const int index = Combo1->currentIndex();
  // Index 0 (odd) gives O, index 1 (even) gives E, and anything else gives N; for example 115200,
  // 8, none, 1 builds "115200,N,8,1".
  const char* parity = Combo4->currentIndex() == 0 ? ",O," : Combo4->currentIndex() == 1 ? ",E," : ",N,";
  const std::string settings = Combo2->currentText().toStdString() + parity + Combo3->currentText().toStdString() +
                               "," + Combo5->currentText().toStdString();
  // The shared values change before the probe and the store, so they keep the new choice even when
  // either step fails.
  s.xfer.ComPortIndex = index;
  s.xfer.CommSettings = settings;
  // A box about this window's choice belongs to it: closing the box brings
  // back this window, not the main one, so the user sees the choice was not
  // taken.
  const DialogOwner owner(this);
  try {
    if (index > 0) {
      // The chosen port must open with the chosen line settings.
      SerialPort probe;
      probe.setCommPort(PortNumbers[static_cast<size_t>(index)]);
      probe.setSettings(settings);
      // Opening and then closing checks that the port accepts these settings; a failure throws
      // into the catch below.
      probe.setPortOpen(true);
      probe.setPortOpen(false);
    }
  } catch (const std::exception& e) {
    // The window stays open after the message so that another port or Cancel can be chosen.
    dialogs().messageBox(e.what(), vb::OKOnly | vb::Exclamation, appTitle());
    backInFront();
    return;
  }
  // A choice the settings file did not take would not reach Get Data, which
  // reads the port from there: the window stays for another try or Cancel.
  if (!StoreSetting({"端口设置", "Port Settings"},
                    {{"Common", "MSCommSettings", settings}, {"Common", "ComPort", numtext::signedText(index)}})) {
    backInFront();
    return;
  }
  unloadFrmComSet();
}

// Not every window manager gives the focus back to the box's owner.
void frmComSet::backInFront() {
  raise();
  activateWindow();
}

void frmComSet::CmdCancel_Click() { unloadFrmComSet(); }

frmComSet* frmComSetWindow() { return g_instance; }

frmComSet& showFrmComSet() {
  if (!g_instance) {
    g_instance = new frmComSet(nullptr);
    g_instance->setAttribute(Qt::WA_DeleteOnClose);
    // Runs only on creation, so showing the window again keeps the choices the user has not yet
    // applied.
    g_instance->Form_Load();
  }
  g_instance->show();
  g_instance->raise();
  g_instance->activateWindow();
  return *g_instance;
}

void unloadFrmComSet() {
  frmComSet* f = g_instance;
  if (!f) return;
  // Cleared before deleteLater so that a showFrmComSet in the meantime builds a new window instead
  // of reusing the one being deleted.
  g_instance = nullptr;
  f->hide();
  f->deleteLater();
}

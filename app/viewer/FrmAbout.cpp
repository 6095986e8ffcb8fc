/*
 * Builds a modeless about dialog whose labels, rule and buttons sit at fixed twip positions
 * converted by twipRect and px. Form_Load fills in the title and version and then applies the
 * language held in the shared state. The System Info button looks the tool up in the registry
 * through GetKeyValue, first as a full path and then as a folder that must contain the tool file,
 * and starts it detached. When nothing starts, a message box says so.
 */
#include "FrmAbout.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include "Dialogs.h"
#include "FrmCom.h"
#include "Language.h"
#include "Shared.h"
#include "ToolbarIcons.h"

#ifndef OSCARTA_VERSION_MAJOR
#error "the program's version comes from the build"
#endif

namespace {

// Where the system information tool is registered, in the order tried.
constexpr const char* kToolKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr const char* kToolValue = "PATH";
constexpr const char* kFolderKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr const char* kFolderValue = "MSINFO";
constexpr const char* kToolFile = "MSINFO32.EXE";
// Capacity of the stack buffer that GetKeyValue reads a value into.
constexpr uint32_t kValueBuffer = 1024;

// Starts a program by its path, with no shell and no arguments.
bool startProgram(const std::string& path) {
  // An empty path starts nothing and counts as a failed start.
  if (path.empty()) return false;
  return QProcess::startDetached(QString::fromStdString(path), QStringList());
}

}  // namespace

// Joins the three build-supplied numbers with dots; the #error above stops the build when the
// major number is not defined.
std::string versionText() {
  return "Version " + std::to_string(OSCARTA_VERSION_MAJOR) + "." + std::to_string(OSCARTA_VERSION_MINOR) + "." +
         std::to_string(OSCARTA_VERSION_PATCH);
}

bool GetKeyValue(registry::Key KeyRoot, const std::string& KeyName, const std::string& SubKeyRef,
                 std::string& KeyVal) {
  registry::Key hKey = 0;
  if (registry::RegOpenKeyEx(KeyRoot, KeyName, &hKey) != registry::ERROR_SUCCESS) {
    KeyVal.clear();
    return false;
  }
  uint8_t buf[kValueBuffer];
  uint32_t size = kValueBuffer;
  uint32_t type = registry::REG_NONE;
  // size goes in as the buffer's capacity and is used afterwards as the number of bytes read.
  if (registry::RegQueryValueEx(hKey, SubKeyRef, &type, buf, &size) != registry::ERROR_SUCCESS) {
    KeyVal.clear();
    registry::RegCloseKey(hKey);
    return false;
  }
  std::string text(reinterpret_cast<const char*>(buf), size);
  // One trailing zero byte is dropped first; e.g. the four bytes a, b, c, 0 become "abc".
  if (!text.empty() && text.back() == '\0') text.pop_back();
  // Only a text value is a usable path; the text ends at its first zero byte.
  KeyVal = type == registry::REG_SZ ? text.substr(0, text.find('\0')) : std::string();
  // A value of any other type still returns true, with KeyVal empty, which StartSysInfo then
  // treats as a failed start.
  registry::RegCloseKey(hKey);
  return true;
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  // Because of WA_DeleteOnClose, the close() in cmdOK_Click also destroys the dialog.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  // 6300 by 3600 twips, i.e. 420 by 240 pixels at 15 twips per pixel.
  setFixedSize(px(6300), px(3600));

  picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  picIcon->setGeometry(twipRect(240, 240, 720, 720));
  picIcon->setPixmap(scopeLogo(px(720)));

  lblTitle = new QLabel(this);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setGeometry(twipRect(1200, 240, 4800, 480));
  QFont big = lblTitle->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  lblTitle->setFont(big);

  lblVersion = new QLabel(this);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setGeometry(twipRect(1200, 780, 4800, 300));

  lblDescription = new QLabel(QStringLiteral("App Description"), this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setGeometry(twipRect(1200, 1140, 4800, 900));
  lblDescription->setWordWrap(true);
  lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(twipRect(120, 2130, 6060, 30));

  lblDisclaimer = new QLabel(QStringLiteral("Warning: ..."), this);
  lblDisclaimer->setObjectName("lblDisclaimer");
  lblDisclaimer->setGeometry(twipRect(240, 2280, 4200, 1140));
  lblDisclaimer->setWordWrap(true);
  lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setGeometry(twipRect(4620, 2340, 1500, 420));
  cmdOK->setDefault(true);

  cmdSysInfo = new QPushButton(QStringLiteral("&System Info"), this);
  cmdSysInfo->setObjectName("cmdSysInfo");
  cmdSysInfo->setGeometry(twipRect(4620, 2880, 1500, 420));

  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });
}

void frmAbout::Form_Load() {
  const QString title = QString::fromStdString(appTitle());
  setWindowTitle("About " + title);
  lblVersion->setText(QString::fromStdString(versionText()));
  lblTitle->setText(title);
  // The language index comes from the shared state and is applied after the title and version
  // texts are set.
  int16_t lang = shared().LangIndex;
  SetLanFile(lang);
  ApplyLanguage(this);
}

void frmAbout::cmdOK_Click() { close(); }

void frmAbout::cmdSysInfo_Click() { StartSysInfo(); }

void frmAbout::StartSysInfo() {
  std::string path;
  bool started = false;
  // The folder key is tried only when this first lookup fails; a first lookup that succeeds with
  // an empty path ends the search without a start.
  if (GetKeyValue(registry::HKEY_LOCAL_MACHINE, kToolKey, kToolValue, path)) {
    started = startProgram(path);
  } else if (GetKeyValue(registry::HKEY_LOCAL_MACHINE, kFolderKey, kFolderValue, path)) {
    const std::string tool = path + "/" + kToolFile;
    // The tool starts only if the folder is non-empty and the joined path names an existing file.
    if (!path.empty() && QFileInfo(QString::fromStdString(tool)).isFile()) started = startProgram(tool);
  }
  // Every path that did not start the tool ends in this one message.
  if (!started) dialogs().messageBox("System Information Is Unavailable At This Time", vb::OKOnly, appTitle());
}

/*
 * Runs the page setup window. Form_Load copies shared().print into the boxes, turning twips into
 * centimetres at 567 per centimetre. OK (cmdYes_Click) checks every box before writing anything
 * back, so a refused value leaves all settings unchanged. Cancel, the close button, Esc and a
 * successful OK all end in Unload. There is at most one window, held in g_instance: showPrintSetup
 * reuses an open copy, and showPrintSetupModal unloads that copy first and then runs a stack
 * instance under exec.
 */
#include "frmPrintSetup.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <limits>

#include "Dialogs.h"
#include "FrmCom.h"
#include "Language.h"
#include "NumText.h"
#include "Shared.h"

namespace {

// The open window, modal or not; as a QPointer it reads null once a modeless window deleted by
// deleteLater is gone.
QPointer<frmPrintSetup> g_instance;

QString u8(const char* s) { return QString::fromUtf8(s); }

const char* const kMarginMessage = "边界值请输入大于 0 并且不大于 10 的数值。";
const char* const kZoomMessage = "您输入的图片比例有误，请输入一个正整数。";

// A stored percent of 0 shows as 100; any other value, negatives included, shows as its number.
QString zoomText(int32_t zoom) {
  QString t = QString::number(zoom);
  return zoom == 0 ? QStringLiteral("100") : t;
}

}  // namespace

// Trims blanks, then requires the whole text to match before converting: " .5 " gives 0.5 and
// "1e3" gives 1000, while "", "1,5" or "5 cm" give no value.
std::optional<double> numericValue(std::string_view text) {
  static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  if (!re.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

frmPrintSetup::frmPrintSetup(QWidget* owner) : QDialog(owner) {
  setObjectName("frmPrintSetup");
  setWindowTitle(u8("页面设置"));
  // A modeless window is deleted through deleteLater in Unload, and the modal one lives on the
  // stack of showPrintSetupModal.
  setAttribute(Qt::WA_DeleteOnClose, false);
  buildControls();
}

frmPrintSetup::~frmPrintSetup() = default;

void frmPrintSetup::buildControls() {
  setFixedSize(px(5760), px(4200));

  Frame1 = new QGroupBox(u8("边界值"), this);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(twipRect(120, 120, 5520, 1440));
  const char* names[] = {"", "上边界：", "下边界：", "左边界：", "右边界："};
  for (int i = 1; i <= 4; ++i) {
    // A two by two grid: i = 3 gives col 0 and row 1, so x = 120 and y = 840.
    const int col = (i - 1) % 2, row = (i - 1) / 2;
    const int x = 120 + col * 2700, y = 360 + row * 480;
    Labela[i] = new QLabel(u8(names[i]), Frame1);
    setArrayName(Labela[i], "Labela", i);
    Labela[i]->setGeometry(twipRect(x, y + 45, 960, 300));
    txtMargin[i] = new QLineEdit(Frame1);
    setArrayName(txtMargin[i], "txtMargin", i);
    txtMargin[i]->setGeometry(twipRect(x + 960, y, 1080, 360));
    txtMargin[i]->installEventFilter(this);
    Labelb[i] = new QLabel(QStringLiteral("cm"), Frame1);
    setArrayName(Labelb[i], "Labelb", i);
    Labelb[i]->setGeometry(twipRect(x + 2100, y + 45, 420, 300));
  }

  Frame2 = new QGroupBox(u8("预览条件"), this);
  Frame2->setObjectName("Frame2");
  Frame2->setGeometry(twipRect(120, 1680, 5520, 1680));
  txtZoom = new QLineEdit(Frame2);
  txtZoom->setObjectName("txtZoom");
  txtZoom->setGeometry(twipRect(240, 360, 1080, 360));
  Label2 = new QLabel(QStringLiteral("%"), Frame2);
  Label2->setObjectName("Label2");
  Label2->setGeometry(twipRect(1380, 405, 300, 300));
  optRePrint[0] = new QRadioButton(u8("每次改变显示比例时都重新绘图"), Frame2);
  optRePrint[1] = new QRadioButton(u8("不重新绘图，但是重新设定原始图片的比例"), Frame2);
  for (int i = 0; i < 2; ++i) {
    setArrayName(optRePrint[i], "optRePrint", i);
    optRePrint[i]->setGeometry(twipRect(240, 840 + i * 360, 5160, 330));
    connect(optRePrint[i], &QRadioButton::clicked, this, [this, i] { optRePrint_Click(i); });
  }

  auto button = [this](QPushButton*& b, const char* name, const char* caption, int left) {
    b = new QPushButton(u8(caption), this);
    b->setObjectName(name);
    // No button becomes the default, so Enter in a box presses neither OK nor Cancel.
    b->setAutoDefault(false);
    b->setGeometry(twipRect(left, 3540, 1560, 420));
  };
  button(cmdDefault, "cmdDefault", "预设值", 120);
  button(cmdNo, "cmdNo", "取消", 2100);
  button(cmdYes, "cmdYes", "确定", 4080);
  connect(cmdDefault, &QPushButton::clicked, this, [this] { cmdDefault_Click(); });
  connect(cmdNo, &QPushButton::clicked, this, [this] { cmdNo_Click(); });
  connect(cmdYes, &QPushButton::clicked, this, [this] { cmdYes_Click(); });
}

void frmPrintSetup::Form_Load() {
  ApplyLanguage(this);
  const PrintSettings& p = shared().print;
  // Index 0 is a placeholder that matches the txtMargin indices; a stored 567 shows as "1.0".
  const int32_t margins[] = {0, p.MarginTop, p.MarginBottom, p.MarginLeft, p.MarginRight};
  for (int i = 1; i <= 4; ++i)
    txtMargin[i]->setText(QString::fromStdString(numtext::format(margins[i] / 567.0, "0.0")));
  txtZoom->setText(zoomText(p.lngZoom));
  const int opt = p.blnRePrint ? 0 : 1;
  optRePrint[opt]->setChecked(true);
  // Called directly because setChecked does not emit clicked; it decides whether txtZoom can be
  // edited.
  optRePrint_Click(opt);
}

void frmPrintSetup::optRePrint_Click(int Index) {
  if (Index == 0) {
    // In redraw mode the preview sets the percent itself at every rendering.
    txtZoom->setText(zoomText(shared().print.lngZoom));
    txtZoom->setEnabled(false);
  } else {
    txtZoom->setEnabled(true);
  }
}

void frmPrintSetup::txtMargin_GotFocus(int Index) {
  if (Index >= 1 && Index <= 4) txtMargin[Index]->selectAll();
}

bool frmPrintSetup::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn)
    for (int i = 1; i <= 4; ++i)
      if (watched == txtMargin[i]) {
        // After the focus change has placed the cursor, so the selection stays.
        QMetaObject::invokeMethod(this, [this, i] { txtMargin_GotFocus(i); }, Qt::QueuedConnection);
      }
  return QDialog::eventFilter(watched, e);
}

void frmPrintSetup::cmdYes_Click() {
  // Values are collected here and stored only after every margin and the percent have passed.
  std::array<double, 5> margin{};
  for (int i = 1; i <= 4; ++i) {
    const std::string t = txtMargin[i]->text().toStdString();
    auto v = numericValue(t);
    // Only values in (0, 10] pass; 0, -1, 10.5 or a comma show the message and put the focus back
    // into that box with its text selected.
    if (!v || t.find(',') != std::string::npos || !(*v > 0) || *v > 10) {
      dialogs().messageBox(kMarginMessage, vb::Exclamation, appTitle());
      txtMargin[i]->setFocus();
      txtMargin_GotFocus(i);
      return;
    }
    margin[i] = *v;
  }
  const std::string z = txtZoom->text().toStdString();
  auto zv = numericValue(z);
  std::optional<int32_t> zoom;
  // No '-', ',' or '.', and not zero: "150" and "+150" pass, "1.5" and "-5" are refused.
  if (zv && z.find_first_of("-,.") == std::string::npos && *zv != 0) zoom = numtext::toInt32(*zv);
  if (!zoom) {
    // Values beyond a 32-bit percent are refused like any other bad percent.
    dialogs().messageBox(kZoomMessage, vb::Exclamation, appTitle());
    txtZoom->selectAll();
    txtZoom->setFocus();
    return;
  }
  PrintSettings& p = shared().print;
  p.lngZoom = *zoom;
  p.blnRePrint = optRePrint[0]->isChecked();
  int32_t* targets[] = {nullptr, &p.MarginTop, &p.MarginBottom, &p.MarginLeft, &p.MarginRight};
  // Centimetres back to twips, so 2.0 becomes 1134; if toInt32 fails, the value falls back to 567.
  for (int i = 1; i <= 4; ++i) *targets[i] = numtext::toInt32(margin[i] * 567).value_or(567);
  Unload();
}

void frmPrintSetup::cmdNo_Click() { Unload(); }

void frmPrintSetup::cmdDefault_Click() {
  for (int i = 1; i <= 4; ++i) txtMargin[i]->setText(QStringLiteral("1.0"));
  optRePrint[1]->setChecked(true);
  optRePrint_Click(1);
  txtZoom->setText(QStringLiteral("100"));
}

void frmPrintSetup::Unload() {
  // Runs once, although close, Esc and the buttons all lead here.
  if (unloaded_) return;
  unloaded_ = true;
  if (g_instance == this) g_instance = nullptr;
  // A modal window ends its exec and is destroyed when its caller's scope ends; a modeless one
  // hides and deletes itself later.
  if (modal_) {
    done(QDialog::Rejected);
  } else {
    hide();
    deleteLater();
  }
}

void frmPrintSetup::closeEvent(QCloseEvent* e) {
  Unload();
  e->accept();
}

void frmPrintSetup::reject() { Unload(); }

frmPrintSetup* frmPrintSetupWindow() { return g_instance.data(); }

void showPrintSetup(QWidget* owner) {
  if (frmPrintSetup* f = g_instance.data()) {
    f->raise();
    f->activateWindow();
    return;
  }
  auto* f = new frmPrintSetup(owner);
  // A window of its own beside the main window, not blocking it.
  f->setWindowFlag(Qt::Window, true);
  f->setModal(false);
  g_instance = f;
  f->Form_Load();
  f->show();
}

void showPrintSetupModal(QWidget* owner) {
  // Unload clears g_instance before this copy takes its place.
  if (frmPrintSetup* open = g_instance.data()) open->Unload();
  frmPrintSetup f(owner);
  f.modal_ = true;
  g_instance = &f;
  f.Form_Load();
  // exec is skipped if loading already unloaded the window.
  if (!f.isUnloaded()) f.exec();
  if (g_instance == &f) g_instance = nullptr;
}

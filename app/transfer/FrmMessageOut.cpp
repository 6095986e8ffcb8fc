/*
 * Keeps one message window that is created when first needed and held in g_instance, which the
 * destructor clears. showFrmMessageOut centres it over the main window, applies the language and
 * runs it modally. Its button only hides it, which ends exec while the window stays loaded for the
 * next message.
 */
#include "FrmMessageOut.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "FrmCom.h"
#include "Language.h"
#include "Shared.h"

namespace {
QPointer<FrmMessageOut> g_instance;
}  // namespace

FrmMessageOut::FrmMessageOut(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmMessageOut");
  setWindowTitle(QString::fromUtf8("信息提示"));
  setFixedSize(px(4200), px(2100));
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(twipRect(240, 240, 3720, 900));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  Command1 = new QPushButton(QString::fromUtf8("确   定"), this);
  Command1->setObjectName("Command1");
  Command1->setGeometry(twipRect(1320, 1320, 1560, 420));
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
}

FrmMessageOut::~FrmMessageOut() {
  if (g_instance == this) g_instance = nullptr;
}

void FrmMessageOut::Command1_Click() { hide(); }

void FrmMessageOut::Form_Activate() {
  SetLanFile(shared().LangIndex);
  ApplyLanguage(this);
}

bool FrmMessageOut::event(QEvent* e) {
  // Every activation applies the language again, so a change made while the window was hidden
  // shows the next time.
  if (e->type() == QEvent::WindowActivate) Form_Activate();
  return QDialog::event(e);
}

FrmMessageOut* frmMessageOutWindow() { return g_instance; }

FrmMessageOut& loadFrmMessageOut() {
  // Created without a parent, so closing another window does not delete it.
  if (!g_instance) g_instance = new FrmMessageOut(nullptr);
  return *g_instance;
}

void showFrmMessageOut() {
  FrmMessageOut& m = loadFrmMessageOut();
  // Over the main window, which the serial dialog it follows was over too.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<FrmCom*>(w)) m.move(main->geometry().center() - m.rect().center());
  // In the user's language from its first paint, not from when it turns active.
  m.Form_Activate();
  m.exec();
}

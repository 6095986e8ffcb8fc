#include "FrmSplash.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "Dialogs.h"
#include "FrmAbout.h"
#include "FrmCom.h"
#include "ToolbarIcons.h"

frmSplash::frmSplash(std::function<QWidget*()> loadMain, int holdMs, QWidget* parent)
    // An ordinary frameless window rather than a splash-type one, so window
    // managers give it the keyboard and a key press can end it.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), loadMain_(std::move(loadMain)), holdMs_(holdMs) {
  setObjectName("frmSplash");
  setFixedSize(px(7380), px(4020));
  setFocusPolicy(Qt::StrongFocus);

  Frame1 = new QFrame(this);
  Frame1->setObjectName("Frame1");
  Frame1->setFrameShape(QFrame::Box);
  Frame1->setGeometry(twipRect(60, 60, 7260, 3900));
  Frame1->installEventFilter(this);

  imgLogo = new QLabel(Frame1);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setGeometry(twipRect(360, 720, 2160, 2160));
  imgLogo->setPixmap(scopeLogo(px(2160)));
  imgLogo->installEventFilter(this);

  auto* product = new QLabel(QString::fromStdString(appTitle()), Frame1);
  QFont f = product->font();
  f.setPointSize(28);
  f.setBold(true);
  product->setFont(f);
  product->setGeometry(twipRect(2880, 1080, 4200, 720));

  auto* version = new QLabel(QString::fromStdString(versionText()), Frame1);
  QFont v = version->font();
  v.setPointSize(12);
  version->setFont(v);
  version->setGeometry(twipRect(2880, 1920, 4200, 420));

  for (QLabel* l : {product, version}) l->setAttribute(Qt::WA_TransparentForMouseEvents);

  Timer1.setInterval(10);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    QRect avail = scr->geometry();
    move(avail.x() + (avail.width() - width()) / 2, avail.y() + (avail.height() - height()) / 2);
  }
}

void frmSplash::Form_Load() {
  MainLoaded = false;
  Timer1.start();
}

void frmSplash::Timer1_Timer() {
  if (unloaded_) return;
  if (!MainLoaded) {
    // The main window loads inside this tick; the next tick comes 2.5 s after
    // this point, or at once if the load took longer.
    Timer1.setInterval(holdMs_);
    MainLoaded = true;
    loadMain_();
    return;
  }
  close();
}

void frmSplash::Form_KeyPress() { close(); }
void frmSplash::Frame1_Click() { close(); }
void frmSplash::imgLogo_Click() { close(); }

void frmSplash::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  Timer1.stop();
  // Showing the main window loads it first when the first tick has not come yet.
  if (QWidget* main = loadMain_()) {
    main->show();
    main->activateWindow();
  }
}

void frmSplash::keyPressEvent(QKeyEvent* e) {
  if (e->text().isEmpty()) {
    QWidget::keyPressEvent(e);
    return;
  }
  Form_KeyPress();
}

void frmSplash::closeEvent(QCloseEvent* e) {
  Form_Unload();
  e->accept();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonRelease) {
    if (watched == imgLogo) {
      imgLogo_Click();
      return true;
    }
    if (watched == Frame1) {
      Frame1_Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

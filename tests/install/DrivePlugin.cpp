// Drives the installed program from inside, as a user would: a Qt generic
// plugin that the test loads into the real program (QT_QPA_GENERIC_PLUGINS).
// OSCARTA_DRIVE names the steps, separated by blanks:
//   report      prints the main window's view settings
//   graticule   chooses View > Gridlines
//   open        opens File > Open, prints the folder it shows, cancels it
//   getdata     Get Data over USB, pressing Start in the dialog once; a
//               dialog that stays after the transfer is closed with Cancel
//   exit        File > Exit
// Every message box is printed and closed; each line goes to stdout.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "../support/WaitUntil.h"  // the tests' bound and wording; nothing of Google Test runs here

namespace {

void say(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QWidget* window(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
  return nullptr;
}

// Past the tests' bound the program ends at once, saying what it waited for,
// so the install test fails with that rather than with its own time-out.
void giveUpAfterBound(const QElapsedTimer& since, const QString& what) {
  if (since.elapsed() < kWaitBound.count()) return;
  std::fprintf(stderr, "%s\n", timedOut(kWaitBound, what.toStdString()).c_str());
  std::fflush(stderr);
  std::_Exit(70);
}

QAction* action(QWidget* main, const char* name) { return main->findChild<QAction*>(QLatin1String(name)); }

// A dialog's button, held so that a click queued for later finds it gone
// rather than freed when the dialog closed meanwhile.
QPointer<QPushButton> button(QWidget* dialog, const char* name) {
  return dialog->findChild<QPushButton*>(QLatin1String(name));
}

class Driver : public QObject {
 public:
  Driver() {
    steps_ = QString::fromLocal8Bit(qgetenv("OSCARTA_DRIVE")).split(' ', Qt::SkipEmptyParts);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
      // Paused while a step acts, so a window the step opens never runs it twice.
      timer_->stop();
      tick();
      timer_->start();
    });
    timer_->start(50);
    sinceStart_.start();
  }

 private:
  void tick() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        say("message: " + box->text());
        box->done(QMessageBox::Ok);
      }
    QWidget* main = window("FrmCom");
    if (!main && !steps_.isEmpty()) giveUpAfterBound(sinceStart_, "the main window");
    if (!main || busy_ || steps_.isEmpty()) return;
    const QString step = steps_.takeFirst();
    if (step == "report") {
      say(QString("graticule=%1 line=%2 point=%3")
              .arg(action(main, "mnuGraticule")->isChecked())
              .arg(action(main, "mnuLine")->isChecked())
              .arg(action(main, "mnuPoint")->isChecked()));
    } else if (step == "graticule") {
      action(main, "mnuGraticule")->trigger();
    } else if (step == "open") {
      later([main = QPointer<QWidget>(main)] {
        if (main) action(main, "mnuOpen")->trigger();
      });
      await("the open dialog", [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
            say("open dialog in " + d->directory().absolutePath());
            d->reject();
            return true;
          }
        return false;
      });
    } else if (step == "getdata") {
      later([main = QPointer<QWidget>(main)] {
        if (main) action(main, "mnuAcquire")->trigger();
      });
      await("the USB dialog", [this] {
        QWidget* usb = window("FrmUSB");
        if (!usb) return false;
        // The click returns once the transfer has ended, message boxes and all.
        started_ = cancelled_ = false;
        later([this, start = button(usb, "Command4")] {
          if (start) start->click();
          started_ = true;
        });
        steps_.prepend("closed");
        return true;
      });
    } else if (step == "closed") {
      await("the USB dialog to close after its transfer", [this] {
        if (!started_) return false;
        QWidget* usb = window("FrmUSB");
        if (!usb) return true;
        // A failed transfer leaves the dialog up; Cancel closes it.
        if (cancelled_) return false;
        cancelled_ = true;
        later([cancel = button(usb, "CancelButton")] {
          if (cancel) cancel->click();
        });
        return false;
      });
    } else if (step == "exit") {
      later([main = QPointer<QWidget>(main)] {
        if (main) action(main, "mnuExit")->trigger();
      });
    } else {
      say("unknown step " + step);
    }
  }

  // Runs f from the event loop, so a modal window it opens does not stop the driver.
  void later(std::function<void()> f) { QTimer::singleShot(0, this, std::move(f)); }

  // Holds the next steps until `done` reports true, past the bound ending the
  // program, saying it waited for `what`. Its timer stops before
  // `done` acts, and for good once it is done: left running until deleted, it
  // fires on in the event loop of a modal window the action opens, and acts twice.
  void await(const QString& what, std::function<bool()> done) {
    busy_ = true;
    auto* t = new QTimer(this);
    QElapsedTimer since;
    since.start();
    connect(t, &QTimer::timeout, this, [this, t, done, what, since] {
      t->stop();
      if (!done()) {
        giveUpAfterBound(since, what);
        t->start();
        return;
      }
      t->deleteLater();
      busy_ = false;
    });
    t->start(50);
  }

  QStringList steps_;
  bool busy_ = false;
  bool started_ = false;    // Start's click has returned
  bool cancelled_ = false;  // Cancel was pressed after it
  QTimer* timer_ = nullptr;
  QElapsedTimer sinceStart_;
};

}  // namespace

class DrivePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "DrivePlugin.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    return key.compare("oscartadrive", Qt::CaseInsensitive) == 0 ? new Driver : nullptr;
  }
};

#include "DrivePlugin.moc"

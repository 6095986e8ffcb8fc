// Answers the message window whenever it comes up, as a user would press its
// button, and records what it showed at that moment.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FrmMessageOut.h"
#include "recFrm.h"

struct ShownOutcome {
  std::string text, title, button;
  bool modal = false;
  bool serialDialogShown = false;  // the serial dialog was still on the screen
  std::string titleAtShow, buttonAtShow;  // as first painted, before it is active
};

class MessageWindowAnswers final : public QObject {
 public:
  MessageWindowAnswers() { qApp->installEventFilter(this); }
  ~MessageWindowAnswers() override { qApp->removeEventFilter(this); }

  std::vector<ShownOutcome> shown;
  // Called with the window as it is shown, before its button is pressed.
  std::function<void(FrmMessageOut&)> beforeAnswer;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Answered once it is active, the moment its language is applied.
    auto* m = qobject_cast<FrmMessageOut*>(o);
    if (m && e->type() == QEvent::Show) atShow_ = {m->windowTitle().toStdString(), m->Command1->text().toStdString()};
    if (!m || e->type() != QEvent::WindowActivate) return false;
    QPointer<FrmMessageOut> window(m);
    QTimer::singleShot(0, this, [this, window] {
      if (!window || !window->isVisible()) return;
      bool serialShown = false;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<recFrm*>(w) && w->isVisible()) serialShown = true;
      shown.push_back({window->Label1->text().toStdString(), window->windowTitle().toStdString(),
                       window->Command1->text().toStdString(), QApplication::activeModalWidget() == window,
                       serialShown, atShow_.first, atShow_.second});
      if (beforeAnswer) beforeAnswer(*window);
      window->Command1->click();
    });
    return false;
  }

 private:
  std::pair<std::string, std::string> atShow_;
};

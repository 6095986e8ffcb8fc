// The start-up window: on screen while the main window loads behind it; its
// unload shows the main window.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;

class frmSplash : public QWidget {
  Q_OBJECT
 public:
  // loadMain loads the main window without showing it (once; later calls
  // return the same window). holdMs is how long the splash stays after that.
  explicit frmSplash(std::function<QWidget*()> loadMain, int holdMs = 2500, QWidget* parent = nullptr);

  void Form_Load();
  void Timer1_Timer();
  void Form_KeyPress();
  void Frame1_Click();
  void imgLogo_Click();
  void Form_Unload();

  bool MainLoaded = false;
  QFrame* Frame1 = nullptr;
  QLabel* imgLogo = nullptr;
  QTimer Timer1;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::function<QWidget*()> loadMain_;
  int holdMs_;
  bool unloaded_ = false;
};

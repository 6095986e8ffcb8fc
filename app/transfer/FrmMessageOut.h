// The message window: tells the outcome of the last manual serial receive
// once the serial dialog has closed. The main window unloads it when it closes.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class FrmMessageOut : public QDialog {
  Q_OBJECT
 public:
  explicit FrmMessageOut(QWidget* parent = nullptr);
  ~FrmMessageOut() override;

  void Command1_Click();  // hides the window
  void Form_Activate();   // applies the language

  QLabel* Label1 = nullptr;
  QPushButton* Command1 = nullptr;

 protected:
  bool event(QEvent* e) override;
};

// The one instance: nullptr while the window is not loaded.
FrmMessageOut* frmMessageOutWindow();
// Loads the window without showing it, if needed.
FrmMessageOut& loadFrmMessageOut();
// Shows the window modally, with the text it holds, until its button hides it.
void showFrmMessageOut();

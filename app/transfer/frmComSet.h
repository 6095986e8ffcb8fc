// The port settings window: USB or one of the serial ports found, and the
// line settings stored with the choice.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class frmComSet : public QDialog {
  Q_OBJECT
 public:
  explicit frmComSet(QWidget* parent = nullptr);
  ~frmComSet() override;

  void Form_Load();
  void Combo1_Click();
  void Command1_Click();  // Default
  void CmdSet_Click();    // OK
  void CmdCancel_Click();

  std::array<int16_t, 18> PortNumbers{};

  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
  QComboBox *Combo1 = nullptr, *Combo2 = nullptr, *Combo3 = nullptr, *Combo4 = nullptr, *Combo5 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QPushButton *CmdSet = nullptr, *CmdCancel = nullptr, *Command1 = nullptr;

 private:
  void defaultLineSettings();
  void backInFront();
};

// The one instance: nullptr while the window is not loaded.
frmComSet* frmComSetWindow();
// The Port Settings command: loads the window on first use and shows it, not modal.
frmComSet& showFrmComSet();
// Unloads the window if it is loaded.
void unloadFrmComSet();

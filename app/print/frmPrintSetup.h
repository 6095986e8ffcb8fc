// The page setup window: the four print margins in centimetres, the preview's
// render percent and its redraw option. Nothing of it is saved to the
// settings file; the values live in shared().print for the run.
#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <string>
#include <string_view>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A text is numeric when, blanks around it ignored, it is a decimal number:
// optional sign, digits with an optional point, optional exponent.
std::optional<double> numericValue(std::string_view text);

class frmPrintSetup : public QDialog {
  Q_OBJECT
 public:
  explicit frmPrintSetup(QWidget* owner);
  ~frmPrintSetup() override;

  void Form_Load();
  void cmdYes_Click();
  void cmdNo_Click();
  void cmdDefault_Click();
  void optRePrint_Click(int Index);
  void txtMargin_GotFocus(int Index);

  // Controls, by their design names; arrays keep their design indices.
  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  std::array<QLabel*, 5> Labela{};      // 1..4
  std::array<QLabel*, 5> Labelb{};      // 1..4
  std::array<QLineEdit*, 5> txtMargin{};  // 1 top, 2 bottom, 3 left, 4 right
  QLineEdit* txtZoom = nullptr;
  QLabel* Label2 = nullptr;
  std::array<QRadioButton*, 2> optRePrint{};
  QPushButton* cmdDefault = nullptr;
  QPushButton* cmdNo = nullptr;
  QPushButton* cmdYes = nullptr;

  bool isUnloaded() const { return unloaded_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend void showPrintSetup(QWidget* owner);
  friend void showPrintSetupModal(QWidget* owner);
  void buildControls();
  void Unload();
  bool modal_ = false;
  bool unloaded_ = false;
};

// The one instance: nullptr while the window is not loaded.
frmPrintSetup* frmPrintSetupWindow();
// From the main window: shown without blocking it (brought forward when open).
void showPrintSetup(QWidget* owner);
// From the preview: modal, owned by the preview. A copy open without
// blocking is unloaded first, so the window is never shown both ways at once.
void showPrintSetupModal(QWidget* owner);

// The data table window: the samples of the current record as numbers, one
// row per sample and one column per channel, saved as text or as a workbook.
// app/print draws from the shared model and reaches the main window only
// through its public members.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <optional>
#include <string>

#include "DataExport.h"

class FlexGrid;
class FrmCom;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

class frmData : public QMainWindow {
  Q_OBJECT
 public:
  explicit frmData(FrmCom* main);
  ~frmData() override;

  void Form_Load();
  void Timer1_Timer();
  void CmdExit_Click();
  void CmdSave_Click();
  void mnuSelectAll_Click();
  void mnuSelectNone_Click();
  // A right-button press on the "Save" frame or a check box pops up mnuSelect.
  void Frame1_MouseDown(Qt::MouseButton Button, const QPoint& globalPos);
  void SaveCheck_MouseDown(int Index, Qt::MouseButton Button, const QPoint& globalPos);
  // Both return normally on success; a failure is returned, nothing is shown.
  std::optional<SaveError> SaveAsText(const std::string& path);
  std::optional<SaveError> SaveAsExcel(const std::string& path);

  // Controls, by their design names.
  FlexGrid* MSFlexGrid1 = nullptr;
  QLabel* Label1 = nullptr;
  QGroupBox* Frame1 = nullptr;
  std::array<QCheckBox*, 7> SaveCheck{};
  QPushButton* CmdSave = nullptr;
  QPushButton* CmdExit = nullptr;
  QMenu* mnuSelect = nullptr;
  QAction* mnuSelectAll = nullptr;
  QAction* mnuSelectNone = nullptr;
  QTimer* Timer1 = nullptr;

  // Where the fill stands: not started, running, finished, or stopped early
  // (a failure, or the window was unloaded for a new record).
  enum class Fill { Pending, Running, Done, Stopped };
  Fill fillState() const { return fill_; }
  bool isUnloaded() const { return unloaded_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend void unloadFrmData();
  // Handlers that run nested message loops keep the window alive until they
  // return, even when it is unloaded meanwhile.
  struct Busy {
    explicit Busy(frmData& f);
    ~Busy();
    frmData& f;
  };

  void buildControls();
  bool fill();
  std::array<bool, 7> selectedColumns() const;

  QPointer<FrmCom> main_;
  Fill fill_ = Fill::Pending;
  int busy_ = 0;
  bool unloaded_ = false;
};

// The one instance: nullptr while the window is not loaded.
frmData* frmDataWindow();
// Loads the window if needed (its load arms the fill), without showing it.
frmData& loadFrmData(FrmCom& main);
// Unloads the window if it is loaded; a fill in progress stops.
void unloadFrmData();
// Connects the main window's data table hooks to this window.
void installDataTable();

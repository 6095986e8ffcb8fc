// The main window: scope screen, marker strip, scale choosers, cursor frame,
// channel list and menus. app/viewer draws from the shared model and never
// parses files itself.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <array>
#include <memory>

#include "Dialogs.h"
#include "PictureBox.h"
#include "Shared.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QScrollBar;
class QTimer;
class QToolBar;
class frmAbout;
class PageDest;
class UpDown;
struct SettingName;

// Twips per pixel (96 dots per inch).
constexpr int kTwipsPerPixel = 15;
// The colour a dragged item is drawn in while the button is held.
constexpr int32_t kDragBlue = 0xFF0000;  // RGB(0, 0, 255) as 0x00BBGGRR
constexpr int px(int twips) { return twips / kTwipsPerPixel; }
QRect twipRect(int left, int top, int width, int height);

// Controls carry their design name as objectName; elements of a control array
// also carry their index in the dynamic property "vbIndex".
void setArrayName(QObject* o, const char* name, int index);

// A cursor line on the screen, in screen units.
struct CursorLine {
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Visible = false;
};

class FrmCom : public QMainWindow {
  Q_OBJECT
 public:
  explicit FrmCom(QWidget* parent = nullptr);
  ~FrmCom() override;

  // Start-up, shut-down.
  void Form_Load();
  void Form_Unload();
  void mnuExit_Click();

  // Records.
  void SimpleWav(const std::string& strOpen);
  void mnuOpen_Click();
  void FillVoltsPerDivList(int16_t probe);

  // Screen.
  void PicReDrawT();

  // Handlers whose behaviour arrives with the controls they belong to.
  void Combo3_Click();
  void List1_Click();
  void mnuChinese_Click();
  void mnuEnglish_Click();
  void UpdateZeroMarker(int16_t i);

  // The data table window: closed before a record is decoded, loaded hidden after.
  void closeDataTable();
  void loadDataTableHidden();

  // Data table command. The window lives in app/print, which the viewer does
  // not link: the print library registers these hooks when the program starts.
  void mnuTabular_Click();
  struct DataTableHooks {
    void (*unload)() = nullptr;               // closes the window if it is loaded
    void (*loadHidden)(FrmCom& main) = nullptr;
    void (*show)(FrmCom& main) = nullptr;     // loads it if needed, then shows it
  };
  static void setDataTableHooks(const DataTableHooks& hooks);

  // Marker strip geometry (twips).
  static constexpr float kStripScaleHeight = 6000.0f;
  static constexpr float kMarkerHeight = 210.0f;
  static constexpr float kMarkerWidth = 360.0f;
  float markerTop(int i) const { return markerTop_[i]; }
  void setMarkerTop(int i, float top);

  // List rows: check state doubles as "channel shown".
  bool rowChecked(int i) const;
  void setRowChecked(int i, bool checked);  // also makes row i current
  QString rowText(int i) const;
  void setRowText(int i, const QString& text);

  // Controls, by their design names.
  QToolBar* Toolbar1 = nullptr;
  QScrollBar* VScroll1 = nullptr;
  PictureBox* Picture3 = nullptr;
  PictureBox* Picture2 = nullptr;
  QLabel* CenterPoint = nullptr;
  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QGroupBox* Frame3 = nullptr;
  QGroupBox* Frame4 = nullptr;
  QComboBox* Combo1 = nullptr;
  QComboBox* Combo2 = nullptr;
  QComboBox* Combo3 = nullptr;
  QListWidget* List1 = nullptr;
  QLabel* Label4 = nullptr;
  std::array<QLabel*, kChannels> image1{};
  std::array<QLabel*, kChannels> ZLabel{};
  std::array<std::unique_ptr<Canvas>, 3> picHidden;
  std::array<CursorLine, 2> Line1;
  std::array<CursorLine, 2> Line2;
  CommonDialog Dialog1;

  // Menus.
  QMenu *mnuFile = nullptr, *mnuView = nullptr, *mnuFormat = nullptr, *mnuCom = nullptr,
        *mnuLanguage = nullptr, *mnuHelp = nullptr, *mnutimeselect = nullptr;
  QAction *mnuNew = nullptr, *mnuOpen = nullptr, *mnuSaveAs = nullptr, *mnuBar1 = nullptr,
          *mnuPageSet = nullptr, *mnuPrintView = nullptr, *mnuPrint = nullptr, *mnuPrintSet = nullptr,
          *mnuBar2 = nullptr, *mnuExit = nullptr;
  QAction *mnuWaveXY = nullptr, *mnuTabular = nullptr, *mnuBar3 = nullptr, *mnuBar7 = nullptr,
          *MnuGridColor = nullptr, *mnubackgroundcolor = nullptr, *mnuGraticule = nullptr,
          *mnuTools = nullptr, *mnuStatus = nullptr;
  QAction *mnuLine = nullptr, *mnuPoint = nullptr, *bar1 = nullptr;
  QAction *mnuComSet = nullptr, *mnubar11 = nullptr, *mnuAcquire = nullptr, *mnubar22 = nullptr,
          *mnuautoget = nullptr, *mnuone = nullptr, *mnutwo = nullptr, *mnuthree = nullptr,
          *mnufive = nullptr, *mnustop = nullptr, *mnurun = nullptr;
  QAction *mnuEnglish = nullptr, *mnuChinese = nullptr;
  QAction *mnuContent = nullptr, *mnuBar5 = nullptr, *mnuAbout = nullptr;

  // Language switch, view commands, colours, help, toolbar and about box.
  void mnuGraticule_Click();
  void mnuLine_Click();
  void mnuPoint_Click();
  void MnuGridColor_Click();
  void mnubackgroundcolor_Click();
  void Picture2_DblClick();
  void Picture3_DblClick();
  void mnuContent_Click();
  void mnuAbout_Click();
  void Toolbar1_ButtonClick(int Index);  // buttons are numbered from 1
  QAction* Toolbar1Button(int Index) const;  // nullptr outside 1..16
  frmAbout* aboutBox() const;                // nullptr while the box is closed

  // Window members.
  int16_t SelMarker = -1;
  bool ScrollArmed = false;

  // Cursors, scale controls and the measurement panel.
  void UpdateVoltCursors();
  void printTime();
  void Combo1_Click();
  void Combo2_Click();
  void UpDown1_Increase();
  void UpDown1_Decrease();
  void UpDown2_Increase();
  void UpDown2_Decrease();
  void List1_ItemCheck(int16_t Item);
  QLabel *Labddy = nullptr, *LabDy = nullptr, *LabDDYY = nullptr;
  QLabel *LabYY1 = nullptr, *LabY1 = nullptr, *LabYY11 = nullptr;
  QLabel *LabYY2 = nullptr, *LabY2 = nullptr, *LabYY22 = nullptr;
  QLabel *labDDx = nullptr, *LabDx = nullptr, *LabDDXX = nullptr;
  QLabel *LabXX1 = nullptr, *LabX1 = nullptr, *LabXX11 = nullptr;
  QLabel *LabXX2 = nullptr, *LabX2 = nullptr, *LabXX22 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel *LabP = nullptr, *LabPP = nullptr, *LabMax = nullptr;
  QLabel *LabPe = nullptr, *labPPe = nullptr, *LabMaxx = nullptr;
  UpDown* UpDown1 = nullptr;
  UpDown* UpDown2 = nullptr;

  // Screen mouse, zero markers and the zero-level scroll bar. Mouse positions
  // arrive in screen units (Picture2) or twips (markers).
  void Picture2_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
  void Picture2_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
  void Picture2_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
  void image1_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
  void image1_MouseMove(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
  void image1_MouseUp(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
  void image1_DblClick(int16_t Index);
  void VScroll1_Change();
  void VScroll1_Scroll();
  int16_t DragHCursor = 0, DragVCursor = 0, DragWave = 0;
  float DragLastX = 0;
  float MarkerGrabY = 0;
  Canvas* DrawDC = nullptr;  // the surface the drags draw on

  // Counts the hidden loads of the data table window.
  int dataTableLoads = 0;

  // Printing: page layout and drawing, print commands, page setup and preview.
  // The windows and the printer live in app/print, which registers the
  // command hooks when the program starts; the two page routines are defined there.
  void mnuPageSet_Click();
  void mnuPrintView_Click();
  void mnuPrint_Click();
  void mnuPrintSet_Click();
  struct PrintHooks {
    void (*pageSet)(FrmCom& main) = nullptr;
    void (*printView)(FrmCom& main) = nullptr;
    void (*print)(FrmCom& main) = nullptr;
    void (*printSet)(FrmCom& main) = nullptr;
  };
  static void setPrintHooks(const PrintHooks& hooks);
  void PrintResult(PageDest& Dest, int32_t& zoom);
  void PrinterDrawT(Canvas& Dest, int32_t LM, int32_t TM, int32_t SW, int32_t SH, PageDest& dest1);
  std::array<double, kChannels> PrintZeroY{};  // twips from the top of the printed graph box

  // Acquisition: Get Data, automatic acquisition, Stop and port settings.
  // Defined in app/transfer, which the viewer does not link: it registers a
  // hook that wires the menu items and the acquisition timer when the window
  // is built.
  void mnuAcquire_Click();
  void mnuComSet_Click();
  void mnuautoget_Click();
  void mnustop_Click();
  void Timetime1_Timer();
  void getdata();
  void getfromUSB();
  void getfromCOM();
  QTimer* Timetime1 = nullptr;
  bool FetchRunning = false;  // one fetch at a time: ticks and commands meanwhile are ignored
  static void setAcquisitionHook(void (*wire)(FrmCom& main));

 signals:
  void programEnd();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildControls();
  void buildMenus();
  void readSettings();
  void drawCursorLines(QPainter& p);
  void placeMarker(int i);
  // Sets the zero-level bar from the current trace's marker without its change
  // handler acting; a level beyond the bar's range pins it to its end.
  void scrollToSelectedMarker();

  std::array<float, kChannels> markerTop_{};

  // Language switch, view commands, colours, help, toolbar and about box.
  void buildToolbar();
  void wireCommands();
  void languageSwitch(int16_t lang);
  void storeDrawMode(const SettingName& name);  // the check marks of the line/point pair
  std::array<QAction*, 17> toolbarButtons_{};
  QPointer<frmAbout> aboutBox_;

  // Cursors, scale controls and the measurement panel.
  void buildViewerControls();
  void timeReadout(bool modeBoxColumn);
  void wireChoice(QComboBox* box, void (FrmCom::*handler)());
  std::array<bool, kChannels> rowCheckSeen_{};
  int rowBeforePress_ = -1;

  // Screen mouse, zero markers and the zero-level scroll bar.
  void buildDragControls();
  void traceDragStep(float X);
};

// Ends the program at once, as Exit and closing the main window do. Tests
// replace it to see the call without ending the test run.
void setProgramEndHook(void (*hook)());
// Runs first when the program ends: a transfer in progress is cancelled there,
// so it neither holds the end up nor keeps its port.
void setProgramEndingHook(void (*hook)());
void endProgram();

/*
 * Builds the main window from fixed twip coordinates, converting each with px, which divides by 15
 * and truncates. The constructor builds menus, then controls, then the toolbar, then the command
 * wiring, and only then calls the acquisition hook, so a registered hook finds every control and
 * menu item in place. Commands whose windows live in other libraries go through function-pointer
 * hooks held in this file: acquisition, data table, printing and program end; a command whose hook
 * is not registered does nothing. Closing the window and Exit both end in endProgram.
 */
#include "FrmCom.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>

namespace {
// Default end: leaves the event loop with exit code 0.
void defaultProgramEnd() { QCoreApplication::exit(0); }
void (*g_programEnd)() = defaultProgramEnd;
// Hooks set by other libraries; null means none is registered.
void (*g_acquisitionHook)(FrmCom&) = nullptr;
void (*g_programEnding)() = nullptr;

}  // namespace

// All four values are twips; e.g. twipRect(0, 560, 135, 6015) gives the pixel rectangle 0, 37, 9,
// 401.
QRect twipRect(int l, int t, int w, int h) { return QRect(px(l), px(t), px(w), px(h)); }

void setArrayName(QObject* o, const char* name, int index) {
  o->setObjectName(name);
  // The index goes in the dynamic property vbIndex, so elements of one array share their
  // objectName and differ only by it.
  o->setProperty("vbIndex", index);
}

void FrmCom::setAcquisitionHook(void (*wire)(FrmCom&)) { g_acquisitionHook = wire; }

// Passing null restores the default end instead of leaving no end at all.
void setProgramEndHook(void (*hook)()) { g_programEnd = hook ? hook : defaultProgramEnd; }
void setProgramEndingHook(void (*hook)()) { g_programEnding = hook; }
void endProgram() {
  // The ending hook, when set, runs before the end itself.
  if (g_programEnding) g_programEnding();
  g_programEnd();
}

FrmCom::FrmCom(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FrmCom");
  setWindowTitle(QString::fromStdString(appTitle()));
  buildMenus();
  buildControls();
  buildToolbar();
  wireCommands();
  // Called only when setAcquisitionHook ran before this window was built.
  if (g_acquisitionHook) g_acquisitionHook(*this);
  setDialogParent(this);
}

FrmCom::~FrmCom() = default;

void FrmCom::buildControls() {
  auto* client = new QWidget(this);
  // 11940 by 8280 twips, i.e. 796 by 552 pixels; the client area has a fixed size.
  client->setFixedSize(px(11940), px(8280));
  setCentralWidget(client);

  Toolbar1 = new QToolBar(client);
  Toolbar1->setObjectName("Toolbar1");
  Toolbar1->setGeometry(twipRect(0, 0, 11940, 480));

  VScroll1 = new QScrollBar(Qt::Vertical, client);
  VScroll1->setObjectName("VScroll1");
  VScroll1->setGeometry(twipRect(0, 560, 135, 6015));

  Picture3 = new PictureBox(client, QSize(px(360), px(6030)), 1.0 / kTwipsPerPixel);
  Picture3->setObjectName("Picture3");
  Picture3->move(px(120), px(560));
  // One marker label and one hidden zero label per channel, both children of the strip Picture3.
  for (int i = 0; i < kChannels; ++i) {
    image1[i] = new QLabel(Picture3);
    setArrayName(image1[i], "image1", i);
    image1[i]->resize(px(360), px(210));
    image1[i]->setAlignment(Qt::AlignCenter);
    image1[i]->setAutoFillBackground(true);
    ZLabel[i] = new QLabel(Picture3);
    setArrayName(ZLabel[i], "ZLabel", i);
    ZLabel[i]->setGeometry(0, 0, px(375), px(255));
    QFont f = ZLabel[i]->font();
    f.setBold(true);
    f.setPointSize(12);
    ZLabel[i]->setFont(f);
    ZLabel[i]->setAutoFillBackground(true);
    ZLabel[i]->hide();
    // Places each marker at the top of the strip until a trace sets its level.
    setMarkerTop(i, 0);
  }

  Picture2 = new PictureBox(client, QSize(px(9015), px(6015)), 1.0);
  Picture2->setObjectName("Picture2");
  Picture2->move(px(480), px(560));
  Picture2->setOverlay([this](QPainter& p) { drawCursorLines(p); });
  // Three off-screen canvases of the same size as Picture2.
  for (auto& h : picHidden) h = std::make_unique<Canvas>(px(9015), px(6015), 1.0);

  CenterPoint = new QLabel(Picture2);
  CenterPoint->setObjectName("CenterPoint");
  CenterPoint->setGeometry(twipRect(3000, 2880, 3015, 255));
  CenterPoint->setAutoFillBackground(true);
  CenterPoint->hide();

  Frame1 = new QGroupBox(client);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(twipRect(9600, 600, 2295, 3255));
  Frame2 = new QGroupBox(client);
  Frame2->setObjectName("Frame2");
  Frame2->setGeometry(twipRect(9600, 4080, 2295, 1215));
  Frame3 = new QGroupBox(client);
  Frame3->setObjectName("Frame3");
  Frame3->setGeometry(twipRect(9600, 5400, 2295, 1215));
  Frame4 = new QGroupBox(client);
  Frame4->setObjectName("Frame4");
  Frame4->setGeometry(twipRect(8280, 6600, 3615, 1215));

  auto makeCombo = [](QWidget* parent, const char* name, QRect r) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    // Editable so a value can be typed, while NoInsert keeps typed text out of the item list.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setGeometry(r);
    return c;
  };
  Combo1 = makeCombo(Frame2, "Combo1", twipRect(120, 600, 1335, 360));
  Combo2 = makeCombo(Frame3, "Combo2", twipRect(120, 720, 1335, 360));
  Combo3 = makeCombo(Frame1, "Combo3", twipRect(840, 2640, 1335, 360));

  List1 = new QListWidget(client);
  List1->setObjectName("List1");
  List1->setGeometry(twipRect(120, 6600, 7815, 1320));
  // Rows line up in columns; six rows fit the list's height.
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(11);
  List1->setFont(mono);
  List1->setSpacing(0);
  List1->setUniformItemSizes(true);

  Label4 = new QLabel(client);
  Label4->setObjectName("Label4");
  Label4->setGeometry(twipRect(0, 7920, 9135, 375));

  // Line1 starts as two horizontal cursors at Y 100 and 300 across X 0 to 604, Line2 as two
  // vertical ones at X 180 and 420 over Y 0 to 400; all stay hidden until Combo3 shows them.
  Line1[0] = {0, 100, 604, 100, false};
  Line1[1] = {0, 300, 604, 300, false};
  Line2[0] = {180, 0, 180, 400, false};
  Line2[1] = {420, 0, 420, 400, false};

  connect(Picture2, &PictureBox::dblClick, this, [this] { Picture2_DblClick(); });
  buildViewerControls();
}

void FrmCom::buildMenus() {
  auto* bar = menuBar();
  // Stores the new action through the reference, so each member pointer is set as its item is
  // added.
  auto item = [this](QMenu* menu, QAction*& a, const char* name, const char* caption,
                     QKeySequence key = {}) {
    a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
  };
  auto separator = [](QMenu* menu, QAction*& a, const char* name) {
    a = menu->addSeparator();
    a->setObjectName(name);
  };
  auto menu = [bar](QMenu*& m, const char* name, const char* caption) {
    m = bar->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
    // The name goes on both the menu and its menu action, so either can be found by it.
    m->menuAction()->setObjectName(name);
  };

  menu(mnuFile, "mnuFile", "文件(&F)");
  item(mnuFile, mnuNew, "mnuNew", "新建", QKeySequence("Ctrl+N"));
  item(mnuFile, mnuOpen, "mnuOpen", "打开", QKeySequence("Ctrl+O"));
  item(mnuFile, mnuSaveAs, "mnuSaveAs", "另存为位图");
  separator(mnuFile, mnuBar1, "mnuBar1");
  item(mnuFile, mnuPageSet, "mnuPageSet", "页面设置");
  item(mnuFile, mnuPrintView, "mnuPrintView", "打印预览");
  item(mnuFile, mnuPrint, "mnuPrint", "打印", QKeySequence("Ctrl+P"));
  item(mnuFile, mnuPrintSet, "mnuPrintSet", "打印机设置");
  separator(mnuFile, mnuBar2, "mnuBar2");
  item(mnuFile, mnuExit, "mnuExit", "退出");
  mnuNew->setVisible(false);
  mnuSaveAs->setVisible(false);

  menu(mnuView, "mnuView", "视图(&V)");
  item(mnuView, mnuWaveXY, "mnuWaveXY", "波形XY");
  item(mnuView, mnuTabular, "mnuTabular", "数值列表");
  separator(mnuView, mnuBar3, "mnuBar3");
  separator(mnuView, mnuBar7, "mnuBar7");
  item(mnuView, MnuGridColor, "MnuGridColor", "GridColor");
  item(mnuView, mnubackgroundcolor, "mnubackgroundcolor", "Background Color");
  item(mnuView, mnuGraticule, "mnuGraticule", "网格");
  item(mnuView, mnuTools, "mnuTools", "工具栏");
  item(mnuView, mnuStatus, "mnuStatus", "状态栏");
  for (QAction* a : {mnuWaveXY, mnuGraticule, mnuTools, mnuStatus}) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  for (QAction* a : {mnuBar3, mnuTools, mnuStatus}) a->setVisible(false);

  menu(mnuFormat, "mnuFormat", "格式(&O)");
  item(mnuFormat, mnuLine, "mnuLine", "数据线");
  item(mnuFormat, mnuPoint, "mnuPoint", "数据点");
  separator(mnuFormat, bar1, "bar1");
  mnuLine->setCheckable(true);
  mnuLine->setChecked(true);
  mnuPoint->setCheckable(true);
  bar1->setVisible(false);

  menu(mnuCom, "mnuCom", "通讯(&C)");
  item(mnuCom, mnuComSet, "mnuComSet", "串口设置");
  separator(mnuCom, mnubar11, "mnubar11");
  item(mnuCom, mnuAcquire, "mnuAcquire", "手动获取(&A)", QKeySequence("Ctrl+A"));
  separator(mnuCom, mnubar22, "mnubar22");
  item(mnuCom, mnuautoget, "mnuautoget", "自动获取");
  mnutimeselect = mnuCom->addMenu(QString::fromUtf8("时间间隔"));
  mnutimeselect->setObjectName("mnutimeselect");
  mnutimeselect->menuAction()->setObjectName("mnutimeselect");
  item(mnutimeselect, mnuone, "mnuone", "1S");
  item(mnutimeselect, mnutwo, "mnutwo", "2S");
  item(mnutimeselect, mnuthree, "mnuthree", "3S");
  item(mnutimeselect, mnufive, "mnufive", "5S");
  // The interval submenu and its items exist but stay hidden.
  mnutimeselect->menuAction()->setVisible(false);
  item(mnuCom, mnustop, "mnustop", "停止");
  item(mnuCom, mnurun, "mnurun", "运行");
  mnurun->setVisible(false);

  menu(mnuLanguage, "mnuLanguage", "语言(&L)");
  item(mnuLanguage, mnuEnglish, "mnuEnglish", "English");
  item(mnuLanguage, mnuChinese, "mnuChinese", "Chinese");
  mnuEnglish->setCheckable(true);
  mnuChinese->setCheckable(true);
  mnuChinese->setChecked(true);
  mnuLanguage->menuAction()->setVisible(false);

  menu(mnuHelp, "mnuHelp", "帮助(&H)");
  item(mnuHelp, mnuContent, "mnuContent", "目录", QKeySequence("F1"));
  separator(mnuHelp, mnuBar5, "mnuBar5");
  item(mnuHelp, mnuAbout, "mnuAbout", "关于");

  // A check mark changes only through the commands, never by itself on a click.
  for (QAction* a : {mnuWaveXY, mnuGraticule, mnuTools, mnuStatus, mnuLine, mnuPoint, mnuEnglish, mnuChinese})
    connect(a, &QAction::triggered, a, [a](bool checked) { a->setChecked(!checked); });

  // Only these items are connected in this function.
  connect(mnuOpen, &QAction::triggered, this, [this] { mnuOpen_Click(); });
  connect(mnuTabular, &QAction::triggered, this, [this] { mnuTabular_Click(); });
  connect(mnuPageSet, &QAction::triggered, this, [this] { mnuPageSet_Click(); });
  connect(mnuPrintView, &QAction::triggered, this, [this] { mnuPrintView_Click(); });
  connect(mnuPrint, &QAction::triggered, this, [this] { mnuPrint_Click(); });
  connect(mnuPrintSet, &QAction::triggered, this, [this] { mnuPrintSet_Click(); });
  connect(mnuExit, &QAction::triggered, this, [this] { mnuExit_Click(); });
}

void FrmCom::drawCursorLines(QPainter& p) {
  p.setPen(QColor(128, 255, 255));
  // Drawn as Picture2's overlay in the CursorLine coordinates; lines that are not visible are
  // skipped.
  for (const auto* lines : {&Line1, &Line2})
    for (const CursorLine& l : *lines)
      if (l.Visible) p.drawLine(QPointF(l.X1, l.Y1), QPointF(l.X2, l.Y2));
}

void FrmCom::setMarkerTop(int i, float top) {
  markerTop_[i] = top;
  // The top is stored first because placeMarker reads it back from markerTop_.
  placeMarker(i);
}

void FrmCom::placeMarker(int i) {
  // Marker tops are twips inside the strip; the strip has a 1-pixel border.
  double y = 1.0 + markerTop_[i] / kTwipsPerPixel;
  image1[i]->move(0, static_cast<int>(std::lround(y)));
}

bool FrmCom::rowChecked(int i) const {
  auto* it = List1->item(i);
  // A row index with no item reads as unchecked.
  return it && it->checkState() == Qt::Checked;
}

void FrmCom::setRowChecked(int i, bool checked) {
  auto* it = List1->item(i);
  // For an out-of-range row neither the check state nor the current row changes.
  if (!it) return;
  // The check state changes before the blocker exists, so its change signals still reach
  // listeners; only the current-row change is silenced.
  it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  // Making the row current this way is not a click on it.
  QSignalBlocker block(List1);
  List1->setCurrentRow(i);
}

QString FrmCom::rowText(int i) const {
  auto* it = List1->item(i);
  // An out-of-range row gives an empty string.
  return it ? it->text() : QString();
}

void FrmCom::setRowText(int i, const QString& text) {
  if (auto* it = List1->item(i)) it->setText(text);
}

void FrmCom::closeEvent(QCloseEvent* e) {
  // The close is accepted before Form_Unload ends the program.
  e->accept();
  Form_Unload();
}

void FrmCom::Form_Unload() {
  // The message window, once it exists, is unloaded here before the end. It
  // lives in app/transfer, which the viewer does not link: found by its name.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("FrmMessageOut")) delete w;
  endProgram();
}

void FrmCom::mnuExit_Click() { endProgram(); }

namespace {
FrmCom::DataTableHooks g_dataTableHooks;
}  // namespace

// Replaces all three hooks at once; members left null turn their commands into no-ops.
void FrmCom::setDataTableHooks(const DataTableHooks& hooks) { g_dataTableHooks = hooks; }

void FrmCom::closeDataTable() {
  // Without a registered unload hook nothing is closed.
  if (g_dataTableHooks.unload) g_dataTableHooks.unload();
}

void FrmCom::loadDataTableHidden() {
  // Counted even when no loadHidden hook is registered.
  ++dataTableLoads;
  if (g_dataTableHooks.loadHidden) g_dataTableHooks.loadHidden(*this);
}

void FrmCom::mnuTabular_Click() {
  if (g_dataTableHooks.show) g_dataTableHooks.show(*this);
}

namespace {
FrmCom::PrintHooks g_printHooks;
}  // namespace

// Replaces all four print hooks at once.
void FrmCom::setPrintHooks(const PrintHooks& hooks) { g_printHooks = hooks; }
void FrmCom::mnuPageSet_Click() {
  if (g_printHooks.pageSet) g_printHooks.pageSet(*this);
}
void FrmCom::mnuPrintView_Click() {
  if (g_printHooks.printView) g_printHooks.printView(*this);
}
void FrmCom::mnuPrint_Click() {
  if (g_printHooks.print) g_printHooks.print(*this);
}
void FrmCom::mnuPrintSet_Click() {
  if (g_printHooks.printSet) g_printHooks.printSet(*this);
}

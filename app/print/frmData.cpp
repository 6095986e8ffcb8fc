/*
 * Implements the data table window as a single instance held in g_instance, created by
 * loadFrmData, torn down by unloadFrmData and reached from the main window through the hooks set
 * by installDataTable. Form_Load starts a timer whose first tick fills the FlexGrid from
 * shared().rec: the headers, the first kImmediateRows rows at once, then the remaining rows one at
 * a time with pending messages run between them. Because those message runs and the save dialogs
 * can unload the window while a handler is still on the stack, Busy counts the active handlers and
 * deletion waits until that count reaches zero. Saving writes the grid cells and the unit label,
 * limited to the checked columns, as text or as a workbook.
 */
#include "frmData.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "DataExport.h"
#include "DataText.h"
#include "FlexGrid.h"
#include "FrmCom.h"
#include "Language.h"
#include "Settings.h"
#include "Shared.h"

namespace {

// A QPointer clears itself if the window is destroyed by any other path, so no stale pointer is
// handed out.
QPointer<frmData> g_instance;

// Rows written before pending messages first run: the part of the table the
// user sees at once.
constexpr int kImmediateRows = 40;

// One caption per grid column: the sequence column followed by the six channel columns, in grid
// order.
constexpr std::array<const char*, 7> kSaveCaptions = {"sequence", " ch1", " ch2", " A", " B", " C", " D"};

}  // namespace

frmData::Busy::Busy(frmData& f) : f(f) { ++f.busy_; }
frmData::Busy::~Busy() {
  // The last handler to leave deletes a window that was unloaded meanwhile; unloadFrmData deletes
  // directly only when no handler is active, so deletion is scheduled once.
  if (--f.busy_ == 0 && f.unloaded_) f.deleteLater();
}

frmData::frmData(FrmCom* main) : QMainWindow(nullptr), main_(main) {
  setObjectName("frmData");
  setWindowTitle(QString::fromUtf8("数值列表"));
  buildControls();
}

frmData::~frmData() = default;

void frmData::buildControls() {
  mnuSelect = menuBar()->addMenu(QStringLiteral("Select"));
  mnuSelect->setObjectName("mnuSelect");
  mnuSelect->menuAction()->setObjectName("mnuSelect");
  mnuSelectAll = mnuSelect->addAction(QStringLiteral("Select All"));
  mnuSelectAll->setObjectName("mnuSelectAll");
  mnuSelectNone = mnuSelect->addAction(QStringLiteral("Select None"));
  mnuSelectNone->setObjectName("mnuSelectNone");
  connect(mnuSelectAll, &QAction::triggered, this, [this] { mnuSelectAll_Click(); });
  connect(mnuSelectNone, &QAction::triggered, this, [this] { mnuSelectNone_Click(); });

  auto* client = new QWidget(this);
  client->setFixedSize(px(12840), px(7200));
  setCentralWidget(client);

  Label1 = new QLabel(QString::fromUtf8("单位：（mV）"), client);
  Label1->setObjectName("Label1");
  Label1->setGeometry(twipRect(120, 120, 4200, 300));

  MSFlexGrid1 = new FlexGrid(client);
  MSFlexGrid1->setObjectName("MSFlexGrid1");
  MSFlexGrid1->setGeometry(twipRect(120, 480, 10500, 6600));

  Frame1 = new QGroupBox(QStringLiteral("Save"), client);
  Frame1->setObjectName("Frame1");
  Frame1->setGeometry(twipRect(10740, 420, 1980, 3660));
  // Frame1 and each check box are filtered so a right press on any of them can open mnuSelect.
  Frame1->installEventFilter(this);
  for (int i = 0; i < 7; ++i) {
    SaveCheck[i] = new QCheckBox(QString::fromLatin1(kSaveCaptions[i]), Frame1);
    setArrayName(SaveCheck[i], "SaveCheck", i);
    SaveCheck[i]->setGeometry(twipRect(240, 360 + i * 450, 1620, 330));
    SaveCheck[i]->setChecked(true);
    SaveCheck[i]->installEventFilter(this);
  }

  CmdSave = new QPushButton(QStringLiteral("Save As ..."), client);
  CmdSave->setObjectName("CmdSave");
  CmdSave->setGeometry(twipRect(10740, 4440, 1980, 495));
  CmdExit = new QPushButton(QStringLiteral("Exit"), client);
  CmdExit->setObjectName("CmdExit");
  CmdExit->setGeometry(twipRect(10740, 5160, 1980, 495));
  connect(CmdSave, &QPushButton::clicked, this, [this] { CmdSave_Click(); });
  // Until its fill has ended the table is incomplete: a save then would write blanks.
  CmdSave->setEnabled(false);
  connect(CmdExit, &QPushButton::clicked, this, [this] { CmdExit_Click(); });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // One millisecond lets Form_Load return first; the fill then starts from the event loop on the
  // first tick.
  Timer1->setInterval(1);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

  setFixedSize(sizeHint());
}

void frmData::Form_Load() {
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    const QRect s = scr->geometry();
    // Whole-pixel differences halved, truncating, as the twip arithmetic does.
    move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
  }
  // The timer only arms the fill; nothing is written to the grid before the language is applied
  // below.
  Timer1->start();
  const int16_t lang = shared().LangIndex;
  SetLanFile(lang);
  ApplyLanguage(this);
}

// The fill, once per load: header row, the first rows at once, then the rest
// row by row with pending messages run in between.
void frmData::Timer1_Timer() {
  // Stopping first keeps further ticks away, since the fill runs nested message loops of its own.
  Timer1->stop();
  // Only the first tick fills; a window unloaded before its tick does nothing.
  if (fill_ != Fill::Pending || unloaded_) return;
  // The guard keeps the window alive through the message runs inside fill, even if they unload it.
  Busy busy(*this);
  fill_ = Fill::Running;
  const bool complete = fill();
  MSFlexGrid1->flush();
  fill_ = complete ? Fill::Done : Fill::Stopped;
  // Save is enabled whether the fill completed or stopped; CmdSave_Click refuses only while the
  // fill is Pending or Running.
  CmdSave->setEnabled(true);
}

bool frmData::fill() {
  const RecordArrays& rec = shared().rec;
  FlexGrid& g = *MSFlexGrid1;
  // Headers go from column 6 down to 1, each using the previous index into ProbeExp; a header that
  // yields no text ends the fill as Stopped.
  for (int c = 6; c >= 1; --c) {
    auto h = datatext::headerText(c - 1, rec.ProbeExp[c - 1]);
    if (!h) return false;
    g.setTextMatrix(0, c, std::move(*h));
  }
  // Counts beyond the stored samples are clamped: the table never reads past them.
  std::array<int, kChannels> count{};
  int n = 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    count[ch] = rec.keptCount(ch);
    // n is the longest channel: with kept counts of 500 and 300, n is 500 and the grid gets 501
    // rows, row 0 being the header row.
    n = std::max(n, count[ch]);
  }
  g.setRows(n + 1);

  // With n of 25, all rows are written here and the row-by-row loop below does nothing.
  const int first = std::min(n, kImmediateRows);
  for (int r = 1; r <= first; ++r) g.setTextMatrix(r, 0, std::to_string(r));
  for (int ch = 0; ch < kChannels; ++ch) {
    // Channels whose ChanOn is not 1 keep an empty column.
    if (rec.ChanOn[ch] != 1) continue;
    const int c = std::min(count[ch], kImmediateRows);
    for (int r = 1; r <= c; ++r) {
      auto t = datatext::sampleText(rec.Samples[ch][r - 1], rec.VoltScale[ch]);
      if (!t) return false;
      g.setTextMatrix(r, ch + 1, std::move(*t));
    }
  }
  // Flushing here shows the first rows before the slower part of the fill begins.
  g.flush();

  for (int r = first + 1; r <= n; ++r) {
    g.setTextMatrix(r, 0, std::to_string(r));
    for (int ch = 0; ch < kChannels; ++ch) {
      // A channel shorter than n leaves its cells blank from its own count onward.
      if (rec.ChanOn[ch] != 1 || r - 1 >= count[ch]) continue;
      auto t = datatext::sampleText(rec.Samples[ch][r - 1], rec.VoltScale[ch]);
      if (!t) return false;
      g.setTextMatrix(r, ch + 1, std::move(*t));
    }
    g.flush();
    // Running pending messages keeps the window responsive, and it can run unloadFrmData, which
    // the check below catches.
    QCoreApplication::processEvents();
    // A new record unloads this window before it is decoded; the rest of this
    // fill would mix the new samples with the old counts, so it stops here and
    // the reloaded window fills afresh.
    if (unloaded_) return false;
  }
  return true;
}

// Exit only hides; the window stays loaded and its grid keeps its contents.
void frmData::CmdExit_Click() { hide(); }

std::array<bool, 7> frmData::selectedColumns() const {
  std::array<bool, 7> s{};
  for (int j = 0; j < 7; ++j) s[j] = SaveCheck[j]->isChecked();
  return s;
}

void frmData::mnuSelectAll_Click() {
  for (auto* c : SaveCheck) c->setChecked(true);
}

void frmData::mnuSelectNone_Click() {
  for (auto* c : SaveCheck) c->setChecked(false);
}

void frmData::CmdSave_Click() {
  if (fill_ == Fill::Pending || fill_ == Fill::Running) return;
  // The save dialog and the message boxes run nested loops, during which the window may be
  // unloaded.
  Busy busy(*this);
  FrmCom* m = main_;
  // main_ becomes null once the main window is destroyed; no dialog is shown then.
  if (!m) return;
  // The save dialog and its messages belong to the table, which thus stays in
  // front when they close.
  const DialogOwner owner(this);
  Shared& s = shared();
  CommonDialog& d = m->Dialog1;
  d.CancelError = true;
  // The suggested name is D followed by ten digits (two each for year, month, day, hour and
  // minute) in the records folder's dat subfolder.
  d.FileName = recordsFolder() + "dat/D" + QDateTime::currentDateTime().toString("yyMMddHHmm").toStdString();
  d.Filter = "Text file (*.txt)|*.TXT|Excel file|*.xlsx";
  d.FilterIndex = 1;
  // Because CancelError is set, a cancelled dialog reports CancelErr and the save ends here.
  if (d.ShowSave() == vb::CancelErr) return;
  // FilterIndex 2 is the second filter pair, the workbook; any other index saves text.
  const bool workbook = d.FilterIndex == 2;
  const std::string path = workbook ? workbookPath(d.FileName) : d.FileName;
  // The path is recorded in the shared transfer state before the replace question, so it stays
  // recorded even when the user declines.
  s.xfer.RecvFileName = path;
  if (QFileInfo::exists(QString::fromStdString(path))) {
    if (!confirmReplaceExisting()) return;
  }
  const std::optional<SaveError> err = workbook ? SaveAsExcel(path) : SaveAsText(path);
  if (err) {
    // A failure is shown as its number and description joined by a colon; the success message is
    // not shown then.
    dialogs().messageBox(std::to_string(err->number) + ":" + err->description, vb::OKOnly, appTitle());
    return;
  }
  dialogs().messageBox("文件保存成功", vb::OKOnly, appTitle());
}

std::optional<SaveError> frmData::SaveAsText(const std::string& path) {
  return writeTextExport(path, MSFlexGrid1->cells(), Label1->text().toStdString(), selectedColumns());
}

std::optional<SaveError> frmData::SaveAsExcel(const std::string& path) {
  // An empty path writes nothing and reports no error.
  if (path.empty()) return std::nullopt;
  return writeWorkbookExport(path, MSFlexGrid1->cells(), Label1->text().toStdString(), selectedColumns());
}

void frmData::Frame1_MouseDown(Qt::MouseButton Button, const QPoint& globalPos) {
  if (Button == Qt::RightButton) mnuSelect->popup(globalPos);
}

void frmData::SaveCheck_MouseDown(int, Qt::MouseButton Button, const QPoint& globalPos) {
  if (Button == Qt::RightButton) mnuSelect->popup(globalPos);
}

bool frmData::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    const QPoint at = me->globalPosition().toPoint();
    if (watched == Frame1) {
      Frame1_MouseDown(me->button(), at);
    } else {
      const auto it = std::find(SaveCheck.begin(), SaveCheck.end(), watched);
      // Presses on objects other than the frame and its boxes take the base class path unchanged.
      if (it == SaveCheck.end()) return QMainWindow::eventFilter(watched, e);
      SaveCheck_MouseDown(static_cast<int>(it - SaveCheck.begin()), me->button(), at);
    }
    // A right press is the frame's or the box's own; the frame does not see the box's.
    return me->button() == Qt::RightButton;
  }
  return QMainWindow::eventFilter(watched, e);
}

void frmData::closeEvent(QCloseEvent* e) {
  e->accept();
  // Only the loaded instance unloads; closing a window that is already detached just accepts.
  if (g_instance == this) unloadFrmData();
}

frmData* frmDataWindow() { return g_instance; }

frmData& loadFrmData(FrmCom& main) {
  // A second load returns the existing window without running Form_Load again.
  if (g_instance) return *g_instance;
  auto* f = new frmData(&main);
  g_instance = f;
  // The window goes with the main window that loaded it.
  QObject::connect(&main, &QObject::destroyed, f, [f] {
    if (g_instance == f) unloadFrmData();
  });
  // The window is registered before Form_Load, which arms the fill.
  f->Form_Load();
  return *f;
}

void unloadFrmData() {
  frmData* f = g_instance;
  if (!f) return;
  // The pointer is cleared first, so a later loadFrmData builds a fresh window while this one
  // waits to be deleted.
  g_instance = nullptr;
  f->unloaded_ = true;
  // Stopping the timer keeps a fill that has not started from ever starting.
  f->Timer1->stop();
  f->hide();
  // While a handler is active, the last Busy to end schedules the deletion instead.
  if (f->busy_ == 0) f->deleteLater();
}

void installDataTable() {
  FrmCom::DataTableHooks hooks;
  hooks.unload = &unloadFrmData;
  // loadHidden arms the fill without showing the window; show loads it if needed, then brings it
  // to the front.
  hooks.loadHidden = [](FrmCom& m) { loadFrmData(m); };
  hooks.show = [](FrmCom& m) {
    frmData& f = loadFrmData(m);
    f.show();
    f.raise();
    f.activateWindow();
  };
  FrmCom::setDataTableHooks(hooks);
}

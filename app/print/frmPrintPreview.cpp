/*
 * Runs the print preview: runPrintPreview builds the dialog on the stack, calls Form_Load, runs it
 * modally and then calls Form_Unload. Pages are rendered by the FrmCom in PrintSource into
 * picPrint through PrintResult, and the imgView surfaces, counted from 1 with slot 0 unused, show
 * them stacked inside frameA with 100-twip gaps. Geometry is kept in twips in images_ and frame_
 * and turned into pixels only when widgets are placed. ViewPercent sets the page width; with
 * blnRePrint set, each change of view re-renders at that percent, otherwise the rendered picture
 * is scaled. A left drag pans the frame, a right press opens the View menu, and the File menu
 * reaches page setup and printing.
 */
#include "frmPrintPreview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "Dialogs.h"
#include "FrmCom.h"
#include "Language.h"
#include "NumText.h"
#include "PageDest.h"
#include "PictureBox.h"
#include "PrintCommands.h"
#include "Printer.h"
#include "Shared.h"
#include "frmPrintSetup.h"

namespace {

constexpr double kTw = kTwipsPerPixel;
// The largest view percent the preview shows.
constexpr int32_t kMaxViewPercent = 1000;

QString u8(const char* s) { return QString::fromUtf8(s); }

// A value that numtext::roundEven cannot convert becomes 0.
double roundEven(double v) { return static_cast<double>(numtext::roundEven(v).value_or(0)); }

// Twips become pixels with std::lround, so halves round away from zero.
int toPx(double twips) { return static_cast<int>(std::lround(twips / kTw)); }

}  // namespace

QPointer<FrmCom>& PrintSource() {
  // Shared by the preview and the print path; while it is null, render draws nothing and printing
  // starts no job.
  static QPointer<FrmCom> source;
  return source;
}

PreviewSurface::PreviewSurface(QWidget* parent, bool showsPicture) : QWidget(parent), showsPicture_(showsPicture) {}

void PreviewSurface::paintEvent(QPaintEvent*) {
  // frameA is built with showsPicture false and never draws an image; only the imgView surfaces
  // paint.
  if (!showsPicture_ || Picture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Drawing into rect() scales the image to the surface's current size, which is how a change of
  // view percent scales the page without re-rendering.
  p.drawImage(rect(), Picture);
}

void PreviewSurface::mousePressEvent(QMouseEvent* e) {
  // Positions are sent in twips; the handlers below treat button code 2 as the menu press and 1 as
  // the drag button.
  emit mouseDown(vbButton(e->button()), vbShift(e->modifiers()), static_cast<float>(e->position().x() * kTw),
                 static_cast<float>(e->position().y() * kTw));
}

void PreviewSurface::mouseMoveEvent(QMouseEvent* e) {
  // A move reports the buttons held down, not a single changed button, so a drag holding the left
  // button reaches the pan code.
  emit mouseMove(vbButton(e->buttons()), vbShift(e->modifiers()), static_cast<float>(e->position().x() * kTw),
                 static_cast<float>(e->position().y() * kTw));
}

frmPrintPreview::frmPrintPreview(QWidget* owner) : QDialog(owner) {
  setObjectName("frmPrintPreview");
  setWindowTitle(u8("打印预览"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  buildControls();
  // Most of the screen, so a page at 100 % is mostly in view.
  QSize size(1000, 760);
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    const QRect avail = scr->availableGeometry();
    // The window is capped at nine tenths of the available area: an available area of 1280 by 720
    // gives 1000 by 648.
    size = size.boundedTo(avail.size() * 9 / 10);
  }
  resize(size);
}

frmPrintPreview::~frmPrintPreview() = default;

void frmPrintPreview::buildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar = new QMenuBar(this);
  layout->setMenuBar(menuBar);
  client = new QWidget(this);
  client->setObjectName("client");
  client->setAutoFillBackground(true);
  QPalette pal = client->palette();
  pal.setColor(QPalette::Window, QColor(128, 128, 128));
  client->setPalette(pal);
  // The filter turns right presses on the grey area around the pages into Form_MouseDown.
  client->installEventFilter(this);
  layout->addWidget(client);

  auto menu = [this](QMenu*& m, const char* name, const char* caption) {
    m = menuBar->addMenu(u8(caption));
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
  };
  auto item = [](QMenu* m, QAction*& a, const char* name, const char* caption) {
    a = m->addAction(u8(caption));
    a->setObjectName(name);
  };
  menu(mnuFile, "mnuFile", "文件(&F)");
  item(mnuFile, mnuSetup, "mnuSetup", "页面设定 ...");
  item(mnuFile, mnuPrint, "mnuPrint", "打印 ...");
  mnuSep1 = mnuFile->addSeparator();
  mnuSep1->setObjectName("mnuSep1");
  item(mnuFile, mnuClose, "mnuClose", "关闭");
  menu(mnuView, "mnuView", "视图(&V)");
  item(mnuView, mnuView100, "mnuView100", "100%");
  item(mnuView, mnuViewFullPage, "mnuViewFullPage", "整页");
  item(mnuView, mnuViewCustomize, "mnuViewCustomize", "自订百分比 ...");
  connect(mnuSetup, &QAction::triggered, this, [this] { mnuSetup_Click(); });
  connect(mnuPrint, &QAction::triggered, this, [this] { mnuPrint_Click(); });
  connect(mnuClose, &QAction::triggered, this, [this] { mnuClose_Click(); });
  connect(mnuView100, &QAction::triggered, this, [this] { mnuView100_Click(); });
  connect(mnuViewFullPage, &QAction::triggered, this, [this] { mnuViewFullPage_Click(); });
  connect(mnuViewCustomize, &QAction::triggered, this, [this] { mnuViewCustomize_Click(); });

  picPrint = new PagePicture(this);
  picPrint->setObjectName("picPrint");

  frameA = new PreviewSurface(client, false);
  frameA->setObjectName("frameA");
  connect(frameA, &PreviewSurface::mouseDown, this,
          [this](int b, int s, float x, float y) { frameA_MouseDown(b, s, x, y); });
  connect(frameA, &PreviewSurface::mouseMove, this,
          [this](int b, int s, float x, float y) { frameA_MouseMove(b, s, x, y); });

  // Slot 0 stays empty so page numbers index imgView and images_ directly; only the first page's
  // surface is created here.
  imgView.assign(2, nullptr);
  images_.assign(2, QRectF());
  imgView[1] = new PreviewSurface(frameA, true);
  setArrayName(imgView[1], "imgView", 1);
  connect(imgView[1], &PreviewSurface::mouseDown, this,
          [this](int b, int s, float x, float y) { imgView_MouseDown(1, b, s, x, y); });
  connect(imgView[1], &PreviewSurface::mouseMove, this,
          [this](int b, int s, float x, float y) { imgView_MouseMove(1, b, s, x, y); });
}

// Client sizes are taken in twips and rounded by roundEven, matching the rounding used for the
// frame's size.
double frmPrintPreview::clientWidth() const { return roundEven(client->width() * kTw); }
double frmPrintPreview::clientHeight() const { return roundEven(client->height() * kTw); }

void frmPrintPreview::setPageImage(int index, const QImage& picture) {
  // Indexes outside the created surfaces are ignored.
  if (index < 1 || index >= static_cast<int>(imgView.size())) return;
  imgView[index]->Picture = picture;
  imgView[index]->update();
}

void frmPrintPreview::setImageRect(int index, QRectF r) {
  images_[index] = r;
  // The twip rectangle is kept exactly, while the widget gets whole pixels, and negative sizes
  // become 0.
  imgView[index]->setGeometry(toPx(r.left()), toPx(r.top()), std::max(0, toPx(r.width())),
                              std::max(0, toPx(r.height())));
}

void frmPrintPreview::placeFrame(double left, double top) {
  frame_.moveTo(left, top);
  frameA->move(toPx(left), toPx(top));
}

void frmPrintPreview::sizeFrame() {
  const QRectF first = images_[1];
  // The frame is one page wide and holds PageCount pages, each with a 100-twip gap: two pages
  // 16840 twips high give 33880.
  frame_ = QRectF(0, 0, first.width(), (first.height() + 100) * PageCount);
  frameA->setGeometry(0, 0, toPx(frame_.width()), toPx(frame_.height()));
}

void frmPrintPreview::render() {
  // With no source there is nothing to render; the page images stay as they are.
  if (FrmCom* source = PrintSource().data()) source->PrintResult(*picPrint, shared().print.lngZoom);
  // PageCount follows the number of surfaces, less the unused slot 0.
  PageCount = static_cast<int32_t>(imgView.size()) - 1;
}

// The printer's page is read when the preview opens and again only when the
// user changes the printer or the page setup, not for every page rendered:
// each read can cost a print scheduler several round trips.
void frmPrintPreview::readPrinterPage() {
  PagePicture::PrinterPageSize page;
  // When the printer cannot report its page, known stays false and Form_Load keeps its A4
  // defaults.
  page.known = thePrinter().metrics(page.metrics);
  picPrint->printerPage = page;
}

void frmPrintPreview::Form_Load() {
  ApplyLanguage(this);
  PrintSettings& ps = shared().print;
  // The defaults are an A4 page: 11907 by 16840 twips and the 297 to 210 ratio.
  HeightPerWidth = 297.0 / 210;
  WidthPerHeight = 210.0 / 297;
  ps.PageHeight = 16840;
  ps.PageWidth = 11907;
  readPrinterPage();
  if (picPrint->printerPage->known) {
    const PageMetrics& m = picPrint->printerPage->metrics;
    auto hgt = numtext::toInt32(m.physicalHeight), wid = numtext::toInt32(m.physicalWidth);
    // The printer's size is used only if both values convert and are positive; otherwise the A4
    // defaults remain.
    if (hgt && wid && *hgt > 0 && *wid > 0) {
      ps.PageHeight = *hgt;
      ps.PageWidth = *wid;
      HeightPerWidth = static_cast<double>(ps.PageHeight) / ps.PageWidth;
      WidthPerHeight = static_cast<double>(ps.PageWidth) / ps.PageHeight;
    }
  }
  setImageRect(1, QRectF(0, 0, ps.PageWidth, ps.PageHeight));
  picPrint->AutoRedraw = true;
  picPrint->hide();
  // A zoom of 0 counts as 100.
  if (ps.lngZoom == 0) ps.lngZoom = 100;
  // Without blnRePrint the page is rendered once here; with it, RedrawPreview renders at the view
  // percent instead.
  if (!ps.blnRePrint) render();
  ViewPercent = 100;
  // loaded_ is set only now, so resizes before this point do not lay out a frame that has not been
  // sized yet.
  loaded_ = true;
  RedrawPreview();
}

void frmPrintPreview::RedrawPreview() {
  PrintSettings& ps = shared().print;
  if (ps.blnRePrint) {
    ps.lngZoom = ViewPercent;
    render();
  }
  // At 50 % on an A4 page, 11907 times 0.5 is 5953.5, which roundEven turns into a whole width,
  // and the height follows from HeightPerWidth, about 8421 twips.
  const double w = roundEven(ViewPercent / 100.0 * ps.PageWidth);
  const double h = w * HeightPerWidth;
  // Page i sits below page i-1 with a 100-twip gap.
  for (int i = 1; i <= PageCount; ++i) setImageRect(i, QRectF(0, (h + 100) * (i - 1), w, h));
  sizeFrame();
  LayoutPreview();
}

void frmPrintPreview::LayoutPreview() {
  const double sw = clientWidth(), sh = clientHeight();
  const double fw = roundEven(frame_.width()), fh = roundEven(frame_.height());
  // A frame smaller than the client is centred; a larger one is pinned at 0 so dragging can reveal
  // the rest.
  const double left = fw < sw ? (sw - fw) / 2 : 0;
  const double top = fh < sh ? (sh - fh) / 2 : 0;
  placeFrame(left, top);
  changeCaption();
}

void frmPrintPreview::FitFullPage() {
  PrintSettings& ps = shared().print;
  const double sw = clientWidth(), sh = clientHeight();
  if (sw <= 0 || sh <= 0 || ps.PageHeight <= 0 || ps.PageWidth <= 0) return;
  // The height limits the fit when the client is relatively wider than the page: a 9000 by 6000
  // twip client gives 1.5, above A4's 0.707, so the page is fitted by height at about 35.6 %.
  const bool byHeight = sw / sh >= WidthPerHeight;
  // A window too small for one percent still shows the page at 1 %.
  const int32_t p = std::max<int32_t>(
      1, numtext::toInt32(byHeight ? sh / ps.PageHeight * 100 : sw / ps.PageWidth * 100).value_or(1));
  // An unchanged percent leaves the layout as it is.
  if (p == ViewPercent) return;
  ViewPercent = p;
  if (ps.blnRePrint) {
    ps.lngZoom = ViewPercent;
    render();
  }
  for (int i = 1; i <= PageCount; ++i) {
    // The page is sized to exactly the client's height or width rather than to the whole percent,
    // so it fills the window.
    if (byHeight) setImageRect(i, QRectF(0, (sh + 100) * (i - 1), sh * WidthPerHeight, sh));
    else setImageRect(i, QRectF(0, (sw * HeightPerWidth + 100) * (i - 1), sw, sw * HeightPerWidth));
  }
  sizeFrame();
  LayoutPreview();
}

void frmPrintPreview::changeCaption() {
  const QString n = QString::number(ViewPercent);
  // LangIndex 0 gives the Chinese caption; any other value gives English.
  if (shared().LangIndex == 0) setWindowTitle(u8("打印预览") + u8(" ( 显示比例：") + n + "%)");
  else setWindowTitle(QStringLiteral("Print preview") + u8(" ( Show Scale：") + n + "%)");
}

void frmPrintPreview::Form_Resize() {
  // Before Form_Load, resizes do not lay anything out.
  if (loaded_) LayoutPreview();
}

void frmPrintPreview::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Form_Resize();
}

bool frmPrintPreview::eventFilter(QObject* watched, QEvent* e) {
  if (watched == client && e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    Form_MouseDown(vbButton(me->button()), vbShift(me->modifiers()), static_cast<float>(me->position().x() * kTw),
                   static_cast<float>(me->position().y() * kTw));
  }
  return QDialog::eventFilter(watched, e);
}

void frmPrintPreview::Form_MouseDown(int Button, int, float, float) {
  // Only the right button, code 2, opens the View menu, at the cursor.
  if (Button == 2) mnuView->popup(QCursor::pos());
}

void frmPrintPreview::frameA_MouseDown(int Button, int, float X, float Y) {
  // The drag origin is stored in twips relative to the surface that was pressed; a value that
  // fails to convert becomes 0.
  DragOriginX = numtext::toInt32(X).value_or(0);
  DragOriginY = numtext::toInt32(Y).value_or(0);
  if (Button == 2) mnuView->popup(QCursor::pos());
}

void frmPrintPreview::imgView_MouseDown(int, int Button, int, float X, float Y) {
  DragOriginX = numtext::toInt32(X).value_or(0);
  DragOriginY = numtext::toInt32(Y).value_or(0);
  // A press on a page also refreshes the caption with the current percent.
  changeCaption();
  if (Button == 2) mnuView->popup(QCursor::pos());
}

void frmPrintPreview::frameA_MouseMove(int Button, int, float X, float Y) {
  // Only a move with the left button held, code 1, pans.
  if (Button != 1) return;
  const double sw = clientWidth(), sh = clientHeight();
  const double fw = roundEven(frame_.width()), fh = roundEven(frame_.height());
  double dx = numtext::toInt32(X).value_or(0) - static_cast<double>(DragOriginX);
  double dy = numtext::toInt32(Y).value_or(0) - static_cast<double>(DragOriginY);
  const double L = roundEven(frame_.left()), T = roundEven(frame_.top());
  // Each direction: no move while the frame is centred; otherwise the frame's
  // edges never pass the window's edges.
  auto limit = [](double d, double pos, double size, double room) {
    // A positive position only comes from centring, so a centred frame never moves.
    if (pos > 0) return 0.0;
    if (d < 0) {
      const double beyond = std::max(0.0, size - std::fabs(pos) - room);
      return std::fabs(d) > beyond ? -beyond : d;
    }
    return std::min(d, std::fabs(pos));
  };
  dx = limit(dx, L, fw, sw);
  dy = limit(dy, T, fh, sh);
  placeFrame(L + dx, T + dy);
}

void frmPrintPreview::imgView_MouseMove(int, int Button, int Shift, float X, float Y) {
  // Dragging on a page pans the same way as dragging on the frame.
  frameA_MouseMove(Button, Shift, X, Y);
}

void frmPrintPreview::mnuView100_Click() {
  if (ViewPercent == 100) return;
  ViewPercent = 100;
  RedrawPreview();
}

void frmPrintPreview::mnuViewFullPage_Click() { FitFullPage(); }

void frmPrintPreview::mnuViewCustomize_Click() {
  const bool chinese = shared().LangIndex == 0;
  auto answer = dialogs().inputBox(chinese ? "请输入欲显示的百分比，" : "Please input the percent:",
                                   windowTitle().toStdString(), std::to_string(ViewPercent));
  // Cancelling or an answer of only blanks leaves the view unchanged.
  if (!answer || QString::fromStdString(*answer).trimmed().isEmpty()) return;
  const std::string& t = *answer;
  auto v = numericValue(t);
  std::optional<int64_t> p;
  // Answers containing a comma or a minus sign, and answers equal to zero, are refused before
  // rounding.
  if (v && *v != 0 && t.find_first_of(",-") == std::string::npos) p = numtext::roundEven(*v);
  // Percents that round to nothing or beyond what the preview shows are refused too.
  if (!p || *p < 1 || *p > kMaxViewPercent) {
    dialogs().messageBox(chinese ? "您输入的数值有误，请重新输入" : "Input error ,please try again", vb::Critical,
                         appTitle());
    return;
  }
  if (*p == ViewPercent) return;
  ViewPercent = static_cast<int32_t>(*p);
  RedrawPreview();
}

void frmPrintPreview::mnuSetup_Click() {
  // A copy is taken first so that only a change of margins or zoom re-reads the printer and
  // redraws; other setup changes leave the preview as it is.
  const PrintSettings before = shared().print;
  showPrintSetupModal(this);
  const PrintSettings& after = shared().print;
  if (before.MarginTop != after.MarginTop || before.MarginBottom != after.MarginBottom ||
      before.MarginLeft != after.MarginLeft || before.MarginRight != after.MarginRight ||
      before.lngZoom != after.lngZoom) {
    readPrinterPage();
    // With blnRePrint set, RedrawPreview renders by itself, so it is not done twice here.
    if (!after.blnRePrint) render();
    RedrawPreview();
  }
}

void frmPrintPreview::mnuPrint_Click() {
  try {
    PrinterDialogRequest req;
    thePrinter().refresh();
    requestFromPrinter(req, thePrinter());
    // The dialog offers neither printing a selection nor printing to a file.
    req.Flags = pd::NoSelection | pd::DisablePrintToFile;
    // A cancelled dialog prints nothing.
    if (!printerDialogs().showPrinter(req, this)) return;
    // The copy count is taken before applyPrinterChoice and before Copies is reset below.
    const int16_t n = req.codes.Copies;
    applyPrinterChoice(req);
    // Each copy is its own one-page job, so the printer prints one copy of each.
    thePrinter().codes.Copies = 1;
    // The page is re-read because the user may have chosen another printer or paper.
    readPrinterPage();
    FrmCom* source = PrintSource().data();
    // Each pass builds a new QPrinter from the current printer, wrapped in a PrinterPage, and
    // renders at the current zoom; a null source ends the loop.
    for (int i = 0; i < n && source; ++i) {
      PrinterPage page(thePrinter().makeQPrinter());
      source->PrintResult(page, shared().print.lngZoom);
    }
  } catch (...) {
    // Printing from the preview ends silently on any failure.
  }
}

void frmPrintPreview::mnuClose_Click() { close(); }

void frmPrintPreview::Form_Unload() {
  // Both closeEvent and runPrintPreview call this; the flag makes the second call do nothing.
  if (unloaded_) return;
  unloaded_ = true;
  // Surfaces are deleted from the last down to page 2, so only the first page's surface remains;
  // the size check guards a PageCount larger than the vector.
  for (int i = PageCount; i >= 2 && i < static_cast<int>(imgView.size()); --i) {
    delete imgView[i];
    imgView.pop_back();
    images_.pop_back();
  }
  // The first surface stays but drops its image.
  if (imgView.size() > 1) imgView[1]->Picture = QImage();
  picPrint->AutoRedraw = false;
}

void frmPrintPreview::closeEvent(QCloseEvent* e) {
  Form_Unload();
  QDialog::closeEvent(e);
}

void runPrintPreview(FrmCom& main) {
  frmPrintPreview preview(&main);
  preview.Form_Load();
  preview.exec();
  // This runs even when the dialog ends without closeEvent, as after a reject; the unloaded_ flag
  // keeps the second call harmless.
  preview.Form_Unload();
}

#include "PageDest.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPrinter>
#include <cmath>
#include <optional>

#include "AtomicFile.h"
#include "Canvas.h"
#include "CupsQueue.h"
#include "Printer.h"

namespace {
constexpr double kTwipsPerPixel = 15;

// Whether a PDF file is whole: it ends with its trailer, whose offset points
// at the cross-reference table. Qt's PDF engine ignores failed writes, so a
// full disk leaves a short file without them.
bool wholePdf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() < 64 || !f.seek(f.size() - 64)) return false;
  const QByteArray tail = f.read(64).trimmed();
  const qsizetype at = tail.lastIndexOf("startxref");
  if (at < 0 || !tail.endsWith("%%EOF")) return false;
  bool number = false;
  const qint64 xref = tail.mid(at + 9, tail.size() - 5 - at - 9).trimmed().toLongLong(&number);
  return number && xref >= 0 && xref < f.size() && f.seek(xref) && f.read(4) == "xref";
}

// Points the printer at a file of ours while it paints; the chosen name comes
// back afterwards, so the printer still names the file the user chose.
class PaintingInto {
 public:
  PaintingInto(QPrinter& printer, const std::string& file) : printer_(printer), chosen_(printer.outputFileName()) {
    printer_.setOutputFileName(QString::fromStdString(file));
  }
  ~PaintingInto() { printer_.setOutputFileName(chosen_); }
  PaintingInto(const PaintingInto&) = delete;
  PaintingInto& operator=(const PaintingInto&) = delete;

 private:
  QPrinter& printer_;
  QString chosen_;
};
}  // namespace

PageDest::~PageDest() = default;

void PageDest::setFontSize(double points) { fontPoints_ = points; }

QFont PageDest::font() const {
  QFont f = QApplication::font();
  // Sized in twips (20 to the point), the unit the painter works in.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(fontPoints_ * 20))));
  return f;
}

QPen PageDest::pen() const {
  QPen p(colorFromBgr(fore_));
  // One screen pixel wide on every destination.
  p.setWidthF(kTwipsPerPixel);
  p.setStyle(style_ == 2 ? Qt::DotLine : Qt::SolidLine);
  p.setCapStyle(Qt::FlatCap);
  return p;
}

double PageDest::textHeight() const { return QFontMetricsF(font()).height(); }

void PageDest::print(const QString& text, bool endLine) {
  const QFont f = font();
  const QFontMetricsF fm(f);
  const QColor color = colorFromBgr(fore_);
  const QPointF at(CurrentX, CurrentY + fm.ascent());
  paint([f, color, at, text](QPainter& p) {
    p.setFont(f);
    p.setPen(color);
    p.drawText(at, text);
  });
  if (endLine) {
    CurrentX = 0;
    CurrentY += fm.height();
  } else {
    CurrentX += fm.horizontalAdvance(text);
  }
}

void PageDest::line(double x1, double y1, double x2, double y2) {
  paint([pen = pen(), from = QPointF(x1, y1), to = QPointF(x2, y2)](QPainter& p) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(from, to);
  });
  CurrentX = x2;
  CurrentY = y2;
}

void PageDest::box(double x, double y, double w, double h) {
  paint([pen = pen(), r = QRectF(x, y, w, h)](QPainter& p) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
  });
  CurrentX = x + w;
  CurrentY = y + h;
}

void PageDest::paintPicture(const QImage& img, double x, double y, double w, double h) {
  // The image is shared, not copied: later drawing on its source detaches it.
  paint([img, r = QRectF(x, y, w, h)](QPainter& p) { p.drawImage(r, img); });
}

PrinterPage::PrinterPage(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}

PrinterPage::~PrinterPage() = default;

void PrinterPage::paint(std::function<void(QPainter&)> step) { page_.push_back(std::move(step)); }

void PrinterPage::newPage() {
  // The page in progress is the only one; ending the document prints it.
}

void PrinterPage::endDoc() {
  const bool toQueue = printer_->outputFormat() == QPrinter::NativeFormat;
  const std::string queue = printer_->printerName().toStdString();
  const QString file = printer_->outputFileName();
  // A queue that refuses the job drops it without a word to Qt's engine.
  if (toQueue && !cupsqueue::acceptsJobs(queue)) {
    page_.clear();
    throw failure::printer();
  }
  // The PDF file printer writes as every file of the program is written: into
  // a hidden file beside the chosen one, which takes its place only when the
  // PDF is whole, so a failed print leaves an earlier file of that name as it
  // was. A name that is no regular file (a device, a fifo, a folder), or that
  // this user may not replace, is refused before anything there is opened,
  // and is never removed.
  AtomicFile pdf;
  if (!toQueue && (file.isEmpty() || pdf.open(file.toStdString()) != 0)) {
    page_.clear();
    throw failure::printer();
  }
  std::optional<PaintingInto> staged;
  if (!toQueue) staged.emplace(*printer_, pdf.stagedPath());
  const int newest = toQueue ? cupsqueue::newestJob(queue) : 0;
  QPainter painter;
  if (!painter.begin(printer_.get())) {
    page_.clear();
    throw failure::printer();
  }
  // Thin traces must not blur: the graph picture goes to the printer as it is.
  painter.setRenderHint(QPainter::LosslessImageRendering, true);
  const double k = printer_->resolution() / 1440.0;
  painter.scale(k, k);
  notifyPrintJob({toQueue ? queue : std::string(kPdfPrinterName), printer_->copyCount(), file.toStdString()});
  for (const auto& step : page_) step(painter);
  page_.clear();
  const bool ended = painter.end();
  if (toQueue) {
    // The scheduler's answer decides: it can make the job and still refuse
    // its document (too large, a full spool), and it keeps the job, canceled.
    // A job it took is printed even when the queue's list no longer holds it:
    // one that keeps no job history forgets a job once it is done.
    const bool taken = cupsqueue::lastJobTaken();
    if (!ended || !taken || cupsqueue::jobEndedUnprinted(queue, newest, printer_->docName().toStdString()))
      throw failure::printer();
  } else if (!ended || !wholePdf(QString::fromStdString(pdf.stagedPath())) || pdf.commit() != 0) {
    // The hidden file goes with `pdf`; the chosen name was never touched.
    throw failure::printer();
  }
}

void PrinterPage::abortDoc() { page_.clear(); }

PagePicture::PagePicture(QWidget* parent) : QWidget(parent), img_(1, 1, QImage::Format_RGB32) {
  img_.fill(Qt::white);
  hide();
}

PagePicture::~PagePicture() { endPainter(); }

void PagePicture::endPainter() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

void PagePicture::cls() {
  endPainter();
  img_.fill(Qt::white);
  CurrentX = CurrentY = 0;
}

void PagePicture::resizeTwips(double width, double height) {
  endPainter();
  const int w = std::max(1, static_cast<int>(std::lround(width / kTwipsPerPixel)));
  const int h = std::max(1, static_cast<int>(std::lround(height / kTwipsPerPixel)));
  img_ = QImage(w, h, QImage::Format_RGB32);
  if (img_.isNull()) throw PrintFailure{7, "Out of memory"};
  img_.fill(Qt::white);
  resize(w, h);
}

const QImage& PagePicture::image() {
  endPainter();
  return img_;
}

void PagePicture::paint(std::function<void(QPainter&)> step) { step(painter()); }

QPainter& PagePicture::painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&img_);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
    painter_->scale(1.0 / kTwipsPerPixel, 1.0 / kTwipsPerPixel);
  }
  return *painter_;
}

#include "Printer.h"
#include "PrinterSetupForm.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QEvent>
#include <utility>

#include "Dialogs.h"
#include "Shared.h"

const char* const kPdfPrinterName = "Print to File (PDF)";

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::unique_ptr<CurrentPrinter>& printerInstance() {
  static std::unique_ptr<CurrentPrinter> p = std::make_unique<CurrentPrinter>();
  return p;
}

std::string& pdfFolder() {
  static std::string f;
  return f;
}

std::function<void(const PrintJob&)>& jobObserver() {
  static std::function<void(const PrintJob&)> o;
  return o;
}

// Writes the codes onto a QPrinter; codes the printer does not know are left out.
void applyCodes(QPrinter& p, const PrinterCodes& c) {
  p.setCopyCount(c.Copies > 0 ? c.Copies : 1);
  p.setPageOrientation(c.Orientation == QPageLayout::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  p.setColorMode(c.ColorMode == QPrinter::GrayScale ? QPrinter::GrayScale : QPrinter::Color);
  if (c.Duplex >= QPrinter::DuplexNone && c.Duplex <= QPrinter::DuplexShortSide)
    p.setDuplex(static_cast<QPrinter::DuplexMode>(c.Duplex));
  if (c.PaperBin >= 0 && c.PaperBin <= QPrinter::LastPaperSource)
    p.setPaperSource(static_cast<QPrinter::PaperSource>(c.PaperBin));
  if (c.PaperSize >= 0 && c.PaperSize <= QPageSize::LastPageSize && c.PaperSize != QPageSize::Custom)
    p.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(c.PaperSize)));
  if (c.PrintQuality > 0) p.setResolution(c.PrintQuality);
}

PrinterCodes codesOf(const QPrinter& p) {
  PrinterCodes c;
  c.Copies = static_cast<int16_t>(p.copyCount());
  c.Orientation = static_cast<int16_t>(p.pageLayout().orientation());
  c.ColorMode = static_cast<int16_t>(p.colorMode());
  c.Duplex = static_cast<int16_t>(p.duplex());
  c.PaperBin = static_cast<int16_t>(p.paperSource());
  c.PaperSize = static_cast<int16_t>(p.pageLayout().pageSize().id());
  c.PrintQuality = static_cast<int16_t>(p.resolution());
  return c;
}

bool isPdfFilePrinter(const std::string& device) { return device == kPdfPrinterName || device.empty(); }

void pointTo(QPrinter& p, const std::string& device, const std::string& outputFile) {
  if (isPdfFilePrinter(device)) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(q(outputFile));
  } else {
    p.setPrinterName(q(device));
  }
}

// Keeps a widget hidden that its dialog would show again.
class KeepHidden final : public QObject {
 public:
  explicit KeepHidden(QWidget* w) : QObject(w) {
    w->hide();
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::ShowToParent) QMetaObject::invokeMethod(watched, "hide", Qt::QueuedConnection);
    return false;
  }
};

// What a name that exists but is no regular file stands for, in the user's
// language; nullptr for a regular file or a name that is free. stat() and
// lstat() look at the node without opening it.
const char* notAFile(const QString& name, bool chinese) {
  if (name.isEmpty()) return nullptr;
  const QByteArray path = QFile::encodeName(name);
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) {
    // A link that leads nowhere: opening it, as Qt's check does, would leave a
    // file where it points, which the print itself never writes.
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) return chinese ? "是失效的链接" : "is a broken link";
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return chinese ? "是文件夹" : "is a folder";
  if (S_ISFIFO(st.st_mode)) return chinese ? "是命名管道" : "is a named pipe";
  if (S_ISSOCK(st.st_mode)) return chinese ? "是套接字" : "is a socket";
  return chinese ? "是设备" : "is a device";
}

// Qt's dialog prints a name typed without a folder into the home folder,
// but checks it (its overwrite question, and ours) in the working folder. The
// whole name goes back into the entry before any check, so the checks and the
// print meet one file, and the user sees which.
void completeTypedName(QLineEdit& file) {
  const QString name = file.text();
  if (!name.isEmpty() && QDir::isRelativePath(name)) file.setText(QDir(QDir::homePath()).filePath(name));
}

// On Print, Qt's dialog checks the typed file name by opening it to append,
// which waits for a reader on a fifo and freezes the window. A name that is no
// regular file is refused before that check, and the dialog stays open for
// another name.
void refuseNamesThatAreNoFile(QPrintDialog& d) {
  auto* buttons = d.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
  auto* file = d.findChild<QLineEdit*>("filename");
  // A dialog without Qt's own check opens no name before it closes: nothing to guard.
  if (!buttons || !file || d.metaObject()->indexOfMethod("_q_checkFields()") < 0) return;
  QObject::disconnect(buttons, SIGNAL(accepted()), &d, nullptr);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&d, file] {
    // Qt checks the name only while the PDF file printer is chosen.
    const bool chinese = shared().LangIndex == 0;
    if (file->isEnabled()) completeTypedName(*file);
    if (const char* kind = file->isEnabled() ? notAFile(file->text(), chinese) : nullptr) {
      const DialogOwner owner(&d);
      dialogs().messageBox(file->text().toStdString() + "\r\n" + kind +
                               (chinese ? "，不是文件。请另选文件名。" : ", not a file. Please choose another file name."),
                           vb::Exclamation, appTitle());
      file->setFocus();
      file->selectAll();
      return;
    }
    QMetaObject::invokeMethod(&d, "_q_checkFields", Qt::DirectConnection);
  });
}

class QtPrinterDialogs final : public PrinterDialogBackend {
 public:
  bool showPrinter(PrinterDialogRequest& req, QWidget* owner) override {
    if (req.Flags & pd::PrintSetup) {
      // The setup form: printer, paper and orientation; nothing to print.
      PrinterSetupForm form(req, owner);
      if (form.exec() != QDialog::Accepted) return false;
      form.applyTo(req);
      return true;
    }
    QPrinter p(QPrinter::HighResolution);
    const std::string proposed = req.OutputFile.empty() ? nextPdfOutputFile() : req.OutputFile;
    pointTo(p, req.PrinterName, proposed);
    applyCodes(p, req.codes);
    QPrintDialog d(&p, owner);
    refuseNamesThatAreNoFile(d);
    // Qt's dialog opens on a queue (the printer's or the system's default)
    // and switches the printer to it; for the PDF file printer, point it back,
    // so the dialog opens on its file entry with the proposed file.
    if (isPdfFilePrinter(req.PrinterName)) {
      pointTo(p, req.PrinterName, proposed);
      if (auto* file = d.findChild<QLineEdit*>("filename")) file->setText(q(proposed));
    }
    d.setOption(QAbstractPrintDialog::PrintSelection, !(req.Flags & pd::NoSelection));
    d.setOption(QAbstractPrintDialog::PrintPageRange, !(req.Flags & pd::NoPageNums));
    // The PDF file printer is offered even where printing to a file is
    // disabled: without a queue it is the only printer there is.
    const bool toFile = !(req.Flags & pd::DisablePrintToFile) || req.PrinterName == kPdfPrinterName;
    d.setOption(QAbstractPrintDialog::PrintToFile, toFile);
    // Qt's dialog shows its page choice ("Print all", "Pages from") even
    // without the page-range option.
    if (req.Flags & pd::NoPageNums)
      if (auto* range = d.findChild<QWidget*>("gbPrintRange")) new KeepHidden(range);
    // On OK Qt's dialog gives a queue its own default paper, unless the user
    // chose one on the dialog's properties page.
    bool paperChosen = false;
    if (auto* properties = d.findChild<QPushButton*>("properties"))
      QObject::connect(properties, &QPushButton::clicked, &d, [&paperChosen] { paperChosen = true; });
    if (d.exec() != QDialog::Accepted) return false;
    if (p.outputFormat() == QPrinter::PdfFormat) {
      req.PrinterName = kPdfPrinterName;
      // A file the user did not choose stays unnamed: each job gets a new one.
      const std::string chosen = p.outputFileName().toStdString();
      req.OutputFile = (req.OutputFile.empty() && chosen == proposed) ? std::string() : chosen;
      req.ShownFile = chosen;
    } else {
      req.PrinterName = p.printerName().toStdString();
    }
    const int16_t paper = req.codes.PaperSize;
    req.codes = codesOf(p);
    if (!paperChosen) req.codes.PaperSize = paper;
    return true;
  }
};

QtPrinterDialogs g_qtDialogs;
PrinterDialogBackend* g_dialogs = nullptr;

}  // namespace

CurrentPrinter& thePrinter() { return *printerInstance(); }
void resetPrinter() { printerInstance() = std::make_unique<CurrentPrinter>(); }

std::vector<std::string> installedPrinters() {
  std::vector<std::string> out;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
  out.push_back(kPdfPrinterName);
  return out;
}

void CurrentPrinter::refresh() {
  if (!TrackDefault) return;
  std::string name = QPrinterInfo::defaultPrinterName().toStdString();
  if (name.empty()) {
    const QStringList all = QPrinterInfo::availablePrinterNames();
    name = all.isEmpty() ? std::string(kPdfPrinterName) : all.front().toStdString();
  }
  if (name != DeviceName) select(name);
}

void CurrentPrinter::select(const std::string& name) {
  DeviceName = name;
  codes = PrinterCodes{};
  codes.Orientation = QPageLayout::Portrait;
  codes.ColorMode = QPrinter::Color;
  codes.Duplex = QPrinter::DuplexNone;
  codes.PaperBin = QPrinter::Auto;
  if (isPdfFile()) {
    DriverName = "Qt PDF";
    Port = "FILE:";
    codes.PaperSize = QPageSize::A4;
    return;
  }
  QPrinterInfo info = QPrinterInfo::printerInfo(q(name));
  DriverName = info.makeAndModel().toStdString();
  Port = "CUPS:" + name;
  codes.PaperSize = static_cast<int16_t>(info.defaultPageSize().isValid() ? info.defaultPageSize().id() : QPageSize::A4);
  codes.Duplex = static_cast<int16_t>(info.defaultDuplexMode());
  codes.ColorMode = static_cast<int16_t>(info.defaultColorMode());
}

std::unique_ptr<QPrinter> CurrentPrinter::makeQPrinter() {
  refresh();
  auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  std::string file = OutputFile;
  // The job the dialog was confirmed for writes the file it showed; later jobs get new ones.
  if (file.empty()) file = std::exchange(NextJobFile, std::string());
  if (file.empty()) file = nextPdfOutputFile();
  pointTo(*p, DeviceName, file);
  applyCodes(*p, codes);
  return p;
}

bool CurrentPrinter::metrics(PageMetrics& m) {
  refresh();
  QPrinter p(QPrinter::HighResolution);
  pointTo(p, DeviceName, std::string());
  applyCodes(p, codes);
  return printerMetrics(p, m);
}

bool printerMetrics(const QPrinter& p, PageMetrics& m) {
  if (!p.isValid()) return false;
  const QPageLayout layout = p.pageLayout();
  // Read in the unit the paper is defined in, so A4 is 11907 x 16840 twips
  // (567 to the centimetre) and Letter 12240 x 15840.
  QPageLayout::Unit unit = QPageLayout::Point;
  double twips = 20;
  switch (layout.pageSize().definitionUnits()) {
    case QPageSize::Millimeter: unit = QPageLayout::Millimeter; twips = 56.7; break;
    case QPageSize::Inch: unit = QPageLayout::Inch; twips = 1440; break;
    default: break;
  }
  const QRectF full = layout.fullRect(unit);
  const QRectF paint = layout.paintRect(unit);
  if (full.isEmpty() || paint.isEmpty()) return false;
  m.physicalWidth = full.width() * twips;
  m.physicalHeight = full.height() * twips;
  m.printableWidth = paint.width() * twips;
  m.printableHeight = paint.height() * twips;
  return true;
}

void setPdfOutputFolder(const std::string& folder) { pdfFolder() = folder; }

std::string nextPdfOutputFile() {
  QString folder = q(pdfFolder());
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString stem = folder + "/Oscarta-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
  QString path = stem + ".pdf";
  for (int i = 2; QFileInfo::exists(path); ++i) path = stem + "-" + QString::number(i) + ".pdf";
  return path.toStdString();
}

void setPrintJobObserver(std::function<void(const PrintJob&)> observer) { jobObserver() = std::move(observer); }
void notifyPrintJob(const PrintJob& job) {
  if (jobObserver()) jobObserver()(job);
}

PrinterDialogBackend& printerDialogs() { return g_dialogs ? *g_dialogs : g_qtDialogs; }
void setPrinterDialogBackend(PrinterDialogBackend* backend) { g_dialogs = backend; }

void requestFromPrinter(PrinterDialogRequest& req, const CurrentPrinter& p) {
  req.PrinterName = p.DeviceName;
  req.DriverName = p.DriverName;
  req.Port = p.Port;
  req.codes.PaperBin = p.codes.PaperBin;
  req.codes.PaperSize = p.codes.PaperSize;
  req.codes.PrintQuality = p.codes.PrintQuality;
  req.codes.Orientation = p.codes.Orientation;
  req.OutputFile = p.OutputFile;
}

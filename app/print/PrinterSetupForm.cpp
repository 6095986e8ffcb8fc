/*
 * Builds a modal form where the user picks a printer, a paper size and an orientation, starting
 * from a PrinterDialogRequest and writing the choices back into one through applyTo. The printer
 * combo holds each device name as item data, so the PDF file printer can show a caption in the
 * program's language while the request still receives kPdfPrinterName. The paper combo is rebuilt
 * whenever the printer changes, keeping the previous paper when the new printer offers it. Fields
 * the form does not show pass through untouched.
 */
#include "PrinterSetupForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Shared.h"

namespace {

// The PDF file printer takes any paper; these are the ones offered for it.
const QPageSize::PageSizeId kFilePaper[] = {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::B5,
                                            QPageSize::Letter, QPageSize::Legal, QPageSize::Executive};

// The form's texts in the program's language, as the system's own print
// setup dialog shows them.
struct SetupTexts {
  // Each field is a UTF-8 byte string, turned into a QString by u8 where it is used.
  const char *title, *printer, *name, *paper, *size, *orientation, *portrait, *landscape, *pdfFile;
};
const SetupTexts kChinese{"打印设置", "打印机", "名称：", "纸张", "大小：", "方向", "纵向", "横向", "打印到文件(PDF)"};
// The English PDF caption is kPdfPrinterName itself, so in English the caption and the device name
// are the same text.
const SetupTexts kEnglish{"Print Setup", "Printer", "Name:", "Paper", "Size:",
                          "Orientation", "Portrait", "Landscape", kPdfPrinterName};

// LangIndex 0 selects the Chinese texts; any other value selects English.
const SetupTexts& texts() { return shared().LangIndex == 0 ? kChinese : kEnglish; }
QString u8(const char* s) { return QString::fromUtf8(s); }

QList<QPageSize> paperOf(const QString& printer) {
  QList<QPageSize> sizes;
  // Only a real queue is asked for its sizes; the PDF file printer goes straight to the fixed
  // list.
  if (printer.toStdString() != kPdfPrinterName) sizes = QPrinterInfo::printerInfo(printer).supportedPageSizes();
  // A queue that reports no sizes also gets the fixed list, so the paper combo is never empty.
  if (sizes.isEmpty())
    for (QPageSize::PageSizeId id : kFilePaper) sizes.append(QPageSize(id));
  return sizes;
}

}  // namespace

PrinterSetupForm::PrinterSetupForm(const PrinterDialogRequest& req, QWidget* owner) : QDialog(owner) {
  setObjectName("PrinterSetupForm");
  const SetupTexts& t = texts();
  setWindowTitle(u8(t.title));
  setModal(true);

  auto* printerBox = new QGroupBox(u8(t.printer), this);
  printers_ = new QComboBox(printerBox);
  printers_->setObjectName("printers");
  // Shown by name; the PDF file printer in the program's language.
  for (const std::string& name : installedPrinters()) {
    const QString device = QString::fromStdString(name);
    printers_->addItem(name == kPdfPrinterName ? u8(t.pdfFile) : device, device);
  }
  // The match is on the device name in the item data, not on the caption; an unknown or empty name
  // selects the first entry.
  const int current = printers_->findData(QString::fromStdString(req.PrinterName));
  printers_->setCurrentIndex(current >= 0 ? current : 0);
  auto* printerForm = new QFormLayout(printerBox);
  printerForm->addRow(u8(t.name), printers_);

  auto* paperBox = new QGroupBox(u8(t.paper), this);
  paper_ = new QComboBox(paperBox);
  paper_->setObjectName("paperSize");
  auto* paperForm = new QFormLayout(paperBox);
  paperForm->addRow(u8(t.size), paper_);
  // The printer combo must be filled and selected first, because fillPaperSizes reads its current
  // device.
  fillPaperSizes(req.codes.PaperSize);
  connect(printers_, &QComboBox::currentIndexChanged, this,
          [this] { fillPaperSizes(static_cast<int16_t>(paper_->currentData().toInt())); });

  auto* orientationBox = new QGroupBox(u8(t.orientation), this);
  portrait_ = new QRadioButton(u8(t.portrait), orientationBox);
  portrait_->setObjectName("portrait");
  landscape_ = new QRadioButton(u8(t.landscape), orientationBox);
  landscape_->setObjectName("landscape");
  (req.codes.Orientation == QPageLayout::Landscape ? landscape_ : portrait_)->setChecked(true);
  auto* orientationRow = new QVBoxLayout(orientationBox);
  orientationRow->addWidget(portrait_);
  orientationRow->addWidget(landscape_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* lower = new QHBoxLayout;
  lower->addWidget(paperBox, 1);
  lower->addWidget(orientationBox);
  auto* all = new QVBoxLayout(this);
  all->addWidget(printerBox);
  all->addLayout(lower);
  all->addWidget(buttons);
}

void PrinterSetupForm::fillPaperSizes(int16_t keep) {
  paper_->clear();
  const QList<QPageSize> sizes = paperOf(printers_->currentData().toString());
  for (const QPageSize& s : sizes) paper_->addItem(s.name(), static_cast<int>(s.id()));
  // The choice falls back from the kept paper to A4 to the first entry; for example, keeping Legal
  // on a queue that offers only A4 and A5 selects A4.
  int at = paper_->findData(static_cast<int>(keep));
  if (at < 0) at = paper_->findData(static_cast<int>(QPageSize::A4));
  paper_->setCurrentIndex(at >= 0 ? at : 0);
}

void PrinterSetupForm::applyTo(PrinterDialogRequest& req) const {
  req.PrinterName = printers_->currentData().toString().toStdString();
  // The index is negative only for an empty combo; the request's paper size then stays as it came.
  if (paper_->currentIndex() >= 0) req.codes.PaperSize = static_cast<int16_t>(paper_->currentData().toInt());
  req.codes.Orientation = static_cast<int16_t>(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
}

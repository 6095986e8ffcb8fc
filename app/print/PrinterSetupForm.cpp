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

namespace {

// The PDF file printer takes any paper; these are the ones offered for it.
const QPageSize::PageSizeId kFilePaper[] = {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::B5,
                                            QPageSize::Letter, QPageSize::Legal, QPageSize::Executive};

QList<QPageSize> paperOf(const QString& printer) {
  QList<QPageSize> sizes;
  if (printer.toStdString() != kPdfPrinterName) sizes = QPrinterInfo::printerInfo(printer).supportedPageSizes();
  if (sizes.isEmpty())
    for (QPageSize::PageSizeId id : kFilePaper) sizes.append(QPageSize(id));
  return sizes;
}

}  // namespace

PrinterSetupForm::PrinterSetupForm(const PrinterDialogRequest& req, QWidget* owner) : QDialog(owner) {
  setObjectName("PrinterSetupForm");
  setWindowTitle(tr("Print Setup"));
  setModal(true);

  auto* printerBox = new QGroupBox(tr("Printer"), this);
  printers_ = new QComboBox(printerBox);
  printers_->setObjectName("printers");
  for (const std::string& name : installedPrinters()) printers_->addItem(QString::fromStdString(name));
  const int current = printers_->findText(QString::fromStdString(req.PrinterName));
  printers_->setCurrentIndex(current >= 0 ? current : 0);
  auto* printerForm = new QFormLayout(printerBox);
  printerForm->addRow(tr("Name:"), printers_);

  auto* paperBox = new QGroupBox(tr("Paper"), this);
  paper_ = new QComboBox(paperBox);
  paper_->setObjectName("paperSize");
  auto* paperForm = new QFormLayout(paperBox);
  paperForm->addRow(tr("Size:"), paper_);
  fillPaperSizes(req.codes.PaperSize);
  connect(printers_, &QComboBox::currentTextChanged, this,
          [this] { fillPaperSizes(static_cast<int16_t>(paper_->currentData().toInt())); });

  auto* orientationBox = new QGroupBox(tr("Orientation"), this);
  portrait_ = new QRadioButton(tr("Portrait"), orientationBox);
  portrait_->setObjectName("portrait");
  landscape_ = new QRadioButton(tr("Landscape"), orientationBox);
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
  const QList<QPageSize> sizes = paperOf(printers_->currentText());
  for (const QPageSize& s : sizes) paper_->addItem(s.name(), static_cast<int>(s.id()));
  int at = paper_->findData(static_cast<int>(keep));
  if (at < 0) at = paper_->findData(static_cast<int>(QPageSize::A4));
  paper_->setCurrentIndex(at >= 0 ? at : 0);
}

void PrinterSetupForm::applyTo(PrinterDialogRequest& req) const {
  req.PrinterName = printers_->currentText().toStdString();
  if (paper_->currentIndex() >= 0) req.codes.PaperSize = static_cast<int16_t>(paper_->currentData().toInt());
  req.codes.Orientation = static_cast<int16_t>(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
}

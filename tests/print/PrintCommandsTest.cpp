// The main window's print commands: the printer dialog and the printer it
// leaves current, printing one page, printer setup, preview and page setup.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPageSize>
#include <QPushButton>
#include <QRadioButton>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPageLayout>
#include <QPrinterInfo>
#include <QTest>
#include <QToolBar>

#include "PrintFixture.h"
#include "SmallDisk.h"
#include "WaitUntil.h"
#include "frmPrintPreview.h"
#include "frmPrintSetup.h"

namespace {

using PrintCommands = PrintFixture;

// Each answer pushed onto printerDlg is used by one showing of the dialog, in order, and an empty
// answer counts as the user cancelling. Cancelling must leave no job and no message, yet
// TrackDefault still ends false.
TEST_F(PrintCommands, CancelPrintsNothingButStopsFollowingTheDefault) {
  FrmCom& w = withRecord();
  resetPrinter();  // following the system's default, as at start-up
  const QString queue = QPrinterInfo::defaultPrinterName();
  printerDlg.answers.push_back(std::nullopt);
  w.mnuPrint->trigger();
  ASSERT_EQ(printerDlg.shown.size(), 1u);
  // The request's Flags must equal this exact value. The Printer Setup test below expects a
  // different value, so the two commands ask for different dialogs.
  EXPECT_EQ(printerDlg.shown[0].Flags, 0x10C);
  // With no installed queue the dialog must open on the PDF file printer. Otherwise it opens on
  // the system default, and the check is skipped when Qt names no default.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    EXPECT_EQ(printerDlg.shown[0].PrinterName, kPdfPrinterName) << "no queue: the PDF file printer";
  } else if (!queue.isEmpty()) {
    EXPECT_EQ(printerDlg.shown[0].PrinterName, queue.toStdString());
  }
  EXPECT_TRUE(jobs.empty());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_FALSE(thePrinter().TrackDefault);
}

// The lower-case name must still select the PDF printer, so the name lookup ignores case. The two
// copies come back as the printer's own setting, giving one job with copies 2 rather than two
// jobs.
TEST_F(PrintCommands, ChosenPrinterIsFoundByItsUpperCaseNameAndGetsTheSettings) {
  FrmCom& w = withRecord();
  printerDlg.answers.push_back([](PrinterDialogRequest& r) {
    r.PrinterName = "print to file (pdf)";
    r.codes.Copies = 2;
    r.codes.Orientation = QPageLayout::Landscape;
  });
  w.mnuPrint_Click();
  EXPECT_EQ(thePrinter().DeviceName, kPdfPrinterName);
  EXPECT_EQ(thePrinter().codes.Orientation, QPageLayout::Landscape);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 2) << "one job, the copies as the printer's own setting";

  // A name no installed printer has leaves the current printer, with the settings copied.
  printerDlg.answers.push_back([](PrinterDialogRequest& r) {
    r.PrinterName = "NO SUCH QUEUE";
    r.codes.Copies = 1;
  });
  // An unknown name keeps DeviceName at the PDF printer from the first print, but the dialog's
  // settings are still applied and a second job is printed.
  w.mnuPrint_Click();
  EXPECT_EQ(thePrinter().DeviceName, kPdfPrinterName);
  EXPECT_EQ(jobs.size(), 2u);
  // The second request must be filled from the printer, which is still landscape after the first
  // print.
  EXPECT_EQ(printerDlg.shown[1].codes.Orientation, QPageLayout::Landscape) << "the dialog starts from the printer";
}

TEST_F(PrintCommands, PdfFileNamedInTheDialogIsTheFileWritten) {
  FrmCom& w = withRecord();
  // The real printer dialog on the PDF file printer (no queue is used here),
  // confirmed with the file name it proposes.
  setPrinterDialogBackend(nullptr);
  // This holds the text of the dialog's "filename" field. It stays empty if that field is absent,
  // which the ASSERT below turns into a failure.
  QString shown;
  const WhenShown<QPrintDialog> confirm([&](QPrintDialog& d) {
    if (auto* name = d.findChild<QLineEdit*>("filename")) shown = name->text();
    QTest::qWait(1100);  // a new second: a name made afresh now would differ
    d.accept();
  }, "the print dialog");
  w.mnuPrint_Click();
  // The recording backend is put back so the second print below takes its answer from printerDlg.
  setPrinterDialogBackend(&printerDlg);
  ASSERT_FALSE(shown.isEmpty()) << "the dialog shows the file it will write";
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].outputFile, shown.toStdString());
  EXPECT_TRUE(QFileInfo::exists(shown));
  EXPECT_EQ(pdfFiles().size(), 1u);

  // A later print without the dialog's name writes a new file, keeping the first.
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  // An answer that changes nothing leaves the print to make its own file name. The second job must
  // get a different name, and both files must remain.
  w.mnuPrint_Click();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[1].outputFile, jobs[0].outputFile);
  EXPECT_EQ(pdfFiles().size(), 2u);
}

TEST_F(PrintCommands, PdfTheDiskCannotHoldIsAPrinterErrorAndLeavesNoFile) {
  FrmCom& w = withRecord();
  // The small disk is mounted at the application's pdf path, and the test is skipped when mounting
  // is not possible there.
  SmallDisk disk(app.path("pdf"));
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  // The fill must succeed, or the failure that follows would not be for lack of room.
  ASSERT_TRUE(disk.fill(8 * 1024));
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // The prompt joins an error number and "Printer error" with CRLF, shown with the exclamation
  // icon. No partial PDF may remain.
  EXPECT_EQ(dialogs.messages[0].prompt, "482\r\nPrinter error");
  EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  EXPECT_TRUE(pdfFiles().empty()) << "no half file";

  // With room again the same print writes its file.
  ASSERT_TRUE(disk.empty());
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  ASSERT_EQ(pdfFiles().size(), 1u);
  // The file written once there is room must be larger than the 8 * 1024 bytes used to fill the
  // disk before.
  EXPECT_GT(QFileInfo(QString::fromStdString(pdfFiles()[0])).size(), 8 * 1024);
}

// Printer Setup asks with its own Flags value. It applies the returned copies to the printer and
// turns TrackDefault off, yet never queues a job.
TEST_F(PrintCommands, PrinterSetupChoosesWithoutPrinting) {
  FrmCom& w = withRecord();
  printerDlg.answers.push_back([](PrinterDialogRequest& r) { r.codes.Copies = 4; });
  w.mnuPrintSet->trigger();
  ASSERT_EQ(printerDlg.shown.size(), 1u);
  EXPECT_EQ(printerDlg.shown[0].Flags, 0x14C);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(thePrinter().codes.Copies, 4);
  EXPECT_FALSE(thePrinter().TrackDefault);
  printerDlg.answers.push_back(std::nullopt);
  // Cancelling setup also queues nothing and shows no message.
  w.mnuPrintSet_Click();
  EXPECT_TRUE(jobs.empty());
  EXPECT_TRUE(dialogs.messages.empty());
}

// What a printer dialog offers, seen in the real dialog.
struct DialogForm {
  bool printDialog = false;         // Qt's print dialog rather than a setup form
  QString confirm;                  // the text of its confirm button, in the user's language
  // Each of these is set only by the presence of the named child widget, visible or not.
  bool printerChoice = false, paperChoice = false, orientationChoice = false;
  // This is true only when the "gbPrintRange" widget exists and is not hidden.
  bool pageRangeShown = false;
};

// Reads a live dialog by widget type and object name, so it works on both Qt's print dialog and
// the program's setup form.
DialogForm formOf(QWidget* d) {
  DialogForm f;
  f.printDialog = qobject_cast<QPrintDialog*>(d) != nullptr;
  // If several visible accept-role buttons exist, the last one found wins. If there is none,
  // confirm stays empty.
  for (auto* box : d->findChildren<QDialogButtonBox*>())
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QDialogButtonBox::AcceptRole && !b->isHidden()) f.confirm = b->text();
  f.printerChoice = d->findChild<QComboBox*>("printers") != nullptr;
  f.paperChoice = d->findChild<QComboBox*>("paperSize") != nullptr;
  f.orientationChoice = d->findChild<QRadioButton*>("landscape") != nullptr;
  // Qt's page choice sits on the options pane, shown or not.
  if (auto* range = d->findChild<QWidget*>("gbPrintRange")) f.pageRangeShown = !range->isHidden();
  return f;
}

// The form of the dialog that `open` shows, which is then cancelled.
template <typename Open>
DialogForm cancelledForm(Open open, const std::source_location where = std::source_location::current()) {
  // The hook is in place before open() runs, so the dialog that open() shows is captured and
  // rejected inside it. The caller's location is passed on to WhenShown.
  DialogForm form;
  const WhenShown<QDialog> cancel([&](QDialog& d) {
    form = formOf(&d);
    d.reject();
  }, "the printer dialog", {}, where);
  open();
  return form;
}

TEST_F(PrintCommands, PrinterSetupShowsASetupFormAndPrintKeepsItsDialog) {
  FrmCom& w = withRecord();
  // From here on the commands show the real dialogs, so the forms can be inspected.
  setPrinterDialogBackend(nullptr);  // the real dialogs
  DialogForm setup;
  const WhenShown<QDialog> confirm([&](QDialog& d) {
    setup = formOf(&d);
    // Each change is skipped if its widget is missing. The expectations after the click then fail
    // instead of the hook crashing.
    if (auto* landscape = d.findChild<QRadioButton*>("landscape")) landscape->setChecked(true);
    // The paper entry is found by its data, the integer value of QPageSize::A5, not by its display
    // text.
    if (auto* paper = d.findChild<QComboBox*>("paperSize")) paper->setCurrentIndex(paper->findData(int(QPageSize::A5)));
    if (auto* box = d.findChild<QDialogButtonBox*>()) box->button(QDialogButtonBox::Ok)->click();
  }, "the Printer Setup form");
  w.mnuPrintSet_Click();
  EXPECT_FALSE(setup.printDialog);
  EXPECT_TRUE(setup.printerChoice);
  EXPECT_TRUE(setup.paperChoice);
  EXPECT_TRUE(setup.orientationChoice);
  EXPECT_FALSE(setup.pageRangeShown);
  // A lone OK button box gives the OK text in the current language, so this check holds under any
  // translation.
  const QDialogButtonBox standard(QDialogButtonBox::Ok);
  EXPECT_EQ(setup.confirm, standard.button(QDialogButtonBox::Ok)->text()) << "confirmed with OK";
  EXPECT_TRUE(jobs.empty()) << "setup prints nothing";
  EXPECT_EQ(thePrinter().codes.Orientation, QPageLayout::Landscape);
  EXPECT_EQ(thePrinter().codes.PaperSize, QPageSize::A5);

  // Print keeps Qt's print dialog, with its page choice hidden (no page numbers).
  const DialogForm print = cancelledForm([&] { w.mnuPrint_Click(); });
  EXPECT_TRUE(print.printDialog);
  EXPECT_FALSE(print.confirm.isEmpty());
  // Print must confirm with a button whose text differs from the setup form's OK.
  EXPECT_NE(print.confirm, setup.confirm) << "Print confirms with its own button, the setup form does not";
  EXPECT_FALSE(print.pageRangeShown);
  EXPECT_TRUE(jobs.empty());

  // Without that flag the page choice stays.
  PrinterDialogRequest req;
  // The request is built from the current printer, then its Flags are set to NoSelection alone.
  // This shows the print dialog through the same showPrinter route without the flag that hides the
  // page range.
  requestFromPrinter(req, thePrinter());
  req.Flags = pd::NoSelection;
  const DialogForm ranged = cancelledForm([&] { printerDialogs().showPrinter(req, &w); });
  EXPECT_TRUE(ranged.printDialog);
  EXPECT_TRUE(ranged.pageRangeShown);
  // The recording backend is restored for the tests that follow.
  setPrinterDialogBackend(&printerDlg);
}

// For each Language setting, the texts are collected in a fixed order and compared as one string
// joined with " | ". The order is: window title, group box titles, all labels, radio buttons, then
// the PDF printer's entry. The order therefore depends on the order findChildren returns.
TEST_F(PrintCommands, PrinterSetupSpeaksTheProgramsLanguage) {
  struct Case {
    const char* settings;
    std::vector<const char*> texts;  // title, frames, name and size labels, orientations, the PDF file printer
  };
  const Case cases[] = {
      {"[Common]\nLanguage=0\n", {"打印设置", "打印机", "纸张", "方向", "名称：", "大小：", "纵向", "横向", "打印到文件(PDF)"}},
      {"[Common]\nLanguage=1\n",
       {"Print Setup", "Printer", "Paper", "Orientation", "Name:", "Size:", "Portrait", "Landscape", "Print to File (PDF)"}},
  };
  for (const Case& c : cases) {
    // The settings are written before withRecord and before the form is opened.
    settings(c.settings);
    FrmCom& w = withRecord();
    setPrinterDialogBackend(nullptr);
    QStringList shown;
    const WhenShown<QDialog> cancel([&](QDialog& d) {
      shown << d.windowTitle();
      for (auto* frame : d.findChildren<QGroupBox*>()) shown << frame->title();
      for (auto* label : d.findChildren<QLabel*>()) shown << label->text();
      for (auto* option : d.findChildren<QRadioButton*>()) shown << option->text();
      if (auto* printers = d.findChild<QComboBox*>("printers"))
        shown << printers->itemText(printers->findData(QString::fromUtf8(kPdfPrinterName)));
      d.reject();
    }, std::string("the Printer Setup form, ") + c.settings);
    w.mnuPrintSet_Click();
    setPrinterDialogBackend(&printerDlg);
    QStringList want;
    for (const char* t : c.texts) want << QString::fromUtf8(t);
    EXPECT_EQ(shown.join(" | ").toStdString(), want.join(" | ").toStdString()) << c.settings;
  }
}

TEST_F(PrintCommands, PreviewRendersTheMainWindowsView) {
  FrmCom& w = withRecord();
  // PrintSource is cleared first, so the check after the preview shows that the command set it to
  // the main window.
  PrintSource() = nullptr;
  QImage shown;
  const WhenShown<frmPrintPreview> close([&](frmPrintPreview& p) {
    // The picture of imgView[1] is the rendered page. It must not be null and must hold more than
    // 100 pixels counted as kRed.
    shown = p.imgView[1]->Picture;
    p.mnuClose_Click();
  }, "the preview");
  w.mnuPrintView->trigger();
  EXPECT_EQ(PrintSource().data(), &w);
  EXPECT_FALSE(shown.isNull());
  EXPECT_GT(countOf(shown, kRed, shown.rect()), 100);
}

TEST_F(PrintCommands, ToolbarButtonsPreviewAndPrint) {
  FrmCom& w = withRecord();
  // The window is shown so the toolbar buttons can take real mouse clicks.
  w.show();
  {  // the preview must come, and goes again
    const WhenShown<frmPrintPreview> close([](frmPrintPreview& p) { p.close(); }, "the preview");
    QTest::mouseClick(w.Toolbar1->widgetForAction(w.Toolbar1Button(3)), Qt::LeftButton);
  }
  // Button 4 opens the printer dialog. The cancel answer keeps it from printing, and exactly one
  // showing is expected.
  printerDlg.answers.push_back(std::nullopt);
  QTest::mouseClick(w.Toolbar1->widgetForAction(w.Toolbar1Button(4)), Qt::LeftButton);
  EXPECT_EQ(printerDlg.shown.size(), 1u);
}

TEST_F(PrintCommands, PageSetupOpensWithoutBlockingTheMainWindow) {
  FrmCom& w = withRecord();
  w.mnuPageSet->trigger();
  frmPrintSetup* f = frmPrintSetupWindow();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  // The page setup form must not be modal, so the main window stays usable while it is open.
  EXPECT_FALSE(f->isModal());
  f->cmdNo_Click();
  // Deferred deletions are processed now, so any deleteLater from closing the form takes effect
  // before the fixture ends.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

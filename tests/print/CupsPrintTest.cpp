// A real print through a CUPS queue (cups-pdf's driver). Runs only beside the
// print schedulers tools/private-cups.sh starts: CUPS_SERVER is the one with
// the queue OSCARTA_CUPS_QUEUE, whose PDF files land in OSCARTA_CUPS_OUT, and
// OSCARTA_CUPS_SMALL_SERVER one with the same queue that refuses requests
// larger than OSCARTA_CUPS_SMALL_LIMIT bytes.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageSize>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <cups/cups.h>
#include <dlfcn.h>

#include <atomic>

#include "PrintFixture.h"
#include "PrinterSetupForm.h"
#include "WaitUntil.h"
#include "frmPrintPreview.h"
#include "frmPrintSetup.h"

namespace {
// While set, the scheduler's job lists read as those of one that keeps no job
// history (PreserveJobHistory No) once the job is done: without it. A fast
// queue can be done before the program looks.
std::atomic<bool> historyForgotten{false};
// While set, a successful libcups call follows each submission and replaces
// the scheduler's answer in libcups' status for the thread.
std::atomic<bool> answerLost{false};
// What libcups has sent to schedulers, from anywhere in the program (Qt's
// print support included): requests (IPP posts and file gets) and the
// connections it opened for them.
std::atomic<int> schedulerRequests{0}, schedulerConnections{0};
}  // namespace

extern "C" int httpPost(http_t* http, const char* uri) {
  using Real = int (*)(http_t*, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "httpPost"));
  ++schedulerRequests;
  return real(http, uri);
}

extern "C" int httpGet(http_t* http, const char* uri) {
  using Real = int (*)(http_t*, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "httpGet"));
  ++schedulerRequests;
  return real(http, uri);
}

extern "C" http_addrlist_t* httpAddrConnect2(http_addrlist_t* addrs, int* sock, int msec, int* cancel) {
  using Real = http_addrlist_t* (*)(http_addrlist_t*, int*, int, int*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "httpAddrConnect2"));
  ++schedulerConnections;
  return real(addrs, sock, msec, cancel);
}

extern "C" int cupsPrintFile(const char* name, const char* file, const char* title, int n, cups_option_t* options) {
  using Real = int (*)(const char*, const char*, const char*, int, cups_option_t*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "cupsPrintFile"));
  const int job = real(name, file, title, n, options);
  if (answerLost) cupsFreeDests(1, cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr));
  return job;
}

extern "C" int cupsGetJobs2(http_t* http, cups_job_t** jobs, const char* name, int myjobs, int whichjobs) {
  using Real = int (*)(http_t*, cups_job_t**, const char*, int, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "cupsGetJobs2"));
  const int n = real(http, jobs, name, myjobs, whichjobs);
  if (!historyForgotten || n <= 0) return n;
  cupsFreeJobs(n, *jobs);
  *jobs = nullptr;
  return 0;
}

namespace {

const char* const kNoScheduler = "no private print scheduler: run under tools/private-cups.sh";

// A job through the scheduler, its filters and cups-pdf takes a second on a
// quiet machine and half a minute on a heavily loaded one.
const Wait kForPrint{.bound = std::chrono::seconds(90), .every = std::chrono::milliseconds(200)};

// Sets a flag until the end of the scope.
class Raised {
 public:
  explicit Raised(std::atomic<bool>* flag) : flag_(flag) {
    if (flag_) *flag_ = true;
  }
  ~Raised() {
    if (flag_) *flag_ = false;
  }

 private:
  std::atomic<bool>* flag_;
};

class CupsPrint : public PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    queue = qEnvironmentVariable("OSCARTA_CUPS_QUEUE").toStdString();
    out = qEnvironmentVariable("OSCARTA_CUPS_OUT");
  }
  // Jobs still being written would turn up as files in the next test.
  void TearDown() override {
    if (!queue.empty()) {
      EXPECT_TRUE(queueIdle());
    }
    PrintFixture::TearDown();
  }
  QStringList pdfs() const { return QDir(out).entryList({"*.pdf"}, QDir::Files, QDir::Time); }
  // Every job the queue has had, whatever its state.
  int queueJobs() const { return static_cast<int>(lpstat({"-W", "all", "-o"}).count('\n')); }
  // Waits until the queue holds no pending job.
  bool queueIdle() const {
    return waitUntil([&] { return lpstat({"-o"}).trimmed().isEmpty(); }, "the queue to be done", kForPrint);
  }
  // What lpstat lists for the queue with `options`.
  QByteArray lpstat(QStringList options) const {
    QProcess lpstat;
    lpstat.start("lpstat", options << QString::fromStdString(queue));
    waitFinished(lpstat, "lpstat", kForPrint.bound);
    return lpstat.readAllStandardOutput();
  }
  // The first PDF that was not there before, once cups-pdf has written it.
  QString freshPdf(const QStringList& before) const {
    QString fresh;
    waitUntil([&] {
      for (const QString& f : pdfs())
        if (!before.contains(f)) fresh = QDir(out).filePath(f);
      return !fresh.isEmpty();
    }, "cups-pdf to write the page", kForPrint);
    return fresh;
  }
  // The PDF's page at 96 dots per inch, once it is complete.
  QImage pageImage(const QString& pdf) const {
    const QString png = QString::fromStdString(app.path("page"));
    // The file can still be growing when it first appears.
    QImage page;
    waitUntil([&] {
      return runToEnd("pdftoppm", {"-png", "-r", "96", "-singlefile", pdf, png}) == 0 && page.load(png + ".png");
    }, "a whole page in " + pdf.toStdString(), kForPrint);
    return page;
  }
  // The page size pdfinfo reads from a PDF, e.g. "421 x 595 pts (A5)".
  static QString pageSizeOf(const QString& pdf) {
    QProcess info;
    info.start("pdfinfo", {pdf});
    waitFinished(info, "pdfinfo");
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
      if (line.startsWith("Page size:")) return line.mid(10).trimmed();
    return {};
  }
  // The queue's newest job, as the scheduler lists it.
  struct Job {
    int id = 0, size = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string title;
  };
  Job newestJob() const {
    cups_job_t* list = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    Job newest;
    for (int i = 0; i < n; ++i)
      if (list[i].id > newest.id) newest = {list[i].id, list[i].size, list[i].state, list[i].title ? list[i].title : ""};
    cupsFreeJobs(n, list);
    return newest;
  }
  std::string queue;
  QString out;
};

// What Qt's print dialog showed when it was confirmed.
struct PrintDialogView {
  QString printer, file;
};

// The real Printer Setup form: `choose` edits it, then OK.
WhenShown<PrinterSetupForm> confirmSetup(std::function<void(PrinterSetupForm&)> choose,
                                         const std::source_location where = std::source_location::current()) {
  return WhenShown<PrinterSetupForm>([choose](PrinterSetupForm& f) {
    choose(f);
    f.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }, "the Printer Setup form", {}, where);
}

// Qt's real print dialog, confirmed with its Print button as it opens.
WhenShown<QPrintDialog> confirmPrint(PrintDialogView& seen,
                                     const std::source_location where = std::source_location::current()) {
  return WhenShown<QPrintDialog>([&seen](QPrintDialog& d) {
    seen.printer = d.findChild<QComboBox*>("printers")->currentText();
    seen.file = d.findChild<QLineEdit*>("filename")->text();
    d.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)->button(QDialogButtonBox::Ok)->click();
  }, "the print dialog", {}, where);
}

void choosePrinter(PrinterSetupForm& f, const QString& name) {
  auto* printers = f.findChild<QComboBox*>("printers");
  printers->setCurrentIndex(printers->findData(name));
}

TEST_F(CupsPrint, PageReachesTheQueueAsOneJob) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();  // following the system's default queue
  const QStringList before = pdfs();
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  ASSERT_EQ(printerDlg.shown.size(), 1u);
  EXPECT_EQ(printerDlg.shown[0].PrinterName, queue) << "the system's default queue is the current printer";
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].device, queue);
  EXPECT_TRUE(dialogs.messages.empty());

  const QString fresh = freshPdf(before);
  ASSERT_FALSE(fresh.isEmpty()) << "cups-pdf wrote nothing";
  const QImage page = pageImage(fresh);
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(boundsOf(page, kBack).width(), 400) << "the graph box is on the page";
  if (const char* keep = std::getenv("OSCARTA_KEEP_PAGE")) page.save(keep);
}

TEST_F(CupsPrint, FailedPageSendsNothingToTheQueue) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();
  const QStringList before = pdfs();
  const int jobsBefore = queueJobs();
  shared().rec.ReadCount[0] = 0;  // a shown channel with nothing read fails the page
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "11\r\nDivision by zero");
  EXPECT_TRUE(jobs.empty()) << "no print job started";

  // A good page after it: once its file is written, anything queued before it
  // would have been printed too.
  shared().rec.ReadCount[0] = shared().rec.StoredCount[0];
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  ASSERT_TRUE(queueIdle());
  EXPECT_EQ(pdfs().size(), before.size() + 1) << "only the good page became a file";
  EXPECT_EQ(queueJobs(), jobsBefore + 1) << "only the good page reached the queue";
}

TEST_F(CupsPrint, PdfFilePrinterStaysCurrentOverTheDefaultQueue) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();  // following the system's default queue
  setPrinterDialogBackend(nullptr);  // the real dialogs
  const int jobsBefore = queueJobs();

  const auto setup = confirmSetup([](PrinterSetupForm& f) { choosePrinter(f, kPdfPrinterName); });
  w.mnuPrintSet_Click();
  for (int print = 0; print < 2; ++print) {
    PrintDialogView seen;
    const auto confirm = confirmPrint(seen);
    w.mnuPrint_Click();
    EXPECT_EQ(seen.printer, QPrintDialog::tr("Print to File (PDF)")) << "print " << print;
    ASSERT_EQ(jobs.size(), print + 1u);
    EXPECT_EQ(jobs[print].device, kPdfPrinterName);
    EXPECT_EQ(jobs[print].outputFile, seen.file.toStdString()) << "the file the dialog showed";
    EXPECT_TRUE(QFileInfo(seen.file).size() > 0);
  }
  setPrinterDialogBackend(&printerDlg);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(queueJobs(), jobsBefore) << "nothing went to the queue";
}

TEST_F(CupsPrint, PaperAndOrientationChosenInSetupArePrinted) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();
  setPrinterDialogBackend(nullptr);
  const auto setup = confirmSetup([](PrinterSetupForm& f) {
    auto* paper = f.findChild<QComboBox*>("paperSize");
    paper->setCurrentIndex(paper->findData(int(QPageSize::A5)));
    f.findChild<QRadioButton*>("landscape")->setChecked(true);
  });
  w.mnuPrintSet_Click();
  PageMetrics previewed;
  ASSERT_TRUE(thePrinter().metrics(previewed));
  EXPECT_NEAR(previewed.physicalWidth, 210 * 56.7, 1) << "the preview shows A5 landscape";
  EXPECT_NEAR(previewed.physicalHeight, 148 * 56.7, 1);

  const QStringList before = pdfs();
  PrintDialogView seen;
  const auto confirm = confirmPrint(seen);
  w.mnuPrint_Click();
  setPrinterDialogBackend(&printerDlg);
  EXPECT_EQ(seen.printer.toStdString(), queue);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(thePrinter().codes.PaperSize, QPageSize::A5) << "Printer Setup still shows A5";
  EXPECT_EQ(thePrinter().codes.Orientation, QPageLayout::Landscape);
  const QString fresh = freshPdf(before);
  ASSERT_FALSE(fresh.isEmpty()) << "cups-pdf wrote nothing";
  const QImage page = pageImage(fresh);
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(pageSizeOf(fresh).endsWith("(A5)")) << pageSizeOf(fresh).toStdString();
  // A landscape page reaches the queue turned onto the portrait sheet.
  const QRect box = boundsOf(page, kBack);
  EXPECT_GT(box.height(), box.width() * 1.3) << "the 3:2 graph box lies across the sheet";
}

// Makes the queue refuse jobs until the end of the scope.
class RejectingQueue {
 public:
  explicit RejectingQueue(const std::string& queue) : queue_(QString::fromStdString(queue)) {
    ok_ = runToEnd("cupsreject", {queue_}) == 0;
  }
  ~RejectingQueue() { runToEnd("cupsaccept", {queue_}); }
  bool ok() const { return ok_; }

 private:
  QString queue_;
  bool ok_ = false;
};

TEST_F(CupsPrint, QueueRefusingJobsIsAPrinterError) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();
  const int jobsBefore = queueJobs();
  {
    RejectingQueue refusing(queue);
    ASSERT_TRUE(refusing.ok());
    setPrinterDialogBackend(nullptr);
    PrintDialogView seen;
    const auto confirm = confirmPrint(seen);
    w.mnuPrint_Click();
    setPrinterDialogBackend(&printerDlg);
    EXPECT_EQ(seen.printer.toStdString(), queue);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "482\r\nPrinter error");
    EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  }
  EXPECT_EQ(queueJobs(), jobsBefore);

  // Accepting again, the same printer prints.
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(queueJobs(), jobsBefore + 1);
}

// The scheduler forgets the job before the program looks for it: a job it
// took is printed and no error; one it refused is still a printer error,
// whether the queue stopped taking jobs or this user may not print there.
TEST_F(CupsPrint, JobGoneFromAQueueWithoutHistoryIsTakenOrRefusedAsTheSchedulerSaid) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();
  const QStringList before = pdfs();
  {
    Raised forgetting(&historyForgotten);
    printerDlg.answers.push_back([](PrinterDialogRequest&) {});
    w.mnuPrint_Click();
  }
  EXPECT_TRUE(dialogs.messages.empty()) << "a printed job is no printer error";
  EXPECT_FALSE(freshPdf(before).isEmpty()) << "the job was printed";
  ASSERT_TRUE(queueIdle());

  const QString q = QString::fromStdString(queue), user = QString::fromUtf8(cupsUser());
  struct Refusal {
    const char* what;
    QString program;
    QStringList on, off;
  } refusals[] = {
      {"not accepting", "cupsreject", {q}, {q}},
      {"user denied", "lpadmin", {"-p", q, "-u", "deny:" + user}, {"-p", q, "-u", "allow:all"}},
  };
  const int jobsBefore = queueJobs();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    dialogs.messages.clear();
    ASSERT_EQ(runToEnd(r.program, r.on), 0);
    {
      Raised forgetting(&historyForgotten);
      printerDlg.answers.push_back([](PrinterDialogRequest&) {});
      w.mnuPrint_Click();
    }
    runToEnd(r.program == "cupsreject" ? "cupsaccept" : r.program, r.off);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "482\r\nPrinter error");
  }
  EXPECT_EQ(queueJobs(), jobsBefore) << "no refused job was printed";
}

TEST_F(CupsPrint, JobIsNamedAfterTheRecordOrTheProgram) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  EXPECT_EQ(newestJob().title, "Oscarta") << "no record opened";

  dialogs.fileAnswers.push_back(record(RecordBuilder().add(block('1', sineSamples(500, 2, 40))), "scope 0815.bin"));
  w.mnuOpen_Click();
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  EXPECT_EQ(newestJob().title, "scope 0815.bin");
  EXPECT_TRUE(dialogs.messages.empty());
}

// Prints through another scheduler until the end of the scope.
class OnServer {
 public:
  explicit OnServer(const QString& server) { cupsSetServer(server.toLocal8Bit().constData()); }
  ~OnServer() { cupsSetServer(nullptr); }
};

// The scheduler makes the job but refuses its document, larger than it takes
// requests: the job ends canceled and nothing is printed. That is a printer
// error whichever of the scheduler's answer and its job list the program
// still sees.
TEST_F(CupsPrint, DocumentRefusedAfterItsJobWasMadeIsAPrinterError) {
  const QString small = qEnvironmentVariable("OSCARTA_CUPS_SMALL_SERVER");
  if (queue.empty() || small.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  OnServer onSmall(small);
  resetPrinter();
  struct Seen {
    const char* what;
    std::atomic<bool>* hidden;
  } seen[] = {
      {"answer and job list", nullptr},
      {"job list alone", &answerLost},
      {"answer alone", &historyForgotten},
  };
  for (const Seen& c : seen) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    const int jobBefore = newestJob().id;
    {
      Raised hiding(c.hidden);
      printerDlg.answers.push_back([](PrinterDialogRequest&) {});
      w.mnuPrint_Click();
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].device, queue);
    jobs.clear();
    const Job made = newestJob();
    EXPECT_GT(made.id, jobBefore) << "the scheduler made the job";
    EXPECT_EQ(made.state, IPP_JSTATE_CANCELED) << "and refused its document";
    EXPECT_EQ(made.size, 0);
    ASSERT_EQ(dialogs.messages.size(), 1u) << "the page must exceed " << qgetenv("OSCARTA_CUPS_SMALL_LIMIT").toStdString()
                                           << " bytes";
    EXPECT_EQ(dialogs.messages[0].prompt, "482\r\nPrinter error");
    EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  }
}

// What libcups sent to the schedulers since it was made.
class SchedulerTraffic {
 public:
  int requests() const { return schedulerRequests - requests_; }
  int connections() const { return schedulerConnections - connections_; }

 private:
  int requests_ = schedulerRequests, connections_ = schedulerConnections;
};

// The preview reads the printer's page from the scheduler when it opens; its
// pages, rendered again at every view percent here, ask nothing more, before
// and after a changed page setup (which reads it once more) and a printer
// chosen in the preview.
TEST_F(CupsPrint, PreviewAsksTheSchedulerWhenItOpensNotForEachPage) {
  if (queue.empty() || out.isEmpty()) GTEST_SKIP() << kNoScheduler;
  FrmCom& w = withRecord();
  resetPrinter();  // following the system's default queue
  shared().print.blnRePrint = true;
  PrintSource() = &w;
  frmPrintPreview pv(&w);
  pv.show();

  // What one look at the current printer's page asks, once the printer has
  // settled on the default queue (the first look also reads the queue's defaults).
  PageMetrics m;
  ASSERT_TRUE(thePrinter().metrics(m));
  ASSERT_EQ(thePrinter().DeviceName, queue);
  const int lookup = [&m] {
    const SchedulerTraffic one;
    thePrinter().metrics(m);
    return one.requests();
  }();
  ASSERT_GT(lookup, 0) << "the page comes from the queue";

  const SchedulerTraffic opening;
  pv.Form_Load();
  EXPECT_EQ(opening.requests(), lookup) << "the preview opens with one look at the printer's page";

  auto turnPages = [&](const char* when) {
    SCOPED_TRACE(when);
    const SchedulerTraffic paging;
    for (const char* percent : {"150", "75", "200", "50", "100"}) {
      const qint64 shown = pv.imgView[1]->Picture.cacheKey();
      dialogs.inputAnswers.push_back(percent);
      pv.mnuViewCustomize_Click();
      EXPECT_NE(pv.imgView[1]->Picture.cacheKey(), shown) << percent << " % shows the page rendered again";
    }
    EXPECT_EQ(paging.requests(), 0) << "requests for five pages";
    EXPECT_EQ(paging.connections(), 0);
  };
  turnPages("after opening");

  const SchedulerTraffic setup;
  const WhenShown<frmPrintSetup> margins([](frmPrintSetup& s) {
    EXPECT_EQ(&s, frmPrintSetupWindow());
    s.txtMargin[3]->setText("2");
    s.cmdYes_Click();
  }, "Page Setup");
  pv.mnuSetup_Click();
  EXPECT_EQ(shared().print.MarginLeft, 1134);
  EXPECT_EQ(setup.requests(), lookup) << "a changed page setup reads the page once more";
  turnPages("after the page setup");

  printerDlg.answers.push_back([](PrinterDialogRequest& r) {
    r.PrinterName = kPdfPrinterName;
    r.codes.Orientation = QPageLayout::Landscape;
  });
  pv.mnuPrint_Click();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].device, kPdfPrinterName);
  turnPages("after a printer was chosen");
  EXPECT_TRUE(dialogs.messages.empty());
  PrintSource() = nullptr;
}

}  // namespace

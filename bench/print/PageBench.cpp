// The printed page for a full six-channel record: the preview's page render
// against the screen redraw of the same record, a page printed through the
// PDF file printer against the preview's render, and the preview window
// opening and turning its pages against as many screen redraws.
#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "FrmCom.h"
#include "FullRecord.h"
#include "PageDest.h"
#include "Printer.h"
#include "Ratio.h"
#include "RecordBuilder.h"
#include "Settings.h"
#include "frmPrintPreview.h"

namespace {

struct Loaded {
  QTemporaryDir dir;
  std::unique_ptr<FrmCom> w;
  Loaded() {
    resetShared();
    setProgramFolderOverride(dir.path().toStdString());
    w = std::make_unique<FrmCom>();
    w->Form_Load();
    w->SimpleWav(writeFullRecord(dir));
    shared().print.PageWidth = 11907;
    shared().print.PageHeight = 16840;
    setPdfOutputFolder(dir.path().toStdString());
    thePrinter().select(kPdfPrinterName);
    thePrinter().TrackDefault = false;
  }
  ~Loaded() {
    setPdfOutputFolder("");
    setProgramFolderOverride("");
  }
};

void BM_PreviewPageVsScreenRedraw(benchmark::State& state) {
  Loaded l;
  PagePicture pic(nullptr);
  int32_t zoom = 100;
  runWithRatio(state, [&] { l.w->PrintResult(pic, zoom); }, [&] { l.w->PicReDrawT(); });
}
BENCHMARK(BM_PreviewPageVsScreenRedraw)->Unit(benchmark::kMillisecond);

void BM_PdfPageVsPreviewPage(benchmark::State& state) {
  Loaded l;
  PagePicture pic(nullptr);
  int32_t zoom = 100;
  runWithRatio(
      state,
      [&] {
        PrinterPage page(thePrinter().makeQPrinter());
        l.w->PrintResult(page, zoom);
      },
      [&] { l.w->PrintResult(pic, zoom); });
}
BENCHMARK(BM_PdfPageVsPreviewPage)->Unit(benchmark::kMillisecond);

// Where the preview reads the printer's page from.
enum class PreviewPrinter { PdfFile, DefaultQueue };

// The preview window opening and showing as many pages as the argument: its
// first page, then a page at each change of the view percent (rendered again
// every time); against as many screen redraws of the record.
void BM_PreviewPages(benchmark::State& state, PreviewPrinter printer) {
  Loaded l;
  if (printer == PreviewPrinter::DefaultQueue) resetPrinter();  // follows the scheduler's default queue
  shared().print.blnRePrint = true;
  PrintSource() = l.w.get();
  const int pages = static_cast<int>(state.range(0));
  int rendered = 0;
  auto preview = [&] {
    frmPrintPreview pv(l.w.get());
    pv.layout()->activate();  // the window's inner size, which the full page fits
    pv.Form_Load();
    qint64 page = pv.imgView[1]->Picture.cacheKey();
    rendered = 1;
    for (int i = 1; i < pages; ++i) {
      if (i % 2) pv.mnuViewFullPage_Click();
      else pv.mnuView100_Click();
      rendered += pv.imgView[1]->Picture.cacheKey() != page;
      page = pv.imgView[1]->Picture.cacheKey();
    }
    pv.Form_Unload();
  };
  preview();
  PageMetrics m;
  const bool onQueue = !thePrinter().isPdfFile();
  if (rendered != pages || !thePrinter().metrics(m) || onQueue != (printer == PreviewPrinter::DefaultQueue)) {
    state.SkipWithError("the preview rendered fewer pages than asked, or not on the printer asked for");
    PrintSource() = nullptr;
    return;
  }
  runWithRatio(state, preview, [&] {
    for (int i = 0; i < pages; ++i) l.w->PicReDrawT();
  });
  PrintSource() = nullptr;
}
BENCHMARK_CAPTURE(BM_PreviewPages, pdf_file_printer, PreviewPrinter::PdfFile)
    ->ArgName("pages")->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// Beside a print scheduler (tools/private-cups.sh names it in CUPS_SERVER) the
// same again on its default queue; without one there is no queue to read.
const bool queueRegistered = [] {
  if (qEnvironmentVariableIsEmpty("CUPS_SERVER")) return false;
  benchmark::RegisterBenchmark("BM_PreviewPages/default_queue", BM_PreviewPages, PreviewPrinter::DefaultQueue)
      ->ArgName("pages")->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

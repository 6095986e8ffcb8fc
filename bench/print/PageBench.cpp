// The printed page for a full six-channel record: the preview's page render
// against the screen redraw of the same record, and a page printed through
// the PDF file printer against the preview's render.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "FrmCom.h"
#include "PageDest.h"
#include "Printer.h"
#include "FullRecord.h"
#include "Ratio.h"
#include "RecordBuilder.h"
#include "Settings.h"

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

}  // namespace

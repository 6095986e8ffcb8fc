// A loaded main window with a two-channel record, the printer dialog answered
// from a script, print jobs recorded, and PDF output kept in the test folder.
#pragma once

#include <QDir>
#include <QImage>
#include <deque>
#include <functional>
#include <optional>

#include "MainWindowFixture.h"
#include "PageDest.h"
#include "Printer.h"

class ScriptedPrinterDialog final : public PrinterDialogBackend {
 public:
  ScriptedPrinterDialog() { setPrinterDialogBackend(this); }
  ~ScriptedPrinterDialog() override { setPrinterDialogBackend(nullptr); }
  // nullopt cancels; otherwise the answer edits the request.
  std::deque<std::optional<std::function<void(PrinterDialogRequest&)>>> answers;
  std::vector<PrinterDialogRequest> shown;

  bool showPrinter(PrinterDialogRequest& req, QWidget*) override {
    shown.push_back(req);
    if (answers.empty()) return false;
    auto a = answers.front();
    answers.pop_front();
    if (!a) return false;
    (*a)(req);
    return true;
  }
};

// Colours the page tests look for (0x00BBGGRR).
constexpr int32_t kBack = 0x603010, kGrid = 0x00C000, kRed = 0x0000FF, kWhite = 0xFFFFFF;

class PrintFixture : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    resetPrinter();
    // Tests never send pages to a queue of the machine they run on.
    thePrinter().select(kPdfPrinterName);
    thePrinter().TrackDefault = false;
    QDir().mkpath(QString::fromStdString(app.path("pdf")));
    setPdfOutputFolder(app.path("pdf"));
    setPrintJobObserver([this](const PrintJob& j) { jobs.push_back(j); });
  }
  void TearDown() override {
    setPrintJobObserver(nullptr);
    setPdfOutputFolder("");
    resetPrinter();
    MainWindowFixture::TearDown();
  }

  // CH1: a sine in red; CH2: a square in white; both at equal time bases.
  FrmCom& withRecord(int n = 1000) {
    FrmCom& w = load();
    BlockSpec a = block('1', sineSamples(n, 2, 40)), b = block('2', squareSamples(n, 3, 30));
    a.voltScale = b.voltScale = 100;  // a few divisions high
    w.SimpleWav(record(RecordBuilder().add(a).add(b)));
    Shared& s = shared();
    s.GridColorValue = kGrid;
    s.ScreenBackColor = kBack;
    s.disp.LineColors[0] = kRed;
    s.disp.LineColors[1] = kWhite;
    w.PicReDrawT();
    return w;
  }

  std::vector<std::string> pdfFiles() const {
    std::vector<std::string> out;
    for (const QString& f : QDir(QString::fromStdString(app.path("pdf"))).entryList({"*.pdf"}, QDir::Files, QDir::Name))
      out.push_back(app.path("pdf/" + f.toStdString()));
    return out;
  }

  ScriptedPrinterDialog printerDlg;
  std::vector<PrintJob> jobs;
};

// Pixel bounding box of one colour in an image; empty when absent.
inline QRect boundsOf(const QImage& img, int32_t bgr) {
  const QRgb want = qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (want & 0xFFFFFF)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  }
  return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

inline int countOf(const QImage& img, int32_t bgr, QRect area) {
  const QRgb want = qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF) & 0xFFFFFF;
  int n = 0;
  area = area.intersected(img.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == want) ++n;
  return n;
}

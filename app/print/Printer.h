// The program's current printer, the list of installed printers and the
// printer dialog behind a seam. Printers are CUPS queues seen through
// QPrinterInfo; with no queue at all the current printer is Qt's PDF file
// printer, so preview and print still work.
#pragma once

#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

// A printer's settings as its own codes (Qt's enumerations as whole numbers;
// the resolution in dots per inch as print quality). Passed through unchanged.
struct PrinterCodes {
  int16_t Copies = 1;
  int16_t Orientation = 0;  // QPageLayout::Orientation
  int16_t ColorMode = 1;    // QPrinter::ColorMode
  int16_t Duplex = 0;       // QPrinter::DuplexMode
  int16_t PaperBin = 0;     // QPrinter::PaperSource
  int16_t PaperSize = 0;    // QPageSize::PageSizeId
  int16_t PrintQuality = 0; // dots per inch; 0 = the printer's own
};

// Page metrics of a printer in twips.
struct PageMetrics {
  double printableWidth = 0, printableHeight = 0;
  double physicalWidth = 0, physicalHeight = 0;
};

// The name under which the PDF file printer is listed among the printers.
extern const char* const kPdfPrinterName;

class CurrentPrinter {
 public:
  std::string DeviceName;
  std::string DriverName;
  std::string Port;
  PrinterCodes codes;
  bool TrackDefault = true;  // follows the system's default printer
  std::string OutputFile;    // the PDF file printer's file; empty = a new file per job
  std::string NextJobFile;   // the file a printer dialog showed: the next job writes it

  bool isPdfFile() const { return DeviceName == kPdfPrinterName; }
  // Re-reads the system's default printer while TrackDefault is set.
  void refresh();
  // Makes the named printer current, with its own default settings.
  void select(const std::string& name);
  // A QPrinter with the current printer's name and settings, ready to paint on.
  std::unique_ptr<QPrinter> makeQPrinter();
  // Printable and physical page size; false when the printer cannot tell.
  bool metrics(PageMetrics& m);
};

bool printerMetrics(const QPrinter& p, PageMetrics& m);

CurrentPrinter& thePrinter();
// Puts the current printer back to its state at start-up (tests).
void resetPrinter();

// Installed printers in the system's order; the PDF file printer comes last.
std::vector<std::string> installedPrinters();

// Where the PDF file printer writes when no file was chosen: a new file in
// this folder per job. Defaults to the user's documents folder.
void setPdfOutputFolder(const std::string& folder);
std::string nextPdfOutputFile();

// Every print job that starts (tests watch them).
struct PrintJob {
  std::string device;
  int copies = 1;
  std::string outputFile;
};
void setPrintJobObserver(std::function<void(const PrintJob&)> observer);
void notifyPrintJob(const PrintJob& job);

// The printer dialog: the properties a printer-selection dialog offers.
struct PrinterDialogRequest {
  int Flags = 0;
  std::string PrinterName, DriverName, Port;
  PrinterCodes codes;
  std::string OutputFile;  // chosen by the user; empty = a new file per job
  std::string ShownFile;   // the file the dialog showed when it was confirmed
};

namespace pd {
constexpr int NoSelection = 0x4, NoPageNums = 0x8, PrintSetup = 0x40, ReturnDc = 0x100,
              DisablePrintToFile = 0x80000;
}  // namespace pd

class PrinterDialogBackend {
 public:
  virtual ~PrinterDialogBackend() = default;
  // Runs the dialog modally; true for OK, with the choices written back.
  virtual bool showPrinter(PrinterDialogRequest& req, QWidget* owner) = 0;
};

PrinterDialogBackend& printerDialogs();
void setPrinterDialogBackend(PrinterDialogBackend* backend);  // nullptr restores Qt's

// Fills a dialog request from the current printer, and the reverse.
void requestFromPrinter(PrinterDialogRequest& req, const CurrentPrinter& p);

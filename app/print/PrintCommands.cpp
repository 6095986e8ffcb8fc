/*
 * Turns the main window's print menu commands into dialogs and print runs. choosePrinter refreshes
 * the shared current printer, fills a dialog request from it and shows the printer dialog. On OK,
 * applyPrinterChoice writes the request back onto that printer. Print then builds one PrinterPage
 * from it and hands the page to the main window's PrintResult.
 */
#include "PrintCommands.h"

#include <QString>

#include "Dialogs.h"
#include "FrmCom.h"
#include "PageDest.h"
#include "frmPrintPreview.h"
#include "frmPrintSetup.h"

namespace {
std::string upper(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }
}  // namespace

void applyPrinterChoice(const PrinterDialogRequest& req) {
  CurrentPrinter& p = thePrinter();
  // A printer chosen in any printer dialog stays current; following the
  // system's default would swap it back before the page is printed.
  p.TrackDefault = false;
  const std::string chosen = upper(req.PrinterName);
  // Names are compared in upper case, so a choice that differs only in case keeps the device as it
  // is. A name that matches no installed printer leaves the current one selected.
  if (chosen != p.DeviceName)
    for (const std::string& name : installedPrinters())
      if (upper(name) == chosen) p.select(name);
  p.codes.Copies = req.codes.Copies;
  p.codes.Orientation = req.codes.Orientation;
  p.codes.ColorMode = req.codes.ColorMode;
  p.codes.Duplex = req.codes.Duplex;
  p.codes.PaperBin = req.codes.PaperBin;
  p.codes.PaperSize = req.codes.PaperSize;
  p.codes.PrintQuality = req.codes.PrintQuality;
  // File names are kept only for the PDF file printer; an empty OutputFile lets each later job
  // pick a new file.
  if (p.isPdfFile()) {
    p.OutputFile = req.OutputFile;
    p.NextJobFile = req.ShownFile;
  }
}

bool choosePrinter(FrmCom& main, int flags, bool numberInMessage) {
  try {
    CurrentPrinter& p = thePrinter();
    p.refresh();
    PrinterDialogRequest req;
    requestFromPrinter(req, p);
    req.Flags = flags;
    p.TrackDefault = false;
    if (!printerDialogs().showPrinter(req, &main)) return false;
    applyPrinterChoice(req);
    return true;
  } catch (const PrintFailure& f) {
    const std::string text = numberInMessage ? f.numbered() : f.description;
    dialogs().messageBox(text, vb::Exclamation, appTitle());
    return false;
  }
}

void pageSetupCommand(FrmCom& main) { showPrintSetup(&main); }

void printPreviewCommand(FrmCom& main) {
  PrintSource() = &main;
  runPrintPreview(main);
}

void printCommand(FrmCom& main) {
  if (!choosePrinter(main, pd::NoSelection | pd::NoPageNums | pd::ReturnDc, true)) return;
  PrinterPage page(thePrinter().makeQPrinter());
  // pageScale ignores the zoom on the printer, so this 100 only fills the reference argument.
  int32_t zoom = 100;
  main.PrintResult(page, zoom);
}

void printerSetupCommand(FrmCom& main) {
  choosePrinter(main, pd::NoSelection | pd::NoPageNums | pd::PrintSetup | pd::ReturnDc, false);
}

void installPrinting() {
  FrmCom::PrintHooks hooks;
  hooks.pageSet = &pageSetupCommand;
  hooks.printView = &printPreviewCommand;
  hooks.print = &printCommand;
  hooks.printSet = &printerSetupCommand;
  FrmCom::setPrintHooks(hooks);
}

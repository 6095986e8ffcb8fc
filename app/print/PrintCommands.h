// The main window's print commands: page setup, print preview, print and
// printer setup, connected to its menu through the viewer's print hooks.
#pragma once

#include <string>

#include "Printer.h"

class FrmCom;

// Makes the dialog's printer current (found among the installed printers by
// its upper-case name) and copies the dialog's settings onto it.
void applyPrinterChoice(const PrinterDialogRequest& req);

// Printer dialog, printer choice and settings; false when cancelled.
// Failures are shown as the number and description (Print) or the
// description alone (Printer Setup).
bool choosePrinter(FrmCom& main, int flags, bool numberInMessage);

void pageSetupCommand(FrmCom& main);
void printPreviewCommand(FrmCom& main);
void printCommand(FrmCom& main);
void printerSetupCommand(FrmCom& main);

// Connects the main window's print hooks to these commands.
void installPrinting();

// Linked into the program and the tests as an object file, so the print
// windows are always connected to the main window's commands.
#include "PrintCommands.h"
#include "frmData.h"

namespace {
const bool g_installed = (installDataTable(), true);
const bool g_printingInstalled = (installPrinting(), true);
}  // namespace

// Linked into the program and the tests as an object file, so the print
// windows are always connected to the main window's commands.
#include "frmData.h"

namespace {
const bool g_installed = (installDataTable(), true);
}  // namespace

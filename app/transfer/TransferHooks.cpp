// Linked into the program and the tests as an object file, so the
// acquisition commands are always connected to the main window, and a
// transfer under way is cancelled when the program ends.
#include "Acquisition.h"
#include "FrmCom.h"

namespace {
const bool g_installed = (FrmCom::setAcquisitionHook(&wireAcquisition),
                          setProgramEndingHook(&cancelTransfersForProgramEnd), true);
}  // namespace

// The serial side of the acquisition commands, over the serial dialog's port
// and receiver.
#include <QPointer>

#include <exception>

#include "Acquisition.h"
#include "FrmCom.h"
#include "Shared.h"
#include "frmComSet.h"
#include "recFrm.h"

void showSerialReceive(FrmCom& w) {
  // The serial dialog does not clear the result when it loads: without this
  // a cancelled receive would decode the last automatic fetch's file again.
  shared().xfer.RecvResult = 0;
  showRecFrmModal(&w);
}

void showPortSettings(FrmCom&) { showFrmComSet(); }

void cancelSerialReceiveForProgramEnd() {
  recFrm* r = recFrmWindow();
  if (!r || !r->receiving()) return;
  r->cancelForProgramEnd();
  // The read under way ends now, as its time-out would.
  shared().xfer.WaitingInput = false;
}

void closeSerialPort() {
  if (recFrm* r = recFrmWindow()) r->MSComm1.setPortOpen(false);
}

void FrmCom::getfromCOM() {
  Shared& s = shared();
  try {
    // Loaded hidden on first use; it stays loaded, with its target path.
    recFrm& r = loadRecFrm();
    if (!r.MSComm1.PortOpen()) r.OpenCom();
    r.ReadTimeout = 10000;
    r.AutomaticFetch = true;
    struct Done {
      QPointer<recFrm> r;
      ~Done() {
        if (r) r->AutomaticFetch = false;
      }
    } done{&r};
    s.xfer.RecvResult = r.YModemReceive();
  } catch (const std::exception& e) {
    dialogs().messageBox(e.what(), vb::OKOnly | vb::Exclamation, appTitle());
  }
}

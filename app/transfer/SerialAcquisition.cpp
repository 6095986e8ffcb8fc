// The serial side of the acquisition commands, over the serial dialog's port
// and receiver.
#include <QPointer>

#include <exception>
#include <string>

#include "Acquisition.h"
#include "FrmCom.h"
#include "Shared.h"
#include "frmComSet.h"
#include "recFrm.h"

namespace {

std::string existingFileKeptText(int16_t lang, const std::string& path) {
  return lang == 0 ? "文件已存在：" + path + "\n接收的文件没有保存，原文件保持不变。自动获取已停止。"
                   : "File Exist!  " + path +
                         "\nThe received file was not stored; the existing file was kept. Automatic acquisition "
                         "has stopped.";
}

}  // namespace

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
  } catch (const ExistingFileKept& e) {
    // The same name would come again at every tick: acquisition stops, so the
    // user is told once and can move the file before starting it again.
    s.xfer.RecvResult = -1;
    mnustop_Click();
    dialogs().messageBox(existingFileKeptText(s.LangIndex, e.path()), vb::OKOnly | vb::Exclamation, appTitle());
  } catch (const std::exception& e) {
    dialogs().messageBox(e.what(), vb::OKOnly | vb::Exclamation, appTitle());
  }
}

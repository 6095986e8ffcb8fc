// View commands of the main window: graticule style, line or point drawing,
// the three colour choosers and help. Each change is stored at once; one
// that cannot be stored is told to the user.
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

#include "FrmAbout.h"
#include "FrmCom.h"
#include "NumText.h"
#include "Settings.h"

namespace {

std::string boolText(bool b) { return b ? "True" : "False"; }

}  // namespace

void FrmCom::wireCommands() {
  // The colour and file dialogs report a cancel as an error.
  Dialog1.CancelError = true;
  connect(mnuGraticule, &QAction::triggered, this, [this] { mnuGraticule_Click(); });
  connect(mnuLine, &QAction::triggered, this, [this] { mnuLine_Click(); });
  connect(mnuPoint, &QAction::triggered, this, [this] { mnuPoint_Click(); });
  connect(MnuGridColor, &QAction::triggered, this, [this] { MnuGridColor_Click(); });
  connect(mnubackgroundcolor, &QAction::triggered, this, [this] { mnubackgroundcolor_Click(); });
  connect(mnuContent, &QAction::triggered, this, [this] { mnuContent_Click(); });
  connect(mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
  // The language items sit in a menu that is never shown; start-up runs the switch.
  connect(mnuChinese, &QAction::triggered, this, [this] { mnuChinese_Click(); });
  connect(mnuEnglish, &QAction::triggered, this, [this] { mnuEnglish_Click(); });
  connect(Picture3, &PictureBox::dblClick, this, [this] { Picture3_DblClick(); });
}

void FrmCom::storeDrawMode(const SettingName& name) {
  StoreSetting(name, {{"Common", "DrawLine", boolText(mnuLine->isChecked())},
                      {"Common", "DrawPoint", boolText(mnuPoint->isChecked())}});
}

void FrmCom::mnuGraticule_Click() {
  mnuGraticule->setChecked(!mnuGraticule->isChecked());
  PicReDrawT();
  StoreSetting({"网格", "Gridlines"}, {{"Common", "Graticule", boolText(mnuGraticule->isChecked())}});
}

void FrmCom::mnuLine_Click() {
  mnuLine->setChecked(true);
  mnuPoint->setChecked(false);
  storeDrawMode({"数据线", "Data Line"});
  if (!shared().AutoRunning) PicReDrawT();
}

void FrmCom::mnuPoint_Click() {
  mnuLine->setChecked(false);
  mnuPoint->setChecked(true);
  storeDrawMode({"数据点", "Data Point"});
  if (!shared().AutoRunning) PicReDrawT();
}

void FrmCom::MnuGridColor_Click() {
  Shared& s = shared();
  if (s.AutoRunning) return;
  int err = Dialog1.ShowColor();
  Dialog1.Flags = 1;
  if (err == vb::CancelErr) return;
  s.GridColorValue = Dialog1.Color;
  Picture2->canvas().setForeColor(s.GridColorValue);
  PicReDrawT();
  StoreSetting({"网格颜色", "Grid Color"}, {{"GridColor", "Grid", numtext::signedText(s.GridColorValue)}});
}

void FrmCom::Picture2_DblClick() {
  Shared& s = shared();
  if (s.AutoRunning) return;
  int err = Dialog1.ShowColor();
  Dialog1.Flags = 1;
  if (err == vb::CancelErr) return;
  Picture2->canvas().setBackColor(Dialog1.Color);
  s.ScreenBackColor = Picture2->canvas().backColor();
  for (auto& h : picHidden) h->setBackColor(Picture2->canvas().backColor());
  setBackColor(CenterPoint, Picture2->canvas().backColor());
  PicReDrawT();
  StoreSetting({"背景颜色", "Background Color"},
               {{"Pic2Color", "BackColor", numtext::signedText(Picture2->canvas().backColor())}});
}

void FrmCom::mnubackgroundcolor_Click() { Picture2_DblClick(); }

void FrmCom::Picture3_DblClick() {
  Shared& s = shared();
  if (s.AutoRunning) return;
  int err = Dialog1.ShowColor();
  if (err == vb::CancelErr) return;
  // A new background colour clears the strip, as it does on any picture box.
  Picture3->canvas().setBackColor(Dialog1.Color);
  Picture3->canvas().cls();
  Picture3->update();
  StoreSetting({"标记栏颜色", "Marker Strip Color"},
               {{"Pic3Color", "back", numtext::signedText(Picture3->canvas().backColor())}});
}

void FrmCom::mnuContent_Click() {
  std::string dir = shared().AppDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string path = dir + (mnuChinese->isChecked() ? "/kvt_c.chm" : "/kvt_e.chm");
  // Handed to the desktop's opener as a file, never through a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void FrmCom::mnuAbout_Click() {
  if (!aboutBox_) {
    aboutBox_ = new frmAbout(this);
    aboutBox_->Form_Load();
  }
  aboutBox_->show();
  aboutBox_->raise();
  aboutBox_->activateWindow();
}

frmAbout* FrmCom::aboutBox() const { return aboutBox_; }

// The time/div and volts/div choosers of the current channel and their arrows.
#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>

#include "FrmCom.h"
#include "Readouts.h"
#include "RowText.h"

namespace {

// The row as a scale change writes it: the name kept, the choosers' texts and
// the probe factor.
QString scaleRow(const FrmCom& w, int ch, int blanks) {
  const std::string row = channelRow(w.rowText(ch).left(3).toStdString(), w.Combo1->currentText().toStdString(),
                                     w.Combo2->currentText().toStdString(), blanks,
                                     probeFactorText(shared().rec.ProbeExp[ch]));
  return QString::fromStdString(row);
}

}  // namespace

void FrmCom::Combo1_Click() {
  Shared& s = shared();
  if (s.AutoRunning) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  setRowText(ch, scaleRow(*this, ch, 8));
  s.disp.DispTimeIdx[ch] = static_cast<int16_t>(Combo1->currentIndex());
  PicReDrawT();
  printTime();
}

void FrmCom::Combo2_Click() {
  Shared& s = shared();
  if (s.AutoRunning) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels || SelMarker < 0 || SelMarker >= kChannels) return;
  const int k = Combo2->currentIndex();
  if (!ScaleTables::inVoltRange(k)) return;
  s.disp.DispVoltIdx[ch] = static_cast<int16_t>(k);
  setRowText(ch, scaleRow(*this, ch, 7));

  // The scroll bar's range follows the new scale; its change handler must not act.
  ScrollArmed = false;
  const int max = 2 * s.scales.ScrollSteps[k];
  VScroll1->setMaximum(max);
  const float top = markerTop(SelMarker);
  const double v = (static_cast<double>(top) - 3000) / kStripScaleHeight * 8 + max / 2.0;
  if (v < 0) VScroll1->setValue(top > 3000 ? max : 0);
  else if (v > max) VScroll1->setValue(max);
  else if (auto r = readout::scrollValueForMarker(top, kStripScaleHeight, max)) VScroll1->setValue(*r);
  ScrollArmed = true;

  PicReDrawT();
  UpdateVoltCursors();
}

namespace {

// Selecting an entry by program is a choice of it: the chooser's click follows.
void step(FrmCom& w, QComboBox* box, int16_t current, int delta, void (FrmCom::*click)()) {
  const int next = current + delta;
  if (next < 0 || next > box->count() - 1) return;
  box->setCurrentIndex(next);
  (w.*click)();
}

}  // namespace

void FrmCom::UpDown1_Increase() {
  if (SelMarker == -1) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  step(*this, Combo2, shared().disp.DispVoltIdx[ch], +1, &FrmCom::Combo2_Click);
}

void FrmCom::UpDown1_Decrease() {
  if (SelMarker == -1) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  step(*this, Combo2, shared().disp.DispVoltIdx[ch], -1, &FrmCom::Combo2_Click);
}

void FrmCom::UpDown2_Increase() {
  if (SelMarker == -1) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  step(*this, Combo1, shared().disp.DispTimeIdx[ch], +1, &FrmCom::Combo1_Click);
}

void FrmCom::UpDown2_Decrease() {
  if (SelMarker == -1) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  step(*this, Combo1, shared().disp.DispTimeIdx[ch], -1, &FrmCom::Combo1_Click);
}

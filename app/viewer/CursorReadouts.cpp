// The cursor-mode box and the voltage and time readouts of the current trace.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

#include "FrmCom.h"
#include "Readouts.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Combo3 indices: 1 shows the voltage cursors only, 2 the time cursors only, 3 both, 0 neither.
bool showsVoltage(int mode) { return mode == 1 || mode == 3; }
bool showsTime(int mode) { return mode == 2 || mode == 3; }

}  // namespace

void FrmCom::Combo3_Click() {
  // While shared().AutoRunning is set, a mode change does nothing, so cursors and labels stay as
  // they were.
  if (shared().AutoRunning) return;
  const int mode = Combo3->currentIndex();
  if (mode < 0 || mode > 3) return;
  const bool volt = showsVoltage(mode), time = showsTime(mode);
  // Line1 holds the two horizontal cursors (constant Y), read as voltages; Line2 the two vertical
  // ones (constant X), read as times.
  for (CursorLine& l : Line1) l.Visible = volt;
  for (CursorLine& l : Line2) l.Visible = time;
  for (QLabel* l : {Labddy, LabDy, LabDDYY, LabYY1, LabY1, LabYY11, LabYY2, LabY2, LabYY22}) l->setVisible(volt);
  for (QLabel* l : {labDDx, LabDx, LabDDXX, LabXX1, LabX1, LabXX11, LabXX2, LabX2, LabXX22}) l->setVisible(time);
  // Repaints Picture2 so its overlay draws only the lines that are now visible.
  Picture2->update();
  UpdateVoltCursors();
  // The mode box asks for the ModeBox column of the time rule; printTime asks for the Readout
  // column.
  if (time) timeReadout(true);
}

void FrmCom::UpdateVoltCursors() {
  // Unlike timeReadout, this does not check ChanOn, so a channel that is off still gets voltage
  // texts.
  if (!showsVoltage(Combo3->currentIndex())) return;
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  const Shared& s = shared();
  auto y1 = readout::voltage(s.disp.ZeroY[ch], Line1[0].Y1, s.disp.VoltPerUnit[ch], s.rec.ProbeExp[ch],
                             s.disp.DispVoltIdx[ch]);
  auto y2 = readout::voltage(s.disp.ZeroY[ch], Line1[1].Y1, s.disp.VoltPerUnit[ch], s.rec.ProbeExp[ch],
                             s.disp.DispVoltIdx[ch]);
  if (!y1 || !y2) return;  // a damaged record's probe exponent: keep the old texts
  LabY1->setText(q(y1->value));
  LabYY11->setText(q(y1->unit));
  LabY2->setText(q(y2->value));
  LabYY22->setText(q(y2->unit));
  // The difference is taken from the label texts just set, that is from the formatted values
  // rather than raw numbers.
  LabDy->setText(q(readout::difference(LabY1->text().toStdString(), LabY2->text().toStdString())));
}

void FrmCom::printTime() {
  if (showsTime(Combo3->currentIndex())) timeReadout(false);
}

// The time readout rule; on any failure the readouts keep their texts.
void FrmCom::timeReadout(bool modeBoxColumn) {
  const int ch = List1->currentRow();
  if (ch < 0 || ch >= kChannels) return;
  const Shared& s = shared();
  // A channel that is off leaves the time texts unchanged.
  if (s.rec.ChanOn[ch] == 0) return;
  const int ta = s.rec.AcqTimeIdx[ch], td = s.disp.DispTimeIdx[ch];
  // Both scale indices are checked before they index TimeDivMs.
  if (!ScaleTables::inTimeRange(ta) || !ScaleTables::inTimeRange(td)) return;
  readout::TimeInputs in{s.scales.TimeDivMs[ta], s.scales.TimeDivMs[td], s.disp.HorizOffset[ch],
                         s.rec.ReadCount[ch], s.rec.SampleInterval[ch], s.disp.DispTimeIdx[ch]};
  auto t = readout::times(in, Line2[0].X1, Line2[1].X1,
                          modeBoxColumn ? readout::TimeColumn::ModeBox : readout::TimeColumn::Readout);
  if (!t) return;
  // Both branches set the same four labels to the same texts; only the order of the calls differs.
  if (t->nanoseconds) {
    LabX2->setText(q(t->x2));
    LabX1->setText(q(t->x1));
    LabXX22->setText(q(t->unit));
    LabXX11->setText(q(t->unit));
  } else {
    LabX1->setText(q(t->x1));
    LabXX11->setText(q(t->unit));
    LabX2->setText(q(t->x2));
    LabXX22->setText(q(t->unit));
  }
  LabDx->setText(q(readout::difference(LabX1->text().toStdString(), LabX2->text().toStdString())));
}

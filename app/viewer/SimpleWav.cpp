// Opening and decoding a record file into the main window.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>

#include "ComboEntries.h"
#include "FrmCom.h"
#include "RecordReader.h"
#include "RowText.h"
#include "Settings.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The window's part of each decoding step.
class WindowSteps final : public RecordReaderEvents {
 public:
  explicit WindowSteps(FrmCom& w) : w_(w), s_(shared()) {}

  void timeSeriesChanged() override {
    for (int i = 2; i < kTimeDivs; i += 3)
      if (i < w_.Combo1->count()) setEntryText(w_.Combo1, i, q(s_.scales.TimeDivText[i]));
  }

  void channelReset(int i) override {
    w_.setRowChecked(i, false);
    w_.image1[i]->hide();
    int t = s_.rec.AcqTimeIdx[i], v = s_.rec.AcqVoltIdx[i];
    if (ScaleTables::inTimeRange(t) && ScaleTables::inVoltRange(v))
      w_.setRowText(i, q(channelRow(w_.rowText(i).left(3).toStdString(), s_.scales.TimeDivText[t],
                                    s_.scales.VoltDivText[v], 7, "1")));
  }

  void blockDecoded(int ch, bool) override {
    // The marker's middle sits at ZeroPos/200 of the strip's height.
    double top = static_cast<double>(FrmCom::kStripScaleHeight) * s_.rec.ZeroPos[ch] / 200.0 -
                 FrmCom::kMarkerHeight / 2;
    w_.setMarkerTop(ch, static_cast<float>(top));
    w_.FillVoltsPerDivList(s_.rec.ProbeExp[ch]);
    int t = s_.rec.AcqTimeIdx[ch], v = s_.disp.DispVoltIdx[ch];
    if (ScaleTables::inTimeRange(t) && v >= 0 && v < w_.Combo2->count())
      w_.setRowText(ch, q(channelRow(w_.rowText(ch).left(3).toStdString(), s_.scales.TimeDivText[t],
                                     w_.Combo2->itemText(v).toStdString(), 7,
                                     probeFactorText(s_.rec.ProbeExp[ch]))));
    bool on = s_.rec.ChanOn[ch] == 1;
    w_.setRowChecked(ch, on);
    w_.image1[ch]->setVisible(on);
  }

 private:
  FrmCom& w_;
  Shared& s_;
};

}  // namespace

void FrmCom::FillVoltsPerDivList(int16_t probe) {
  const auto* labels = voltLabelsForProbe(probe);
  if (!labels) return;
  for (int i = 0; i < kVoltDivs && i < Combo2->count(); ++i) setEntryText(Combo2, i, (*labels)[i]);
}

void FrmCom::SimpleWav(const std::string& strOpen) {
  closeDataTable();
  Shared& s = shared();
  WindowSteps steps(*this);
  ReadOutcome outcome = readRecordFile(strOpen, s.rec, s.disp, s.scales, steps);
  if (outcome != ReadOutcome::Decoded) return;
  for (auto* z : ZLabel) z->hide();
  PicReDrawT();
  loadDataTableHidden();
  // The reader moved the current row. Outside automatic acquisition the panel
  // follows it, so its scale boxes never hold another channel's scales for the
  // next scale change to write into this channel's row.
  if (!s.AutoRunning) List1_Click();
}

void FrmCom::mnuOpen_Click() {
  closeDataTable();
  Shared& s = shared();
  s.AppDir = programFolder();
  Dialog1.CancelError = true;
  Dialog1.FileName = recordsFolder() + "dat/*.bin";
  Dialog1.Filter = "SPB bin (*.bin)|*.bin|所有文件|*.*";
  Dialog1.FilterIndex = 1;
  if (Dialog1.ShowOpen() == vb::CancelErr) return;
  const std::string path = Dialog1.FileName;
  if (!QFileInfo(q(path)).isFile()) {
    dialogs().messageBox(" no this file!\n\r\n\r" + path, vb::Critical, appTitle());
    return;
  }
  SimpleWav(path);
  Label4->setText(q(path));
  UpdateZeroMarker(SelMarker);
}

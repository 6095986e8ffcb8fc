// The channel list: the current row is the current trace; a tick shows a channel.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <algorithm>

#include "ComboEntries.h"
#include "FrmCom.h"
#include "Readouts.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Does nothing without a current row in range. Otherwise updates, for that channel: marker
// highlight, volts list, chooser entries, frame titles, cursor readouts and measurements.
void FrmCom::List1_Click() {
  Shared& s = shared();
  const int LI = List1->currentRow();
  if (LI < 0 || LI >= kChannels) return;

  const int32_t strip = Picture3->canvas().backColor();
  // Every marker image gets the strip colour first, so only the current one shows its trace
  // colour.
  for (QLabel* m : image1) setBackColor(m, strip);
  setBackColor(image1[LI], s.disp.LineColors[LI]);

  FillVoltsPerDivList(s.rec.ProbeExp[LI]);
  SelMarker = static_cast<int16_t>(LI);

  // Scrolls to the marker only for a channel that is on.
  if (s.rec.ChanOn[SelMarker] == 1) scrollToSelectedMarker();

  showEntry(Combo1, s.disp.DispTimeIdx[LI]);
  showEntry(Combo2, s.disp.DispVoltIdx[LI]);

  // The first four characters of the row text prefix every frame title.
  const QString name = rowText(LI).left(4);
  if (s.LangIndex == 0) {
    Frame2->setTitle(name + QString::fromUtf8("水平档位"));
    Frame3->setTitle(name + QString::fromUtf8("垂直档位"));
    Frame1->setTitle(name + QString::fromUtf8("光标"));
  } else {
    Frame2->setTitle(name + "TimeBase");
    Frame3->setTitle(name + "Voltage");
    Frame1->setTitle(name + "Cursor");
  }
  Frame4->setTitle(name);

  UpdateVoltCursors();
  printTime();

  // An off channel has its measurement labels blanked.
  if (s.rec.ChanOn[LI] != 0) {
    const auto m = readout::measurements(s.rec.Frequency[LI], s.rec.Period[LI], s.rec.ProbeExp[LI],
                                         s.rec.PeakPeak[LI], s.rec.VoltScale[LI]);
    labPPe->setText(q(m.frequency));
    LabPe->setText(q(m.period));
    LabMaxx->setText(q(m.peakPeak));
  } else {
    LabPe->setText("");
    labPPe->setText("");
    LabMaxx->setText("");
  }
}

void FrmCom::List1_ItemCheck(int16_t Item) {
  if (Item < 0 || Item >= kChannels) return;
  image1[Item]->setVisible(rowChecked(Item));
  // While an automatic run is going the repaint is skipped, so the tick shows at the next redraw.
  if (!shared().AutoRunning) PicReDrawT();
}

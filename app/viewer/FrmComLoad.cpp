// Start-up of the main window: settings, scale tables and the channel rows.
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include "FrmCom.h"
#include "NumText.h"
#include "RowText.h"
#include "Settings.h"
#include "UserFolders.h"

namespace {

// Pairs a key in the LineColor section with the colour used when the settings file gives none;
// readSettings reads one entry per channel.
struct ColorDefault { const char* key; int32_t value; };
constexpr ColorDefault kLineColorDefaults[kChannels] = {
    {"0", 255}, {"1", 65535}, {"2", 16711935}, {"3", 16711808}, {"4", 4227072}, {"5", 33023}};
constexpr int32_t kGridDefault = 16776960;
constexpr int32_t kStripDefault = 16776960;
constexpr int32_t kScreenDefault = 4194368;

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Needs s.IniPath set first, which Form_Load does before calling it. Each value falls back to its
// default above when the file lacks it.
void FrmCom::readSettings() {
  Shared& s = shared();
  for (int i = 0; i < kChannels; ++i)
    s.disp.LineColors[i] = iniColor("LineColor", kLineColorDefaults[i].key, kLineColorDefaults[i].value, s.IniPath);
  s.GridColorValue = iniColor("GridColor", "Grid", kGridDefault, s.IniPath);

  int32_t strip = iniColor("Pic3Color", "back", kStripDefault, s.IniPath);
  Picture3->canvas().setBackColor(strip);
  // Clearing after the colour change fills the whole strip with the new background at once.
  Picture3->canvas().cls();
  Picture3->update();

  int32_t screen = iniColor("Pic2Color", "BackColor", kScreenDefault, s.IniPath);
  Picture2->canvas().setBackColor(screen);
  // The hidden canvases take the screen's background too, so the clean copy that drags restore
  // from matches the visible screen.
  for (auto& h : picHidden) h->setBackColor(screen);
  // Read back from the canvas, so the shared value is whatever the canvas actually kept.
  s.ScreenBackColor = Picture2->canvas().backColor();
  setBackColor(CenterPoint, s.ScreenBackColor);

  s.LangIndex = iniInt16("Common", "Language", 0, s.IniPath);
  mnuGraticule->setChecked(iniBool("Common", "Graticule", true, s.IniPath));
  mnuLine->setChecked(iniBool("Common", "DrawLine", true, s.IniPath));
  mnuPoint->setChecked(iniBool("Common", "DrawPoint", false, s.IniPath));
  // Language 0 ticks Chinese; any other stored value ticks English.
  mnuEnglish->setChecked(s.LangIndex != 0);
  mnuChinese->setChecked(s.LangIndex == 0);
}

void FrmCom::Form_Load() {
  Shared& s = shared();
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    QRect avail = scr->geometry();
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    // Centres on the full screen, e.g. a 1920-wide screen and an 800-wide window give x = 0 +
    // (1920 - 800) / 2 = 560.
    move(avail.x() + (avail.width() - size.width()) / 2, avail.y() + (avail.height() - size.height()) / 2);
  }
  s.print.MarginTop = s.print.MarginBottom = s.print.MarginRight = s.print.MarginLeft = 567;
  s.AppDir = programFolder();
  // The settings path must exist before readSettings below reads from it.
  s.IniPath = userfolders::settingsFile(s.AppDir, "vnm.ini");
  // The user's records folder is made with the settings, so a first start
  // already offers the examples there.
  recordsFolder();
  readSettings();

  // Built before the choosers are filled and before the rows, which read TimeDivText[i] and
  // VoltDivText[i] for each channel.
  s.scales.build();
  for (const auto& t : s.scales.TimeDivText) Combo1->addItem(q(t));
  for (const auto& t : s.scales.VoltDivText) Combo2->addItem(q(t));

  {
    // Selecting the first mode is the click that sets cursor mode 0.
    QSignalBlocker block(Combo3);
    for (int i = 0; i < 4; ++i) Combo3->addItem(" ");
    Combo3->setCurrentIndex(0);
  }
  Combo3_Click();

  // Probe factors start at 1 before the rows are written, since each row shows its factor.
  for (auto& p : s.rec.ProbeExp) p = 1;
  for (int i = 0; i < kChannels; ++i) {
    std::string row = channelRow(kRowNames[i], s.scales.TimeDivText[i], s.scales.VoltDivText[i], 8,
                                 std::to_string(s.rec.ProbeExp[i]));
    auto* item = new QListWidgetItem(q(row), List1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setSizeHint(QSize(0, px(210)));
    item->setCheckState(Qt::Unchecked);
  }
  // Every row starts unticked with its marker image hidden.
  for (int i = kChannels - 1; i >= 0; --i) {
    setRowChecked(i, false);
    image1[i]->hide();
  }

  if (s.LangIndex != 0) mnuEnglish_Click();
  else mnuChinese_Click();
  PicReDrawT();
  List1_Click();
  // Set after List1_Click, so the arrow handlers do nothing until a row is chosen.
  SelMarker = -1;
  // Only now may the scroll bar's change handler act.
  ScrollArmed = true;
}

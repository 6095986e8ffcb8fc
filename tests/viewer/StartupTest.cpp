/*
 * Checks the viewer's start-up: the defaults when no settings file exists, how each setting's text
 * converts, and that malformed files never stop the load. It also covers the channel rows' labels,
 * GetIniString's limits, the program folder path, and that exit and close leave the settings file
 * untouched, even on a full disk. The fixture's settings writes vnm.ini in the app folder before
 * load builds the window.
 */
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QAction>

#include <QDir>

#include "MainWindowFixture.h"
#include "Settings.h"
#include "SmallDisk.h"

namespace {

using Startup = MainWindowFixture;

std::string blanks(int n) { return std::string(n, ' '); }

TEST_F(Startup, WithoutSettingsUsesTheDefaults) {
  FrmCom& w = load();
  const Shared& s = shared();
  EXPECT_EQ(s.disp.LineColors, (PerChannel<int32_t>{0xFF, 0xFFFF, 0xFF00FF, 0xFF0080, 0x408000, 0x80FF}));
  EXPECT_EQ(s.GridColorValue, 0xFFFF00);
  EXPECT_EQ(s.ScreenBackColor, 0x400040);
  EXPECT_EQ(w.Picture3->canvas().backColor(), 0xFFFF00);
  EXPECT_EQ(s.LangIndex, 0);
  EXPECT_TRUE(w.mnuGraticule->isChecked());
  EXPECT_TRUE(w.mnuLine->isChecked());
  EXPECT_FALSE(w.mnuPoint->isChecked());
  EXPECT_TRUE(w.mnuChinese->isChecked());
  EXPECT_EQ(s.print.MarginLeft, 567);
  EXPECT_EQ(s.IniPath, app.path("vnm.ini"));
  EXPECT_EQ(w.SelMarker, -1);
  EXPECT_TRUE(w.ScrollArmed);
  // 28 time/div entries, 10 volt/div entries and 4 cursor modes, with mode 0 picked.
  EXPECT_EQ(w.Combo1->count(), 28);
  EXPECT_EQ(w.Combo2->count(), 10);
  EXPECT_EQ(w.Combo3->count(), 4);
  EXPECT_EQ(w.Combo3->currentIndex(), 0);
}

TEST_F(Startup, ChannelRowsShowTheTableLabelsOfTheirRowNumber) {
  FrmCom& w = load();
  // Each row is a 3-wide label, 10 blanks, a 5-wide time label, 10 blanks, a 6-wide volt label, 8
  // blanks and the probe factor: 3+10+5+10+6+8+3 = 45. Row i shows table entry i of each scale.
  EXPECT_EQ(w.rowText(0).toStdString(), "ch1" + blanks(10) + "5  nS" + blanks(10) + "5.00mV" + blanks(8) + "/ 1");
  EXPECT_EQ(w.rowText(0).size(), 45);
  EXPECT_EQ(w.rowText(3).toStdString(), "B  " + blanks(10) + "50 nS" + blanks(10) + "50.0mV" + blanks(8) + "/ 1");
  EXPECT_EQ(w.rowText(5).toStdString(), "D  " + blanks(10) + "250nS" + blanks(10) + "200 mV" + blanks(8) + "/ 1");
  for (int i = 0; i < kChannels; ++i) {
    EXPECT_FALSE(w.rowChecked(i));
    EXPECT_FALSE(w.image1[i]->isVisibleTo(&w));
  }
  EXPECT_EQ(w.List1->currentRow(), 0);
  for (auto p : shared().rec.ProbeExp) EXPECT_EQ(p, 1);
}

TEST_F(Startup, SettingsConvertByTheirRules) {
  settings("[LineColor]\n 0=255.5\n1=254.5\n 3 = 12\n2=-5\n4=99999999999\n[Common]\nLanguage=2\nGraticule=\n"
           "DrawLine=0\nDrawPoint=tRuE\n[Pic2Color]\nBackColor=abc\n");
  FrmCom& w = load();
  const Shared& s = shared();
  // 255.5 and 254.5 round half to even, to 256 and 254.
  EXPECT_EQ(s.disp.LineColors[0], 256) << "halves to even";
  EXPECT_EQ(s.disp.LineColors[1], 254);
  EXPECT_EQ(s.disp.LineColors[3], 12) << "key written with a blank is found";
  EXPECT_EQ(s.disp.LineColors[2], 0xFF00FF) << "not a colour: the key's default";
  EXPECT_EQ(s.disp.LineColors[4], 0x408000) << "out of range: the key's default";
  // A number that fails to parse reads as 0, not as the default.
  EXPECT_EQ(s.ScreenBackColor, 0) << "letters read as 0 (black)";
  EXPECT_TRUE(w.mnuEnglish->isChecked()) << "2 is English";
  EXPECT_EQ(s.LangIndex, 1) << "the language switch stores exactly 1";
  // The start-up writes the stored language back to the file.
  EXPECT_EQ(GetIniString("Common", "Language", "", s.IniPath), "1");
  EXPECT_TRUE(w.mnuGraticule->isChecked()) << "empty value: default True";
  EXPECT_FALSE(w.mnuLine->isChecked());
  EXPECT_TRUE(w.mnuPoint->isChecked());
}

// CRLF endings, letters for numbers, duplicate keys, 10000-character lines, UTF-16 bytes with zero
// bytes, and 1e400. Every one still yields the 6 channel rows and language 0. Shared state is
// reset before each load.
TEST_F(Startup, OddSettingsFilesNeverStopStartUp) {
  const std::string odd[] = {
      "[Common]\r\nLanguage=letters\r\nGraticule=maybe",
      "[Common]\nLanguage=99999999\nLanguage=1\n" + std::string(10000, 'z') + "\n[LineColor]\n0=" + std::string(10000, '9'),
      std::string("\xff\xfe[\x00G\x00", 6),
      "[Common]\nDrawLine=1e400\nDrawPoint=-0\n",
  };
  for (const auto& text : odd) {
    settings(text);
    resetShared();
    FrmCom& w = load();
    EXPECT_EQ(w.List1->count(), 6);
    EXPECT_EQ(shared().LangIndex, 0);
  }
}

TEST_F(Startup, GetIniStringCutsLongValuesAndFallsBackToTheDefault) {
  settings("[A]\nlong=" + std::string(200, 'x') + "\nempty=\n");
  // Values are cut to 126 characters.
  EXPECT_EQ(GetIniString("A", "long", "d", app.path("vnm.ini")), std::string(126, 'x'));
  EXPECT_EQ(GetIniString("A", "empty", "d", app.path("vnm.ini")), "d");
  EXPECT_EQ(GetIniString("A", "missing", "d", app.path("vnm.ini")), "d");
  // A missing file gives the default, as an empty or missing key does.
  EXPECT_EQ(GetIniString("A", "long", "d", app.path("nofile.ini")), "d");
}

TEST_F(Startup, ProgramInTheRootFolderHasOneSlash) {
  setProgramFolderOverride("/");
  EXPECT_EQ(programFolder(), "/");
  setProgramFolderOverride(app.path("sub/"));
  EXPECT_EQ(programFolder(), app.path("sub/"));
}

// Exit and close each end the program once, and neither writes the settings file.
TEST_F(Startup, ExitAndCloseEndTheProgramWithoutWritingSettings) {
  settings("[Common]\nLanguage=1\n");
  FrmCom& w = load();
  const std::string before = app.read("vnm.ini");
  w.mnuExit_Click();
  EXPECT_EQ(programEndCalls(), 1);
  w.close();
  EXPECT_EQ(programEndCalls(), 2);
  EXPECT_EQ(app.read("vnm.ini"), before);
}

// The start-up writes the language back; on a full disk that write fails and
// every setting stays, in the file and on the screen.
TEST_F(Startup, StartingOnAFullDiskKeepsTheSettings) {
  SmallDisk disk(app.path());
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const std::string ini = "[Common]\nDrawPoint=True\nGraticule=False\n[GridColor]\nGrid= 255\n";
  settings(ini);
  ASSERT_TRUE(disk.fill());
  FrmCom& w = load();
  EXPECT_EQ(app.read("vnm.ini"), ini);
  // Only the filler and the settings file remain, so the failed write leaves no other file behind.
  EXPECT_EQ(QDir(QString::fromStdString(app.path())).entryList(QDir::Files | QDir::Hidden),
            QStringList({SmallDisk::kFiller, "vnm.ini"}));
  EXPECT_TRUE(w.mnuPoint->isChecked());
  EXPECT_FALSE(w.mnuGraticule->isChecked());
  EXPECT_EQ(shared().GridColorValue, 255);
  // Toggling the graticule on the full disk leaves the file unchanged too.
  w.mnuGraticule_Click();
  EXPECT_EQ(app.read("vnm.ini"), ini);
}

}  // namespace

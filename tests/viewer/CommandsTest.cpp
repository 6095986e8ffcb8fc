// The main window's view commands, colour choosers, help and toolbar, run on
// the real window over a temporary program folder.
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <map>

#include "MainWindowFixture.h"
#include "NumText.h"
#include "RefusedSettings.h"
#include "Settings.h"

namespace {

// What the desktop was asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Registers this object for the "file" scheme, so that QDesktopServices opens local files
  // through open() and not outside the test. The destructor removes the handler, so a catcher acts
  // only within the scope it is declared in.
  UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  // Every URL handed over, in call order; the help test reads positions 0 and 1.
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// The settings file as raw section/key -> value text, blanks kept.
using Ini = std::map<std::string, std::string>;
// Walks the text one character at a time, with a "\n" appended so that the last line is stored
// even without a final newline. A line starting with '[' sets the section up to the first ']'. Any
// other line with '=' is stored under section/key, with the value after the first '=' kept
// exactly. For example, "[Common]\nLanguage= 1" gives {"Common/Language", " 1"}, leading blank
// included. Lines without '=' are dropped, and keys before any section start with "/".
Ini readIni(const std::string& text) {
  Ini out;
  std::string section, line;
  for (char c : text + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    // Without a ']', find gives npos, and the length npos - 1 takes the rest of the line.
    if (!line.empty() && line.front() == '[') section = line.substr(1, line.find(']') - 1);
    else if (auto eq = line.find('='); eq != std::string::npos) out[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
    line.clear();
  }
  return out;
}

// Kept at namespace level so that the captureless hook lambda in SetUp can count into it; SetUp
// zeroes it for each test.
int tableShows = 0;

class Commands : public MainWindowFixture {
 protected:
  // Installs the data-table hooks after the base setup, with only the third callback set. TearDown
  // empties the hooks before the base tear-down, so a later test never counts into this one.
  void SetUp() override {
    MainWindowFixture::SetUp();
    tableShows = 0;
    FrmCom::setDataTableHooks({nullptr, nullptr, [](FrmCom&) { ++tableShows; }});
  }
  void TearDown() override {
    FrmCom::setDataTableHooks({});
    MainWindowFixture::TearDown();
  }
  // Snapshots the settings file right after loading, so that written() reports only what later
  // commands changed and not what loading itself wrote.
  FrmCom& start() {
    FrmCom& w = load();
    before = ini();
    return w;
  }
  Ini ini() const { return readIni(app.read("vnm.ini")); }
  // Entries added or changed since start().
  Ini written() const {
    // Keeps each entry whose key is new or whose text differs from the snapshot. A key that was
    // removed since the snapshot is not reported.
    Ini now = ini(), out;
    for (auto& [k, v] : now)
      if (!before.count(k) || before.at(k) != v) out[k] = v;
    return out;
  }
  // Blank the screen so a redraw shows: a drawn screen has its frame at (0, 0).
  void blankScreen(FrmCom& w) {
    // Marks the canvas with a colour the frame drawing replaces; redrawn() checks only pixel (0,
    // 0) against it.
    w.Picture2->canvas().setBackColor(0x123456);
    w.Picture2->canvas().cls();
  }
  bool redrawn(FrmCom& w) { return w.Picture2->canvas().pixel(0, 0) != 0x123456; }

  Ini before;
};

TEST_F(Commands, EachWritesExactlyItsKeyAndValue) {
  // before is not refreshed between the view commands, so each expectation lists everything
  // written since start(). It is refreshed before each colour command so that every chooser is
  // checked on its own.
  FrmCom& w = start();
  w.mnuGraticule_Click();
  EXPECT_EQ(written(), (Ini{{"Common/Graticule", "False"}}));
  EXPECT_FALSE(w.mnuGraticule->isChecked());
  w.mnuGraticule_Click();
  EXPECT_EQ(written(), (Ini{{"Common/Graticule", "True"}}));

  w.mnuPoint_Click();
  EXPECT_EQ(written(), (Ini{{"Common/Graticule", "True"}, {"Common/DrawLine", "False"}, {"Common/DrawPoint", "True"}}));
  EXPECT_FALSE(w.mnuLine->isChecked());
  EXPECT_TRUE(w.mnuPoint->isChecked());

  before = ini();
  // Consumed in order by the next three choosers: grid, screen background, strip.
  dialogs.colorAnswers = {16776960, 255, 65280};
  w.MnuGridColor_Click();
  // Colour values are stored with a leading blank, which readIni keeps.
  EXPECT_EQ(written(), (Ini{{"GridColor/Grid", " 16776960"}}));
  before = ini();
  w.Picture2_DblClick();
  EXPECT_EQ(written(), (Ini{{"Pic2Color/BackColor", " 255"}}));
  before = ini();
  w.Picture3_DblClick();
  EXPECT_EQ(written(), (Ini{{"Pic3Color/back", " 65280"}}));
}

TEST_F(Commands, LineWhileCheckedStoresAndRedrawsAgain) {
  // mnuLine starts checked (see MenuBarAsDesigned); clicking it again still writes both keys and
  // redraws.
  FrmCom& w = start();
  blankScreen(w);
  w.mnuLine_Click();
  EXPECT_TRUE(w.mnuLine->isChecked());
  EXPECT_FALSE(w.mnuPoint->isChecked());
  EXPECT_EQ(written(), (Ini{{"Common/DrawLine", "True"}, {"Common/DrawPoint", "False"}}));
  EXPECT_TRUE(redrawn(w));
}

TEST_F(Commands, MenuClicksChangeEachCheckMarkOnce) {
  FrmCom& w = start();
  // Going through trigger() runs the handler together with Qt's own check toggling. The assertions
  // show the mark changes exactly once per click, and that a second click on the checked point
  // item leaves it checked.
  w.mnuGraticule->trigger();
  EXPECT_FALSE(w.mnuGraticule->isChecked());
  w.mnuPoint->trigger();
  EXPECT_TRUE(w.mnuPoint->isChecked());
  EXPECT_FALSE(w.mnuLine->isChecked());
  w.mnuPoint->trigger();
  EXPECT_TRUE(w.mnuPoint->isChecked()) << "the pair behaves like radio items";
  w.mnuWaveXY->trigger();
  EXPECT_TRUE(w.mnuWaveXY->isChecked()) << "choosing it changes nothing";
  EXPECT_EQ(ini().at("Common/Graticule"), "False");
}

TEST_F(Commands, GridColourRepaintsFrameAndGraticule) {
  FrmCom& w = start();
  dialogs.colorAnswers = {16776960};
  // A different starting grid colour makes the frame pixel's change traceable to the chosen colour
  // alone.
  shared().GridColorValue = 0x00FF00;
  blankScreen(w);
  w.MnuGridColor_Click();
  EXPECT_EQ(shared().GridColorValue, 16776960);
  EXPECT_EQ(w.Picture2->canvas().pixel(0, 0), 16776960);
  // The grid chooser leaves Dialog1.Flags at 1; compare the strip chooser below, which leaves them
  // untouched.
  EXPECT_EQ(w.Dialog1.Flags, 1);
}

TEST_F(Commands, ScreenBackgroundReachesEveryCopyOfTheScreen) {
  FrmCom& w = start();
  dialogs.colorAnswers = {0x00AA00};
  w.mnubackgroundcolor->trigger();
  EXPECT_EQ(shared().ScreenBackColor, 0x00AA00);
  EXPECT_EQ(w.Picture2->canvas().backColor(), 0x00AA00);
  // Every hidden copy of the screen must take the new background, not only the visible canvas.
  for (auto& h : w.picHidden) EXPECT_EQ(h->backColor(), 0x00AA00);
  EXPECT_EQ(w.CenterPoint->palette().color(QPalette::Window), colorFromBgr(0x00AA00));
  EXPECT_EQ(w.Picture2->canvas().pixel(23, 23), 0x00AA00) << "redrawn on the new background";
  EXPECT_EQ(w.picHidden[0]->pixel(23, 23), 0x00AA00) << "the clean copy too";
}

TEST_F(Commands, StripColourDoesNotRedrawTheScreen) {
  FrmCom& w = start();
  blankScreen(w);
  dialogs.colorAnswers = {0x0000AA};
  // Flags are cleared first, so any value the strip chooser wrote would show.
  w.Dialog1.Flags = 0;
  w.Picture3_DblClick();
  EXPECT_EQ(w.Picture3->canvas().backColor(), 0x0000AA);
  EXPECT_EQ(w.Picture3->canvas().pixel(3, 3), 0x0000AA);
  EXPECT_FALSE(redrawn(w));
  EXPECT_EQ(w.Dialog1.Flags, 0) << "the strip chooser leaves the flags alone";
}

TEST_F(Commands, ColourDialogOpensOnTheLastColourChosen) {
  FrmCom& w = start();
  // Each std::nullopt answers one dialog with a cancel. colorRequests records the colour each
  // dialog opens on, and that colour is shared by all choosers. Request 1 (screen) opens on the
  // grid's 0x111111. Request 2 still opens on 0x111111 because a cancel does not replace it.
  // Request 3 opens on the strip's 0x222222.
  dialogs.colorAnswers = {0x111111, std::nullopt, 0x222222, std::nullopt};
  w.MnuGridColor_Click();
  w.Picture2_DblClick();  // cancelled
  w.Picture3_DblClick();
  w.MnuGridColor_Click();  // cancelled
  ASSERT_EQ(dialogs.colorRequests.size(), 4u);
  EXPECT_EQ(dialogs.colorRequests[1], 0x111111);
  EXPECT_EQ(dialogs.colorRequests[2], 0x111111) << "a cancel keeps the last colour";
  EXPECT_EQ(dialogs.colorRequests[3], 0x222222);
}

TEST_F(Commands, CancelledColourDialogsChangeNothing) {
  FrmCom& w = start();
  const Shared s0 = shared();
  const int32_t strip = w.Picture3->canvas().backColor();
  blankScreen(w);
  // The four choosers are run through pointers to member functions, each given a single cancel
  // answer. The test then checks that all four dialogs opened and nothing changed.
  for (auto cmd : {&FrmCom::MnuGridColor_Click, &FrmCom::Picture2_DblClick, &FrmCom::mnubackgroundcolor_Click,
                   &FrmCom::Picture3_DblClick}) {
    dialogs.colorAnswers = {std::nullopt};
    (w.*cmd)();
  }
  EXPECT_EQ(dialogs.colorRequests.size(), 4u);
  EXPECT_EQ(shared().GridColorValue, s0.GridColorValue);
  EXPECT_EQ(shared().ScreenBackColor, s0.ScreenBackColor);
  EXPECT_EQ(w.Picture3->canvas().backColor(), strip);
  for (auto& h : w.picHidden) EXPECT_EQ(h->backColor(), s0.ScreenBackColor);
  EXPECT_FALSE(redrawn(w));
  EXPECT_EQ(written(), Ini{});
}

TEST_F(Commands, WhileAcquiringColoursAreOffAndLinePointSkipTheRedraw) {
  FrmCom& w = start();
  // With AutoRunning set, no chooser opens a dialog. The point command still checks its item and
  // writes both keys, but skips the redraw, which graticule does not.
  shared().AutoRunning = true;
  dialogs.colorAnswers = {1, 2, 3};
  blankScreen(w);
  w.MnuGridColor_Click();
  w.Picture2_DblClick();
  w.Picture3_DblClick();
  EXPECT_TRUE(dialogs.colorRequests.empty());
  w.mnuPoint_Click();
  EXPECT_TRUE(w.mnuPoint->isChecked());
  EXPECT_FALSE(redrawn(w));
  EXPECT_EQ(written(), (Ini{{"Common/DrawLine", "False"}, {"Common/DrawPoint", "True"}}));
  w.mnuGraticule_Click();
  EXPECT_TRUE(redrawn(w)) << "the graticule command still redraws";
}

TEST_F(Commands, HelpOpensTheFileOfTheLanguageFromTheProgramFolder) {
  // The catcher must exist before the first help command so that both openings are recorded.
  UrlCatcher desktop;
  FrmCom& w = start();
  w.mnuContent->trigger();
  // The first opening runs with the language at start-up; unchecking mnuChinese switches the
  // second one to the English file.
  w.mnuChinese->setChecked(false);
  w.mnuContent_Click();
  ASSERT_EQ(desktop.opened.size(), 2);
  EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(QString::fromStdString(app.path("kvt_c.chm"))));
  EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(QString::fromStdString(app.path("kvt_e.chm"))));
  EXPECT_EQ(w.mnuContent->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(Commands, ToolbarButtonsRunTheirCommands) {
  UrlCatcher desktop;
  FrmCom& w = start();
  // Clicks the button widget Qt made for action i with a real mouse click. The ASSERT inside the
  // lambda returns only from the lambda.
  auto click = [&](int i) {
    QWidget* b = w.Toolbar1->widgetForAction(w.Toolbar1Button(i));
    ASSERT_NE(b, nullptr) << i;
    QTest::mouseClick(b, Qt::LeftButton);
  };
  w.show();
  click(7);
  EXPECT_FALSE(w.mnuGraticule->isChecked());
  click(9);
  EXPECT_TRUE(w.mnuPoint->isChecked());
  click(8);
  EXPECT_TRUE(w.mnuLine->isChecked());
  click(16);
  EXPECT_EQ(desktop.opened.size(), 1);
  click(6);
  EXPECT_EQ(tableShows, 1);
  // The open dialog is cancelled, so only the fact that it was asked for is checked.
  dialogs.fileAnswers = {std::nullopt};
  click(2);
  EXPECT_EQ(dialogs.fileRequests.size(), 1u) << "button 2 opens a record file";
  // 5, 10 and 15 are separators without icons; 1 is a separator too, and the loop starts at 2.
  for (int i = 2; i <= 16; ++i) {
    if (i != 5 && i != 10 && i != 15) {
      EXPECT_FALSE(w.Toolbar1Button(i)->icon().isNull()) << i;
    }
  }
}

TEST_F(Commands, GapButtonsAndOtherNumbersRunNothing) {
  UrlCatcher desktop;
  FrmCom& w = start();
  blankScreen(w);
  // Calls the handler directly with the separator numbers and with numbers outside 1..16.
  // Toolbar1Button returns nullptr for 0 and 17. None of these calls may redraw, open a dialog,
  // open a file, show the table or write settings.
  for (int i : {1, 5, 10, 15, 0, -1, 17, 1000}) w.Toolbar1_ButtonClick(i);
  for (int i : {1, 5, 10, 15}) {
    EXPECT_TRUE(w.Toolbar1Button(i)->isSeparator()) << i;
    w.Toolbar1Button(i)->trigger();
  }
  EXPECT_EQ(w.Toolbar1Button(0), nullptr);
  EXPECT_EQ(w.Toolbar1Button(17), nullptr);
  EXPECT_FALSE(redrawn(w));
  EXPECT_TRUE(dialogs.fileRequests.empty());
  EXPECT_TRUE(dialogs.colorRequests.empty());
  EXPECT_TRUE(desktop.opened.isEmpty());
  EXPECT_EQ(tableShows, 0);
  EXPECT_EQ(written(), Ini{});
}

// The user's view settings on a settings file that takes no change: each
// command tells once, in the user's language, which setting was not kept and
// why, and the file stays as it was; the start-up write-back of the language
// fails without a word. Once the file takes changes again, nothing is shown.
struct RefusedCase {
  // Which refusal RefusedSettings sets up.
  Refusal how;
  // 0 picks the Chinese texts, 1 the English ones.
  int16_t lang;
  // The reason expected at the end of each message line.
  const char* why;
};

// Gives gtest a readable parameter in failure output, such as the refusal followed by " English".
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.how << (c.lang == 0 ? " Chinese" : " English"); }

class ViewSettingsRefused : public Commands, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ViewSettingsRefused, EachCommandTellsOnceAndTheFileStays) {
  const RefusedCase& c = GetParam();
  // The stored language is written back differently, so start-up tries to write.
  const std::string ini = std::string("[Common]\n") + (c.lang == 0 ? "" : "Language= 1\n") + "Graticule=True\n";
  RefusedSettings refused(c.how, app.path(), ini);
  // Skipped with the fixture's own reason when the refusal cannot be set up here.
  if (!refused.ready()) GTEST_SKIP() << refused.whyNot();
  FrmCom& w = load();
  ASSERT_EQ(shared().IniPath, refused.file());
  ASSERT_EQ(shared().LangIndex, c.lang);
  EXPECT_TRUE(dialogs.messages.empty()) << "the start-up write-back stays silent";
  EXPECT_EQ(refused.bytes(), ini);

  struct Command {
    std::function<void()> run;
    SettingName name;
  };
  // One answer for the grid colour, one for the A trace colour.
  dialogs.colorAnswers = {0x0000FF, 0x00FF00};
  // Each command is paired with the setting's name in both languages. The point command writes two
  // keys but must still give a single message.
  const Command commands[] = {
      {[&] { w.mnuGraticule_Click(); }, {"网格", "Gridlines"}},
      {[&] { w.mnuPoint_Click(); }, {"数据点", "Data Point"}},  // two keys, one message
      {[&] { w.MnuGridColor_Click(); }, {"网格颜色", "Grid Color"}},
      {[&] { w.image1_DblClick(2); }, {"A 波形颜色", "A Trace Color"}},
  };
  for (const Command& cmd : commands) {
    dialogs.messages.clear();
    cmd.run();
    const std::string name = c.lang == 0 ? cmd.name.chinese : cmd.name.english;
    ASSERT_EQ(dialogs.messages.size(), 1u) << name;
    const std::string said = c.lang == 0 ? "设置“" + name + "”未能保存：" + c.why
                                         : "The setting \"" + name + "\" was not saved: " + c.why;
    // The prompt is the reason line, a newline, then the path of the refused file.
    EXPECT_EQ(dialogs.messages[0].prompt, said + "\n" + refused.file());
    EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
    EXPECT_EQ(dialogs.messages[0].title, appTitle());
    EXPECT_EQ(refused.bytes(), ini) << name;
  }
  EXPECT_TRUE(w.mnuPoint->isChecked()) << "the screen keeps the user's choice for this run";

  // Once the file can be written again, the next command shows nothing and its value reaches the
  // file.
  refused.lift();
  dialogs.messages.clear();
  w.mnuLine_Click();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(readIni(refused.bytes()).at("Common/DrawPoint"), "False");
}

// Both refusals in both languages. The name generator joins refusalName with the language so each
// case gets its own test name.
INSTANTIATE_TEST_SUITE_P(, ViewSettingsRefused,
                         ::testing::Values(RefusedCase{Refusal::FullDisk, 0, "磁盘空间不足"},
                                           RefusedCase{Refusal::ReadOnly, 1, "permission denied"},
                                           RefusedCase{Refusal::FullDisk, 1, "no space left on the disk"},
                                           RefusedCase{Refusal::ReadOnly, 0, "没有写入权限"}),
                         [](const auto& info) {
                           return refusalName(info.param.how) + (info.param.lang == 0 ? "Chinese" : "English");
                         });

TEST_F(Commands, MenuBarAsDesigned) {
  FrmCom& w = start();
  // The caption, shortcut text (empty for none), visibility and check state of each item as it is
  // built.
  struct Item { QAction* a; const char* caption; const char* key; bool visible; bool checked; };
  const Item items[] = {
      {w.mnuNew, "新建", "Ctrl+N", false, false},         {w.mnuOpen, "打开", "Ctrl+O", true, false},
      {w.mnuSaveAs, "另存为位图", "", false, false},      {w.mnuPrint, "打印", "Ctrl+P", true, false},
      {w.mnuWaveXY, "波形XY", "", true, true},             {w.MnuGridColor, "GridColor", "", true, false},
      {w.mnubackgroundcolor, "Background Color", "", true, false},
      {w.mnuGraticule, "网格", "", true, true},             {w.mnuTools, "工具栏", "", false, true},
      {w.mnuStatus, "状态栏", "", false, true},            {w.mnuLine, "数据线", "", true, true},
      {w.mnuAcquire, "手动获取(&A)", "Ctrl+A", true, false}, {w.mnurun, "运行", "", false, false},
      {w.mnutimeselect->menuAction(), "时间间隔", "", false, false},
      {w.mnuLanguage->menuAction(), "语言(&L)", "", false, false},
      {w.mnuContent, "目录", "F1", true, false},            {w.mnuAbout, "关于", "", true, false},
  };
  // An empty key compares against an empty QKeySequence. Enabled state is checked only for visible
  // items.
  for (const Item& i : items) {
    EXPECT_EQ(i.a->text().toStdString(), i.caption);
    EXPECT_EQ(i.a->shortcut(), QKeySequence(QString(i.key))) << i.caption;
    EXPECT_EQ(i.a->isVisible(), i.visible) << i.caption;
    EXPECT_EQ(i.a->isChecked(), i.checked) << i.caption;
    if (i.visible) {
      EXPECT_TRUE(i.a->isEnabled()) << i.caption;
    }
  }
}

}  // namespace

#include "CommandsTest.moc"

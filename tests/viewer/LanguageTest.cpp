// Language files written into a temporary program folder: the switch at
// start-up, the lookup rules, and relabelling of any window that names its
// controls.
#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QVBoxLayout>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "Language.h"
#include "MainWindowFixture.h"
#include "Settings.h"

namespace {

using Language = MainWindowFixture;

// Returns the tooltip of the toolbar button at the given position, so tests check tips by
// position, the tipless positions included.
QString tip(FrmCom& w, int button) { return w.Toolbar1Button(button)->toolTip(); }
// Gives UTF-8 text, so Chinese captions compare with the UTF-8 literals and print readably when a
// check fails.
std::string u8(const QString& s) { return s.toStdString(); }

// With no stored language the start-up picks 0, writes it as the only key of a new vnm.ini and
// relabels from ChineseS.Lan; toolbar tips, which the file lacks, keep their built-in Chinese
// text.
TEST_F(Language, FirstStartStoresChineseAndTakesTheChineseFile) {
  // The [FrmComCombo3] section names Combo3's items by position 0 to 3.
  app.write("ChineseS.Lan", "[FrmCom]\nmnuOpen=Open it\nFrame4=M\n[FrmComCombo3]\n0=off\n1=volts\n2=time\n3=both\n");
  FrmCom& w = load();
  EXPECT_EQ(shared().LangIndex, 0);
  EXPECT_EQ(shared().LanFilePath, app.path("ChineseS.Lan"));
  EXPECT_EQ(app.read("vnm.ini"), "[Common]\nLanguage=0\n");
  EXPECT_EQ(w.mnuOpen->text(), "Open it");
  EXPECT_TRUE(w.mnuChinese->isChecked());
  EXPECT_FALSE(w.mnuEnglish->isChecked());
  EXPECT_EQ(u8(tip(w, 2)), "打开");
  EXPECT_EQ(u8(tip(w, 11)), "端口设置");
  EXPECT_EQ(u8(tip(w, 16)), "帮助");
  // These positions carry no tip.
  for (int gap : {1, 5, 10, 15}) EXPECT_TRUE(tip(w, gap).isEmpty());
  QStringList items;
  for (int j = 0; j < 4; ++j) items << w.Combo3->itemText(j);
  EXPECT_EQ(items, QStringList({"off", "volts", "time", "both"}));
  EXPECT_FALSE(w.mnuLanguage->menuAction()->isVisible()) << "the language menu is never offered";
}

// Language 1 without English.Lan: ChineseS.Lan is not read in its place, so the captions stay as
// designed while the toolbar tips switch to built-in English that needs no file.
TEST_F(Language, EnglishWithoutEnglishFileKeepsBuiltInCaptionsButEnglishTips) {
  settings("[Common]\nLanguage=1\n");
  app.write("ChineseS.Lan", "[FrmCom]\nmnuOpen=from the Chinese file\n");
  FrmCom& w = load();
  EXPECT_EQ(shared().LangIndex, 1);
  EXPECT_EQ(u8(w.mnuOpen->text()), "打开");
  EXPECT_EQ(u8(w.mnuFile->title()), "文件(&F)");
  EXPECT_EQ(w.Combo3->itemText(2), " ") << "cursor-mode items stay single blanks";
  EXPECT_EQ(u8(tip(w, 2)), "Open");
  EXPECT_EQ(u8(tip(w, 11)), "ports-settings");
  EXPECT_EQ(u8(tip(w, 13)), "Auto Get Data");
  EXPECT_TRUE(w.mnuEnglish->isChecked());
  // Reading the stored key back through GetIniString with an empty default shows the key is
  // present and still 1.
  EXPECT_EQ(GetIniString("Common", "Language", "", app.path("vnm.ini")), "1");
}

// A stored 7 is folded to 1 everywhere: LangIndex, the chosen file and the rewritten vnm.ini all
// say English, so the next start reads 1.
TEST_F(Language, AnyNonZeroLanguageIsEnglishAndIsStoredAsOne) {
  settings("[Common]\nLanguage=7\n");
  app.write("English.Lan", "[FrmCom]\nmnuExit=Quit\n");
  FrmCom& w = load();
  EXPECT_EQ(shared().LangIndex, 1);
  EXPECT_EQ(shared().LanFilePath, app.path("English.Lan"));
  EXPECT_EQ(w.mnuExit->text(), "Quit");
  EXPECT_EQ(app.read("vnm.ini"), "[Common]\nLanguage=1\n");
}

// Each pass reloads with another stored language and inspects Qt's own colour and file dialogs.
// Running Chinese, English and Chinese again shows that each load sets the dialogs' language anew,
// so the switch back after English takes effect.
TEST_F(Language, StandardDialogsSpeakTheChosenLanguage) {
  struct Case { const char* language; const char* cancel; const char* basicColors; };
  for (Case c : {Case{"0", "取消", "基本颜色(&B)"}, Case{"1", "Cancel", "&Basic colors"},
                 Case{"0", "取消", "基本颜色(&B)"}}) {
    settings(std::string("[Common]\nLanguage=") + c.language + "\n");
    load();
    QColorDialog colours;
    // The non-native dialog builds its QDialogButtonBox and QLabels as child widgets, which
    // findChild can then inspect.
    colours.setOption(QColorDialog::DontUseNativeDialog);
    const auto* buttons = colours.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(u8(buttons->button(QDialogButtonBox::Cancel)->text()), c.cancel) << c.language;
    QStringList labels;
    for (const QLabel* l : colours.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.basicColors))) << c.language << ": " << u8(labels.join('|'));
    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog);
    const auto* fileButtons = files.findChild<QDialogButtonBox*>();
    ASSERT_NE(fileButtons, nullptr);
    EXPECT_EQ(u8(fileButtons->button(QDialogButtonBox::Cancel)->text()), c.cancel) << c.language;
  }
}

// image1 without an index covers every element, while image13 names element 3 of the array image1
// and wins for that element only.
TEST_F(Language, ElementKeyWinsOverTheArrayKey) {
  app.write("ChineseS.Lan", "[FrmCom]\nimage1=X\nimage13=Y\n");
  FrmCom& w = load();
  for (int i = 0; i < kChannels; ++i) EXPECT_EQ(w.image1[i]->text(), i == 3 ? "Y" : "X") << i;
}

// The section and key differ in case and are padded, and the value is trimmed; mnuExit has an
// empty value and mnuPrint no '=' at all, and both keep the built-in caption. mnuAbout exists only
// under another section, so FrmCom ignores it.
TEST_F(Language, MissingOrEmptyKeysKeepTheCaption) {
  app.write("ChineseS.Lan", "[frmcom]\n  MNUOPEN  =  spaced  \nmnuExit=\nmnuPrint\n[Other]\nmnuAbout=not this section\n");
  FrmCom& w = load();
  EXPECT_EQ(w.mnuOpen->text(), "spaced") << "section and key match without case and blanks";
  EXPECT_EQ(u8(w.mnuExit->text()), "退出");
  EXPECT_EQ(u8(w.mnuPrint->text()), "打印");
  EXPECT_EQ(u8(w.mnuAbout->text()), "关于");
}

// Cutting counts bytes of the file's encoding, not characters: 200 'v' become 126, and 100 Chinese
// characters of two bytes each become 126 / 2 = 63. Defaults are returned whole, whatever their
// length.
TEST(LanguageLookup, ValuesAreCutTo126Bytes) {
  TempAppDir app;
  resetShared();
  // SetLanFile builds the file path from AppDir, so AppDir has to be set first.
  shared().AppDir = app.path();
  app.write("English.Lan", "[W]\nlong=" + std::string(200, 'v') + "\n");
  // SetLanFile only chooses English.Lan; the content is read at each lookup, so the rewritten file
  // below is seen by the next ReadLanString.
  SetLanFile(1);
  EXPECT_EQ(ReadLanString("W", "long", "d"), std::string(126, 'v'));
  std::string chinese, cut;
  for (int i = 0; i < 100; ++i) chinese += "打";
  for (int i = 0; i < 63; ++i) cut += "打";
  app.write("English.Lan", "[W]\nlong=" + chinese + "\n");
  EXPECT_EQ(ReadLanString("W", "long", "d"), cut) << "126 bytes of the Chinese code page: 63 characters";
  EXPECT_EQ(ReadLanString("W", "none", "default kept whole"), "default kept whole");
  std::string longDefault(300, 'd');
  // A 300-byte default is longer than anything the file could give, yet it comes back unchanged.
  EXPECT_EQ(ReadLanString("W", "none", longDefault), longDefault);
}

// Files as other tools write them: GBK, CRLF, no newline at the end, lines far
// over any buffer, binary junk. None may crash, and what is readable is read.
TEST(LanguageLookup, ReadsFilesOfEveryShape) {
  TempAppDir app;
  resetShared();
  shared().AppDir = app.path();
  // The assertion stops the test if this Qt build cannot encode GBK, rather than writing an empty
  // file.
  QStringEncoder gbk("GBK");
  ASSERT_TRUE(gbk.isValid());
  QByteArray gbkFile = gbk.encode(QString::fromUtf8("[FrmCom]\r\nmnuOpen=打开文件\r\nmnuExit=退出"));
  // The literal starts with a NUL byte, so the junk case builds its std::string with an explicit
  // length of sizeof minus the terminator, keeping that byte.
  static const char junk[] = "\0\xff\xfe[\n=\n[FrmCom\n=x\n";
  struct Case { const char* what; std::string bytes; std::string open; std::string exit; };
  // open and exit are what the two lookups must return: the decoded value, or def where the key is
  // absent or unreadable. A key after the 100000-byte line is still found, and the last line
  // counts without a final newline.
  const Case cases[] = {
      {"GBK with CRLF and no final newline", gbkFile.toStdString(), "打开文件", "退出"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[FrmCom]\nmnuOpen=Öffnen\n", "Öffnen", "def"},
      {"overlong line before the key", "[FrmCom]\nx=" + std::string(100000, 'x') + "\nmnuOpen=ok", "ok", "def"},
      {"binary junk", std::string(junk, sizeof junk - 1), "def", "def"},
      {"empty file", "", "def", "def"},
  };
  for (const Case& c : cases) {
    app.write("ChineseS.Lan", c.bytes);
    SetLanFile(0);
    EXPECT_EQ(ReadLanString("FrmCom", "mnuOpen", "def"), c.open) << c.what;
    EXPECT_EQ(ReadLanString("FrmCom", "mnuExit", "def"), c.exit) << c.what;
  }
}

// 0 chooses ChineseS.Lan and every other value tried, negative ones included, English.Lan.
TEST(LanguageLookup, SetLanFileChoosesByLanguage) {
  resetShared();
  shared().AppDir = "/prog/";
  for (int16_t lang : {int16_t(0), int16_t(1), int16_t(-1), int16_t(7)}) {
    SetLanFile(lang);
    EXPECT_EQ(shared().LanFilePath, lang == 0 ? "/prog/ChineseS.Lan" : "/prog/English.Lan");
  }
  // A path that cannot be opened makes the lookup return its default.
  shared().LanFilePath = "/prog/missing.Lan";
  EXPECT_EQ(ReadLanString("A", "b", "default"), "default");
}

// Counts how often the file is opened while `run` runs (closes are watched too,
// or the kernel would merge the repeated opens into one event).
int opensDuring(const std::string& file, const std::function<void()>& run) {
  // Non-blocking, so the read loop below ends once the queue is empty instead of waiting; -1 from
  // either call means no count, and the caller's comparison with 1 then fails.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, file.c_str(), IN_OPEN | IN_CLOSE) < 0) return -1;
  run();
  int opens = 0;
  // Aligned for inotify_event so the casts read each record in place; a record is the header plus
  // e->len name bytes, which the step below skips.
  alignas(inotify_event) char buf[4096];
  for (ssize_t len; (len = read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + len;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      // Only opens are counted; the close events are read and passed over.
      opens += (e->mask & IN_OPEN) != 0;
      p += sizeof(inotify_event) + e->len;
    }
  close(fd);
  return opens;
}

// A window built the way every window of the program is: names on its
// controls, "vbIndex" on array elements. Nothing else is needed to relabel it.
struct SampleWindow : QDialog {
  SampleWindow() {
    setObjectName("frmSample");
    setWindowTitle("design title");
    auto* lay = new QVBoxLayout(this);
    // An index of -1 marks a plain control named directly; an array element is named through
    // setArrayName with its index.
    auto add = [&](QWidget* w, const char* name, int index = -1) {
      if (index < 0) w->setObjectName(name);
      else setArrayName(w, name, index);
      lay->addWidget(w);
      return w;
    };
    button = static_cast<QPushButton*>(add(new QPushButton("b"), "cmdGo"));
    for (int i = 0; i < 3; ++i) options[i] = static_cast<QRadioButton*>(add(new QRadioButton("o"), "optPick", i));
    check = static_cast<QCheckBox*>(add(new QCheckBox("c"), "chkKeep"));
    frame = static_cast<QGroupBox*>(add(new QGroupBox("f"), "Frame1"));
    label = static_cast<QLabel*>(add(new QLabel("l"), "Label1"));
    combo = static_cast<QComboBox*>(add(new QComboBox, "Combo1"));
    combo->addItems({"a", "b"});
    // unnamed gets no object name, so no key can match it.
    unnamed = new QLabel("u");
    lay->addWidget(unnamed);
    auto* bar = new QMenuBar(this);
    menu = bar->addMenu("m");
    menu->setObjectName("mnuFile");
    item = menu->addAction("i");
    item->setObjectName("mnuClose");
    // popup is a context menu outside the menu bar, yet it belongs to this window and is
    // relabelled under its section.
    popup = new QMenu(this);
    popup->setObjectName("mnuSelect");
    popupItem = popup->addAction("p");
    popupItem->setObjectName("mnuSelectAll");
    // other is a child dialog with its own window name, and its button reuses the name cmdGo.
    other = new QDialog(this);
    other->setObjectName("frmOther");
    otherButton = new QPushButton("other", other);
    otherButton->setObjectName("cmdGo");
  }
  QPushButton* button;
  std::array<QRadioButton*, 3> options;
  QCheckBox* check;
  QGroupBox* frame;
  QLabel* label;
  QComboBox* combo;
  QLabel* unnamed;
  QMenu* menu;
  QAction* item;
  QMenu* popup;
  QAction* popupItem;
  QDialog* other;
  QPushButton* otherButton;
};

// optPick labels all three radio buttons and optPick2 then overrides the third; the combo's items
// come by position from [frmSampleCombo1], where key 5 lies beyond its two items and adds nothing.
TEST(ApplyLanguage, RelabelsEveryKindOfControlOfAnyWindow) {
  TempAppDir app;
  resetShared();
  shared().AppDir = app.path();
  app.write("English.Lan",
            "[frmSample]\nCaption=T\ncmdGo=Go\noptPick=every\noptPick2=third\nchkKeep=Keep\nFrame1=Box\n"
            "Label1=Text\nmnuFile=&File\nmnuClose=Close\nmnuSelect=Select\nmnuSelectAll=All\nCombo1=no\n"
            "[frmSampleCombo1]\n0=first\n5=beyond the list\n");
  SetLanFile(1);
  SampleWindow w;
  ApplyLanguage(&w);
  EXPECT_EQ(w.windowTitle(), "T");
  EXPECT_EQ(w.button->text(), "Go");
  EXPECT_EQ(w.options[0]->text(), "every");
  EXPECT_EQ(w.options[1]->text(), "every");
  EXPECT_EQ(w.options[2]->text(), "third");
  EXPECT_EQ(w.check->text(), "Keep");
  EXPECT_EQ(w.frame->title(), "Box");
  EXPECT_EQ(w.label->text(), "Text");
  EXPECT_EQ(w.menu->title(), "&File");
  EXPECT_EQ(w.item->text(), "Close");
  EXPECT_EQ(w.popup->title(), "Select");
  EXPECT_EQ(w.popupItem->text(), "All");
  EXPECT_EQ(w.combo->itemText(0), "first");
  EXPECT_EQ(w.combo->itemText(1), "b");
  EXPECT_EQ(w.combo->count(), 2);
  EXPECT_EQ(w.unnamed->text(), "u");
  EXPECT_EQ(w.otherButton->text(), "other") << "another window's controls are its own business";

  // Relabelling again changes nothing: the current text is every default.
  ApplyLanguage(&w);
  EXPECT_EQ(w.options[2]->text(), "third");
  EXPECT_EQ(w.combo->itemText(0), "first");

  // Each caption is looked up once, in the window's order, array key before element key.
  auto lookups = LanguageLookups(&w);
  ASSERT_FALSE(lookups.empty());
  EXPECT_EQ(lookups.front(), std::make_pair(std::string("frmSample"), std::string("Caption")));
  auto at = [&](const std::string& key) {
    return std::find(lookups.begin(), lookups.end(), std::make_pair(std::string("frmSample"), key)) - lookups.begin();
  };
  EXPECT_LT(at("optPick"), at("optPick2"));
  // mnuSelect once shows the popup is not looked up twice, and cmdGo once shows frmOther's button
  // is not looked up under frmSample.
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), std::make_pair(std::string("frmSample"), std::string("mnuSelect"))), 1);
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), std::make_pair(std::string("frmSample"), std::string("cmdGo"))), 1);
}

// One bad byte spoils its own line only, and a window reads its file once,
// however many captions it has.
TEST(ApplyLanguage, ReadsTheFileOnceAndDecodesEachLineOnItsOwn) {
  TempAppDir app;
  resetShared();
  shared().AppDir = app.path();
  // The file is UTF-8 apart from the 0xff on the chkKeep line, so the other lines still decode and
  // the bad one is checked only up to its readable start.
  app.write("English.Lan", "[frmSample]\nCaption=Fenster \xc3\xb6\ncmdGo=\xc3\x96" "ffnen\nchkKeep=bad \xff byte\n"
                           "Label1=\xe6\x89\x93\xe5\xbc\x80\n");
  SetLanFile(1);
  SampleWindow w;
  // opensDuring counts opens of the file while ApplyLanguage runs: one open serves every caption
  // of the window.
  EXPECT_EQ(opensDuring(app.path("English.Lan"), [&] { ApplyLanguage(&w); }), 1);
  EXPECT_EQ(u8(w.windowTitle()), "Fenster ö");
  EXPECT_EQ(u8(w.button->text()), "Öffnen");
  EXPECT_EQ(u8(w.label->text()), "打开");
  EXPECT_EQ(u8(w.check->text()).substr(0, 4), "bad ");
}

// With no ChineseS.Lan in the folder every control keeps its design text, and a null window must
// not crash.
TEST(ApplyLanguage, NoFileChangesNothing) {
  TempAppDir app;
  resetShared();
  shared().AppDir = app.path();
  SetLanFile(0);
  SampleWindow w;
  ApplyLanguage(&w);
  EXPECT_EQ(w.windowTitle(), "design title");
  EXPECT_EQ(w.button->text(), "b");
  EXPECT_EQ(w.combo->itemText(0), "a");
  ApplyLanguage(nullptr);
}

}  // namespace

// The language files shipped beside the program: every key names a control
// of its window, both languages cover the same captions, and nothing is cut.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStringDecoder>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "FrmAbout.h"
#include "FrmMessageOut.h"
#include "FrmUSB.h"
#include "frmComSet.h"
#include "frmData.h"
#include "frmPrintPreview.h"
#include "frmPrintSetup.h"
#include "recFrm.h"
#include "Language.h"
#include "MainWindowFixture.h"

#ifndef OSCARTA_DATA_DIR
#error "needs the source data folder"
#endif

namespace {

using Keys = std::map<std::string, std::map<std::string, std::string>>;  // section -> key -> value

// Cuts blanks, tabs and carriage returns from both ends. On an all-blank string the first erase
// empties it. The second then gets npos, which wraps to 0 when 1 is added, and erases nothing.
std::string trim(std::string s) {
  const char* ws = " \t\r";
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

// Decodes the whole file as UTF-8 and reports through *utf8 whether the decoder met invalid bytes.
// Lines are trimmed, and blank or ';' lines are skipped. "[name]" starts a section, and other
// lines need '=' and a current section. Duplicate sections and keys are reported with EXPECT, not
// ASSERT, so that every fault in the file is listed. Values are trimmed.
Keys parse(const std::string& name, bool* utf8) {
  QFile f(QString(OSCARTA_DATA_DIR) + "/" + QString::fromStdString(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  QByteArray bytes = f.readAll();
  QStringDecoder dec(QStringDecoder::Utf8);
  QString text = dec.decode(bytes);
  *utf8 = !dec.hasError();
  Keys keys;
  std::string section;
  for (const QString& qline : text.split('\n')) {
    std::string line = trim(qline.toStdString());
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      EXPECT_FALSE(keys.count(section)) << name << ": section twice: " << section;
      // Creates the entry even if the section has no keys, so that a second header with the same
      // name is still caught.
      keys[section];
      continue;
    }
    auto eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << name << ": " << line;
    if (eq == std::string::npos) continue;
    EXPECT_FALSE(section.empty()) << name << ": key outside a section: " << line;
    std::string key = trim(line.substr(0, eq));
    EXPECT_FALSE(keys[section].count(key)) << name << ": key twice: [" << section << "] " << key;
    keys[section][key] = trim(line.substr(eq + 1));
  }
  return keys;
}

class ShippedLanguageFiles : public MainWindowFixture {
 protected:
  // Every (section, key) that the built windows look up.
  std::set<std::pair<std::string, std::string>> builtLookups() {
    std::set<std::pair<std::string, std::string>> all;
    FrmCom& w = load();
    for (auto& p : LanguageLookups(&w)) all.insert(p);
    frmAbout about;
    about.Form_Load();
    for (auto& p : LanguageLookups(&about)) all.insert(p);
    frmData data(&w);
    for (auto& p : LanguageLookups(&data)) all.insert(p);
    FrmUSB usb;
    recFrm serial;
    frmComSet ports;
    FrmMessageOut message;
    frmPrintSetup setup(&w);
    frmPrintPreview preview(&w);
    for (QWidget* window : std::initializer_list<QWidget*>{&usb, &serial, &ports, &message, &setup, &preview})
      for (auto& p : LanguageLookups(window)) all.insert(p);
    return all;
  }
};

TEST_F(ShippedLanguageFiles, EveryKeyNamesAControlOfItsWindow) {
  const auto built = builtLookups();
  std::set<std::string> builtSections;
  for (auto& [section, key] : built) builtSections.insert(section);
  for (const char* file : {"ChineseS.Lan", "English.Lan"}) {
    bool utf8 = false;
    const Keys keys = parse(file, &utf8);
    EXPECT_TRUE(utf8) << file << " is read as UTF-8 only when it is valid UTF-8";
    for (const auto& [section, entries] : keys) {
      for (const auto& [key, value] : entries) {
        const std::string where = std::string(file) + ": [" + section + "] " + key;
        EXPECT_FALSE(value.empty()) << where;
        // size() counts UTF-8 bytes, so a Chinese caption reaches 126 sooner than its character
        // count suggests.
        EXPECT_LE(value.size(), 126u) << where << " would be cut";
        EXPECT_TRUE(builtSections.count(section)) << where << ": no window of that name";
        EXPECT_TRUE(built.count({section, key})) << where << " names no control of the window";
      }
    }
  }
}

TEST_F(ShippedLanguageFiles, BothLanguagesCoverTheSameCaptionsOfEveryWindow) {
  bool utf8 = false;
  const Keys chinese = parse("ChineseS.Lan", &utf8);
  // The utf8 flag is shared and not checked here; the encoding is covered by the test above.
  const Keys english = parse("English.Lan", &utf8);
  auto keysOf = [](const Keys& k) {
    std::set<std::pair<std::string, std::string>> s;
    for (auto& [section, entries] : k)
      for (auto& [key, value] : entries) s.insert({section, key});
    return s;
  };
  EXPECT_EQ(keysOf(chinese), keysOf(english));
  for (const char* w : {"FrmCom", "recFrm", "FrmUSB", "frmComSet", "frmData", "frmPrintSetup", "frmPrintPreview",
                        "FrmMessageOut", "frmAbout"})
    EXPECT_TRUE(english.count(w) && english.at(w).count("Caption")) << w;
  // One entry per item of the main window's cursor mode box.
  for (const char* item : {"0", "1", "2", "3"}) EXPECT_TRUE(english.at("FrmComCombo3").count(item));

  // Every item of the main window's menus has its caption in both files.
  FrmCom& w = load();
  // A submenu is named by its menu's object name and a plain item by its action's name; the walk
  // recurses into every submenu.
  std::function<void(QMenu*)> walk = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      std::string name = a->menu() ? a->menu()->objectName().toStdString() : a->objectName().toStdString();
      EXPECT_TRUE(english.at("FrmCom").count(name)) << name;
      if (a->menu()) walk(a->menu());
    }
  };
  for (QAction* top : w.menuBar()->actions()) {
    EXPECT_TRUE(english.at("FrmCom").count(top->menu()->objectName().toStdString()));
    walk(top->menu());
  }
}

}  // namespace

namespace {

// Looks for a character in the CJK symbols and punctuation block, the CJK unified ideographs or
// the halfwidth and fullwidth forms.
bool hasChinese(const QString& s) {
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

// Every text a user can read on the window, with where it is.
std::vector<std::pair<std::string, QString>> shownTexts(QWidget* window) {
  // Takes the window title and each child's text: labels, buttons, group titles, action text and
  // tooltip, and every combo item with its index.
  std::vector<std::pair<std::string, QString>> out;
  out.push_back({"title", window->windowTitle()});
  for (QObject* o : window->findChildren<QObject*>()) {
    const std::string name = o->objectName().toStdString();
    if (auto* l = qobject_cast<QLabel*>(o)) out.push_back({name, l->text()});
    if (auto* b = qobject_cast<QAbstractButton*>(o)) out.push_back({name, b->text()});
    if (auto* g = qobject_cast<QGroupBox*>(o)) out.push_back({name, g->title()});
    if (auto* a = qobject_cast<QAction*>(o)) {
      out.push_back({name, a->text()});
      out.push_back({name + " tip", a->toolTip()});
    }
    if (auto* c = qobject_cast<QComboBox*>(o))
      for (int j = 0; j < c->count(); ++j) out.push_back({name + " item " + std::to_string(j), c->itemText(j)});
  }
  return out;
}

TEST_F(ShippedLanguageFiles, EnglishLeavesNoChineseCaptionOnAnyBuiltWindow) {
  // Puts the shipped English file into the program folder and selects language 1. frmAbout gets
  // its texts through Form_Load, and the other windows through an explicit ApplyLanguage call.
  QFile::copy(QString(OSCARTA_DATA_DIR) + "/English.Lan", QString::fromStdString(app.path("English.Lan")));
  settings("[Common]\nLanguage=1\n");
  FrmCom& w = load();
  frmAbout about(&w);
  about.Form_Load();
  frmData data(&w);
  FrmUSB usb;
  recFrm serial;
  frmComSet ports;
  FrmMessageOut message;
  frmPrintSetup setup(&w);
  frmPrintPreview preview(&w);
  const std::initializer_list<QWidget*> others{&data, &usb, &serial, &ports, &message, &setup, &preview};
  for (QWidget* window : others) ApplyLanguage(window);
  for (QWidget* window : std::initializer_list<QWidget*>{&w, &about, &data, &usb, &serial, &ports, &message, &setup, &preview})
    for (const auto& [where, text] : shownTexts(window))
      EXPECT_FALSE(hasChinese(text)) << window->objectName().toStdString() << " " << where << ": " << text.toStdString();
}

}  // namespace

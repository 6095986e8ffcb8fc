// The main window's language switch: run once at start-up from the stored
// language, since the language menu itself is not offered to the user.
#include <QAction>

#include "FrmCom.h"
#include "Language.h"
#include "QtTexts.h"
#include "Settings.h"

namespace {

struct Tip { int button; const char* chinese; const char* english; };
constexpr Tip kTips[] = {
    {2, "打开", "Open"},           {3, "打印预览", "Print Preview"}, {4, "打印", "Print"},
    {6, "数值列表", "Data Table"}, {7, "网格", "Gridlines"},         {8, "数据线", "Data Line"},
    {9, "数据点", "Data Point"},   {11, "端口设置", "ports-settings"}, {12, "手动获取", "Get Data"},
    {13, "自动获取", "Auto Get Data"}, {14, "停止", "Stop"},         {16, "帮助", "Help"},
};

}  // namespace

void FrmCom::languageSwitch(int16_t lang) {
  Shared& s = shared();
  mnuEnglish->setChecked(lang != 0);
  mnuChinese->setChecked(lang == 0);
  s.LangIndex = lang;
  // Only writes back what was read at start-up: no choice of the user's to lose, so a failure stays silent.
  WriteIniString("Common", "Language", std::to_string(s.LangIndex), s.IniPath);
  int16_t copy = s.LangIndex;
  SetLanFile(copy);
  useQtTexts(s.LangIndex);
  ApplyLanguage(this);
  for (const Tip& t : kTips)
    if (QAction* b = Toolbar1Button(t.button)) b->setToolTip(QString::fromUtf8(lang == 0 ? t.chinese : t.english));
  List1_Click();
}

void FrmCom::mnuChinese_Click() { languageSwitch(0); }
void FrmCom::mnuEnglish_Click() { languageSwitch(1); }

// Language files: choosing the file for a language, reading one caption, and
// relabelling a window from it. A window takes part by naming itself and its
// controls: objectName = the control's name, and the dynamic property
// "vbIndex" on each element of a control array.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// LanFilePath = AppDir + "ChineseS.Lan" for 0, else AppDir + "English.Lan".
void SetLanFile(const int16_t& lang);

// One caption from LanFilePath: the value (at most 126 bytes of the GBK code
// page, so 63 Chinese characters) when the file has a non-empty one, else the
// default.
std::string ReadLanString(const std::string& section, const std::string& key, const std::string& def);

// Relabels the window and its controls from the current language file; a
// missing file, section or key leaves a caption as it is.
void ApplyLanguage(QWidget* window);

// The (section, key) pairs ApplyLanguage looks up for this window, in order.
std::vector<std::pair<std::string, std::string>> LanguageLookups(QWidget* window);

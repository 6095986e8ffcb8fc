// The settings file "vnm.ini" (beside the program, or the user's copy): reading and writing one
// value, storing a user's change, the conversions of the start-up sequence, and the program folder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

// One value of an ini file, at most 126 characters; the default when nothing is read.
std::string GetIniString(const std::string& section, const std::string& key, const std::string& def,
                         const std::string& file);

// Writes one value. Returns 0, or the error (an errno value) when the value
// could not be stored; the file is then as it was.
int WriteIniString(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& file);

// A setting by the name the user knows it by, in either language.
struct SettingName {
  std::string chinese, english;
};
struct IniValue {
  std::string section, key, value;
};

// Stores what one command of the user changed into IniPath, value by value in
// order. The first value that cannot be stored ends it, and the user is told
// once, in the user's language, which setting was not kept and why. True when
// every value was stored.
bool StoreSetting(const SettingName& name, std::initializer_list<IniValue> values);

// A setting read as a number rounded halves-to-even into the type; a value that
// does not fit (or, for colours, is not a 0x00BBGGRR colour) gives the default.
int32_t iniColor(const std::string& section, const std::string& key, int32_t def, const std::string& file);
int16_t iniInt16(const std::string& section, const std::string& key, int16_t def, const std::string& file);
bool iniBool(const std::string& section, const std::string& key, bool def, const std::string& file);

// The folder whose "dat/" and "data/" take the records the program writes:
// AppDir, or the user's data folder when AppDir cannot be written.
std::string recordsFolder();

// The program's folder with one trailing "/". Tests point it elsewhere.
std::string programFolder();
void setProgramFolderOverride(const std::string& folder);  // empty clears

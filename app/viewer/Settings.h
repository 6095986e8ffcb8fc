// The settings file "vnm.ini" (beside the program, or the user's copy): reading one value, the
// conversions of the start-up sequence, and the program folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One value of an ini file, at most 126 characters; the default when nothing is read.
std::string GetIniString(const std::string& section, const std::string& key, const std::string& def,
                         const std::string& file);

// Writes one value; the result is not examined by the commands that write.
void WriteIniString(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file);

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

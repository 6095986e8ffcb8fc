/*
 * Reads and writes single values of an ini file through the profile functions, turns stored text
 * into colours, 16-bit numbers and booleans with the caller's default as fallback, tells the user
 * when a changed setting could not be written, and finds the program's folder. The typed readers
 * hand their default to GetIniString as text, so a missing key parses back to that default.
 * StoreSetting writes into shared().IniPath value by value and stops at the first failure, which
 * notKeptText turns into one message whose language LangIndex picks (0 gives Chinese).
 * programFolder prefers the override that setProgramFolderOverride stores.
 */
#include "Settings.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include "Dialogs.h"
#include "NumText.h"
#include "Profile.h"
#include "Shared.h"
#include "UserFolders.h"

namespace {
// Empty means programFolder falls back to the application's own directory.
std::string g_folderOverride;
// The length limit handed to profile::getString on every read.
constexpr int kIniBuffer = 127;

// Maps an errno value to a short reason. Disk-full and quota share one text, EACCES and EPERM
// share another, and any other code falls back to strerror's text.
std::string whyNotWritten(int16_t lang, int err) {
  const bool zh = lang == 0;
  switch (err) {
    case ENOSPC:
    case EDQUOT: return zh ? "磁盘空间不足" : "no space left on the disk";
    case EACCES:
    case EPERM: return zh ? "没有写入权限" : "permission denied";
    case EROFS: return zh ? "磁盘为只读" : "the disk is read-only";
    default: return (zh ? "写入错误：" : "write error: ") + std::string(std::strerror(err));
  }
}

// The message for a setting the settings file did not take; these texts are
// in no language file.
std::string notKeptText(int16_t lang, const SettingName& name, int err, const std::string& file) {
  const std::string why = whyNotWritten(lang, err);
  if (lang == 0) return "设置“" + name.chinese + "”未能保存：" + why + "\n" + file;
  return "The setting \"" + name.english + "\" was not saved: " + why + "\n" + file;
}

}  // namespace

std::string GetIniString(const std::string& section, const std::string& key, const std::string& def,
                         const std::string& file) {
  std::string result = def;
  std::string buf;
  // n is the count of characters read. When it is zero or below, the result stays def, so a stored
  // empty value also reads as the default.
  int n = profile::getString(section, key, def, buf, kIniBuffer, file);
  if (n > 0) result = buf.substr(0, static_cast<size_t>(n));
  return result;
}

int WriteIniString(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& file) {
  int why = 0;
  // why is filled in by writeString when it fails, and that value is passed on as the error code.
  return profile::writeString(section, key, value, file, &why) ? 0 : why;
}

bool StoreSetting(const SettingName& name, std::initializer_list<IniValue> values) {
  const Shared& s = shared();
  for (const IniValue& v : values) {
    // A non-zero errno stops the loop, so values after the failing one are not attempted and the
    // user sees a single message.
    if (const int err = WriteIniString(v.section, v.key, v.value, s.IniPath)) {
      dialogs().messageBox(notKeptText(s.LangIndex, name, err, s.IniPath), vb::OKOnly | vb::Exclamation, appTitle());
      return false;
    }
  }
  return true;
}

int32_t iniColor(const std::string& section, const std::string& key, int32_t def, const std::string& file) {
  // For example, def 255 is passed as "255", so a missing key parses back to 255. A stored
  // 16777216 is above 0xFFFFFF, and a negative value is below 0, so either gives def.
  auto v = numtext::toInt32(numtext::leadingNumber(GetIniString(section, key, std::to_string(def), file)));
  if (!v || *v < 0 || *v > 0xFFFFFF) return def;
  return *v;
}

int16_t iniInt16(const std::string& section, const std::string& key, int16_t def, const std::string& file) {
  auto v = numtext::toInt16(numtext::leadingNumber(GetIniString(section, key, std::to_string(def), file)));
  return v ? *v : def;
}

bool iniBool(const std::string& section, const std::string& key, bool def, const std::string& file) {
  // The default goes in as "True" or "False" text, and anything parseBool rejects gives def.
  auto v = numtext::parseBool(GetIniString(section, key, def ? "True" : "False", file));
  return v ? *v : def;
}

std::string programFolder() {
  std::string dir = g_folderOverride.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                             : g_folderOverride;
  // Adds exactly one slash when none ends the path, so "/opt/app" becomes "/opt/app/" and an empty
  // path becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Depends on AppDir, which mnuOpen_Click sets from programFolder before it asks for this folder.
std::string recordsFolder() { return userfolders::recordsFolder(shared().AppDir); }

void setProgramFolderOverride(const std::string& folder) { g_folderOverride = folder; }

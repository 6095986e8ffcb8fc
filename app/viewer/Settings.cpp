#include "Settings.h"

#include <QCoreApplication>

#include "NumText.h"
#include "Profile.h"
#include "Shared.h"
#include "UserFolders.h"

namespace {
std::string g_folderOverride;
constexpr int kIniBuffer = 127;
}  // namespace

std::string GetIniString(const std::string& section, const std::string& key, const std::string& def,
                         const std::string& file) {
  std::string result = def;
  std::string buf;
  int n = profile::getString(section, key, def, buf, kIniBuffer, file);
  if (n > 0) result = buf.substr(0, static_cast<size_t>(n));
  return result;
}

void WriteIniString(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file) {
  profile::writeString(section, key, value, file);
}

int32_t iniColor(const std::string& section, const std::string& key, int32_t def, const std::string& file) {
  auto v = numtext::toInt32(numtext::leadingNumber(GetIniString(section, key, std::to_string(def), file)));
  if (!v || *v < 0 || *v > 0xFFFFFF) return def;
  return *v;
}

int16_t iniInt16(const std::string& section, const std::string& key, int16_t def, const std::string& file) {
  auto v = numtext::toInt16(numtext::leadingNumber(GetIniString(section, key, std::to_string(def), file)));
  return v ? *v : def;
}

bool iniBool(const std::string& section, const std::string& key, bool def, const std::string& file) {
  auto v = numtext::parseBool(GetIniString(section, key, def ? "True" : "False", file));
  return v ? *v : def;
}

std::string programFolder() {
  std::string dir = g_folderOverride.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                             : g_folderOverride;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string recordsFolder() { return userfolders::recordsFolder(shared().AppDir); }

void setProgramFolderOverride(const std::string& folder) { g_folderOverride = folder; }

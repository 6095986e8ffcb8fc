#include "UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>

#include <unistd.h>

#include "AtomicFile.h"

namespace userfolders {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string withSlash(const QString& dir) {
  std::string out = dir.toStdString();
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// The user's base folder of one kind, by the XDG base-directory rules: the
// variable when it names an absolute path (a relative one is ignored), else
// the default under HOME; empty when there is neither.
QString xdgBase(const char* variable, const char* underHome) {
  const QString set = qEnvironmentVariable(variable);
  if (QDir::isAbsolutePath(set)) return set;
  const QString home = qEnvironmentVariable("HOME");
  if (!QDir::isAbsolutePath(home)) return {};
  return home + "/" + underHome;
}

// The program's own folder under that base, created when missing; empty when
// there is no base or the folder cannot be made or written.
QString userFolder(const char* variable, const char* underHome) {
  QString dir = xdgBase(variable, underHome);
  if (dir.isEmpty()) return {};
  for (const QString& part : {QCoreApplication::organizationName(), QCoreApplication::applicationName()})
    if (!part.isEmpty()) dir += "/" + part;
  if (!QDir().mkpath(dir) || !canWrite(dir.toStdString())) return {};
  return dir;
}

QString configFolder() { return userFolder("XDG_CONFIG_HOME", ".config"); }
QString dataFolder() { return userFolder("XDG_DATA_HOME", ".local/share"); }

// Said once, whichever of settings and records finds it first.
void sayNothingIsKept(const std::string& programFolder) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::fprintf(stderr,
                 "Oscarta: the program folder %s cannot be written and there is no folder of your own to use "
                 "instead (HOME is not set or cannot be written): settings and records will not be kept.\n",
                 programFolder.c_str());
    std::fflush(stderr);
  });
}

// Copies a file the program folder offers to the user, who may then change it;
// a file of that name the user already has is left alone.
void copyToUser(const QString& from, const QString& to) {
  if (QFile::exists(to) || !QFile::copy(from, to)) return;
  // The copy keeps the read-only mode of the installed file; the user's is the user's.
  QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

}  // namespace

bool canWrite(const std::string& folder) {
  // access() answers for this user, read-only mounts included.
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string settingsFile(const std::string& programFolder, const std::string& name) {
  const std::string own = withSlash(q(programFolder)) + name;
  if (canWrite(programFolder)) return own;
  const QString dir = configFolder();
  if (dir.isEmpty()) {
    sayNothingIsKept(programFolder);
    return own;
  }
  const std::string file = QDir(dir).filePath(q(name)).toStdString();
  // A copy left empty (by a write that once failed for want of room) holds no
  // setting, so it is seeded as a missing one is. The copy is the user's to
  // change: it takes the umask's mode, not the installed file's.
  QFile seed(q(own));
  if (QFileInfo(q(file)).size() == 0 && seed.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = seed.readAll();
    if (!bytes.isEmpty())
      writeFileAtomically(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  }
  return file;
}

std::string recordsFolder(const std::string& programFolder) {
  if (programFolder.empty() || canWrite(programFolder)) return programFolder;
  const QString data = dataFolder();
  if (data.isEmpty()) {
    sayNothingIsKept(programFolder);
    return programFolder;
  }
  const QDir dir(data);
  if (!dir.exists("dat") && dir.mkpath("dat")) {
    // A new records folder starts with the example records the program offers.
    const QDir examples(QDir(q(programFolder)).filePath("dat"));
    for (const QString& name : examples.entryList(QDir::Files))
      copyToUser(examples.filePath(name), dir.filePath("dat/" + name));
  }
  dir.mkpath("data");
  return withSlash(dir.path());
}

}  // namespace userfolders

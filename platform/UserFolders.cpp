#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

// The user's own folder of this kind, created when missing; empty when there is none.
QString userFolder(QStandardPaths::StandardLocation kind) {
  const QString dir = QStandardPaths::writableLocation(kind);
  if (dir.isEmpty() || !QDir().mkpath(dir)) return {};
  return dir;
}

}  // namespace

bool canWrite(const std::string& folder) {
  // access() answers for this user, read-only mounts included.
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string settingsFile(const std::string& programFolder, const std::string& name) {
  const std::string own = withSlash(q(programFolder)) + name;
  if (canWrite(programFolder)) return own;
  const QString dir = userFolder(QStandardPaths::AppConfigLocation);
  if (dir.isEmpty()) return own;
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
  const QString dir = userFolder(QStandardPaths::AppDataLocation);
  if (dir.isEmpty()) return programFolder;
  QDir(dir).mkpath("dat");
  QDir(dir).mkpath("data");
  return withSlash(dir);
}

}  // namespace userfolders

#include "UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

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

// The user's folders of one kind: the variable that names its base and the
// default under HOME.
struct Kind {
  const char* variable;
  const char* underHome;
  const char* notKept;  // what is lost when the folder cannot be used
};
const Kind kConfig{"XDG_CONFIG_HOME", ".config", "settings"};
const Kind kData{"XDG_DATA_HOME", ".local/share", "received and saved records"};

// The user's base folder of one kind, by the XDG base-directory rules: the
// variable when it names an absolute path (a relative one is ignored), else
// the default under HOME; empty when there is neither.
QString xdgBase(const Kind& k) {
  const QString set = qEnvironmentVariable(k.variable);
  if (QDir::isAbsolutePath(set)) return set;
  const QString home = qEnvironmentVariable("HOME");
  if (!QDir::isAbsolutePath(home)) return {};
  return home + "/" + k.underHome;
}

// The program's own folder under that base; empty when there is no base.
QString ownFolder(const Kind& k) {
  QString dir = xdgBase(k);
  if (dir.isEmpty()) return {};
  for (const QString& part : {QCoreApplication::organizationName(), QCoreApplication::applicationName()})
    if (!part.isEmpty()) dir += "/" + part;
  return dir;
}

// That folder, created when missing; empty when there is no base or the
// folder cannot be made or written.
QString userFolder(const Kind& k) {
  const QString dir = ownFolder(k);
  if (dir.isEmpty() || !QDir().mkpath(dir) || !canWrite(dir.toStdString())) return {};
  return dir;
}

// Why userFolder found nothing, in the user's terms.
std::string whyUnusable(const Kind& k) {
  const QString dir = ownFolder(k);
  if (dir.isEmpty())
    return qEnvironmentVariableIsEmpty("HOME") ? "HOME is not set" : "HOME is not an absolute path";
  const bool fromVariable = QDir::isAbsolutePath(qEnvironmentVariable(k.variable));
  return "the folder " + dir.toStdString() + (fromVariable ? std::string(" (from ") + k.variable + ")" : "") +
         " cannot be made or written";
}

// What will not be kept, and why; each such line is said once.
void sayNotKept(const Kind& k, const std::string& programFolder) {
  const std::string line = "Oscarta: the program folder " + programFolder + " cannot be written and " +
                           whyUnusable(k) + ": " + k.notKept + " will not be kept.\n";
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> g(lock);
  if (!said.insert(line).second) return;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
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
  const QString dir = userFolder(kConfig);
  if (dir.isEmpty()) {
    sayNotKept(kConfig, programFolder);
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
  const QString data = userFolder(kData);
  if (data.isEmpty()) {
    sayNotKept(kData, programFolder);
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

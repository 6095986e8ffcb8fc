#include "PrivateFolder.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder of this user that group and others cannot enter.
bool ownedAndClosed(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// `parent`/`name`, made if missing; empty unless it is ours alone.
std::string ownFolderIn(const std::string& parent, const std::string& name) {
  if (parent.empty() || parent.front() != '/') return {};
  const std::string path = (parent.back() == '/' ? parent : parent + "/") + name;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return ownedAndClosed(path) ? path : std::string();
}

}  // namespace

std::string privateScratchFolder() {
  // The runtime folder is the user's own by definition; it is checked all the same.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && ownedAndClosed(runtime)) {
    const std::string folder = ownFolderIn(runtime, "oscarta");
    if (!folder.empty()) return folder;
  }
  return ownFolderIn(QDir::tempPath().toStdString(), "oscarta-" + std::to_string(::geteuid()));
}

#include "PrivateFolder.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder of this user that group and others cannot enter.
bool ownedAndClosed(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// `parent`/`name`, made if missing and `make`; empty unless it is ours alone.
std::string ownFolderIn(const std::string& parent, const std::string& name, bool make) {
  if (parent.empty() || parent.front() != '/') return {};
  const std::string path = (parent.back() == '/' ? parent : parent + "/") + name;
  if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return ownedAndClosed(path) ? path : std::string();
}

std::string scratchFolder(bool make) {
  // The runtime folder is the user's own by definition; it is checked all the same.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && ownedAndClosed(runtime)) {
    const std::string folder = ownFolderIn(runtime, "oscarta", make);
    if (!folder.empty()) return folder;
  }
  return ownFolderIn(QDir::tempPath().toStdString(), "oscarta-" + std::to_string(::geteuid()), make);
}

// `fd` is the file at `path`.
bool isAt(int fd, const std::string& path) {
  struct stat byFd {}, byName {};
  return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
         byFd.st_ino == byName.st_ino;
}

std::string randomTag() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag(6, ' ');
  for (char& c : tag) c = kChars[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kChars - 1))];
  return tag;
}

}  // namespace

std::string privateScratchFolder() { return scratchFolder(true); }
std::string existingPrivateScratchFolder() { return scratchFolder(false); }

int createNewFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::unique_ptr<OwnScratchFile> OwnScratchFile::make(const std::string& folder, const std::string& stem,
                                                     const std::string& ext) {
  if (folder.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  const std::string prefix = folder + "/" + stem + "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = prefix + randomTag() + ext;
    const int fd = createNewFile(path);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // Another program clearing out ended ones may have found it before the
    // lock: then it holds the lock, or has already removed the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isAt(fd, path))
      return std::unique_ptr<OwnScratchFile>(new OwnScratchFile(fd, folder, path));
    ::close(fd);
  }
  errno = EEXIST;
  return nullptr;
}

OwnScratchFile::~OwnScratchFile() {
  // Removed while still locked, so nobody else takes it for an ended one's.
  if (isAt(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
}

bool OwnScratchFile::atItsName() const { return isAt(fd_, path_); }

void removeOrphanedScratchFiles(const std::string& folder, const std::string& stem, const std::string& ext) {
  if (folder.empty()) return;
  const QStringList names = QDir(QString::fromStdString(folder))
                                .entryList({QString::fromStdString(stem + "-*" + ext)}, QDir::Files | QDir::System |
                                                                                        QDir::Hidden);
  for (const QString& name : names) {
    const std::string path = folder + "/" + name.toStdString();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The lock is free only when the program that made the file has ended.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && isAt(fd, path))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

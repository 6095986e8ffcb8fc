#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The file a target stands for: a link is followed to the file it leads to,
// so a settings file kept elsewhere behind a link stays where it is.
std::string resolved(const std::string& target) {
  char* real = ::realpath(target.c_str(), nullptr);
  if (!real) return target;
  std::string out(real);
  std::free(real);
  return out;
}

// A short hidden name in the target's folder: the target's own name may
// already be as long as the folder allows.
std::string stagedName(const std::string& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t slash = target.rfind('/');
  std::string name = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".oscarta-";
  for (int i = 0; i < 6; ++i) name += kLetters[arc4random_uniform(sizeof kLetters - 1)];
  return name;
}

}  // namespace

int AtomicFile::open(const std::string& target, AtLink atLink) {
  discard();
  error_ = 0;
  target_ = atLink == AtLink::Follow ? resolved(target) : target;
  struct stat st {};
  replaces_ = ::lstat(target_.c_str(), &st) == 0;
  if (!replaces_ && errno != ENOENT) return errno;
  // A link left here is one to replace: the new file is a new file.
  if (replaces_ && S_ISLNK(st.st_mode)) replaces_ = false;
  else if (replaces_ && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  // A file this user may not write (a settings file made read-only) is not
  // replaced either, though its folder would take a new one: writing into it
  // would have been refused.
  if (replaces_ && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  owner_ = st.st_uid;
  group_ = st.st_gid;
  mode_ = st.st_mode & 07777;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stagedName(target_);
    // Only this user may read a replacement until it takes the old file's
    // mode; a new file's mode follows the umask and the folder's defaults.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces_ ? 0600 : 0666);
    if (fd_ >= 0) {
      staged_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 && !error_) error_ = EBADF;
  while (!error_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR) error_ = errno;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int AtomicFile::commit() {
  if (fd_ < 0 && !error_) error_ = EBADF;
  if (!error_ && replaces_) {
    // Only root may give a file away; anyone else's replacement stays theirs,
    // as any editor would leave it. The mode is set after the owner, which
    // may clear the set-id bits.
    struct stat mine {};
    const bool foreign = ::fstat(fd_, &mine) == 0 && (mine.st_uid != owner_ || mine.st_gid != group_);
    if (foreign && ::fchown(fd_, owner_, group_) != 0 && errno != EPERM && errno != EINVAL) error_ = errno;
    if (!error_ && ::fchmod(fd_, mode_) != 0) error_ = errno;
  }
  if (!error_ && ::fsync(fd_) != 0) error_ = errno;
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (!error_ && closed != 0 && errno != EINTR) error_ = errno;
  }
  if (!error_ && ::rename(staged_.c_str(), target_.c_str()) != 0) error_ = errno;
  if (error_) discard();
  staged_.clear();
  return error_;
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!staged_.empty()) ::unlink(staged_.c_str());
  staged_.clear();
}

int writeFileAtomically(const std::string& target, std::string_view bytes) {
  AtomicFile file;
  if (const int err = file.open(target)) return err;
  file.write(bytes);
  return file.commit();
}

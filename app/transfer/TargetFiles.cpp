#include "TargetFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TransferError.h"

namespace {

[[noreturn]] void openFailed(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: throw TransferError(vberr::PathNotFound, "Path not found");
    case ENAMETOOLONG: throw TransferError(vberr::BadFileName, "Bad file name or number");
    default: throw TransferError(vberr::PathFileAccess, "Path/File access error");
  }
}

[[noreturn]] void writeFailed(int err) {
  if (err == ENOSPC || err == EDQUOT) throw TransferError(vberr::DiskFull, "Disk full");
  throw TransferError(vberr::DeviceIO, "Device I/O error");
}

// The mode open(..., 0666) would give a new file under the current umask.
// The umask is read where the system shows it rather than set and restored,
// which another thread creating a file meanwhile would feel.
mode_t newFileMode() {
  unsigned mask = 0;
  bool found = false;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
  }
  if (!found) {
    const mode_t m = umask(022);
    umask(m);
    mask = m;
  }
  return 0666 & ~static_cast<mode_t>(mask);
}

void writeAll(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      writeFailed(errno);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void StagedFile::open(const std::string& target) {
  discard();
  if (target.empty() || target.back() == '/') throw TransferError(vberr::BadFileName, "Bad file name or number");
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) openFailed(errno);
  if (!S_ISDIR(st.st_mode)) openFailed(ENOTDIR);
  if (stat(target.c_str(), &st) == 0) {
    // An existing target must be a file this user may replace.
    if (!S_ISREG(st.st_mode) || access(target.c_str(), W_OK) != 0) openFailed(EACCES);
  } else if (errno != ENOENT) {
    // A name the folder cannot take fails now, not after the transfer.
    openFailed(errno);
  }
  // The file that is replaced lends its mode; a new one (or one put in place
  // of a link) gets what creating it would have given.
  const mode_t mode = lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0777) : newFileMode();
  // A short name of its own, so any name the folder takes can be the target's.
  std::string staged = (dir == "/" ? "" : dir) + "/.oscarta-XXXXXX";
  int fd = mkostemp(staged.data(), O_CLOEXEC);
  if (fd < 0) openFailed(errno);
  fd_ = fd;
  staged_ = staged;
  target_ = target;
  if (fchmod(fd, mode) != 0) {
    const int err = errno;
    discard();
    openFailed(err);
  }
}

void StagedFile::write(std::span<const uint8_t> data) {
  if (fd_ < 0) throw TransferError(vberr::BadFileName, "Bad file name or number");
  try {
    writeAll(fd_, data);
  } catch (...) {
    discard();
    throw;
  }
}

void StagedFile::commit() {
  if (fd_ < 0) throw TransferError(vberr::BadFileName, "Bad file name or number");
  try {
    // On disk before it takes the target's place: a power cut just after a
    // receive must find the earlier file or the new one, never an empty one.
    if (::fsync(fd_) != 0) writeFailed(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) writeFailed(errno);
    if (::rename(staged_.c_str(), target_.c_str()) != 0) openFailed(errno);
    staged_.clear();
  } catch (...) {
    discard();
    throw;
  }
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!staged_.empty()) ::unlink(staged_.c_str());
  staged_.clear();
}

void ScratchFile::open(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) openFailed(errno);
  struct stat st {};
  // Only a plain file of this user with no other name is emptied and written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    ::close(fd);
    openFailed(EACCES);
  }
  if (ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    writeFailed(err);
  }
  fd_ = fd;
}

void ScratchFile::write(const std::vector<uint8_t>& data) {
  if (fd_ < 0) throw TransferError(vberr::BadFileName, "Bad file name or number");
  writeAll(fd_, data);
}

void ScratchFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

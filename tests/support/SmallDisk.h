// A small tmpfs mounted over a test's folder, so the program's real write
// paths meet a full or read-only disk. Mounting needs root, as CI runs; the
// mount lives in this thread's own mount namespace, so nothing outside the
// test sees it and it goes with the process even when a test crashes.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

class SmallDisk {
 public:
  static constexpr const char* kFiller = "filler";

  // Mounts an empty tmpfs of `bytes` over the existing folder `dir`.
  explicit SmallDisk(const std::string& dir, size_t bytes = 256 * 1024) : dir_(dir) {
    if (::geteuid() != 0 || !ownMountNamespace()) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Takes all free room but `leave` bytes with one file named kFiller.
  bool fill(size_t leave = 0) {
    const int fd = ::open(path(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'f');
    off_t size = ::lseek(fd, 0, SEEK_END);
    ssize_t n;
    while ((n = ::write(fd, block.data(), block.size())) > 0 || (n < 0 && errno == EINTR)) size += n > 0 ? n : 0;
    const bool full = n < 0 && errno == ENOSPC;
    const bool ok = full && ::ftruncate(fd, size > static_cast<off_t>(leave) ? size - static_cast<off_t>(leave) : 0) == 0;
    ::close(fd);
    return ok;
  }
  // Gives the filler's room back.
  bool empty() { return ::unlink(path(kFiller).c_str()) == 0; }
  bool makeReadOnly() { return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  static bool ownMountNamespace() {
    static const bool own =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
  }

  std::string dir_;
  bool mounted_ = false;
};

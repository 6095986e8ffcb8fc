// A small tmpfs mounted over a test's folder, so the program's real write
// paths meet a full or read-only disk. Mounting needs root, as CI runs; the
// mount lives in this thread's own mount namespace, so nothing outside the
// test sees it and it goes with the process even when a test crashes. Where
// the machine allows no such mount (a user, a container, a chroot whose root
// is no mount of its own), whyNot() says why, for the test's skip.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class SmallDisk {
 public:
  static constexpr const char* kFiller = "filler";

  // Mounts an empty tmpfs of `bytes` over the existing folder `dir`.
  explicit SmallDisk(const std::string& dir, size_t bytes = 256 * 1024) : dir_(dir) {
    if (::geteuid() != 0) {
      why_ = "mounting a small disk needs root";
    } else if (const int error = ownMountNamespace()) {
      why_ = "no mount namespace of the test's own here: " + reason(error);
    } else if (const int error = keptPrivate(dir)) {
      why_ = "no mount of the test's own holds " + dir + ": " +
             (error == EINVAL ? "a chroot whose root is not a mount point?" : reason(error));
    } else {
      const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
      mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
      if (!mounted_) why_ = "a small disk cannot be mounted here: " + reason(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return why_; }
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
  // 0, or why this thread cannot have a mount namespace of its own.
  static int ownMountNamespace() {
    static const int error = ::unshare(CLONE_NEWNS) == 0 ? 0 : errno;
    return error;
  }
  // Root may still be denied mounts: a container commonly withholds the capability.
  static std::string reason(int error) {
    if (error == EPERM) return "no permission to mount: root here lacks CAP_SYS_ADMIN, as in most containers";
    return std::strerror(error);
  }
  // A mount made in the new namespace must not spread back to the machine's:
  // the mount that holds `dir` (its nearest folder that is a mount point, which
  // in a chroot may lie below the root) becomes private to this namespace.
  // 0, or the error that kept it from that.
  static int keptPrivate(std::string dir) {
    for (;;) {
      if (::mount(nullptr, dir.empty() ? "/" : dir.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return 0;
      if (errno != EINVAL || dir.empty()) return errno;  // EINVAL: not a mount point
      const size_t slash = dir.rfind('/');
      dir.resize(slash == std::string::npos ? 0 : slash);
    }
  }

  std::string dir_;
  std::string why_;
  bool mounted_ = false;
};

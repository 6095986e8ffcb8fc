// Files written whole: the new content goes to a hidden file of its own beside
// the target and takes the target's place only once every byte of it is on
// the disk, so a write that fails (a full disk) leaves an earlier file of that
// name byte for byte and no half file. platform/ knows nothing of the windows.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The new content of one file, in the making. Errors are errno values.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // What a link at the target stands for: the file it leads to (a settings
  // file kept elsewhere), or only a name whose link the new file replaces.
  enum class AtLink { Follow, Replace };

  // Creates the hidden file in the target's folder, under a short name of its
  // own, so any name the folder takes can be a target. One that exists but
  // is no regular file (a folder, a pipe, a device), or that this user may
  // not write, is refused. Returns 0 or the error.
  int open(const std::string& target, AtLink atLink = AtLink::Follow);
  // The hidden file, for writers that open their file by name.
  const std::string& stagedPath() const { return staged_; }
  // Adds bytes; the first error is kept, shown by error() and returned by
  // commit().
  void write(std::string_view bytes);
  int error() const { return error_; }
  // Puts the hidden file in the target's place: flushed to the disk first,
  // with the replaced file's mode and, where this process may give it, its
  // owner; a new file takes the mode the umask leaves. On any error the hidden
  // file is removed and the target stays as it was. Returns 0 or the error.
  int commit();
  // Removes the hidden file; the target is untouched.
  void discard();

 private:
  std::string target_, staged_;
  int fd_ = -1;
  int error_ = 0;
  bool replaces_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t mode_ = 0;
};

// Writes `bytes` as the whole new content of `target`. Returns 0 or the error.
int writeFileAtomically(const std::string& target, std::string_view bytes);

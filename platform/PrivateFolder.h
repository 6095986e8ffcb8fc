// A folder for the program's scratch files that no other user can enter, so
// nobody else can plant, link or read what the program leaves there, and the
// scratch files each running program keeps in it.
#pragma once

#include <memory>
#include <string>
#include <utility>

// "$XDG_RUNTIME_DIR/oscarta" when the runtime folder is this user's alone,
// else "oscarta-<uid>" in the temporary folder ($TMPDIR, else /tmp). Created
// with mode 0700 when missing; one already there is used only when it is a
// real folder (not a link) of this user that no one else may enter. Empty when
// no such folder can be had.
std::string privateScratchFolder();
// The same folder when it is already there; never made. Empty otherwise.
std::string existingPrivateScratchFolder();

// Opens `path` read-write as a new file of mode 0600: never a file already at
// that name, nor through a link there. -1 with errno set otherwise.
int createNewFile(const std::string& path);

// A file of one running program's own: "<stem>-<pid>-<six random
// characters><ext>" in a folder, made new, so no other program (of this user
// or another) ever has it. It stays locked while its owner lives: the lock,
// not the process number in its name, tells a file whose program has ended.
// Removed when the object goes.
class OwnScratchFile {
 public:
  // Nullptr with errno set when no file can be made.
  static std::unique_ptr<OwnScratchFile> make(const std::string& folder, const std::string& stem,
                                              const std::string& ext);
  ~OwnScratchFile();
  OwnScratchFile(const OwnScratchFile&) = delete;
  OwnScratchFile& operator=(const OwnScratchFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }
  // This very file is still at its name (nobody removed or replaced it).
  bool atItsName() const;

 private:
  OwnScratchFile(int fd, std::string folder, std::string path)
      : fd_(fd), folder_(std::move(folder)), path_(std::move(path)) {}
  int fd_;
  std::string folder_, path_;
};

// Removes the "<stem>-*<ext>" files in `folder` that no running program holds
// (left by one that crashed or was killed). Files of running programs, links
// and files of other users stay.
void removeOrphanedScratchFiles(const std::string& folder, const std::string& stem, const std::string& ext);

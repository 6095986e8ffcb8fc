// Files that received payloads are stored in: a dialog's target, replaced
// only by a complete file, and the automatic fetch's scratch file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "AtomicFile.h"

// The target of a dialog transfer. The payload goes to a hidden file of a
// short name of its own beside the target and replaces the target only once
// it is complete and on disk, so a transfer that fails or is cancelled leaves
// an earlier file of that name as it was, and a link at the target is
// replaced, never written through. The file keeps the mode and owner of the
// one it replaces; a new one follows the umask.
// Every failure throws a TransferError.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Checks that the target can be written and opens the hidden file.
  void open(const std::string& target);
  // Adds bytes to the hidden file.
  void write(std::span<const uint8_t> data);
  // Puts the hidden file in the target's place.
  void commit();
  // Writes the payload and puts it in the target's place.
  void commit(const std::vector<uint8_t>& data) {
    write(data);
    commit();
  }
  // Closes and removes the hidden file; the target is untouched.
  void discard() { file_.discard(); }
  bool isOpen() const { return !file_.stagedPath().empty(); }

 private:
  AtomicFile file_;
};

// The automatic fetch's file, created or emptied when opened. It lies in a
// folder other users can write to, so a symbolic link, a linked or foreign
// file in its place is refused rather than written through.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile() { close(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void open(const std::string& path);
  void write(const std::vector<uint8_t>& data);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

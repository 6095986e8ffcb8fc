// Files that received payloads are stored in: a dialog's target, replaced
// only by a complete file, and the automatic fetch's record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QObject>

#include "AtomicFile.h"
#include "PrivateFolder.h"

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

// The automatic fetch's record: a file of this program's own,
// "AutoGet-<pid>-XXXXXX.bin" in a folder only this user can enter, so no other
// program, this user's or another's, ever writes it or reads it. The main
// window keeps it: it goes, and its file with it, when the program ends.
// Records left by programs that ended otherwise go at the next start.
class AutoGetRecord : public QObject {
  Q_OBJECT

 public:
  // The record of the program whose main window is `window`, made on first use.
  static AutoGetRecord& of(QObject& window);
  // Clears away the records of programs that have ended.
  static void removeOrphans();

  // Empties the record and gives its path. It is made anew when the private
  // folder is no longer the one it lies in or the file has gone. Every failure
  // throws a TransferError.
  std::string open();
  // Writes the payload. A write that fails (a full disk) empties the record
  // again before the TransferError is thrown, so it never holds part of one.
  void write(const std::vector<uint8_t>& data);

 private:
  using QObject::QObject;
  std::unique_ptr<OwnScratchFile> file_;
};

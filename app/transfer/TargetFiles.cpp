#include "TargetFiles.h"

#include <cerrno>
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

// Errors of the last steps: the disk's own, or the name's.
[[noreturn]] void commitFailed(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EIO) writeFailed(err);
  openFailed(err);
}

}  // namespace

void StagedFile::open(const std::string& target) {
  discard();
  if (target.empty() || target.back() == '/') throw TransferError(vberr::BadFileName, "Bad file name or number");
  // An existing target must be a file this user may replace; behind a link,
  // that is the file it leads to. The writer checks the folder and the name.
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || access(target.c_str(), W_OK) != 0))
    openFailed(EACCES);
  if (const int err = file_.open(target, AtomicFile::AtLink::Replace)) openFailed(err);
}

void StagedFile::write(std::span<const uint8_t> data) {
  if (!isOpen()) throw TransferError(vberr::BadFileName, "Bad file name or number");
  file_.write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (const int err = file_.error()) {
    discard();
    writeFailed(err);
  }
}

void StagedFile::commit() {
  if (!isOpen()) throw TransferError(vberr::BadFileName, "Bad file name or number");
  // On disk before it takes the target's place: a power cut just after a
  // receive must find the earlier file or the new one, never an empty one.
  if (const int err = file_.commit()) commitFailed(err);
}

namespace {
constexpr char kRecordStem[] = "AutoGet", kRecordExt[] = ".bin";
}  // namespace

AutoGetRecord& AutoGetRecord::of(QObject& window) {
  if (auto* r = window.findChild<AutoGetRecord*>(QString(), Qt::FindDirectChildrenOnly)) return *r;
  return *new AutoGetRecord(&window);
}

void AutoGetRecord::removeOrphans() {
  removeOrphanedScratchFiles(existingPrivateScratchFolder(), kRecordStem, kRecordExt);
}

std::string AutoGetRecord::open() {
  const std::string folder = privateScratchFolder();
  // Without a folder of our own there is no record.
  if (folder.empty()) openFailed(ENOENT);
  if (!file_ || file_->folder() != folder || !file_->atItsName()) {
    file_.reset();
    file_ = OwnScratchFile::make(folder, kRecordStem, kRecordExt);
    if (!file_) openFailed(errno);
  }
  if (ftruncate(file_->fd(), 0) != 0 || lseek(file_->fd(), 0, SEEK_SET) != 0) writeFailed(errno);
  return file_->path();
}

void AutoGetRecord::write(const std::vector<uint8_t>& data) {
  if (!file_) throw TransferError(vberr::BadFileName, "Bad file name or number");
  try {
    writeAll(file_->fd(), data);
  } catch (const TransferError&) {
    // The part already written is no record: it goes, and the room it took
    // on a full disk with it. A file that cannot be emptied goes whole.
    if (ftruncate(file_->fd(), 0) != 0) file_.reset();
    throw;
  }
}

#include "UsbPull.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PxLibrary.h"
#include "TransferError.h"

std::string transferErrorText(const TransferError& e) {
  return "错误代码:" + std::to_string(e.number()) + "    " + e.what();
}

TransferHeader TransferHeader::parse(const uint8_t* b) {
  TransferHeader h;
  h.length = b[0] + 256u * b[1] + 65536u * b[2];
  h.bitmap = b[8] == 1;
  return h;
}

void sizePayload(const TransferHeader& header, std::vector<uint8_t>& data) {
  if (header.length > TransferHeader::kMaxLength) throw TransferError(vberr::Overflow, "Overflow");
  try {
    data.assign(header.length, 0);
  } catch (const std::bad_alloc&) {
    throw TransferError(vberr::OutOfMemory, "Out of memory");
  }
}

bool readPayloadRest(std::vector<uint8_t>& data) {
  const int32_t length = static_cast<int32_t>(data.size());
  const int32_t r = length % kUsbBlock;
  uint8_t none = 0;
  const int32_t got = pxdll::ReadThread(r > 0 ? data.data() + (length - r) : &none, r);
  return r == 0 || got == r;
}

void resetPortAndClose() {
  try {
    pxdll::closePx(1);
  } catch (const TransferError&) {
    // Only binding throws, and a library that never bound has nothing open.
  }
}

std::string receivedFileStamp(const QDateTime& when) {
  return when.toString(QStringLiteral("yyMMddHHmm")).toStdString();
}

std::string receivedFileName(const QDateTime& when) { return "D" + receivedFileStamp(when) + ".bin"; }

std::string autoGetPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return (dir + QStringLiteral("/AutoGet.bin")).toStdString();
}

std::string usbOpenFailedText(int16_t lang) {
  return lang == 0 ? "设备打不开，请检查USB连线是否正常，重新接入设备！"
                   : "The meter open faild.Check the USB cable then reconect the system..";
}

std::string usbDataErrorText(int16_t lang) {
  return lang == 0 ? "数据接收错误，请检查USB连线是否正常，重新开始接收！"
                   : "The data received is error.Check the USB cable then restart to receive.";
}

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

void writeAll(int fd, const std::vector<uint8_t>& data) {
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
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) openFailed(errno);
  if (!S_ISDIR(st.st_mode)) openFailed(ENOTDIR);
  if (stat(target.c_str(), &st) == 0) {
    // An existing target must be a file this user may replace.
    if (!S_ISREG(st.st_mode) || access(target.c_str(), W_OK) != 0) openFailed(EACCES);
  }
  const std::string base = (dir == "/" ? "" : dir) + "/." + name + ".part";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + std::to_string(getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      staged_ = candidate;
      target_ = target;
      return;
    }
    if (errno != EEXIST) openFailed(errno);
  }
  openFailed(EEXIST);
}

void StagedFile::commit(const std::vector<uint8_t>& data) {
  if (fd_ < 0) throw TransferError(vberr::BadFileName, "Bad file name or number");
  try {
    writeAll(fd_, data);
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

// The USB pull shared by the receive dialog and the automatic fetch: the
// instrument's answer to "START", the names and files that received payloads
// are stored in, and the messages of a failed pull.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>
#include <vector>

// The 12-byte answer to "START": payload length in bytes 0..2 (little-endian)
// and, in byte 8, 1 for a screen bitmap.
struct TransferHeader {
  static constexpr int kSize = 12;
  // Longer payloads are refused as an overflow.
  static constexpr uint32_t kMaxLength = 2147583;

  uint32_t length = 0;
  bool bitmap = false;

  static TransferHeader parse(const uint8_t* bytes);
};

// Payloads move in reads of this many bytes, plus one read of the rest.
constexpr int32_t kUsbBlock = 64;

// "yymmddhhmm" of a moment; "D" + stamp + ".bin" names a received file.
std::string receivedFileStamp(const QDateTime& when);
std::string receivedFileName(const QDateTime& when);

// The fixed target of the automatic USB fetch: AutoGet.bin in the user's
// temporary folder.
std::string autoGetPath();

// The payload buffer for a header: a length over the limit is an overflow, a
// buffer that cannot be had is out of memory (both thrown as TransferError).
void sizePayload(const TransferHeader& header, std::vector<uint8_t>& data);
// The read of what follows the whole blocks, made even when nothing is left.
// False when fewer bytes came: a short rest would store a damaged file.
bool readPayloadRest(std::vector<uint8_t>& data);
// After a failed pull: resets the instrument's USB port and closes the library.
void resetPortAndClose();

// Messages of the USB paths, chosen by language where there are two.
std::string usbOpenFailedText(int16_t lang);
std::string usbDataErrorText(int16_t lang);

// The target of a dialog transfer. The payload goes to a hidden file beside
// the target and replaces the target only once it is complete, so a transfer
// that fails or is cancelled leaves an earlier file of that name as it was.
// Every failure throws a TransferError.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Checks that the target can be written and opens the hidden file.
  void open(const std::string& target);
  // Writes the payload and puts it in the target's place.
  void commit(const std::vector<uint8_t>& data);
  // Closes and removes the hidden file; the target is untouched.
  void discard();
  bool isOpen() const { return fd_ >= 0; }

 private:
  std::string target_, staged_;
  int fd_ = -1;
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

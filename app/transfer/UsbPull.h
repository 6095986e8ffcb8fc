// The USB pull shared by the receive dialog and the automatic fetch: the
// instrument's answer to "START", the names and files that received payloads
// are stored in, and the messages of a failed pull.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>
#include <vector>

#include "TargetFiles.h"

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

// The payload buffer for a header: a length over the limit is an overflow, a
// buffer that cannot be had is out of memory (both thrown as TransferError).
void sizePayload(const TransferHeader& header, std::vector<uint8_t>& data);
// The read of what follows the whole blocks, made even when nothing is left.
// False when the payload is not a record to store: fewer bytes came (a short
// rest would store a damaged file), or none at all (an empty payload would
// replace a file with nothing).
bool readPayloadRest(std::vector<uint8_t>& data);
// After a failed pull: resets the instrument's USB port and closes the library.
void resetPortAndClose();

// Messages of the USB paths, chosen by language where there are two.
std::string usbOpenFailedText(int16_t lang);
std::string usbDataErrorText(int16_t lang);

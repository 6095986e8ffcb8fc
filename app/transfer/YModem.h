// Pieces of the YMODEM receiver that need no port: the block check, the
// header block's name and size, and where a sender's file name may go.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class QString;

namespace ymodem {

// CRC-16/XMODEM: polynomial 0x1021, start 0, most significant bit first.
uint16_t crc16(std::span<const uint8_t> data);

struct Header {
  std::string name;        // raw bytes, at least one
  int32_t size = 0;        // announced size
  bool sizeKnown = true;   // false when the size text holds no number or 0
  bool valid = true;       // false for a size no file can have
};
// Reads the name and size of a header block's data; never looks past it.
Header parseHeader(std::span<const uint8_t> data);

// The sender's name as text: UTF-8 when the bytes are, else the instrument's
// code page (GBK). Shown to the user and used for the stored file alike.
QString decodeName(const std::string& bytes);

// The path for a bitmap the sender names: the name's last part in the folder
// of the current target, or the current target when that part is no name.
std::string safeBitmapTarget(const QString& name, const std::string& currentTarget);

}  // namespace ymodem

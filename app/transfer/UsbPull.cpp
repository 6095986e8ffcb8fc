/*
 * Shared steps of a USB pull: decoding the 12-byte header, sizing the payload buffer, reading the
 * final partial block, resetting after a failure, and building file names and user messages.
 */
#include "UsbPull.h"

#include <new>

#include "PxLibrary.h"
#include "TransferError.h"

std::string transferErrorText(const TransferError& e) {
  return "错误代码:" + std::to_string(e.number()) + "    " + e.what();
}

TransferHeader TransferHeader::parse(const uint8_t* b) {
  TransferHeader h;
  // Example: bytes 0x10, 0x27, 0x00 give 16 + 256 × 39 = 10000; bytes 3 to 7 and 9 to 11 are
  // ignored.
  h.length = b[0] + 256u * b[1] + 65536u * b[2];
  h.bitmap = b[8] == 1;
  return h;
}

void sizePayload(const TransferHeader& header, std::vector<uint8_t>& data) {
  // Checked before allocating, so a 24-bit length of up to 16777215 never allocates more than
  // kMaxLength bytes.
  if (header.length > TransferHeader::kMaxLength) throw TransferError(vberr::Overflow, "Overflow");
  try {
    data.assign(header.length, 0);
  } catch (const std::bad_alloc&) {
    throw TransferError(vberr::OutOfMemory, "Out of memory");
  }
}

bool readPayloadRest(std::vector<uint8_t>& data) {
  const int32_t length = static_cast<int32_t>(data.size());
  // Example: a length of 1000 gives r = 40, read into data[960..999]; with r = 0, a zero-length
  // read into a dummy byte is still made.
  const int32_t r = length % kUsbBlock;
  uint8_t none = 0;
  const int32_t got = pxdll::ReadThread(r > 0 ? data.data() + (length - r) : &none, r);
  return length > 0 && (r == 0 || got == r);
}

void resetPortAndClose() {
  try {
    pxdll::closePx(1);
  } catch (const TransferError&) {
    // Only binding throws, and a library that never bound has nothing open.
  }
}

std::string receivedFileStamp(const QDateTime& when) {
  // Stamps have minute resolution, so two pulls within the same minute get the same name.
  return when.toString(QStringLiteral("yyMMddHHmm")).toStdString();
}

std::string receivedFileName(const QDateTime& when) { return "D" + receivedFileStamp(when) + ".bin"; }

std::string usbOpenFailedText(int16_t lang) {
  return lang == 0 ? "设备打不开，请检查USB连线是否正常，重新接入设备！"
                   : "The meter open faild.Check the USB cable then reconect the system..";
}

std::string usbDataErrorText(int16_t lang) {
  return lang == 0 ? "数据接收错误，请检查USB连线是否正常，重新开始接收！"
                   : "The data received is error.Check the USB cable then restart to receive.";
}

// Configuration-descriptor walking, bounded by the bytes actually read from the device.
#include "usb.h"

bool FindUsbInterface(const UCHAR* cfg, size_t len, UCHAR number, UCHAR alternate,
                      std::vector<UsbEndpointDesc>* endpoints, UCHAR* interfaceClass) {
  // Rejects a null buffer, fewer than 9 bytes, or a first descriptor that is not a configuration
  // header of at least 9 bytes.
  if (!cfg || len < 9 || cfg[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE || cfg[0] < 9) return false;
  size_t total = static_cast<size_t>(cfg[2]) | static_cast<size_t>(cfg[3]) << 8;
  // wTotalLength (bytes 2 and 3, little-endian) can only shrink len, so bytes read beyond the
  // declared total are never parsed.
  if (total < len) len = total;
  bool inside = false;
  bool found = false;
  for (size_t off = cfg[0]; off + 2 <= len;) {
    UCHAR bLength = cfg[off], type = cfg[off + 1];
    if (bLength < 2 || off + bLength > len) break;  // malformed: stop at what is known
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE && bLength >= 9) {
      // Any interface descriptor after the matching one ends the walk, so only that alternate
      // setting's endpoints are collected.
      if (inside) break;
      inside = cfg[off + 2] == number && cfg[off + 3] == alternate;
      if (inside && interfaceClass) *interfaceClass = cfg[off + 5];
      found = found || inside;
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && bLength >= 7 && inside && endpoints) {
      endpoints->push_back({cfg[off + 2], cfg[off + 3],
                            static_cast<USHORT>(cfg[off + 4] | cfg[off + 5] << 8), cfg[off + 6]});
    }
    off += bLength;
  }
  return found;
}

// The host of a test program that links the USB system, as its umockdev tests see it.
#pragma once

#include <algorithm>
#include <string>

#include "HostTurn.h"
#include "usb_system.h"

namespace umock {

inline HostView LinkedHost() {
  auto theHost = []() -> host::DriverHost& { return kvtusbc::UsbSystem::Instance().Host(); };
  return {[theHost] { return theHost().Devices().empty() && theHost().Unlisted().empty(); },
          [theHost](const EmulatedInstrument& device) {
            // The host names a libusb device by its bus and port, an unlisted one by its address.
            const std::string instance = "1." + std::to_string(device.Port());
            const std::string address = device.Node().substr(std::string("/dev/bus/usb/").size());
            for (const auto& d : theHost().Devices()) {
              const bool addFailed = d.addStatus != STATUS_PENDING && !NT_SUCCESS(d.addStatus);
              if (d.present && d.instance == instance && (d.startStatus != STATUS_PENDING || addFailed)) return true;
            }
            const auto unlisted = theHost().Unlisted();
            return std::find(unlisted.begin(), unlisted.end(), address) != unlisted.end();
          }};
}

}  // namespace umock

// The fixture of every umockdev test: one test's turn with the USB host of its process.
// The tests of a process share one host, and libusb tells it of a plug or an unplug from a
// thread of its own, a moment after the testbed made it. So a test starts once the host has
// forgotten the devices of the test before, looks at its own device only once the host has
// seen it arrive, and ends once the host has forgotten its devices too.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <string>

#include "EmulatedInstrument.h"
#include "WaitUntil.h"

namespace umock {

// The host as a test program can see it.
struct HostView {
  // Neither a device it bound (nor one it still removes) nor one it skipped as unlisted.
  std::function<bool()> knowsNone;
  // It has looked at this device: started it, tried to, or skipped it as unlisted.
  std::function<bool(const EmulatedInstrument&)> hasLookedAt;
};

// Whether a test of this process has met the host; until one has, there may be none to ask,
// and asking may start it before the test wants it.
inline bool& HostMet() {
  static bool met = false;
  return met;
}

template <class Base = ::testing::Test>
class HostTurn : public Base {
 protected:
  // A derived fixture sets `host` before this runs, or in the test once it can see the host.
  void SetUp() override {
    Base::SetUp();
    if (::testing::Test::HasFatalFailure() || !host.knowsNone || !HostMet()) return;
    waitUntil(host.knowsNone, "the USB host to forget the devices of the test before");
  }
  // After the base's tear-down: whatever the program held of a device is let go by then.
  void TearDown() override {
    Base::TearDown();
    if (!host.knowsNone) return;
    HostMet() = true;
    waitUntil(host.knowsNone, "the USB host to forget the devices of this test");
  }

  // Plugs the device in and waits until the host has looked at it.
  bool plug(EmulatedInstrument& device, const std::source_location where = std::source_location::current()) {
    device.Plug();
    return waitUntil([&] { return host.hasLookedAt(device); }, "the USB host to look at " + device.Node(), {}, where);
  }

  HostView host;
};

}  // namespace umock

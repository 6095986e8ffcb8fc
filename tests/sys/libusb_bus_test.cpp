// The libusb bus where the machine allows it: initialisation and enumeration through the host.
#include "host/libusb_bus.h"
#include "usb_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

class CountingListener : public host::UsbBusListener {
 public:
  void DeviceArrived(std::shared_ptr<host::UsbDevice> d) override {
    std::lock_guard<std::mutex> g(m);
    ++arrived;
    ids.push_back(d->VendorId() << 16 | d->ProductId());
  }
  void DeviceLeft(std::shared_ptr<host::UsbDevice>) override {}
  std::mutex m;
  int arrived = 0;
  std::vector<uint32_t> ids;
};

TEST(LibusbBus, InitialisesAndEnumerates) {
  host::LibusbBus bus;
  CountingListener l;
  if (!NT_SUCCESS(bus.Start(&l))) GTEST_SKIP() << "libusb cannot start here: " << bus.LastError();
  EXPECT_EQ(static_cast<size_t>(l.arrived), bus.DevicesSeen());
  bus.Stop();
  bus.Stop();  // a second stop is harmless
}

TEST(LibusbBus, HostBindsNothingThatIsNotListed) {
  host::DriverHost h;
  ASSERT_EQ(h.LoadDriver(kvtusbc::Image()), STATUS_SUCCESS);
  auto bus = std::make_unique<host::LibusbBus>();
  auto* raw = bus.get();
  if (!NT_SUCCESS(h.AttachBus(std::move(bus)))) GTEST_SKIP() << "libusb cannot start here: " << raw->LastError();
  h.Settle();
  EXPECT_TRUE(h.Devices().empty());  // the id list is empty
  EXPECT_TRUE(h.Interfaces().Present(DeviceInterfaceGuid).empty());
}

}  // namespace

namespace {

// The no-permission advice names the udev rule example only where this program has it: the
// source tree's when it runs from its build, the copy installed beside its documents, and none
// for a program folder copied where no documents are.
TEST(SetupAdvice, UdevRuleExampleIsNamedOnlyWhereItIs) {
  namespace fs = std::filesystem;
  EXPECT_EQ(kvtusbc::UdevRuleExample(OSCARTA_BUILD_BIN_DIR "/"), OSCARTA_SOURCE_DIR "/sys/70-kvtusbc.rules.example");
  char made[] = "/tmp/oscarta-prefix-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string prefix = made, folder = prefix + "/lib/oscarta/";
  fs::create_directories(folder);
  EXPECT_EQ(kvtusbc::UdevRuleExample(folder), "") << "a copied program folder";
  const std::string rule = prefix + "/share/doc/oscarta/70-kvtusbc.rules.example";
  fs::create_directories(fs::path(rule).parent_path());
  std::ofstream(rule) << "# rule\n";
  EXPECT_EQ(kvtusbc::UdevRuleExample(folder), rule) << "an installed one";
  fs::remove_all(prefix);
}

// A device the user may not open, as libusb reports it.
class NoAccessDevice final : public host::UsbDevice {
 public:
  uint16_t VendorId() const override { return 0x1a2b; }
  uint16_t ProductId() const override { return 0x3c4d; }
  std::string InstanceId() const override { return "001/007"; }
  std::string Node() const override { return "/dev/bus/usb/001/007"; }
  host::UsbInterfaceSummary FirstInterface() const override { return {}; }
  host::UsbProblem Problem() const override { return host::UsbProblem::NoAccess; }
  int ReadDescriptor(UCHAR, UCHAR, UCHAR*, ULONG) override { return -1; }
  NTSTATUS SetConfiguration(UCHAR, UCHAR) override { return STATUS_UNSUCCESSFUL; }
  NTSTATUS Submit(host::UsbTransfer*) override { return STATUS_UNSUCCESSFUL; }
  void Cancel(host::UsbTransfer*) override {}
  NTSTATUS ResetPort() override { return STATUS_UNSUCCESSFUL; }
};

// Without the example the advice gives the rule itself, with the device's ids in place.
TEST(SetupAdvice, NoPermissionAdviceGivesTheRuleWhereNoExampleIs) {
  const std::string start = "USB device 001/007 (1a2b:3c4d): no permission to open /dev/bus/usb/001/007. ",
                    reload = ", then run: sudo udevadm control --reload && sudo udevadm trigger";
  struct Case {
    std::string example, advice;
  } cases[] = {
      {"/p/share/doc/oscarta/70-kvtusbc.rules.example",
       "Install the udev rule /p/share/doc/oscarta/70-kvtusbc.rules.example as /etc/udev/rules.d/70-kvtusbc.rules "
       "with these ids"},
      {"", "Put the line SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1a2b\", ATTR{idProduct}==\"3c4d\", MODE=\"0660\", "
           "GROUP=\"plugdev\", TAG+=\"uaccess\" into /etc/udev/rules.d/70-kvtusbc.rules"},
  };
  for (const Case& c : cases) {
    host::SetupReport report;
    report.SetHints({"KvtUsbC.ids", "OSCARTA_USB_IDS", c.example});
    testing::internal::CaptureStderr();
    report.CannotUse(NoAccessDevice());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.Latest(), start + c.advice + reload);
  }
  // The line given is the shipped example's rule, whose ids are the same placeholders.
  std::ifstream example(OSCARTA_SOURCE_DIR "/sys/70-kvtusbc.rules.example");
  std::string line, rule;
  while (std::getline(example, line))
    if (!line.empty() && line[0] != '#') rule = line;
  ASSERT_FALSE(rule.empty());
  EXPECT_EQ(cases[1].advice, "Put the line " + rule + " into /etc/udev/rules.d/70-kvtusbc.rules");
}

// A reason is said once while it stands: a retry that meets it again is quiet, but once it was
// withdrawn (put right, or the device left) it is said again when it comes back, also for a
// later device that is given the same address.
TEST(SetupAdvice, AReasonIsToldAgainWhenItComesBack) {
  host::SetupReport report;
  report.SetHints({"KvtUsbC.ids", "OSCARTA_USB_IDS", ""});
  NoAccessDevice device, sameAddressLater;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool told;
  } steps[] = {
      {"first failed start", [&] { report.CannotUse(device); }, true},
      {"a retry meets it again", [&] { report.CannotUse(device); }, false},
      {"put right, then back", [&] {
         report.Resolved(device);
         report.CannotUse(device);
       }, true},
      {"left, then another device there", [&] {
         report.Resolved(device);
         report.CannotUse(sameAddressLater);
       }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    testing::internal::CaptureStderr();
    s.act();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, s.told ? std::string(program_invocation_short_name) + ": " + report.Latest() + "\n" : "");
    EXPECT_NE(report.Latest(), "");
  }
}

}  // namespace

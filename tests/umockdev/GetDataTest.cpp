// Get Data as a user runs it with a real instrument: the receive dialog, the transfer library,
// the driver host on libusb (chosen as the program chooses it) and the instrument emulated
// behind usbdevfs.

#include "EmulatedInstrument.h"
#include "HostTurn.h"
#include "LinkedHost.h"
#include "UsbFixture.h"
#include "WaitUntil.h"

namespace {

class GetDataOverLibusb : public umock::HostTurn<UsbDialogFixture> {
 protected:
  void SetUp() override {
    umock::UsbTestbed::Get();  // before anything starts libusb
    setenv(kvtusbc::kIdsEnv, "1a2b:3c4d", 1);
    unsetenv(kvtusbc::kSimEnv);
    host = umock::LinkedHost();
    HostTurn::SetUp();
  }
};

// A record of two channels, exactly 20 000 bytes long.
std::vector<uint8_t> record20000() {
  const size_t empty = RecordBuilder("V11").add(block('1', {})).add(block('A', {})).bytes().size();
  const int samples = static_cast<int>((20000 - empty) / 4);
  return RecordBuilder("V11")
      .add(block('1', sineSamples(samples, 4, 700)))
      .add(block('A', squareSamples(samples, 3, 300)))
      .bytes();
}

TEST_F(GetDataOverLibusb, RecordIsStoredByteForByte) {
  load();
  umock::InstrumentOptions o;
  o.payload = record20000();
  ASSERT_EQ(o.payload.size(), 20000u);
  umock::EmulatedInstrument inst(o);
  ASSERT_TRUE(plug(inst));
  EXPECT_EQ(sys().BusNote(), "libusb");

  DialogState seen = getDataWithStart();

  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
  EXPECT_FALSE(seen.visible);
  EXPECT_EQ(app.read("data/" + seen.text1), bytes(o.payload));
  EXPECT_EQ(seen.text6, "20000");
  EXPECT_EQ(inst.Writes(), std::vector<std::string>{"START"});
  EXPECT_EQ(inst.ReadsAnswered(), 1 + 20000 / 64 + 1);
  EXPECT_EQ(shared().rec.ChanOn[0], 1) << "the stored record was decoded";
}

// An instrument with no record to send: the earlier file of that name stays.
TEST_F(GetDataOverLibusb, EmptyRecordKeepsTheEarlierFile) {
  load();
  umock::EmulatedInstrument inst(umock::InstrumentOptions{});
  ASSERT_TRUE(plug(inst));
  const std::string earlier = bytes(record20000());
  dialogs.messageAnswers = {vb::Yes};
  std::string target;
  DialogState seen = getData([&](FrmUSB& d) {
    target = d.Text2->text().toStdString().substr(app.path().size());
    app.write(target, earlier);
    d.Command4->click();
  });
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  EXPECT_EQ(dialogs.messages[1].prompt, "数据接收错误，请检查USB连线是否正常，重新开始接收！");
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.text6, "0");
  EXPECT_EQ(app.read(target), earlier);
  EXPECT_EQ(shared().rec.ChanOn[0], 0) << "nothing decoded";
}

// The box keeps its own text; the reason the driver knows follows on a line of its own.
TEST_F(GetDataOverLibusb, OpenMessageSaysWhyWhenTheReasonIsKnown) {
  load();
  shared().LangIndex = 1;
  umock::InstrumentOptions o;
  o.productId = 0x9999;
  umock::EmulatedInstrument inst(o);
  ASSERT_TRUE(plug(inst));
  waitUntil([] { return *kvtusbc::KvtUsbCSetupProblem() != '\0'; }, "the driver to tell why the device cannot be opened");

  DialogState seen = getDataWithStart();

  EXPECT_TRUE(seen.visible);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt,
            "The meter open faild.Check the USB cable then reconect the system..\n"
            "USB device " + inst.Node().substr(std::strlen("/dev/bus/usb/")) + " (1a2b:9999) looks like the instrument, but its ids are not listed. Add the line "
            "1a2b:9999 to " + kvtusbc::ModuleFolder() + "KvtUsbC.ids, or run with OSCARTA_USB_IDS=1a2b:9999.");
}

}  // namespace

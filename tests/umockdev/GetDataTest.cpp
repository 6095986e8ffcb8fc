// Get Data as a user runs it with a real instrument: the receive dialog, the transfer library,
// the driver host on libusb (chosen as the program chooses it) and the instrument emulated
// behind usbdevfs.
#include "EmulatedInstrument.h"
#include "UsbFixture.h"

namespace {

class GetDataOverLibusb : public UsbDialogFixture {
 protected:
  void SetUp() override {
    umock::UsbTestbed::Get();  // before anything starts libusb
    setenv(kvtusbc::kIdsEnv, "1a2b:3c4d", 1);
    unsetenv(kvtusbc::kSimEnv);
    UsbDialogFixture::SetUp();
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
  inst.Plug();
  sys().Host().Settle();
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

}  // namespace

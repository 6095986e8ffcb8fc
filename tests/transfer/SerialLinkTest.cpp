// The serial-port component and the serial dialog's link routines on a
// pseudo-terminal: opening by COM number, ports in use, block reads with
// time-outs, flushing and the input dropped before a send.
#include <QElapsedTimer>
#include <QTimer>

#include "SerialFixture.h"

using namespace sim;

TEST(SerialPortComponent, ComNumbersFollowTheListAndRefuseWhatIsNotThere) {
  Pty a, b;
  ::setenv(serial::kPortsEnv, (a.path() + ":" + b.path()).c_str(), 1);
  EXPECT_EQ(serial::devicePaths(), QStringList({QString::fromStdString(a.path()), QString::fromStdString(b.path())}));

  SerialPort p, other;
  p.setCommPort(2);
  EXPECT_EQ(p.devicePath().toStdString(), b.path());
  p.setSettings("115200,N,8,1");
  p.setPortOpen(true);
  EXPECT_TRUE(p.PortOpen());

  // Held by one component, the device is "already open" for any other.
  other.setCommPort(2);
  try {
    other.setPortOpen(true);
    ADD_FAILURE() << "opened a port that is in use";
  } catch (const SerialError& e) {
    EXPECT_EQ(e.number(), serial::PortAlreadyOpen) << e.what();
  }
  EXPECT_THROW(p.setPortOpen(true), SerialError);
  EXPECT_THROW(p.setCommPort(1), SerialError);
  p.setPortOpen(false);
  other.setPortOpen(true);
  other.setPortOpen(false);

  for (const char* bad : {"", "115200", "115200,X,8,1", "115200,N,9,1", "0,N,8,1", "115200,N,8,3", "abc,N,8,1"}) {
    try {
      p.setSettings(bad);
      ADD_FAILURE() << bad;
    } catch (const SerialError& e) {
      EXPECT_EQ(e.number(), serial::InvalidPropertyValue) << bad;
    }
  }
  EXPECT_EQ(p.Settings(), "115200,N,8,1");

  p.setCommPort(3);
  try {
    p.setPortOpen(true);
    ADD_FAILURE();
  } catch (const SerialError& e) {
    EXPECT_EQ(e.number(), serial::InvalidPortNumber);
  }
  EXPECT_THROW(p.Output("x"), SerialError);
  ::unsetenv(serial::kPortsEnv);
}

class SerialLink : public SerialFixture {};

TEST_F(SerialLink, BlocksComeWholeOrNotAtAll) {
  recFrm& f = openDialog();
  Line& l = sender.line();
  std::array<uint8_t, 8> buf{};
  buf.fill(0xEE);

  // Nothing arrives: -1 after the time-out, the buffer untouched.
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(f.SerialInputBlock(buf, 4, 200), -1);
  EXPECT_GE(t.elapsed(), 150);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_FALSE(shared().xfer.WaitingInput);

  // More than asked for is waiting: exactly that many are taken, at once
  // rather than after the long time-out.
  l.put("abcdef");
  ASSERT_TRUE(waitUntil([&] { return f.MSComm1.InBufferCount() >= 6; }, "six bytes in the port's buffer"));
  t.restart();
  EXPECT_EQ(f.SerialInputBlock(buf, 4, 30000), 4);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "abcd");
  EXPECT_EQ(f.ReadByteWithTimeout(200), 'e');
  EXPECT_EQ(f.ReadByteWithTimeout(200), 'f');
  EXPECT_EQ(f.ReadByteWithTimeout(100), -1);

  // A block longer than the buffer is refused without a write.
  EXPECT_EQ(f.SerialInputBlock(std::span<uint8_t>(buf.data(), 2), 4, 100), -1);

  // Bytes that arrive in pieces make one block: the second piece goes out
  // once the program holds the first and waits for the rest.
  sender.run([this](Line& l) {
    l.put("12");
    waitUntil([this] { return pty.taken(); }, "the program to take the first piece");
    l.put("34");
  });
  EXPECT_EQ(f.SerialInputBlock(buf, 4, 30000), 4);
  sender.join();
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "1234");
}

TEST_F(SerialLink, SendingDropsUnreadInput) {
  recFrm& f = openDialog();
  Line& l = sender.line();
  l.put("stale");
  ASSERT_TRUE(waitUntil([&] { return f.MSComm1.InBufferCount() >= 5; }, "five bytes in the port's buffer"));
  const uint8_t ack = ACK;
  f.WriteByte(std::span<const uint8_t>(&ack, 1));
  EXPECT_EQ(l.get(), ACK);
  EXPECT_EQ(f.MSComm1.InBufferCount(), 0);
  EXPECT_EQ(f.ReadByteWithTimeout(150), -1);
}

TEST_F(SerialLink, FlushWaitsForSilence) {
  recFrm& f = openDialog();
  // Each byte goes out when the flush has taken the one before and waits for
  // more, from the flush's own waiting: the line never falls silent for it
  // until the last byte, however the machine schedules the test.
  int left = 20;
  QElapsedTimer sinceLast;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (left == 0 || !pty.taken()) return;
    sender.line().put("z");
    waitUntil([this] { return pty.arrived(); }, "the byte to reach the program's end", {.events = Wait::Hold});
    sinceLast.start();
    --left;
  });
  feeder.start(0);
  f.ReadFlush();
  const qint64 silence = sinceLast.elapsed();
  feeder.stop();
  EXPECT_EQ(left, 0) << "the flush ended while the line still talked";
  EXPECT_TRUE(pty.taken());
  EXPECT_EQ(f.MSComm1.InBufferCount(), 0);
  // Its coarse time-out may come up to 5 % early, and whole milliseconds round.
  EXPECT_GE(silence, 90) << "the flush ended before 100 ms of silence";
}

TEST_F(SerialLink, OpenComUsesTheConfiguredEntryOfThePortsFound) {
  Pty second;
  ports({"/nonexistent/tty0", pty.path(), second.path()});
  recFrm& f = loadRecFrm();
  EXPECT_EQ(f.PortNumbers[0], 0);
  EXPECT_EQ(f.PortNumbers[1], 2);
  EXPECT_EQ(f.PortNumbers[2], 3);
  EXPECT_EQ(f.PortNumbers[3], 0);

  ini("[Common]\nComPort=2\n");
  f.OpenCom();
  EXPECT_EQ(f.MSComm1.CommPort(), 3);
  EXPECT_EQ(f.MSComm1.Settings(), "115200,N,8,1");
  EXPECT_EQ(shared().xfer.ComPortIndex, 2);
  f.MSComm1.setPortOpen(false);

  // An entry no port was found for, or an index outside the table, names no port.
  for (const char* index : {"3", "17", "18", "-1", "40000"}) {
    ini(std::string("[Common]\nComPort=") + index + "\n");
    try {
      f.OpenCom();
      ADD_FAILURE() << index;
    } catch (const SerialError& e) {
      EXPECT_EQ(e.number(), serial::InvalidPortNumber) << index;
    }
    EXPECT_FALSE(f.MSComm1.PortOpen());
  }
  // No ComPort key: the first port found.
  ini("");
  f.OpenCom();
  EXPECT_EQ(f.MSComm1.CommPort(), 2);
}

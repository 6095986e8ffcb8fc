// The YMODEM receiver against a simulated instrument on a pseudo-terminal:
// files of both block sizes, damaged and repeated blocks, silence, cancel,
// names chosen by the sender, and streams of noise.
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "SerialFixture.h"
#include "TransferError.h"
#include "YModem.h"

using namespace sim;

namespace {

std::string cancelSequence() { return std::string(5, static_cast<char>(CAN)) + std::string(5, static_cast<char>(BS)); }

// A sender script: `file`, then whatever the program sends until the line is
// quiet goes with the rest into `seen`.
std::function<void(Line&)> sendThenListen(const FileToSend& file, std::string& seen) {
  return [&file, &seen](Line& l) {
    sendFile(l, file);
    seen = l.listen();
  };
}

}  // namespace

TEST(YModemCrc, MatchesTheCheckValueAndTheSendersOwn) {
  const std::string digits = "123456789";
  EXPECT_EQ(ymodem::crc16({reinterpret_cast<const uint8_t*>(digits.data()), digits.size()}), 0x31C3);
  const std::string data = pattern(1024, 7);
  EXPECT_EQ(ymodem::crc16({reinterpret_cast<const uint8_t*>(data.data()), data.size()}),
            sim::crc16(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

TEST(YModemHeader, NameAndSizeStayInsideTheBlock) {
  struct Case {
    std::string data;
    std::string name;
    int32_t size;
    bool known, valid;
  };
  const std::vector<Case> cases = {
      {headerData("a.bin", "3000"), "a.bin", 3000, true, true},
      {headerData("a.bin", "3000 14571234123 100644"), "a.bin", 3000, true, true},
      {std::string("\0\0" "12\0", 5), std::string(1, '\0'), 12, true, true},  // the first byte is the name even when zero
      {headerData("x", ""), "x", 0, false, true},
      {headerData("x", "0"), "x", 0, false, true},  // a pipe's size: not said either
      {headerData("x", "-5"), "x", 0, true, false},
      {headerData("x", "99999999999"), "x", 0, true, false},
      {std::string(128, 'n'), std::string(128, 'n'), 0, false, true},  // no zero byte at all
      {std::string(127, 'n') + std::string(1, '\0'), std::string(127, 'n'), 0, false, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(c.data.begin(), c.data.end());
    block.resize(std::max<size_t>(block.size(), 128), 0);
    block.resize(128);
    const auto h = ymodem::parseHeader(block);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.valid, c.valid) << c.name;
    if (h.valid) {
      EXPECT_EQ(h.sizeKnown, c.known) << c.name;
      EXPECT_EQ(h.size, c.size) << c.name;
    }
  }
}

class YModemReceive : public SerialFixture {};

TEST_F(YModemReceive, StoresFilesTrimmedToTheAnnouncedSize) {
  struct Case {
    size_t size, blockSize;
    int32_t result;
    const char *text5, *text6;
  };
  const Case cases[] = {
      {3000, 1024, 3072, "3072 b", "3000 b"},
      {10000, 1024, 10240, "10 k", "9 k"},
      {1000, 128, 1024, "1024 b", "1000 b"},
      {300 * 128 + 5, 128, 301 * 128, "37 k", "37 k"},  // block numbers wrap past 255
  };
  recFrm& f = openDialog();
  for (const Case& c : cases) {
    const std::string data = pattern(c.size, static_cast<unsigned>(c.size));
    f.Text2->setText(QString::fromStdString(app.path("dat/r.bin")));
    FileToSend file;
    file.data = data;
    file.blockSize = c.blockSize;
    bool sent = false;
    EXPECT_EQ(receive(f, [&](Line& l) { sent = sendFile(l, file); }), c.result) << c.size;
    EXPECT_TRUE(sent);
    EXPECT_EQ(app.read("dat/r.bin"), data) << c.size;
    EXPECT_EQ(f.Text5->text().toStdString(), c.text5);
    EXPECT_EQ(f.Text6->text().toStdString(), c.text6);
    EXPECT_EQ(f.Text1->text(), "record.bin");
    EXPECT_EQ(shared().xfer.RecvFileName, app.path("dat/r.bin"));
  }
}

TEST_F(YModemReceive, SizeTextWithFurtherFieldsAndMissingSizeOrHeader) {
  recFrm& f = openDialog();
  const std::string data = pattern(3000);
  FileToSend file;
  file.data = data;
  file.sizeText = "3000 14571234123 100644";
  f.Text2->setText(QString::fromStdString(app.path("dat/a.bin")));
  EXPECT_EQ(receive(f, [&](Line& l) { sendFile(l, file); }), 3072);
  EXPECT_EQ(app.read("dat/a.bin"), data);

  // A sender that gives no size: nothing is cut, nothing is lost.
  file.sizeText = " ";
  f.Text2->setText(QString::fromStdString(app.path("dat/b.bin")));
  EXPECT_EQ(receive(f, [&](Line& l) { sendFile(l, file); }), 3072);
  std::string padded = data;
  padded.resize(3072, '\x1a');
  EXPECT_EQ(app.read("dat/b.bin"), padded);

  // Nor is a sender that sends no header at all.
  file.sendHeader = false;
  f.Text2->setText(QString::fromStdString(app.path("dat/c.bin")));
  EXPECT_EQ(receive(f, [&](Line& l) { sendFile(l, file); }), 3072);
  EXPECT_EQ(app.read("dat/c.bin"), padded);
}

TEST_F(YModemReceive, DamagedBlocksAreAskedForAgainAndWrittenOnce) {
  recFrm& f = openDialog(600);
  for (Damage d : {Damage::Crc, Damage::Complement, Damage::Short}) {
    const std::string data = pattern(2500, static_cast<unsigned>(d));
    FileToSend file;
    file.data = data;
    file.damagedBlock = 2;
    file.damage = d;
    f.Text2->setText(QString::fromStdString(app.path("dat/d.bin")));
    bool sent = false;
    EXPECT_EQ(receive(f, [&](Line& l) { sent = sendFile(l, file); }), 3072);
    EXPECT_TRUE(sent) << static_cast<int>(d);
    EXPECT_EQ(app.read("dat/d.bin"), data) << static_cast<int>(d);
    EXPECT_EQ(f.Text4->text(), "0");
  }
}

TEST_F(YModemReceive, ARepeatedBlockIsAcknowledgedButWrittenOnce) {
  recFrm& f = openDialog();
  const std::string data = pattern(5000);
  FileToSend file;
  file.data = data;
  file.repeatedBlock = 3;
  f.Text2->setText(QString::fromStdString(app.path("dat/r.bin")));
  bool sent = false;
  EXPECT_EQ(receive(f, [&](Line& l) { sent = sendFile(l, file); }), 5120);
  EXPECT_TRUE(sent);
  EXPECT_EQ(app.read("dat/r.bin"), data);
}

TEST_F(YModemReceive, EndOfTransmissionFirstReceivesNothing) {
  recFrm& f = openDialog();
  f.Text2->setText(QString::fromStdString(app.path("dat/e.bin")));
  std::string seen;
  EXPECT_EQ(receive(f, [&](Line& l) {
              if (!l.expect(CRQ)) return;
              l.put(EOT);
              if (l.get() != ACK || l.get() != CRQ) return;
              l.put(block(0, std::string(), 128));
              l.get();
              seen = l.received();
            }),
            0);
  EXPECT_EQ(seen, std::string("C\x06" "C\x06"));
  EXPECT_FALSE(app.exists("dat/e.bin"));
}

TEST_F(YModemReceive, SilenceEndsAfterFiveTimeOutsWithTheCancelSequence) {
  recFrm& f = openDialog(150);
  app.write("dat/keep.bin", "earlier record");
  f.Text2->setText(QString::fromStdString(app.path("dat/keep.bin")));

  // Nothing at all, then silence in the middle of a file.
  std::string seen;
  EXPECT_EQ(receive(f, [&](Line& l) { seen = l.listen(); }), -1);
  EXPECT_EQ(seen, "C" + std::string(4, static_cast<char>(NAK)) + cancelSequence());

  FileToSend file;
  file.data = pattern(5000);
  file.silentAfter = 2;
  EXPECT_EQ(receive(f, [&](Line& l) {
              sendFile(l, file);
              seen = l.listen();
            }),
            -1);
  EXPECT_EQ(seen.substr(seen.size() - 10), cancelSequence());
  // The failed receive leaves the earlier file of that name as it was.
  EXPECT_EQ(app.read("dat/keep.bin"), "earlier record");
}

TEST_F(YModemReceive, CancelIsNoticedAfterTheReadInProgress) {
  recFrm& f = openDialog(1500);
  f.Text2->setText(QString::fromStdString(app.path("dat/c.bin")));
  FileToSend file;
  file.data = pattern(8000);
  file.silentAfter = 1;
  QTimer::singleShot(600, &f, [&f] { f.CancelButton_Click(); });
  std::string seen;
  qint64 ms = 0;
  EXPECT_EQ(receive(f, [&](Line& l) {
              sendFile(l, file);
              seen = l.listen();
            }, &ms),
            -1);
  EXPECT_EQ(seen.substr(seen.size() - 10), cancelSequence());
  EXPECT_TRUE(shared().xfer.RecvCancel);
  EXPECT_LE(f.ReadTimeout, 10);
  // Not noticed, the silence would take five time-outs of 1.5 s.
  EXPECT_LT(ms, 6500);
  EXPECT_FALSE(app.exists("dat/c.bin"));
}

// Cancel while a block is half read: the block's later reads already use the
// short time-out, so a sender that falls silent mid-block ends it at once.
TEST_F(YModemReceive, CancelShortensTheRestOfABlockInProgress) {
  recFrm& f = openDialog(30000);
  f.Text2->setText(QString::fromStdString(app.path("dat/c.bin")));
  std::string seen;
  qint64 ms = 0;
  EXPECT_EQ(receive(f, [&](Line& l) {
              if (!l.expect(CRQ)) return;
              l.put(SOH);
              waitUntil([this] { return pty.taken(); }, "the program to take the block's start");
              // Returns once the program has taken the Cancel.
              QMetaObject::invokeMethod(&f, [&f] { f.CancelButton_Click(); }, Qt::BlockingQueuedConnection);
              l.put(0);  // the block's number, then silence
              seen = l.listen();
            }, &ms),
            -1);
  EXPECT_LT(ms, 15000) << "the block waited for its full time-out";
  ASSERT_GE(seen.size(), 10u);
  EXPECT_EQ(seen.substr(seen.size() - 10), cancelSequence());
}

TEST_F(YModemReceive, CancelEndsAReceiveOnALineThatNeverFallsSilent) {
  recFrm& f = openDialog(300);
  f.Text2->setText(QString::fromStdString(app.path("dat/c.bin")));
  QTimer::singleShot(400, &f, [&f] { f.CancelButton_Click(); });
  std::string seen;
  qint64 ms = 0;
  EXPECT_EQ(receive(f, [&](Line& l) {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              while (std::chrono::steady_clock::now() < until) {
                l.put('?');
                if (l.get(20) == CAN) break;
              }
              seen = l.listen();
            }, &ms),
            -1);
  EXPECT_LT(ms, 20000) << "the receive lasted as long as the chatter";
  EXPECT_NE(seen.find(cancelSequence()), std::string::npos);
}

TEST_F(YModemReceive, BitmapNamesFromTheSenderStayInTheTargetFolder) {
  struct Case {
    std::string announced, stored;
  };
  const Case cases[] = {
      {"screen.bmp", "screen.bmp"},
      {"../../escape.bmp", "escape.bmp"},
      {"/tmp/absolute.bmp", "absolute.bmp"},
      {"C:\\WINDOWS\\win.bmp", "win.bmp"},
      {"sub/..", ""},  // not a bitmap name: the dialog's target is kept
      {"\xC6\xC1\xC4\xBB.bmp", "屏幕.bmp"},  // the instrument's code page
      {"屏幕.bmp", "屏幕.bmp"},                  // UTF-8
  };
  recFrm& f = openDialog();
  for (const Case& c : cases) {
    const std::string target = app.path("dat/t.bin");
    f.Text2->setText(QString::fromStdString(target));
    const std::string expected = c.stored.empty() ? target : app.path("dat/" + c.stored);
    QFile::remove(QString::fromStdString(expected));
    FileToSend file;
    file.name = c.announced;
    file.data = pattern(700);
    EXPECT_EQ(receive(f, [&](Line& l) { sendFile(l, file); }), 1024) << c.announced;
    EXPECT_EQ(shared().xfer.RecvFileName, expected);
    EXPECT_EQ(f.Text2->text().toStdString(), expected);
    EXPECT_EQ(QFile(QString::fromStdString(expected)).size(), 700) << c.announced;
    if (!c.stored.empty()) {
      EXPECT_EQ(f.Text1->text().section('/', -1).section('\\', -1).toStdString(), c.stored);
    }
  }
  EXPECT_TRUE(dialogs.messages.empty()) << "a name no file has yet asks nothing";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(app.path("escape.bmp"))));
  EXPECT_FALSE(QFile::exists("/tmp/absolute.bmp"));
}

// A link planted at the target, or at the name a bitmap is stored under (once
// the user agrees to replace it), is replaced by the received file; what it
// points to stays as it was.
TEST_F(YModemReceive, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  struct Case {
    std::string announced, link;
  };
  const Case cases[] = {{"record.bin", "dat/t.bin"}, {"screen.bmp", "dat/screen.bmp"}};
  recFrm& f = openDialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announced);
    app.write("elsewhere.txt", "not the instrument's");
    QFile::remove(QString::fromStdString(app.path(c.link)));
    ASSERT_EQ(::symlink(app.path("elsewhere.txt").c_str(), app.path(c.link).c_str()), 0);
    f.Text2->setText(QString::fromStdString(app.path("dat/t.bin")));
    dialogs.messageAnswers = {vb::Yes};
    FileToSend file;
    file.name = c.announced;
    file.data = pattern(700);
    EXPECT_EQ(receive(f, [&](Line& l) { sendFile(l, file); }), 1024);
    EXPECT_TRUE(app.read("elsewhere.txt") == "not the instrument's");
    EXPECT_FALSE(QFileInfo(QString::fromStdString(app.path(c.link))).isSymLink());
    EXPECT_TRUE(app.read(c.link) == file.data);
  }
}

// Browse, or the data table's Save, while the receive waits for the
// instrument: the file still goes where the receive started, and an existing
// file the user declined to replace is left alone.
TEST_F(YModemReceive, ANameChosenDuringAReceiveDoesNotRedirectIt) {
  struct Case {
    const char* what;
    std::function<void(recFrm&)> during;
  };
  const Case cases[] = {
      {"Browse onto an existing file, answered No",
       [this](recFrm& f) {
         dialogs.fileAnswers.push_back(app.path("dat/keep.bin"));
         dialogs.messageAnswers.push_back(vb::No);
         f.Command1_Click();
       }},
      {"Browse onto an existing file, answered Yes",
       [this](recFrm& f) {
         dialogs.fileAnswers.push_back(app.path("dat/keep.bin"));
         dialogs.messageAnswers.push_back(vb::Yes);
         f.Command1_Click();
       }},
      {"another window names its own file", [this](recFrm&) { shared().xfer.RecvFileName = app.path("dat/keep.bin"); }},
  };
  recFrm& f = openDialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.write("dat/keep.bin", "keep me");
    const std::string target = app.path("dat/started.bin");
    f.Text2->setText(QString::fromStdString(target));
    const std::string data = pattern(1500);
    FileToSend file;
    file.data = data;
    std::atomic<bool> during{false};
    QTimer::singleShot(250, &f, [&] {
      c.during(f);
      during = true;
    });
    bool sent = false;
    EXPECT_EQ(receive(f, [&](Line& l) {
                // The instrument answers only once the name was chosen.
                if (!waitUntil([&] { return during.load(); }, "the name to be chosen")) return;
                sent = sendFile(l, file);
              }),
              2048);
    EXPECT_TRUE(during);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(app.read("dat/started.bin") == data) << "stored where the receive started";
    EXPECT_EQ(app.read("dat/keep.bin"), "keep me");
    EXPECT_EQ(shared().xfer.RecvFileName, target);
  }
}

TEST_F(YModemReceive, ATargetThatCannotBeWrittenCancelsTheSender) {
  recFrm& f = openDialog();
  f.Text2->setText(QString::fromStdString(app.path("missing/t.bin")));
  FileToSend file;
  file.data = pattern(100);
  std::string seen;
  sender.run([&](Line& l) {
    sendFile(l, file);
    seen = l.listen();
  });
  EXPECT_THROW(f.YModemReceive(), TransferError);
  sender.join();
  EXPECT_EQ(seen.substr(seen.size() - 10), cancelSequence());
}

TEST_F(YModemReceive, NoiseNeverEscapesTheBlockBufferAndEnds) {
  // Random bytes, with block starts sprinkled in; the receive must end on its
  // own once the noise stops.
  recFrm& f = openDialog(100);
  f.Text2->setText(QString::fromStdString(app.path("dat/n.bin")));
  for (unsigned seed = 1; seed <= 4; ++seed) {
    qint64 ms = 0;
    receive(f, [seed](Line& l) {
                std::mt19937 rng(seed);
                if (!l.expect(CRQ)) return;
                for (int burst = 0; burst < 12; ++burst) {
                  std::string noise(rng() % 1500, '\0');
                  for (auto& c : noise) c = static_cast<char>(rng());
                  if (burst % 3 == 0) noise[0] = static_cast<char>(rng() % 2 ? SOH : STX);
                  if (burst % 4 == 1) noise = block(0, std::string(128, 'x'), 1024) + noise;  // no zero in the name
                  l.put(noise);
                  std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                l.listen();
              }, &ms);
    EXPECT_LT(ms, 30000) << seed;
  }
}

// The last n bytes the receiver sent (all of them when fewer came).
static std::string lastBytes(const std::string& sent, size_t n) {
  return sent.size() < n ? sent : sent.substr(sent.size() - n);
}

// How a sender ends a transfer other than with the one file it announced: too
// early, with a further file, or with its own cancel. Each time the receive
// ends at once, and only a whole file is ever stored.
TEST_F(YModemReceive, AFileEndingBeforeItsAnnouncedSizeIsAFailure) {
  recFrm& f = openDialog(600);
  app.write("dat/keep.bin", "earlier record");
  f.Text2->setText(QString::fromStdString(app.path("dat/keep.bin")));
  FileToSend file;
  file.data = pattern(1024);
  file.sizeText = "3000";
  std::string seen;
  EXPECT_EQ(receive(f, sendThenListen(file, seen)), -1);
  EXPECT_TRUE(app.read("dat/keep.bin") == "earlier record");
  // The end of the file is acknowledged; the cancel tells the sender the rest is missing.
  EXPECT_EQ(lastBytes(seen, 11), "\x06" + cancelSequence());
}

TEST_F(YModemReceive, AFurtherFileInTheBatchIsRefusedAndTheFirstKept) {
  recFrm& f = openDialog(3000);
  f.Text2->setText(QString::fromStdString(app.path("dat/first.bin")));
  FileToSend file;
  file.data = pattern(1500);
  file.nextName = "second.bin";
  std::string seen;
  EXPECT_EQ(receive(f, sendThenListen(file, seen)), 2048);
  EXPECT_TRUE(app.read("dat/first.bin") == file.data);
  // The 'C' that asks for the closing block, then the cancel in place of its ACK.
  EXPECT_EQ(lastBytes(seen, 11), "C" + cancelSequence());
}

TEST_F(YModemReceive, ADamagedClosingBlockIsAskedForAgain) {
  struct Case {
    int damaged;
    std::string answer;  // what follows the 'C' that asks for the closing block
  };
  const Case cases[] = {
      {1, "\x15\x06"},                                      // NAK, then ACK for the whole end of the batch
      {5, std::string(4, static_cast<char>(NAK)) + cancelSequence()},  // as for five damaged blocks
  };
  recFrm& f = openDialog(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged);
    f.Text2->setText(QString::fromStdString(app.path("dat/t.bin")));
    FileToSend file;
    file.data = pattern(1500, static_cast<unsigned>(c.damaged));
    file.damagedClosing = c.damaged;
    std::string seen;
    EXPECT_EQ(receive(f, sendThenListen(file, seen)), 2048);
    EXPECT_TRUE(app.read("dat/t.bin") == file.data) << "the file ended whole before its closing block";
    EXPECT_EQ(lastBytes(seen, c.answer.size() + 1), "C" + c.answer);
  }
}

TEST_F(YModemReceive, TwoCansFromTheSenderEndTheReceiveAtOnce) {
  recFrm& f = openDialog(30000);
  app.write("dat/keep.bin", "earlier record");
  f.Text2->setText(QString::fromStdString(app.path("dat/keep.bin")));
  FileToSend file;
  file.data = pattern(5000);
  file.silentAfter = 2;
  qint64 ms = 0;
  EXPECT_EQ(receive(f, [&](Line& l) {
              sendFile(l, file);
              l.put(std::string(2, static_cast<char>(CAN)));
            }, &ms),
            -1);
  EXPECT_LT(ms, 15000) << "the second CAN was not taken as the end";
  EXPECT_FALSE(shared().xfer.RecvCancel);
  EXPECT_TRUE(app.read("dat/keep.bin") == "earlier record");
}

// The same ends, made by the standard sender sb.
class YModemFromSb : public SerialFixture {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    app.write(name, bytes);
    return app.path(name);
  }
  std::string log() { return app.read("sb.log"); }
  // sb's exit status once it has ended; -1 when it did not end.
  static int ended(Sb& sb, std::source_location where = std::source_location::current()) {
    return waitUntil([&] { return sb.status() != -1; }, "sb to end", {}, where) ? sb.status() : -1;
  }
};

TEST_F(YModemFromSb, OneFileIsReceivedWhole) {
  recFrm& f = openDialog(3000);
  f.Text2->setText(QString::fromStdString(app.path("dat/got.bin")));
  const std::string data = pattern(5000);
  Sb sb(pty, {file("one.bin", data)}, app.path("sb.log"));
  ASSERT_TRUE(sb.started());
  EXPECT_EQ(f.YModemReceive(), 5120);
  EXPECT_EQ(ended(sb), 0) << log();
  EXPECT_EQ(app.read("dat/got.bin"), data);
  EXPECT_EQ(f.Text1->text(), "one.bin");
}

TEST_F(YModemFromSb, ASecondFileIsRefusedAndSbStopsAtOnce) {
  recFrm& f = openDialog(3000);
  f.Text2->setText(QString::fromStdString(app.path("dat/got.bin")));
  const std::string data = pattern(3000);
  Sb sb(pty, {file("one.bin", data), file("two.bin", pattern(2000, 2))}, app.path("sb.log"));
  ASSERT_TRUE(sb.started());
  EXPECT_EQ(f.YModemReceive(), 3072);
  EXPECT_EQ(app.read("dat/got.bin"), data);
  const int status = ended(sb);
  EXPECT_NE(status, -1) << "sb still waits for the receiver";
  EXPECT_NE(status, 0) << "sb tells its user the second file was not taken";
}

TEST_F(YModemFromSb, SbsCancelEndsTheReceiveAtOnce) {
  recFrm& f = openDialog(30000);
  app.write("dat/keep.bin", "earlier record");
  f.Text2->setText(QString::fromStdString(app.path("dat/keep.bin")));
  // sb reads its file from a pipe that stalls after two blocks, so it is
  // between blocks when its user stops it.
  const std::string fifo = app.path("slow.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Sb sb(pty, {fifo}, app.path("sb.log"));
  ASSERT_TRUE(sb.started());
  std::thread feeder([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string data = pattern(2048);
    if (fd >= 0) (void)!::write(fd, data.data(), data.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sb.interrupt();
    ended(sb);
    if (fd >= 0) ::close(fd);
  });
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(f.YModemReceive(), -1);
  EXPECT_LT(t.elapsed(), 15000) << "the receive waited for its time-out";
  feeder.join();
  EXPECT_TRUE(app.read("dat/keep.bin") == "earlier record");
}

// An empty file replaces nothing; data whose size sb cannot know (it
// announces 0 for a pipe) is kept whole.
TEST_F(YModemFromSb, OnlyAFileWithDataReplacesTheTarget) {
  struct Case {
    const char* what;
    std::string data;
    int32_t result;
  };
  const Case cases[] = {{"an empty file", "", 0}, {"a pipe", pattern(2048), 2048}};
  recFrm& f = openDialog(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.write("dat/keep.bin", "earlier record");
    f.Text2->setText(QString::fromStdString(app.path("dat/keep.bin")));
    std::string sent = file("empty.bin", "");
    if (!c.data.empty()) {
      sent = app.path("pipe.bin");
      ASSERT_EQ(::mkfifo(sent.c_str(), 0600), 0);
    }
    Sb sb(pty, {sent}, app.path("sb.log"));
    ASSERT_TRUE(sb.started());
    std::thread feeder([&] {
      if (c.data.empty()) return;
      const int fd = ::open(sent.c_str(), O_WRONLY);
      if (fd < 0) return;
      (void)!::write(fd, c.data.data(), c.data.size());
      ::close(fd);
    });
    EXPECT_EQ(f.YModemReceive(), c.result);
    EXPECT_NE(ended(sb), -1) << log();
    feeder.join();
    EXPECT_TRUE(app.read("dat/keep.bin") == (c.result > 0 ? c.data : "earlier record"));
  }
}

// sb names a bitmap after a file the target folder already has: No cancels
// sb and keeps the file, Yes replaces it.
TEST_F(YModemFromSb, ABitmapNameOfAnExistingFileIsAskedAbout) {
  recFrm& f = openDialog(3000);
  const std::string data = pattern(2000);
  const std::string sent = file("screen.bmp", data);
  for (int answer : {vb::No, vb::Yes}) {
    SCOPED_TRACE(answer == vb::Yes ? "Yes" : "No");
    app.write("dat/screen.bmp", "the user's own picture");
    f.Text2->setText(QString::fromStdString(app.path("dat/t.bin")));
    f.ReadTimeout = 3000;
    dialogs.messages.clear();
    dialogs.messageAnswers = {answer};
    Sb sb(pty, {sent}, app.path("sb.log"));
    ASSERT_TRUE(sb.started());
    EXPECT_EQ(f.YModemReceive(), answer == vb::Yes ? 2048 : -1);
    const int status = ended(sb);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
    if (answer == vb::Yes) {
      EXPECT_EQ(status, 0) << log();
      EXPECT_TRUE(app.read("dat/screen.bmp") == data);
      EXPECT_FALSE(shared().xfer.RecvCancel);
    } else {
      EXPECT_NE(status, -1) << "sb still waits for the receiver";
      EXPECT_NE(status, 0) << "sb tells its user the file was not taken";
      EXPECT_EQ(app.read("dat/screen.bmp"), "the user's own picture");
      EXPECT_TRUE(shared().xfer.RecvCancel) << "ended as Cancel ends it";
      EXPECT_EQ(shared().xfer.RecvFileName, app.path("dat/t.bin"));
    }
  }
}

TEST_F(YModemFromSb, AFileCutShortWhileSentIsAFailure) {
  recFrm& f = openDialog(3000);
  app.write("dat/keep.bin", "earlier record");
  f.Text2->setText(QString::fromStdString(app.path("dat/keep.bin")));
  const std::string path = file("big.bin", pattern(100000));
  // Cut as soon as sb has announced the whole size.
  QObject::connect(
      f.Text1, &QLineEdit::textChanged, &f, [&path] { (void)!::truncate(path.c_str(), 5000); },
      Qt::SingleShotConnection);
  Sb sb(pty, {path}, app.path("sb.log"));
  ASSERT_TRUE(sb.started());
  EXPECT_EQ(f.YModemReceive(), -1);
  EXPECT_TRUE(app.read("dat/keep.bin") == "earlier record");
  EXPECT_NE(ended(sb), -1) << "sb is left waiting";
}

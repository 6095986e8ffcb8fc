// The acquisition commands over the serial line: a pseudo-terminal whose other
// end a simulated instrument sends YMODEM files on.
#include <QAction>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEvent>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "FrmMessageOut.h"
#include "MainWindowFixture.h"
#include "MessageWindowAnswers.h"
#include "SerialPort.h"
#include "SmallDisk.h"
#include "WaitUntil.h"
#include "YModemSender.h"
#include "frmComSet.h"
#include "recFrm.h"

namespace {

class SerialAcquisition : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_TRUE(pty.ok());
    ::setenv(serial::kPortsEnv, pty.path().c_str(), 1);
    settings("[Common]\nComPort= 1\n");
  }
  void TearDown() override {
    sender.join();
    unloadFrmComSet();
    unloadRecFrm();
    delete frmMessageOutWindow();
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
    ::unsetenv(serial::kPortsEnv);
    MainWindowFixture::TearDown();
  }
  MessageWindowAnswers outcomes;

  void send(const std::vector<uint8_t>& data) {
    sim::FileToSend f;
    f.data.assign(data.begin(), data.end());
    sender.run([f](sim::Line& l) { sim::sendFile(l, f); });
  }
  static bool portFree() {
    SerialPort p;
    p.setCommPort(1);
    try {
      p.setPortOpen(true);
    } catch (const SerialError&) {
      return false;
    }
    return true;
  }

  // A line that never falls silent, until the program cancels or `quiet` is
  // set; `seen` gets what the program sent.
  void chatterUntilCancelled(std::atomic<bool>& quiet, std::string& seen) {
    sender.run([&quiet, &seen](sim::Line& l) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!quiet && std::chrono::steady_clock::now() < until) {
        l.put('x');
        if (l.get(5) == sim::CAN) break;
      }
      seen = l.listen();
    });
  }

  sim::Pty pty;
  sim::Sender sender{pty};
};

std::vector<uint8_t> recordOf(char channel, int n) {
  return RecordBuilder("V11").add(block(channel, sineSamples(n, 2, 600))).bytes();
}

TEST_F(SerialAcquisition, TicksReceiveIntoTheHiddenDialogsTargetAndDecode) {
  FrmCom& w = load();
  w.Label4->setText("shown before");
  w.mnuautoget_Click();
  std::string target;
  for (char ch : {'1', 'B'}) {
    SCOPED_TRACE(ch);
    const std::vector<uint8_t> rec = recordOf(ch, 1500);
    send(rec);
    w.Timetime1_Timer();
    sender.join();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
    ASSERT_NE(recFrmWindow(), nullptr) << "stays loaded";
    EXPECT_FALSE(recFrmWindow()->isVisible());
    if (target.empty()) target = shared().xfer.RecvFileName;
    EXPECT_EQ(shared().xfer.RecvFileName, target) << "every fetch reuses the dialog's target";
    EXPECT_EQ(app.read(target.substr(app.path().size())), std::string(rec.begin(), rec.end()));
    EXPECT_EQ(shared().xfer.RecvResult, static_cast<int>((rec.size() + 1023) / 1024 * 1024));
    EXPECT_EQ(recFrmWindow()->ReadTimeout, 10000);
    EXPECT_TRUE(portFree()) << "the port is closed after each fetch";
  }
  EXPECT_EQ(shared().rec.ChanOn[3], 1);
  EXPECT_EQ(shared().rec.ChanOn[0], 0);
  EXPECT_EQ(w.Label4->text(), "shown before");
  EXPECT_TRUE(shared().AutoRunning);
}

// Ticks that bring bitmaps between records: each bitmap is stored under the
// sender's name and stays; the records go on to the one target the records
// had before, and the screen shows the last record. A bitmap of the same name
// on a later tick replaces the earlier one, as each record replaces the last.
TEST_F(SerialAcquisition, ABitmapTickLeavesTheRecordsTheirOwnTarget) {
  struct Tick {
    const char* what;
    const char* name;
    std::string data;
    int channel;  // the record's channel, -1 for a bitmap
  };
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  const Tick ticks[] = {
      {"a record", "wave.bin", bytes(recordOf('1', 800)), 0},
      {"a bitmap", "screen.bmp", "BM" + std::string(2500, 'p'), -1},
      {"a record after the bitmap", "wave.bin", bytes(recordOf('B', 1200)), 3},
      {"a record again", "wave.bin", bytes(recordOf('A', 600)), 2},
      {"the bitmap again, newer", "screen.bmp", "BM" + std::string(1800, 'q'), -1},
      {"a record after that", "wave.bin", bytes(recordOf('2', 900)), 1},
  };
  FrmCom& w = load();
  w.mnuautoget_Click();
  const std::string picture = app.path("dat/screen.bmp");
  std::string recordTarget, lastRecord, lastBitmap;
  int shown = -1;
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.what);
    sim::FileToSend f;
    f.name = t.name;
    f.data = t.data;
    sender.run([f](sim::Line& l) { sim::sendFile(l, f); });
    w.Timetime1_Timer();
    sender.join();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
    ASSERT_TRUE(shared().AutoRunning);
    EXPECT_GT(shared().xfer.RecvResult, 0);
    if (t.channel < 0) {
      lastBitmap = t.data;
      EXPECT_EQ(shared().xfer.RecvFileName, picture) << "the fetch names the file it stored";
    } else {
      lastRecord = t.data;
      shown = t.channel;
      if (recordTarget.empty()) recordTarget = shared().xfer.RecvFileName;
      EXPECT_EQ(shared().xfer.RecvFileName, recordTarget) << "every record goes to the one target";
    }
    if (!lastBitmap.empty()) {
      const std::string onDisk = app.read("dat/screen.bmp");
      EXPECT_TRUE(onDisk == lastBitmap) << "the bitmap's bytes stay; it now starts with "
                                        << onDisk.substr(0, 6) << " and holds " << onDisk.size() << " bytes";
    }
    EXPECT_TRUE(app.read(recordTarget.substr(app.path().size())) == lastRecord);
    for (int ch = 0; ch < 6; ++ch) EXPECT_EQ(shared().rec.ChanOn[ch], ch == shown ? 1 : 0) << "channel " << ch;
  }
  EXPECT_NE(recordTarget, picture);
}

// Get Data agreed to replace the user's picture with the instrument's bitmap,
// but the disk was full: the picture stays, and so must the dialog's target.
// The next record, from Start again or from automatic acquisition on the
// dialog kept loaded after Cancel, goes there, not over the picture.
TEST_F(SerialAcquisition, ABitmapThatWasNotStoredLeavesTheRecordsTheirTarget) {
  const struct Case {
    const char* what;
    bool startAgain;
  } cases[] = {{"Start again", true}, {"Cancel, then automatic acquisition", false}};
  for (const Case& c : cases) {
    FrmCom& w = load();
    SmallDisk disk(app.path("dat"), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    SCOPED_TRACE(c.what);  // after the skip, whose reason is said alone
    app.write("dat/screen.bmp", "the user's own picture");
    ASSERT_TRUE(disk.fill(8 * 1024)) << "room for a start, not for the bitmap";
    dialogs.messages.clear();
    dialogs.messageAnswers = {vb::Yes};
    sim::FileToSend bitmap;
    bitmap.name = "screen.bmp";
    bitmap.data = std::string(60000, 'B');
    sender.run([bitmap](sim::Line& l) {
      sim::sendFile(l, bitmap);
      l.listen();
    });
    const std::vector<uint8_t> rec = recordOf('B', 700);
    std::string target;
    bool stayed = false;
    const WhenShown<recFrm> start([&](recFrm& shownDialog) {
      recFrm* d = &shownDialog;
      target = d->Text2->text().toStdString();
      d->Command2->click();  // the bitmap does not fit
      stayed = recFrmWindow() == d && d->isVisible();
      sender.join();
      disk.empty();
      if (c.startAgain) {
        send(rec);
        d->Command2->click();
      } else {
        d->CancelButton->click();
      }
    }, "the serial dialog");
    w.mnuAcquire_Click();
    ASSERT_TRUE(stayed) << "the dialog stays after a file that could not be written";
    if (!c.startAgain) {
      send(rec);
      w.mnuautoget_Click();
      w.Timetime1_Timer();
      w.mnustop_Click();
    }
    sender.join();
    EXPECT_EQ(app.read("dat/screen.bmp").substr(0, 40), "the user's own picture");
    EXPECT_TRUE(app.read(target.substr(app.path().size())) == std::string(rec.begin(), rec.end()));
    EXPECT_EQ(shared().xfer.RecvFileName, target);
    EXPECT_EQ(shared().rec.ChanOn[3], 1) << "the record is shown";
    for (const auto& m : dialogs.messages)
      EXPECT_NE(m.prompt, "Receive file is Bmp file ,please use other software open it !");
    unloadRecFrm();
  }
}

// The serial link is chosen from 1 up; a port that cannot be opened is
// reported, and automatic acquisition goes on.
TEST_F(SerialAcquisition, PortErrorsAreReportedAndAcquisitionGoesOn) {
  FrmCom& w = load();
  w.mnuautoget_Click();
  for (const char* value : {"1.5", "2.5", "7"}) {
    SCOPED_TRACE(value);
    app.write("vnm.ini", std::string("[Common]\nComPort=") + value + "\n");
    dialogs.messages.clear();
    shared().xfer.RecvResult = 7;
    w.Timetime1_Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "Invalid port number");
    EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Exclamation);
    EXPECT_EQ(shared().xfer.RecvResult, 7);
    EXPECT_TRUE(shared().AutoRunning);
    EXPECT_TRUE(w.Timetime1->isActive());
  }
}

TEST_F(SerialAcquisition, GetDataDecodesWhatTheSerialDialogReceived) {
  FrmCom& w = load();
  const std::vector<uint8_t> rec = recordOf('2', 900);
  send(rec);
  const WhenShown<recFrm> start([](recFrm& f) { f.Command2->click(); }, "the serial dialog");
  w.mnuAcquire_Click();
  sender.join();
  EXPECT_EQ(shared().xfer.RecvResult, 0);
  ASSERT_EQ(outcomes.shown.size(), 1u);
  EXPECT_EQ(outcomes.shown[0].text, "接收成功!");
  EXPECT_EQ(shared().rec.ChanOn[1], 1);
  EXPECT_EQ(w.Label4->text().toStdString(), shared().xfer.RecvFileName);
  EXPECT_EQ(app.read(shared().xfer.RecvFileName.substr(app.path().size())), std::string(rec.begin(), rec.end()));
}

TEST_F(SerialAcquisition, CancelledGetDataDoesNotDecodeTheLastFetchAgain) {
  FrmCom& w = load();
  send(recordOf('1', 500));
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  sender.join();
  w.mnustop_Click();
  ASSERT_GT(shared().xfer.RecvResult, 0);
  const int loads = w.dataTableLoads;
  const WhenShown<recFrm> cancel([](recFrm& f) { f.CancelButton->click(); }, "the serial dialog");
  w.mnuAcquire_Click();
  EXPECT_EQ(w.dataTableLoads, loads);
  EXPECT_EQ(shared().xfer.RecvResult, 0);
}

TEST_F(SerialAcquisition, StopDuringAWaitLetsTheFetchEndAndIgnoresCommands) {
  FrmCom& w = load();
  const std::vector<uint8_t> rec = recordOf('A', 3000);
  sim::FileToSend f;
  f.data.assign(rec.begin(), rec.end());
  std::atomic<bool> ran{false};
  sender.run([f, &ran](sim::Line& l) {
    waitUntil([&] { return ran.load(); }, "the Stop");  // slow to begin
    sim::sendFile(l, f);
  });
  QTimer::singleShot(150, &w, [&] {
    ran = true;
    EXPECT_TRUE(w.FetchRunning);
    w.mnustop_Click();
    EXPECT_TRUE(w.mnuAcquire->isEnabled());
    w.mnuAcquire_Click();  // ignored: the fetch still runs in the dialog
    w.mnuComSet_Click();
    w.Timetime1_Timer();   // finds AutoRunning cleared: disarms
    EXPECT_EQ(recFrmWindow() ? recFrmWindow()->isVisible() : true, false);
  });
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  sender.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(shared().rec.ChanOn[2], 1) << "the fetch ran to its end and was decoded";
  EXPECT_FALSE(w.Timetime1->isActive());
  EXPECT_FALSE(shared().AutoRunning);
}

TEST_F(SerialAcquisition, StopEndsAnAutomaticFetchOnALineThatNeverFallsSilent) {
  FrmCom& w = load();
  // A line that chatters without pause: nothing YMODEM knows, never 100 ms of silence.
  std::atomic<bool> quiet{false}, gaveUp{false};
  sender.run([&](sim::Line& l) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!quiet) {
      if (std::chrono::steady_clock::now() > until) {
        gaveUp = true;
        return;
      }
      l.put(std::string(32, 'x'));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  bool stopped = false;
  QTimer::singleShot(400, &w, [&] {
    EXPECT_TRUE(w.FetchRunning);
    w.mnustop_Click();
    stopped = true;
  });
  w.mnuautoget_Click();
  w.Timetime1_Timer();  // the fetch: returns only once it has ended
  const bool endedWhileChattering = !gaveUp;
  quiet = true;
  sender.join();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(endedWhileChattering) << "the fetch waited for the line to fall silent";
  EXPECT_FALSE(w.FetchRunning);
  EXPECT_LE(shared().xfer.RecvResult, 0);
}

// Closing the main window while a receive waits on a line that never falls
// silent: the receive is cancelled as Cancel would, the sender is told, nothing
// is stored and the port is free again, all within about a second. The bound
// leaves room for a loaded machine; without the cancel the line would hold the
// receive for the sender's minute.
TEST_F(SerialAcquisition, ClosingTheMainWindowCancelsAReceiveAtOnce) {
  struct Case {
    const char* what;
    std::function<void(FrmCom&)> run;  // returns once the receive has ended
  } cases[] = {
      {"automatic fetch",
       [](FrmCom& w) {
         w.mnuautoget_Click();
         w.Timetime1_Timer();
       }},
      {"Get Data",
       [](FrmCom& w) {
         const WhenShown<recFrm> start([](recFrm& f) { f.Command2->click(); }, "the serial dialog");
         w.mnuAcquire_Click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrmCom& w = load();
    programEndCalls() = 0;
    std::atomic<bool> quiet{false};
    std::string seen;
    chatterUntilCancelled(quiet, seen);
    QTimer::singleShot(1200, &w, [&w] { w.close(); });
    QElapsedTimer t;
    t.start();
    c.run(w);
    const qint64 ms = t.elapsed();
    quiet = true;
    sender.join();
    EXPECT_LT(ms, 30000);
    EXPECT_EQ(programEndCalls(), 1);
    EXPECT_NE(seen.find(std::string(5, '\x18') + std::string(5, '\x08')), std::string::npos);
    EXPECT_FALSE(app.exists(shared().xfer.RecvFileName.substr(app.path().size()))) << "nothing stored";
    EXPECT_LE(shared().xfer.RecvResult, 0);
    EXPECT_FALSE(shared().AutoRunning);
    EXPECT_TRUE(outcomes.shown.empty()) << "the program is ending: no outcome to tell";
    EXPECT_TRUE(portFree());
    unloadRecFrm();
  }
}

// The same in the program's own process: once the window is closed the
// process is gone, and the port can be opened again.
TEST_F(SerialAcquisition, ClosingTheWindowDuringAFetchEndsTheProcess) {
  std::atomic<bool> quiet{false};
  std::string seen;
  chatterUntilCancelled(quiet, seen);
  QProcess program;
  program.start(QStringLiteral(CLOSE_DURING_FETCH), {QString::fromStdString(app.path())});
  ASSERT_TRUE(program.waitForStarted());
  // The window closes two seconds after the start, during the first fetch. The
  // bound leaves room for a loaded machine; the sender chatters for a minute.
  const bool ended = waitFinished(program, "the program closed during its fetch", std::chrono::seconds(40));
  quiet = true;
  sender.join();
  if (ended) {
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  }
  EXPECT_NE(seen.find(std::string(5, '\x18') + std::string(5, '\x08')), std::string::npos);
  EXPECT_TRUE(portFree());
}

// A bitmap the instrument names after a file already in the target folder:
// Get Data asks, and No ends the receive as Cancel does; the automatic fetch
// asks nothing, keeps the file, says why and stops. A free name asks nothing.
TEST_F(SerialAcquisition, ABitmapNameOfAnExistingFileIsNeverTakenSilently) {
  struct Case {
    const char* what;
    bool automatic, exists;
    int answer;
  } cases[] = {
      {"Get Data, answered No", false, true, vb::No},
      {"Get Data, answered Yes", false, true, vb::Yes},
      {"Get Data, a free name", false, false, vb::No},
      {"automatic fetch, No at hand", true, true, vb::No},
      {"automatic fetch, Yes at hand", true, true, vb::Yes},
      {"automatic fetch, a free name", true, false, vb::No},
  };
  const std::string cancel = std::string(2, '\x18');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrmCom& w = load();
    dialogs.messages.clear();
    outcomes.shown.clear();
    const std::string picture = app.path("dat/screen.bmp");
    QFile::remove(QString::fromStdString(picture));
    if (c.exists) app.write("dat/screen.bmp", "the user's own picture");
    dialogs.messageAnswers = {c.answer};
    sim::FileToSend f;
    f.name = "screen.bmp";
    f.data = std::string(3000, 'B');
    std::string seen;
    sender.run([&f, &seen](sim::Line& l) {
      const size_t before = l.received().size();
      sim::sendFile(l, f);
      seen = l.listen().substr(before);
    });
    if (c.automatic) {
      w.mnuautoget_Click();
      w.Timetime1_Timer();
    } else {
      const WhenShown<recFrm> start([](recFrm& f) { f.Command2->click(); }, "the serial dialog");
      w.mnuAcquire_Click();
    }
    sender.join();

    const bool asked = !c.automatic && c.exists;
    const bool replaced = !c.exists || (asked && c.answer == vb::Yes);
    EXPECT_EQ(app.read("dat/screen.bmp"), replaced ? f.data : "the user's own picture");
    EXPECT_EQ(seen.find(cancel) != std::string::npos, !replaced) << "the sender is told of the refusal";
    std::vector<std::string> prompts;
    for (const auto& m : dialogs.messages) prompts.push_back(m.prompt);
    const auto question = std::find(prompts.begin(), prompts.end(), "File Exist!  Do you want to continue ?");
    ASSERT_EQ(question != prompts.end(), asked);
    if (asked) {
      const ShownMessage& q = dialogs.messages[question - prompts.begin()];
      EXPECT_EQ(q.flags, vb::YesNo | vb::Exclamation);
      EXPECT_EQ(q.title, "Message");
      EXPECT_EQ(question, prompts.begin()) << "asked before anything else";
    }
    if (c.automatic) {
      // Kept: one message, naming the file, and acquisition stopped; stored: nothing said.
      ASSERT_EQ(prompts.size(), replaced ? 0u : 1u);
      if (!replaced) {
        EXPECT_NE(prompts[0].find("文件已存在：" + picture), std::string::npos) << prompts[0];
        EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Exclamation);
      }
      EXPECT_EQ(shared().AutoRunning, replaced);
      EXPECT_EQ(w.mnuAcquire->isEnabled(), !replaced);
      w.mnustop_Click();
    } else {
      // The outcome is the cancel's after No; a bitmap received is not decoded.
      ASSERT_EQ(outcomes.shown.size(), 1u);
      EXPECT_EQ(outcomes.shown[0].text, replaced ? "接收成功!" : "用户中断");
      EXPECT_EQ(prompts.size(), (asked ? 1u : 0u) + (replaced ? 1u : 0u));
      if (replaced) {
        EXPECT_EQ(prompts.back(), "Receive file is Bmp file ,please use other software open it !");
      }
      EXPECT_EQ(recFrmWindow(), nullptr);
    }
    // A kept file is no received one: it is not what the fetch reports, nor decoded.
    if (replaced) {
      EXPECT_EQ(shared().xfer.RecvFileName, picture);
    } else {
      EXPECT_NE(shared().xfer.RecvFileName, picture);
    }
    EXPECT_TRUE(portFree());
    unloadRecFrm();
  }
}

// A file the disk cannot hold whole is neither stored nor shown: the receive
// says so and ends, the target keeps what it held, nothing is left beside it,
// and the screen keeps the record it showed. The automatic fetch decodes its
// target afterwards, as after any failed receive: the earlier record.
TEST_F(SerialAcquisition, AFileTheDiskCannotHoldWholeIsNeitherStoredNorShown) {
  QDir(QString::fromStdString(app.path())).mkpath("dat");
  SmallDisk disk(app.path("dat"));
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  auto filesInDat = [this] {
    return QDir(QString::fromStdString(app.path("dat"))).entryList(QDir::Files | QDir::Hidden);
  };
  const std::vector<uint8_t> shown = recordOf('A', 300);
  const std::vector<uint8_t> larger =
      RecordBuilder("V11").add(block('1', sineSamples(3000, 2, 500))).add(block('B', sineSamples(3000, 3, 400))).bytes();
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "automatic fetch" : "Get Data");
    FrmCom& w = load();
    dialogs.messages.clear();
    std::string kept;
    if (automatic) {
      send(shown);
      w.mnuautoget_Click();
      w.Timetime1_Timer();
      sender.join();
      ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
      kept = shared().xfer.RecvFileName;
    } else {
      kept = record(RecordBuilder("V11").add(block('A', sineSamples(300, 2, 600))));
      w.SimpleWav(kept);
    }
    w.Label4->setText("shown before");
    const RecordArrays before = shared().rec;
    const QImage screen = w.Picture2->canvas().image();
    const int loads = w.dataTableLoads;
    const std::string keptBytes = app.read(kept.substr(app.path().size()));
    ASSERT_TRUE(disk.fill(4096));  // a page of the file fits, no more

    std::string seen;
    sender.run([&larger, &seen](sim::Line& l) {
      sim::FileToSend f;
      f.data.assign(larger.begin(), larger.end());
      const size_t before = l.received().size();
      sim::sendFile(l, f);
      seen = l.listen().substr(before);
    });
    if (automatic) {
      w.Timetime1_Timer();
    } else {
      const WhenShown<recFrm> start([](recFrm& shownDialog) {
        recFrm* r = &shownDialog;
        r->Command2->click();
        // The dialog stays for another target; the user gives up.
        if (recFrmWindow() == r && r->isVisible()) r->CancelButton->click();
      }, "the serial dialog");
      w.mnuAcquire_Click();
    }
    sender.join();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "Disk full");
    EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Exclamation);
    EXPECT_NE(seen.find(std::string(5, '\x18') + std::string(5, '\x08')), std::string::npos) << "the sender is told";
    EXPECT_EQ(shared().rec.ChanOn, before.ChanOn) << "nothing of the part received is decoded";
    EXPECT_EQ(shared().rec.ReadCount, before.ReadCount);
    EXPECT_TRUE(shared().rec.Samples == before.Samples);
    EXPECT_TRUE(w.Picture2->canvas().image() == screen);
    EXPECT_EQ(w.dataTableLoads, loads + (automatic ? 1 : 0));
    EXPECT_EQ(w.Label4->text(), "shown before");
    EXPECT_TRUE(app.read(kept.substr(app.path().size())) == keptBytes);
    QStringList left{SmallDisk::kFiller, QFileInfo(QString::fromStdString(kept)).fileName()};
    left.sort();
    EXPECT_EQ(filesInDat().join(' ').toStdString(), left.join(' ').toStdString()) << "nothing beside it";
    EXPECT_EQ(shared().AutoRunning, automatic) << "a failed serial fetch does not stop acquisition";

    w.mnustop_Click();
    unloadRecFrm();
    ASSERT_TRUE(disk.empty());
    QFile::remove(QString::fromStdString(kept));
  }
}

TEST_F(SerialAcquisition, PortSettingsOpenWithoutBlockingExceptDuringAFetch) {
  FrmCom& w = load();
  w.FetchRunning = true;  // as while an automatic fetch waits for the line
  w.mnuComSet_Click();
  EXPECT_EQ(frmComSetWindow(), nullptr);
  w.FetchRunning = false;
  w.Toolbar1_ButtonClick(11);
  ASSERT_NE(frmComSetWindow(), nullptr);
  EXPECT_TRUE(frmComSetWindow()->isVisible());
  EXPECT_FALSE(frmComSetWindow()->isModal());
  frmComSet* first = frmComSetWindow();
  w.mnuComSet->trigger();
  EXPECT_EQ(frmComSetWindow(), first) << "one window, made on first use";
}

}  // namespace

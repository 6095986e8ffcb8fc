// Get Data over USB through the real stack: the receive dialog, the transfer
// library loaded by file name, the driver host and a simulated instrument.
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

#include <regex>

#include "SmallDisk.h"
#include "UsbFixture.h"

namespace {

using UsbReceive = UsbFixture;

// Builds two 4950-sample blocks, channel '1' and channel 'A', under the "V11" header. The success
// test later expects ChanOn[0] and ChanOn[2] to be set from it, and the stored copy to match these
// bytes exactly.
RecordBuilder twoChannelRecord() {
  return RecordBuilder("V11").add(block('1', sineSamples(4950, 3, 900))).add(block('A', squareSamples(4950, 5, 400)));
}

// This is the data-error message shown while the language index is 0;
// FailedPullLeavesAnEarlierFileOfTheSameName sets LangIndex to 1 and checks the English form.
std::string dataErrorZh() { return "数据接收错误，请检查USB连线是否正常，重新开始接收！"; }

TEST_F(UsbReceive, RecordIsStoredByteForByteAndDecoded) {
  FrmCom& w = load();
  // The record is built once, so the same bytes serve as the instrument's payload and as the
  // expected contents of the stored file.
  const std::vector<uint8_t> record = twoChannelRecord().bytes();
  auto inst = plug(record);

  DialogState seen = getDataWithStart();

  Shared& s = shared();
  // The streamed prompt is evaluated only when the assertion fails, which means at least one
  // message exists, so indexing [0] cannot go past the end.
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
  EXPECT_FALSE(seen.visible);
  // The default name is "D", ten digits and ".bin". The test reads it back from Text1 rather than
  // predicting it, because other cases here treat the name as tied to the current minute.
  EXPECT_TRUE(std::regex_match(seen.text1, std::regex("D[0-9]{10}\\.bin"))) << seen.text1;
  const std::string stored = app.path("data/" + seen.text1);
  EXPECT_EQ(seen.text2, stored);
  EXPECT_EQ(app.read("data/" + seen.text1), bytes(record));
  // files() lists every file, hidden and system ones included, so this check also catches scratch
  // or partial files left in the data folder.
  EXPECT_EQ(files("data"), std::vector<std::string>{seen.text1}) << "nothing else left beside it";
  EXPECT_EQ(s.xfer.RecvFileName, stored);
  EXPECT_EQ(s.xfer.RecvResult, 0) << "Get Data resets it after use";
  EXPECT_EQ(s.xfer.UsbSaveDir, app.path("data"));
  // Decoded and drawn by the main window.
  EXPECT_EQ(s.rec.ChanOn[0], 1);
  EXPECT_EQ(s.rec.ChanOn[2], 1);
  EXPECT_EQ(s.rec.StoredCount[0], 4950);
  EXPECT_EQ(s.rec.Samples[0][100], sineSamples(4950, 3, 900)[100]);
  EXPECT_EQ(w.dataTableLoads, 1);
  EXPECT_EQ(w.Label4->text().toStdString(), stored);
  // One START, then the header and the payload in 64-byte reads plus the rest.
  ASSERT_EQ(inst->OutTransfers().size(), 1u);
  EXPECT_EQ(bytes(inst->OutTransfers()[0]), "START");
  // The instrument sees one IN read for the header, one per whole 64-byte block, and one more for
  // any remainder. A 130-byte payload gives 1 + 2 + 1 = 4 reads.
  EXPECT_EQ(inst->InTransfers(), 1 + static_cast<int>(record.size() / 64) + (record.size() % 64 ? 1 : 0));
  // A successful pull leaves the port alone, while the failing pulls tested below reset it once.
  EXPECT_EQ(inst->Resets(), 0);
}

// A received record after another record: the panel shows the received one's
// current row, not the trace the user looked at before.
TEST_F(UsbReceive, AReceivedRecordTakesThePanelToItsCurrentRow) {
  FrmCom& w = load();
  BlockSpec before = block('2', {0, 10});
  before.voltField = 4; before.frequency = 50;
  // SimpleWav loads the earlier record, holding only channel '2' at 50 Hz, straight into the
  // window without USB. The panel therefore shows a different channel and frequency before the
  // pull.
  w.SimpleWav(record(RecordBuilder().add(before)));
  w.List1_Click();  // the user looks at it
  // Precondition: the panel really shows the earlier trace, otherwise the later checks could pass
  // without any change.
  ASSERT_EQ(w.labPPe->text().toStdString(), "50.00 Hz");
  BlockSpec got = block('A', {0, 100});
  got.probeField = 1; got.voltField = 5; got.frequency = 2000;
  // The received record puts 'A' second, after a one-sample channel '1' block. The title,
  // frequency and voltage checked below come from 'A', not from the first block or from the
  // earlier '2'.
  plug(RecordBuilder().add(block('1', {0})).add(got).bytes());
  getDataWithStart();
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
  EXPECT_EQ(w.List1->currentRow(), 2);
  EXPECT_EQ(w.Frame4->title().toStdString(), "A   ");
  // The 2000 in the block's frequency field appears as "2.000 KHz", while the earlier record's 50
  // appeared as "50.00 Hz".
  EXPECT_EQ(w.labPPe->text().toStdString(), "2.000 KHz");
  EXPECT_EQ(w.Combo2->currentText().toStdString(), "1.00 V");
}

TEST_F(UsbReceive, ProgressAndFileForPayloadSizes) {
  load();
  // Text5 counts bytes in whole 64-byte blocks and Text6 shows the total. 63 bytes make no block,
  // so Text5 stays "0"; 128 and 130 both make two blocks, so both show "128" and the same bar.
  struct Case {
    size_t length;
    std::string text5;
    int barMax, barValue;
  } cases[] = {
      {63, "0", 100, 0},  // no block: the bar keeps its range
      {128, "128", 2, 1},
      {130, "128", 2, 1},  // the last two bytes are not counted in the progress
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::vector<uint8_t> payload = counting(c.length);
    auto inst = plug(payload);
    // Each case starts with RecvResult at 0, so the check made right after Start reflects only
    // this case's transfer.
    shared().xfer.RecvResult = 0;
    std::string stored;
    DialogState seen = getData([&](FrmUSB& d) {
      stored = d.Text2->text().toStdString();
      d.Command4->click();
      // Seen before Get Data resets it.
      EXPECT_EQ(shared().xfer.RecvResult, 1);
    });
    EXPECT_FALSE(seen.visible);
    EXPECT_EQ(seen.text5, c.text5);
    EXPECT_EQ(seen.text6, std::to_string(c.length));
    EXPECT_EQ(seen.barMax, c.barMax);
    EXPECT_EQ(seen.barValue, c.barValue);
    // Stripping the program folder's prefix from the absolute path gives the relative form
    // app.read takes, so the check reads the very file the dialog proposed.
    EXPECT_EQ(app.read(stored.substr(app.path().size())), bytes(payload));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(stored)));
    // Removing the file and unplugging before the next case keeps each case to one instrument and
    // one stored file. Settle follows the unplug, as it follows plugging in the fixture.
    QFile::remove(QString::fromStdString(stored));
    inst->Unplug();
    sys().Host().Settle();
  }
}

TEST_F(UsbReceive, BitmapIsStoredUnderBmpNameAndNotDecoded) {
  FrmCom& w = load();
  // Sets a marker text: a bitmap is stored but never decoded, so Label4 must keep it.
  w.Label4->setText("before");
  const std::vector<uint8_t> picture = counting(300);
  // The second argument marks the payload as a bitmap, which makes the stored name end in ".bmp"
  // instead of ".bin".
  plug(picture, true);
  DialogState seen = getDataWithStart();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "Receive file is Bmp file ,please use other software open it !");
  EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Information);
  EXPECT_TRUE(std::regex_match(seen.text1, std::regex("D[0-9]{10}\\.bmp"))) << seen.text1;
  EXPECT_EQ(seen.text2, app.path("data/" + seen.text1));
  EXPECT_EQ(app.read("data/" + seen.text1), bytes(picture));
  EXPECT_EQ(shared().xfer.RecvResult, 0);
  EXPECT_EQ(w.dataTableLoads, 0);
  EXPECT_EQ(w.Label4->text(), "before");
}

TEST_F(UsbReceive, BitmapNameTakenAlreadyIsReplacedOnlyWhenAgreed) {
  load();
  auto inst = plug(counting(300), true);
  std::string bmp;
  dialogs.messageAnswers = {vb::No};
  DialogState seen = getData([&](FrmUSB& d) {
    const std::string bin = d.Text2->text().toStdString();
    // Dropping the last three characters "bin" of the proposed name and adding "bmp" gives the
    // bitmap's name; for example, x.bin becomes x.bmp.
    bmp = bin.substr(0, bin.size() - 3) + "bmp";
    // Only the .bmp name is taken, not the proposed .bin one, so the single question asked
    // concerns the bitmap's name.
    app.write(bmp.substr(app.path().size()), "an earlier picture");
    d.Command4->click();
  });
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  EXPECT_TRUE(seen.visible);
  EXPECT_TRUE(seen.startEnabled);
  // Refusing ends the pull with one port reset, and the dialog stays ready for another try.
  EXPECT_EQ(inst->Resets(), 1);
  EXPECT_EQ(app.read(bmp.substr(app.path().size())), "an earlier picture");
  EXPECT_EQ(shared().xfer.RecvResult, 0);
}

// A pull that fails keeps the dialog open for another try, resets the port
// and stores nothing.
TEST_F(UsbReceive, FailedPullsKeepTheDialogAndStoreNothing) {
  load();
  // Each case arms the instrument to fail differently. A stalled OUT side fails the START write. A
  // 2000-byte payload needs 1 + 31 + 1 = 33 reads, so the fifth falls among the 64-byte blocks. A
  // 130-byte payload needs 4 reads, the fourth being the 2-byte rest. 40-byte packets make each
  // 64-byte read come back short.
  struct Case {
    const char* what;
    size_t length;
    std::function<void(host::SimInstrument&)> arm;
  } cases[] = {
      {"write stalls", 200, [](host::SimInstrument& d) { d.SetOutStall(true); }},
      {"unplugged during a block", 2000, [](host::SimInstrument& d) { d.UnplugOnInTransfer(5); }},
      {"unplugged at the rest", 130, [](host::SimInstrument& d) { d.UnplugOnInTransfer(4); }},
      {"short packets", 2000, [](host::SimInstrument& d) { d.SetPacketSize(40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages accumulate across the loop, so each case clears them before counting its own.
    dialogs.messages.clear();
    auto inst = plug(counting(c.length));
    c.arm(*inst);
    DialogState seen = getDataWithStart();
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.startEnabled);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, dataErrorZh());
    EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Information);
    EXPECT_EQ(dialogs.messages[0].title, appTitle());
    EXPECT_EQ(shared().xfer.RecvResult, 0);
    EXPECT_TRUE(files("data").empty());
    // An instrument unplugged mid-pull is gone and cannot be reset, so the reset count is checked
    // only for cases that leave it attached.
    if (!inst->Gone()) {
      EXPECT_EQ(inst->Resets(), 1);
    }
    inst->Unplug();
    sys().Host().Settle();
  }
}

TEST_F(UsbReceive, FailedPullLeavesAnEarlierFileOfTheSameName) {
  load();
  // LangIndex 1 selects the English messages asserted below.
  shared().LangIndex = 1;
  auto inst = plug(counting(2000));
  // Of the 33 reads a 2000-byte payload needs, the tenth falls inside the block reads. The pull
  // therefore fails after the user has agreed to replace the file.
  inst->UnplugOnInTransfer(10);
  std::string target;
  getData([&](FrmUSB& d) {
    target = d.Text2->text().toStdString();
    app.write(target.substr(app.path().size()), "an earlier record");
    dialogs.messageAnswers = {vb::Yes, vb::OK};  // replace it; then the failure
    d.Command4->click();
  });
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  EXPECT_EQ(dialogs.messages[1].prompt, "The data received is error.Check the USB cable then restart to receive.");
  // The earlier record survives even though replacing it was agreed, and no partial file is left
  // beside it.
  EXPECT_EQ(app.read(target.substr(app.path().size())), "an earlier record");
  EXPECT_EQ(files("data").size(), 1u);
}

// An instrument that announces no bytes sends no record: the pull fails as a
// short one does, and a file the user agreed to replace keeps its contents.
TEST_F(UsbReceive, EmptyRecordIsAFailureAndKeepsTheEarlierFile) {
  FrmCom& w = load();
  w.Label4->setText("shown before");
  // These earlier contents are compared byte for byte after each case.
  const std::string earlier = bytes(counting(4912));
  struct Case {
    const char* what;
    bool browse;   // the target chosen with Browse, else the default name
    bool earlier;  // a file of that name is there already
  } cases[] = {
      {"chosen name", true, true},
      {"default name of this minute", false, true},
      {"new name", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    shared().xfer.RecvResult = 0;
    // With an empty payload the instrument announces zero bytes, which the dialog shows as Text6
    // "0".
    auto inst = plug({});
    // keep.bin must exist before Browse, so that choosing it raises the replace question.
    if (c.browse) app.write("data/keep.bin", earlier);
    std::string target;
    DialogState seen = getData([&](FrmUSB& d) {
      if (c.browse) {
        // The file dialog returns keep.bin, and Yes answers the replace question Browse asks.
        // Start does not ask again for a file already agreed to, so there are two messages in all.
        dialogs.fileAnswers = {app.path("data/keep.bin")};
        dialogs.messageAnswers = {vb::Yes};
        d.Command1->click();
      } else if (c.earlier) {
        // Writing under the proposed default name makes Start ask the replace question, and Yes
        // agrees to it.
        app.write(d.Text2->text().toStdString().substr(app.path().size()), earlier);
        dialogs.messageAnswers = {vb::Yes};
      }
      target = d.Text2->text().toStdString();
      d.Command4->click();
      // RecvResult is still 0 right after Start here, whereas it is 1 at this point when a payload
      // arrives.
      EXPECT_EQ(shared().xfer.RecvResult, 0);
    });
    // With an earlier file there are two messages, the replace question and then the error;
    // without one, only the error.
    ASSERT_EQ(dialogs.messages.size(), c.earlier ? 2u : 1u);
    if (c.earlier) {
      EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
    }
    EXPECT_EQ(dialogs.messages.back().prompt, dataErrorZh());
    EXPECT_EQ(dialogs.messages.back().flags, vb::OKOnly | vb::Information);
    EXPECT_TRUE(seen.visible) << "the dialog stays for another try";
    EXPECT_TRUE(seen.startEnabled);
    EXPECT_EQ(seen.text6, "0");
    EXPECT_EQ(inst->Resets(), 1);
    if (c.earlier) {
      EXPECT_EQ(app.read(target.substr(app.path().size())), earlier);
      EXPECT_EQ(files("data").size(), 1u) << "nothing left beside it";
    } else {
      EXPECT_TRUE(files("data").empty());
    }
    EXPECT_EQ(w.dataTableLoads, 0) << "nothing decoded";
    EXPECT_EQ(w.Label4->text(), "shown before");
    // Removing the target empties the folder again, which the "new name" case relies on when it
    // expects no files.
    QFile::remove(QString::fromStdString(target));
    inst->Unplug();
    sys().Host().Settle();
  }
}

// A record the disk cannot hold whole replaces nothing and shows nothing: the
// earlier file of that name stays byte for byte, nothing is left beside it,
// and the screen and the data table keep the record they showed.
TEST_F(UsbReceive, ARecordTheDiskCannotHoldWholeKeepsTheEarlierFileAndTheScreen) {
  SmallDisk disk(app.path("data"));
  // A full disk can only be produced on the small mount, so the test is skipped without it.
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  FrmCom& w = load();
  // A record shown through SimpleWav, then snapshots of the decoded arrays, the picture and the
  // load count. These prove that a failed write leaves all three untouched.
  w.SimpleWav(record(RecordBuilder("V11").add(block('B', sineSamples(300, 1, 100)))));
  w.Label4->setText("shown before");
  const RecordArrays before = shared().rec;
  const QImage screen = w.Picture2->canvas().image();
  const int loads = w.dataTableLoads;
  const std::string earlier = bytes(counting(1000));
  app.write("data/keep.bin", earlier);
  ASSERT_TRUE(disk.fill(4096));  // a page of the record fits, no more
  auto inst = plug(twoChannelRecord().bytes());
  DialogState seen = getData([&](FrmUSB& d) {
    // Setting Text2 directly targets keep.bin without Browse, so the replace question comes at
    // Start.
    d.Text2->setText(QString::fromStdString(app.path("data/keep.bin")));
    dialogs.messageAnswers = {vb::Yes};
    d.Command4->click();
  });
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  // Error 61 closes the dialog, unlike the data errors above, which keep it open.
  EXPECT_EQ(dialogs.messages[1].prompt, "错误代码:61    Disk full");
  EXPECT_FALSE(seen.visible);
  EXPECT_EQ(inst->Resets(), 1);
  EXPECT_EQ(shared().xfer.RecvResult, 0);
  EXPECT_TRUE(app.read("data/keep.bin") == earlier);
  // The folder holds only the filler SmallDisk wrote and the untouched keep.bin: no temporary or
  // partial file remains.
  EXPECT_EQ(files("data"), (std::vector<std::string>{SmallDisk::kFiller, "keep.bin"})) << "nothing beside it";
  EXPECT_EQ(shared().rec.ChanOn, before.ChanOn);
  EXPECT_TRUE(shared().rec.Samples == before.Samples);
  EXPECT_TRUE(w.Picture2->canvas().image() == screen);
  EXPECT_EQ(w.dataTableLoads, loads);
  EXPECT_EQ(w.Label4->text(), "shown before");
}

TEST_F(UsbReceive, SilentInstrumentEndsWithinTheBound) {
  load();
  auto inst = plug(counting(500));
  // In Silent mode the instrument produces no data for the IN reads.
  inst->SetInMode(host::SimInMode::Silent);
  QElapsedTimer t;
  t.start();
  DialogState seen = getDataWithStart();
  // The time bound fails if the read waits out its timeout a second time.
  EXPECT_LT(t.elapsed(), 9500) << "the read waited a second time";
  EXPECT_TRUE(seen.visible);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, dataErrorZh());
  EXPECT_EQ(inst->Resets(), 1);
  // No transfer is left pending on the instrument after the dialog gives up.
  EXPECT_EQ(inst->Pending(), 0u);
}

TEST_F(UsbReceive, NoInstrumentShowsTheOpenMessageAndChangesNothing) {
  load();
  // No instrument was plugged, so opening fails at Start in both languages: 0 gives the Chinese
  // message, 1 the English one.
  for (int16_t lang : {0, 1}) {
    shared().LangIndex = lang;
    dialogs.messages.clear();
    DialogState seen = getDataWithStart();
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.startEnabled);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, lang == 0 ? "设备打不开，请检查USB连线是否正常，重新接入设备！"
                                                    : "The meter open faild.Check the USB cable then reconect the system..");
    EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Information);
    // Text5 stays empty because no transfer begins.
    EXPECT_EQ(seen.text5, "");
  }
}

// Errors close the dialog with nothing stored; the port is reset unless the
// library itself could not be bound.
TEST_F(UsbReceive, ErrorsCloseTheDialog) {
  load();
  // Each case gives the fault, the expected message and the port resets: none when the library
  // cannot be bound, one otherwise.
  struct Case {
    const char* what;
    std::function<void()> arm;
    std::string message;
    int resets;
  } cases[] = {
      {"library missing", [this] { removeLibrary(); }, "错误代码:53    File not found: libpxdll.so", 0},
      {"library damaged",
       [this] {
         removeLibrary();
         // Plain text under the library's file name makes binding fail as a damaged library rather
         // than a missing one.
         app.write(pxdll::kLibraryFile, "not a library");
       },
       "错误代码:48    Error in loading DLL", 0},
      {"folder missing", [this] { QDir(QString::fromStdString(app.path("data"))).removeRecursively(); },
       "错误代码:76    Path not found", 1},
      {"length over the limit", [this] { plugged.back()->Unplug(); plug(counting(2147584)); },
       "错误代码:6    Overflow", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    // Reinstalling undoes the previous case's removal or damage, and removeLibrary also drops the
    // binding, so each case binds the library anew.
    removeLibrary();
    installLibrary();
    // This recreates the data folder that the "folder missing" case deletes.
    QDir(QString::fromStdString(app.path())).mkpath("data");
    // The instrument is plugged before arm runs, so the overflow case can swap it for its own;
    // plugged.back() then names this case's instrument when resets are checked.
    plug(counting(100));
    c.arm();
    DialogState seen = getDataWithStart();
    EXPECT_FALSE(seen.visible);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, c.message);
    EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly);
    EXPECT_EQ(shared().xfer.RecvResult, 0);
    EXPECT_EQ(plugged.back()->Resets(), c.resets);
    EXPECT_TRUE(files("data").empty());
    // plugged keeps the instruments of earlier cases too, and all are unplugged before the next
    // case plugs a fresh one.
    for (auto& d : plugged) d->Unplug();
    sys().Host().Settle();
  }
}

TEST_F(UsbReceive, CancelBeforeStartTouchesNothing) {
  load();
  auto inst = plug(counting(100));
  // A stale nonzero value, set to show that the dialog clears it when it loads.
  shared().xfer.RecvResult = 5;
  DialogState seen = getData([](FrmUSB& d) {
    EXPECT_EQ(shared().xfer.RecvResult, 0) << "cleared when the dialog loads";
    d.CancelButton->click();
  });
  EXPECT_FALSE(seen.visible);
  // No START was written and the port was never reset.
  EXPECT_TRUE(inst->OutTransfers().empty());
  EXPECT_EQ(inst->Resets(), 0);
  EXPECT_EQ(shared().xfer.RecvResult, 0);
}

TEST_F(UsbReceive, CancelDuringTheTransferResetsAndStoresNothing) {
  load();
  // 20000 bytes make many blocks, so Cancel lands in the middle of the transfer.
  auto inst = plug(counting(20000));
  QElapsedTimer t;
  std::string target;
  DialogState seen = getData([&](FrmUSB& d) {
    target = d.Text2->text().toStdString();
    // Pressed between two blocks, where the dialog lets messages run.
    QObject::connect(d.Text5, &QLineEdit::textChanged, &d, [&d, &t](const QString& v) {
      // Text5 reads "640" after ten 64-byte blocks. The timer starts there, so its elapsed time
      // measures how long Cancel takes to end the pull.
      if (v == "640") {
        t.start();
        // The click is queued rather than made inside the textChanged handler, so it runs when the
        // dialog next lets events through.
        QMetaObject::invokeMethod(d.CancelButton, &QPushButton::click, Qt::QueuedConnection);
      }
    });
    d.Command4->click();
  });
  EXPECT_GE(t.elapsed(), 250) << "Cancel waits for its 300 ms timer before resetting";
  EXPECT_FALSE(seen.visible);
  EXPECT_TRUE(seen.startEnabled);
  // A Text5 count below 20000 shows the pull stopped before all bytes arrived.
  EXPECT_LT(std::stoi(seen.text5), 20000);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(inst->Resets(), 1);
  EXPECT_EQ(shared().xfer.RecvResult, 0);
  EXPECT_TRUE(files("data").empty());
  // No file exists under the proposed name.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

// Closing the dialog, or the main window (which ends the program), during a
// transfer acts as Cancel.
TEST_F(UsbReceive, ClosingTheWindowActsAsCancel) {
  for (bool mainWindow : {false, true}) {
    SCOPED_TRACE(mainWindow ? "main window" : "dialog");
    // Each round loads a fresh window, since the main-window round closes it.
    FrmCom& w = load();
    // The counter starts from zero each round, so only closing the main window adds one.
    programEndCalls() = 0;
    auto inst = plug(counting(20000));
    DialogState seen = getData([&](FrmUSB& d) {
      // The cast gives both branches of the conditional the type QWidget*.
      QWidget* closed = mainWindow ? static_cast<QWidget*>(&w) : &d;
      QObject::connect(d.Text5, &QLineEdit::textChanged, &d, [closed](const QString& v) {
        // The close is queued at 640 bytes, in the middle of the transfer, as in the Cancel test.
        if (v == "640") QMetaObject::invokeMethod(closed, &QWidget::close, Qt::QueuedConnection);
      });
      d.Command4->click();
    });
    EXPECT_FALSE(seen.visible);
    EXPECT_EQ(inst->Resets(), 1);
    EXPECT_TRUE(files("data").empty());
    EXPECT_EQ(programEndCalls(), mainWindow ? 1 : 0);
    inst->Unplug();
    sys().Host().Settle();
  }
}

TEST_F(UsbReceive, BrowseChoosesTheTargetAndTheNextDefaultFolder) {
  load();
  QDir(QString::fromStdString(app.path())).mkpath("other");
  const std::string chosen = app.path("other/mine.bin");
  // The existing file is longer than the 700-byte payload, so an exact match afterwards shows it
  // was replaced, not overwritten in place.
  app.write("other/mine.bin", std::string(5000, 'x'));  // longer than the new payload
  const std::vector<uint8_t> payload = counting(700);
  plug(payload);

  // Cancelled, then the existing file refused, then accepted.
  dialogs.fileAnswers = {std::nullopt, chosen, chosen};
  // No answers the second Browse's replace question, and Yes answers the third's.
  dialogs.messageAnswers = {vb::No, vb::Yes};
  DialogState seen = getData([&](FrmUSB& d) {
    const std::string before = d.Text2->text().toStdString();
    d.Command1->click();
    // A cancelled Browse and a refused one both leave the proposed Text2 as it was.
    EXPECT_EQ(d.Text2->text().toStdString(), before);
    d.Command1->click();
    EXPECT_EQ(d.Text2->text().toStdString(), before);
    d.Command1->click();
    EXPECT_EQ(d.Text2->text().toStdString(), chosen);
    EXPECT_EQ(d.Text1->text(), "mine.bin");
    d.Command4->click();  // no second question for the file just agreed to
  });
  ASSERT_EQ(dialogs.fileRequests.size(), 3u);
  // The first save dialog starts in the data folder, given with a trailing slash.
  EXPECT_EQ(dialogs.fileRequests[0].fileName, app.path("data") + "/");
  // The filter uses the "description|pattern" form.
  EXPECT_EQ(dialogs.fileRequests[0].filter, "bin (*.bin)|*.bin");
  EXPECT_TRUE(dialogs.fileRequests[0].save);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  EXPECT_EQ(dialogs.messages[0].flags, vb::YesNo | vb::Exclamation);
  EXPECT_EQ(dialogs.messages[0].title, "Message");
  EXPECT_FALSE(seen.visible);
  EXPECT_EQ(app.read("other/mine.bin"), bytes(payload));
  // The chosen file's folder becomes the save folder, which the next dialog starts from.
  EXPECT_EQ(shared().xfer.UsbSaveDir, app.path("other"));

  // The next dialog proposes a new name in the folder last chosen.
  getData([&](FrmUSB& d) {
    // getPath of the proposed target gives its folder, "other" rather than data.
    EXPECT_EQ(d.getPath(d.Text2->text().toStdString()), app.path("other"));
    EXPECT_EQ(d.Text2->text().toStdString(), app.path("other/") + d.Text1->text().toStdString());
    d.CancelButton->click();
  });
}

TEST_F(UsbReceive, StartAsksBeforeReplacingAFileOfTheSameName) {
  load();
  auto inst = plug(counting(100));
  std::string target;
  dialogs.messageAnswers = {vb::No};
  DialogState seen = getData([&](FrmUSB& d) {
    target = d.Text2->text().toStdString();
    // Writing under the proposed name before Start makes Start ask the replace question.
    app.write(target.substr(app.path().size()), "the minute's first record");
    d.Command4->click();
  });
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  EXPECT_TRUE(seen.visible) << "refused: nothing happens";
  // The refusal comes before anything is sent, so no START OUT transfer exists.
  EXPECT_TRUE(inst->OutTransfers().empty());
  EXPECT_EQ(app.read(target.substr(app.path().size())), "the minute's first record");
}

TEST_F(UsbReceive, DialogControlsAndEnglishCaptions) {
  // The English language file plus Language=1 in the settings make the dialog show English
  // captions.
  QFile::copy(QStringLiteral(OSCARTA_DATA_DIR "/English.Lan"), QString::fromStdString(app.path("English.Lan")));
  settings("[Common]\nLanguage= 1\n");
  load();
  getData([](FrmUSB& d) {
    EXPECT_EQ(d.windowTitle(), "USB Transmission");
    EXPECT_EQ(d.Command4->text(), "Start");
    EXPECT_EQ(d.Command1->text(), "Browse...");
    EXPECT_EQ(d.ProgressBar1->minimum(), 0);
    EXPECT_EQ(d.ProgressBar1->maximum(), 100);
    EXPECT_EQ(d.geometry().size(), QSize(565, 191));
    // Start's position and size are compared through twipRect rather than as pixels.
    EXPECT_EQ(d.Command4->geometry(), twipRect(5160, 2280, 1215, 375));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.focusWidget(), d.Command4) << "Start has the focus when the dialog opens";
    d.CancelButton->click();
  });
}

}  // namespace

// Automatic acquisition driven tick by tick, and the commands around it.
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "SmallDisk.h"
#include "UsbFixture.h"
#include "WaitUntil.h"

namespace {

class Acquisition : public UsbFixture {
 protected:
  // This user's own scratch folder, in the program folder's temporary folder.
  static std::string scratch() { return "tmp/oscarta-" + std::to_string(::geteuid()) + "/"; }
  // A record of the program with process number `pid`, in `folder`.
  static bool isRecordOf(const std::string& path, const std::string& folder, qint64 pid) {
    static const std::regex name("AutoGet-([0-9]+)-[A-Za-z0-9]{6}\\.bin");
    std::smatch m;
    const std::string file = path.substr(std::min(path.size(), folder.size()));
    return path.compare(0, folder.size(), folder) == 0 && std::regex_match(file, m, name) &&
           m[1].str() == std::to_string(pid);
  }
  static bool isOwnRecord(const std::string& path, const std::string& folder) {
    return isRecordOf(path, folder, ::getpid());
  }
  static std::string contents(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
  }
  // Makes this user's scratch folder one others may enter, so it is not used.
  void openScratchToOthers() const {
    ::mkdir(app.path(scratch()).c_str(), 0700);
    ::chmod(app.path(scratch()).c_str(), 0777);
  }

  void expectIdle(FrmCom& w) {
    for (QAction* a : {w.mnuAcquire, w.mnuautoget, w.mnuComSet}) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (int b : {11, 12, 13, 14}) EXPECT_TRUE(w.Toolbar1Button(b)->isEnabled()) << b;
    EXPECT_TRUE(w.VScroll1->isEnabled());
    EXPECT_TRUE(w.mnustop->isChecked());
    EXPECT_FALSE(w.mnuautoget->isChecked());
    EXPECT_FALSE(shared().AutoRunning);
  }
};

// Another copy of the program in a process of its own, over the same program
// folder and temporary folder, fetching automatically from an instrument of
// its own whose payload it is given.
class OtherProgram {
 public:
  OtherProgram(const TempAppDir& app, const std::vector<uint8_t>& payload,
               const std::source_location where = std::source_location::current()) {
    static int made = 0;
    const std::string payloadFile = "instrument" + std::to_string(++made) + ".bin";
    app.write(payloadFile, std::string(payload.begin(), payload.end()));
    // Its transfer library finds its driver layer beside itself, as in a
    // program folder (the tests' own process has it loaded already).
    const QString driverLayer = QStringLiteral(WIN32_LIB_PATH);
    QFile::link(driverLayer, QString::fromStdString(app.path()) + QFileInfo(driverLayer).fileName());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSCARTA_USB_SIM", QString::fromStdString(app.path(payloadFile)));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(AUTO_GET_PROGRAM), {QString::fromStdString(app.path())});
    if (const auto said = answer("the second program to say it is ready", where)) {
      EXPECT_EQ(*said, "ready");
    }
  }
  ~OtherProgram() { kill(); }

  qint64 pid() const { return pid_; }
  // One automatic fetch: the record it went to and the channels then shown.
  std::pair<std::string, std::string> fetch(const std::source_location where = std::source_location::current()) {
    process_.write("fetch\n");
    const std::string got = answer("the second program's answer to a fetch", where).value_or("(no answer)");
    const size_t blank = got.rfind(' ');
    if (blank == std::string::npos) return {got, ""};
    return {got.substr(0, blank), got.substr(blank + 1)};
  }
  // Closes its window as the user does; true when it then ended normally.
  bool quit(const std::source_location where = std::source_location::current()) {
    process_.write("quit\n");
    const bool ended = waitFinished(process_, "the second program", kWaitBound, where);
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  // Ends it at once, as a crash would: it cleans nothing up.
  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
  }

 private:
  // Its next line that is not a message box, each of which fails the test.
  // Output that never finishes that line fails the test where it asked, past
  // the bound, saying `what` it waited for, and the program is killed; the
  // program ending first fails it too. The tests' own window does not run
  // meanwhile: only this process is read.
  std::optional<std::string> answer(const std::string& what, const std::source_location where) {
    std::optional<std::string> got;
    const bool done = waitUntil([&] {
      while (process_.canReadLine()) {
        const std::string line = process_.readLine().chopped(1).toStdString();
        if (line.rfind("message: ", 0) != 0) {
          got = line;
          return true;
        }
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << line;
      }
      if (process_.state() == QProcess::NotRunning) return true;
      process_.waitForReadyRead(10);
      return false;
    }, what, Wait{.events = Wait::Hold}, where);
    if (!pid_) pid_ = process_.processId();
    if (!done) kill();  // so what follows does not wait on it again
    else if (!got)
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "the second program ended while the test waited for " << what;
    return got;
  }
  QProcess process_;
  qint64 pid_ = 0;
};

// Answers message boxes like ScriptedDialogs and runs `during` inside the
// first one, as a tick or a command could arrive while the box waits.
class InterruptingDialogs final : public DialogBackend {
 public:
  explicit InterruptingDialogs(ScriptedDialogs& record) : record_(record) { setDialogBackend(this); }
  ~InterruptingDialogs() override { setDialogBackend(&record_); }
  std::function<void()> during;
  int messageBox(const std::string& prompt, int flags, const std::string& title) override {
    if (auto f = std::exchange(during, nullptr)) f();
    return record_.messageBox(prompt, flags, title);
  }
  std::optional<std::string> fileDialog(const FileDialogRequest& r) override { return record_.fileDialog(r); }
  std::optional<int32_t> chooseColor(int32_t c, int f) override { return record_.chooseColor(c, f); }
  std::optional<std::string> inputBox(const std::string& p, const std::string& t, const std::string& d) override {
    return record_.inputBox(p, t, d);
  }

 private:
  ScriptedDialogs& record_;
};

TEST_F(Acquisition, AutoGetDisablesTheCommandsAndStopRestoresThem) {
  FrmCom& w = load();
  ASSERT_NE(w.Timetime1, nullptr);
  EXPECT_EQ(w.Timetime1->interval(), 1000);
  EXPECT_FALSE(w.Timetime1->isActive()) << "disabled when the program starts";

  w.Toolbar1_ButtonClick(13);
  EXPECT_TRUE(shared().AutoRunning);
  EXPECT_TRUE(w.Timetime1->isActive());
  EXPECT_TRUE(w.mnuautoget->isChecked());
  EXPECT_FALSE(w.mnustop->isChecked());
  for (QAction* a : {w.mnuAcquire, w.mnuautoget, w.mnuComSet}) EXPECT_FALSE(a->isEnabled());
  for (int b : {11, 12, 13}) EXPECT_FALSE(w.Toolbar1Button(b)->isEnabled()) << b;
  EXPECT_TRUE(w.Toolbar1Button(14)->isEnabled());
  EXPECT_TRUE(w.mnustop->isEnabled());
  EXPECT_FALSE(w.VScroll1->isEnabled());

  w.Toolbar1_ButtonClick(14);
  expectIdle(w);
  EXPECT_TRUE(w.Timetime1->isActive()) << "the next tick disarms it";
  auto inst = plug(counting(100));
  w.Timetime1_Timer();
  EXPECT_FALSE(w.Timetime1->isActive());
  EXPECT_TRUE(inst->OutTransfers().empty()) << "no fetch after Stop";
}

TEST_F(Acquisition, EachTickFetchesIntoTheProgramsRecordAndRedraws) {
  FrmCom& w = load();
  w.Label4->setText("shown before");
  const std::vector<uint8_t> first = RecordBuilder("V11").add(block('1', sineSamples(2000, 2, 500))).bytes();
  const std::vector<uint8_t> second = RecordBuilder("V11").add(block('2', sineSamples(3000, 4, 700))).bytes();
  w.mnuautoget_Click();
  int loads = 0;
  std::string path;
  for (const auto* record : {&first, &second}) {
    auto inst = plug(*record);
    w.Timetime1_Timer();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
    if (path.empty()) path = shared().xfer.RecvFileName;
    EXPECT_TRUE(isOwnRecord(path, app.path(scratch()))) << path;
    EXPECT_EQ(shared().xfer.RecvFileName, path) << "one record for the program's whole run";
    EXPECT_EQ(contents(path), bytes(*record)) << "exactly the payload, the earlier one replaced";
    EXPECT_EQ(shared().xfer.RecvResult, 1);
    EXPECT_EQ(w.dataTableLoads, ++loads);
    EXPECT_EQ(inst->Resets(), 0);
    inst->Unplug();
    sys().Host().Settle();
  }
  EXPECT_EQ(shared().rec.ChanOn[0], 0);
  EXPECT_EQ(shared().rec.ChanOn[1], 1);
  EXPECT_EQ(shared().rec.StoredCount[1], 3000);
  EXPECT_EQ(w.Label4->text(), "shown before");
  EXPECT_TRUE(shared().AutoRunning);
}

// The panel waits while records come in, and takes up the current row of the
// last one when acquisition stops.
TEST_F(Acquisition, StopTakesThePanelToTheCurrentRowOfTheLastRecord) {
  FrmCom& w = load();
  BlockSpec before = block('2', {0, 10});
  before.frequency = 50;
  w.SimpleWav(record(RecordBuilder().add(before)));
  w.List1_Click();  // the user looks at it
  ASSERT_EQ(w.labPPe->text().toStdString(), "50.00 Hz");
  w.mnuautoget_Click();
  BlockSpec got = block('A', {0, 100});
  got.probeField = 1; got.voltField = 5; got.frequency = 2000;
  plug(RecordBuilder().add(block('1', {0})).add(got).bytes());
  w.Timetime1_Timer();
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
  ASSERT_EQ(shared().rec.ChanOn[2], 1);
  EXPECT_EQ(w.labPPe->text().toStdString(), "50.00 Hz");
  w.mnustop_Click();
  EXPECT_EQ(w.Frame4->title().toStdString(), "A   ");
  EXPECT_EQ(w.labPPe->text().toStdString(), "2.000 KHz");
  EXPECT_EQ(w.Combo2->currentText().toStdString(), "1.00 V");
}

TEST_F(Acquisition, FailedPullStopsAndDecodesThePreviousFile) {
  FrmCom& w = load();
  const std::string earlier = record(RecordBuilder("V11").add(block('A', sineSamples(800, 1, 300))));
  shared().xfer.RecvFileName = earlier;
  w.mnuautoget_Click();
  w.Timetime1_Timer();  // no instrument: the START write is refused
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "数据接收错误，请检查USB连线是否正常，重新开始接收！");
  EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly | vb::Information);
  expectIdle(w);
  EXPECT_EQ(shared().xfer.RecvFileName, earlier);
  EXPECT_EQ(shared().rec.ChanOn[2], 1) << "the file named before the fetch is decoded";
  EXPECT_EQ(w.dataTableLoads, 1);
}

// A pull cut short, or one that brings no bytes at all, holds no record.
TEST_F(Acquisition, PullWithoutARecordResetsAndStops) {
  struct Case {
    const char* what;
    size_t length;
    int unplugAt;  // 0: stays plugged
  } cases[] = {
      {"unplugged mid-pull", 3000, 8},
      {"empty record", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrmCom& w = load();
    dialogs.messages.clear();
    shared().xfer.RecvResult = 5;
    auto inst = plug(counting(c.length));
    if (c.unplugAt) inst->UnplugOnInTransfer(c.unplugAt);
    w.mnuautoget_Click();
    w.Timetime1_Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "数据接收错误，请检查USB连线是否正常，重新开始接收！");
    expectIdle(w);
    if (!inst->Gone()) {
      EXPECT_EQ(inst->Resets(), 1);
    }
    EXPECT_EQ(shared().xfer.RecvResult, 5) << "left as it was";
    EXPECT_TRUE(isOwnRecord(shared().xfer.RecvFileName, app.path(scratch()))) << shared().xfer.RecvFileName;
    EXPECT_EQ(contents(shared().xfer.RecvFileName), "") << "emptied when opened; nothing of a broken pull";
    EXPECT_EQ(w.dataTableLoads, 0);
    inst->Unplug();
    sys().Host().Settle();
  }
}

// Errors other than a wrong count: the error message, then a stop.
TEST_F(Acquisition, ErrorsStopAutomaticAcquisition) {
  FrmCom& w = load();
  struct Case {
    const char* what;
    std::function<void()> arm;
    std::string message;
    int resets;
  } cases[] = {
      {"library missing", [this] { removeLibrary(); }, "错误代码:53    File not found: libpxdll.so", 0},
      {"no scratch folder of this user's alone", [this] { openScratchToOthers(); }, "错误代码:76    Path not found", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    auto inst = plug(counting(300));
    c.arm();
    w.mnuautoget_Click();
    w.Timetime1_Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, c.message);
    EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly);
    EXPECT_EQ(inst->Resets(), c.resets);
    expectIdle(w);
    inst->Unplug();
    sys().Host().Settle();
    installLibrary();
  }
}

// The record lies in a folder no other user can enter: the runtime folder
// when there is one, else a folder of this user's in the temporary folder. A
// folder of that name that is not ours alone is never used.
TEST_F(Acquisition, TheScratchFileLiesInAFolderOfThisUsersAlone) {
  FrmCom& w = load();
  const auto record = RecordBuilder("V11").add(block('1', sineSamples(400, 1, 100))).bytes();
  auto fetch = [&]() -> bool {
    auto inst = plug(std::vector<uint8_t>(record));
    dialogs.messages.clear();
    w.mnuautoget_Click();
    w.Timetime1_Timer();
    inst->Unplug();
    sys().Host().Settle();
    return dialogs.messages.empty();
  };
  auto mode = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };

  ASSERT_TRUE(fetch());
  const std::string inTmp = shared().xfer.RecvFileName;
  EXPECT_TRUE(isOwnRecord(inTmp, app.path(scratch()))) << inTmp;
  EXPECT_EQ(mode(app.path(scratch())), 0700);
  EXPECT_EQ(mode(inTmp), 0600);
  EXPECT_TRUE(contents(inTmp) == std::string(record.begin(), record.end()));

  QDir(QString::fromStdString(app.path())).mkpath("run");
  ::chmod(app.path("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", app.path("run").c_str(), 1);
  ASSERT_TRUE(fetch());
  EXPECT_TRUE(isOwnRecord(shared().xfer.RecvFileName, app.path("run/oscarta/"))) << shared().xfer.RecvFileName;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(inTmp))) << "the record moved with the folder";
  EXPECT_EQ(mode(app.path("run/oscarta")), 0700);
  unsetenv("XDG_RUNTIME_DIR");

  // A folder others may enter, or a link planted in its place, is refused.
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"open to others", [this] { ::chmod(app.path(scratch()).c_str(), 0777); }},
      {"a link", [this] {
         QDir(QString::fromStdString(app.path())).mkpath("planted");
         ::chmod(app.path("planted").c_str(), 0700);
         QDir(QString::fromStdString(app.path(scratch()))).removeRecursively();
         QFile::link(QString::fromStdString(app.path("planted")),
                     QString::fromStdString(app.path(scratch()).substr(0, app.path(scratch()).size() - 1)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(files("planted").empty());
  }
}

// When the record cannot be had, the file named before is not shown as the
// instrument's record.
TEST_F(Acquisition, ARecordThatCannotBeHadDecodesNothing) {
  FrmCom& w = load();
  const std::string earlier = record(RecordBuilder("V11").add(block('B', sineSamples(800, 1, 300))));
  shared().xfer.RecvFileName = earlier;
  auto inst = plug(counting(300));
  openScratchToOthers();
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "错误代码:76    Path not found");
  EXPECT_EQ(shared().rec.ChanOn[3], 0) << "the earlier record is not shown";
  EXPECT_EQ(w.dataTableLoads, 0);
}

// A record the disk cannot hold whole is no record: after the error and the
// stop, the screen and the data table keep the record shown before, and the
// part that was written is not left for a later decode to take.
TEST_F(Acquisition, ARecordTheDiskCannotHoldWholeShowsNothingOfIt) {
  SmallDisk disk(app.path("tmp"));
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  FrmCom& w = load();
  const auto shown = RecordBuilder("V11").add(block('A', sineSamples(300, 1, 100))).bytes();
  auto first = plug(shown);
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
  ASSERT_EQ(shared().rec.ChanOn[2], 1);
  first->Unplug();
  sys().Host().Settle();
  const std::string recordPath = shared().xfer.RecvFileName;
  const RecordArrays before = shared().rec;
  const QImage screen = w.Picture2->canvas().image();
  const int loads = w.dataTableLoads;

  // Room for one page once the shown record is emptied: the next record,
  // three pages and more, stops part-way.
  ASSERT_TRUE(disk.fill());
  const auto larger = RecordBuilder("V11")
                          .add(block('1', sineSamples(3000, 2, 500)))
                          .add(block('B', sineSamples(3000, 3, 400)))
                          .bytes();
  auto inst = plug(larger);
  static int tableCloses;
  tableCloses = 0;
  FrmCom::setDataTableHooks({[] { ++tableCloses; }, nullptr, nullptr});
  w.Timetime1_Timer();
  FrmCom::setDataTableHooks({});
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "错误代码:61    Disk full");
  EXPECT_EQ(dialogs.messages[0].flags, vb::OKOnly);
  EXPECT_EQ(inst->Resets(), 1);
  expectIdle(w);

  EXPECT_EQ(shared().rec.ChanOn, before.ChanOn) << "nothing of the part written is decoded";
  EXPECT_EQ(shared().rec.ReadCount, before.ReadCount);
  EXPECT_TRUE(shared().rec.Samples == before.Samples);
  EXPECT_TRUE(w.Picture2->canvas().image() == screen) << "the screen keeps what it showed";
  EXPECT_EQ(w.dataTableLoads, loads) << "the data table keeps the record shown";
  EXPECT_EQ(tableCloses, 0) << "and stays open if it was";
  EXPECT_EQ(shared().xfer.RecvFileName, recordPath);
  const std::string left = contents(recordPath);
  EXPECT_TRUE(left.empty()) << left.size() << " bytes of a part left for the next decode";
  EXPECT_EQ(files(scratch()), std::vector<std::string>{QFileInfo(QString::fromStdString(recordPath))
                                                            .fileName()
                                                            .toStdString()});
}

TEST_F(Acquisition, NoSecondFetchStartsInsideTheFirst) {
  FrmCom& w = load();
  auto inst = plug(counting(3000));
  inst->UnplugOnInTransfer(5);
  auto spare = plug(counting(100));  // a second fetch would reach this one
  InterruptingDialogs boxes(dialogs);
  bool ran = false;
  boxes.during = [&] {
    ran = true;
    EXPECT_TRUE(w.FetchRunning);
    w.Timetime1_Timer();    // a tick while the failure message waits
    w.mnuAcquire_Click();   // and Get Data, were it reachable
    EXPECT_EQ(w.findChild<FrmUSB*>("FrmUSB"), nullptr);
  };
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  EXPECT_TRUE(ran);
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(spare->OutTransfers().empty());
  EXPECT_FALSE(w.FetchRunning);
  expectIdle(w);
}

// Two programs fetching from two instruments each keep their own record: what
// one stores is never what the other reads, and each record goes with its program.
TEST_F(Acquisition, TwoProgramsFetchIntoRecordsOfTheirOwn) {
  const auto ours = RecordBuilder("V11").add(block('A', sineSamples(900, 2, 300))).bytes();
  const auto theirs = RecordBuilder("V11").add(block('B', sineSamples(700, 3, 200))).bytes();
  const std::string folder = app.path(scratch());
  OtherProgram other(app, theirs);
  const auto [otherRecord, otherShown] = other.fetch();
  EXPECT_TRUE(isRecordOf(otherRecord, folder, other.pid())) << otherRecord;
  EXPECT_EQ(otherShown, "000100");

  FrmCom& w = load();
  auto inst = plug(ours);
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
  const std::string record = shared().xfer.RecvFileName;
  EXPECT_TRUE(isOwnRecord(record, folder)) << record;
  EXPECT_NE(record, otherRecord);
  EXPECT_EQ(shared().rec.ChanOn[2], 1);
  EXPECT_EQ(shared().rec.ChanOn[3], 0) << "nothing of the other instrument";
  EXPECT_TRUE(contents(otherRecord) == bytes(theirs)) << "the other program's record untouched";

  EXPECT_EQ(other.fetch(), std::make_pair(otherRecord, std::string("000100"))) << "it reads only its own";
  EXPECT_TRUE(contents(record) == bytes(ours));

  EXPECT_TRUE(other.quit());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(otherRecord))) << "removed when its program ended";
  EXPECT_TRUE(contents(record) == bytes(ours)) << "ours stays while we run";
  win.reset();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(record))) << "removed when the window, the program, went";
}

// A record whose program ended without removing it (its lock is free) goes
// when a program starts, even when its name carries a process number in use;
// one whose program still runs stays, and so do links and other files there.
TEST_F(Acquisition, RecordsOfEndedProgramsGoAtTheNextStart) {
  const auto payload = RecordBuilder("V11").add(block('B', sineSamples(700, 3, 200))).bytes();
  const std::string folder = app.path(scratch());
  OtherProgram running(app, payload);
  const std::string live = running.fetch().first;
  std::string crashed;
  {
    OtherProgram killed(app, payload);
    crashed = killed.fetch().first;
    EXPECT_TRUE(isRecordOf(crashed, folder, killed.pid())) << crashed;
    killed.kill();
  }
  ASSERT_TRUE(QFile::exists(QString::fromStdString(crashed))) << "a killed program leaves its record";
  // An orphan named with a process number that is alive: ours.
  const std::string reused = folder + "AutoGet-" + std::to_string(::getpid()) + "-zzzzzz.bin";
  app.write(scratch() + "victim", "keep me");
  QFile::link(QString::fromStdString(folder + "victim"), QString::fromStdString(folder + "AutoGet-1-linked.bin"));
  QFile f(QString::fromStdString(reused));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  load();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(crashed))) << "left by a killed program";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(reused))) << "unlocked, whatever its number";
  EXPECT_TRUE(QFile::exists(QString::fromStdString(live))) << "its program still runs";
  EXPECT_EQ(app.read(scratch() + "victim"), "keep me");
  EXPECT_TRUE(QFileInfo(QString::fromStdString(folder + "AutoGet-1-linked.bin")).isSymLink());
  EXPECT_TRUE(running.quit());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(live)));
}

TEST_F(Acquisition, ComPortChoosesUsbBelowOne) {
  FrmCom& w = load();
  for (const char* value : {"", "0", "0.5", "-3", "abc", "99999"}) {
    SCOPED_TRACE(value);
    app.write("vnm.ini", std::string("[Common]\nComPort=") + value + "\n");
    auto inst = plug(counting(70));
    w.mnuautoget_Click();
    w.Timetime1_Timer();
    EXPECT_EQ(inst->OutTransfers().size(), 1u) << "fetched over USB";
    EXPECT_EQ(shared().xfer.ComPortIndex, 0 + (std::string(value) == "-3" ? -3 : 0));
    inst->Unplug();
    sys().Host().Settle();
  }
}

}  // namespace

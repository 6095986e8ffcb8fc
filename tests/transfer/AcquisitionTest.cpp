// Automatic acquisition driven tick by tick, and the commands around it.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "UsbFixture.h"

namespace {

class Acquisition : public UsbFixture {
 protected:
  // AutoGet.bin's place in the program folder, in this user's own scratch folder.
  static std::string scratch() { return "tmp/oscarta-" + std::to_string(::geteuid()) + "/"; }
  std::string autoGet() const { return app.path(scratch() + "AutoGet.bin"); }
  // A link left at AutoGet.bin's path.
  void linkAtAutoGet(const std::string& to) const {
    ::mkdir(app.path(scratch()).c_str(), 0700);
    QFile::link(QString::fromStdString(to), QString::fromStdString(autoGet()));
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

TEST_F(Acquisition, EachTickFetchesIntoAutoGetAndRedraws) {
  FrmCom& w = load();
  w.Label4->setText("shown before");
  const std::vector<uint8_t> first = RecordBuilder("V11").add(block('1', sineSamples(2000, 2, 500))).bytes();
  const std::vector<uint8_t> second = RecordBuilder("V11").add(block('2', sineSamples(3000, 4, 700))).bytes();
  w.mnuautoget_Click();
  int loads = 0;
  for (const auto* record : {&first, &second}) {
    auto inst = plug(*record);
    w.Timetime1_Timer();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].prompt;
    EXPECT_EQ(app.read(scratch() + "AutoGet.bin"), bytes(*record)) << "exactly the payload, the earlier one replaced";
    EXPECT_EQ(shared().xfer.RecvFileName, autoGet());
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
    if (!inst->Gone()) EXPECT_EQ(inst->Resets(), 1);
    EXPECT_EQ(shared().xfer.RecvResult, 5) << "left as it was";
    EXPECT_EQ(shared().xfer.RecvFileName, autoGet());
    EXPECT_EQ(app.read(scratch() + "AutoGet.bin"), "") << "emptied when opened; nothing of a broken pull";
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
      {"AutoGet.bin is a link",
       [this] {
         app.write("victim", "keep me");
         linkAtAutoGet(app.path("victim"));
       },
       "错误代码:75    Path/File access error", 1},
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
  EXPECT_EQ(app.read("victim"), "keep me");
}

// AutoGet.bin lies in a folder no other user can enter: the runtime folder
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
  EXPECT_EQ(shared().xfer.RecvFileName, autoGet());
  EXPECT_EQ(mode(app.path(scratch())), 0700);
  EXPECT_TRUE(app.read(scratch() + "AutoGet.bin") == std::string(record.begin(), record.end()));

  QDir(QString::fromStdString(app.path())).mkpath("run");
  ::chmod(app.path("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", app.path("run").c_str(), 1);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(shared().xfer.RecvFileName, app.path("run/oscarta/AutoGet.bin"));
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
    EXPECT_FALSE(app.exists("planted/AutoGet.bin"));
  }
}

// A file left at AutoGet.bin's path that cannot be opened as the scratch file
// (here a link to a record) is not shown as the instrument's record.
TEST_F(Acquisition, AScratchFileThatCannotBeOpenedDecodesNothing) {
  FrmCom& w = load();
  const std::string planted = record(RecordBuilder("V11").add(block('B', sineSamples(800, 1, 300))));
  auto inst = plug(counting(300));
  linkAtAutoGet(planted);
  w.mnuautoget_Click();
  w.Timetime1_Timer();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "错误代码:75    Path/File access error");
  EXPECT_EQ(shared().rec.ChanOn[3], 0) << "the planted record is not shown";
  EXPECT_EQ(w.dataTableLoads, 0);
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

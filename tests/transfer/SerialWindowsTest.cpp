// The serial receive dialog, the message window and the port settings window,
// built for real offscreen over pseudo-terminals.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "FrmCom.h"
#include "FrmMessageOut.h"
#include "Language.h"
#include "MessageWindowAnswers.h"
#include "RefusedSettings.h"
#include "Settings.h"
#include "SerialFixture.h"
#include "frmComSet.h"

#ifndef OSCARTA_DATA_DIR
#error "needs the source data folder"
#endif

using namespace sim;

namespace {

std::string iniValue(const std::string& key) { return GetIniString("Common", key, "<none>", shared().IniPath); }

std::string nameOf(const QWidget* w) { return w ? w->objectName().toStdString() : "<none>"; }

// Five CAN bytes, then five BS bytes; the cancel test compares the last ten bytes the program sent
// against this.
std::string cancelSequence() { return std::string(5, static_cast<char>(CAN)) + std::string(5, static_cast<char>(BS)); }

}  // namespace

// Every test here also gets the message-window recorder and can switch the program's language; the
// teardown clears the windows the base fixture does not.
class SerialDialog : public SerialFixture {
 protected:
  void TearDown() override {
    // The port settings window and the message window can outlive a test, since a pressed button
    // only hides the message window; removing them here keeps the next test from finding one left
    // behind. The base teardown then joins the sender and unloads the serial dialog.
    unloadFrmComSet();
    delete frmMessageOutWindow();
    SerialFixture::TearDown();
  }
  // Copies both language files from the source data folder into the temporary program folder.
  // Index 0 gives the Chinese texts and 1 the English ones, as the checks below expect.
  void language(int16_t lang) {
    QFile::copy(QString(OSCARTA_DATA_DIR) + "/English.Lan", QString::fromStdString(app.path("English.Lan")));
    QFile::copy(QString(OSCARTA_DATA_DIR) + "/ChineseS.Lan", QString::fromStdString(app.path("ChineseS.Lan")));
    shared().LangIndex = lang;
  }

  // Built with the fixture, it filters events for the whole application and presses the button of
  // any message window as it becomes active, so a modal message never stalls a test.
  MessageWindowAnswers outcomes;
};

TEST_F(SerialDialog, LoadProposesATimedNameInDatAndTakesTheLanguage) {
  language(1);
  const QDateTime now = QDateTime::currentDateTime();
  // A file already received this minute keeps its name; the new one gets a number.
  for (const QDateTime& t : {now, now.addSecs(60)})
    app.write("dat/D" + t.toString("yyMMddHHmm").toStdString() + ".bin", "earlier");
  recFrm& f = loadRecFrm();
  const std::string text2 = f.Text2->text().toStdString();
  EXPECT_TRUE(text2 == app.path("dat/D" + now.toString("yyMMddHHmm").toStdString() + "_2.bin") ||
              text2 == app.path("dat/D" + now.addSecs(60).toString("yyMMddHHmm").toStdString() + "_2.bin"))
      << text2;
  EXPECT_EQ(f.windowTitle(), "Receiving Data");
  EXPECT_EQ(f.Command2->text(), "Start");
  EXPECT_EQ(f.Label5->text(), "Retries");
  // Entry 0 stands for USB; with the fixture's one pseudo-terminal behind COM1, the first port
  // found is COM1. The read time-out stays 0 until a test sets it.
  EXPECT_EQ(f.PortNumbers[1], 1);
  EXPECT_EQ(f.ReadTimeout, 0);
}

TEST_F(SerialDialog, BrowseAsksBeforeTakingAnExistingFile) {
  recFrm& f = loadRecFrm();
  const QString before = f.Text2->text();
  app.write("dat/old.bin", "x");
  struct Case {
    std::optional<std::string> chosen;
    int answer;
    bool taken;
  };
  // The file dialog cancelled, a new file, then an existing file answered No and answered Yes;
  // only the existing file raises the question.
  const Case cases[] = {
      {std::nullopt, vb::OK, false},
      {app.path("dat/new.bin"), vb::OK, true},
      {app.path("dat/old.bin"), vb::No, false},
      {app.path("dat/old.bin"), vb::Yes, true},
  };
  for (const Case& c : cases) {
    f.Text2->setText(before);
    shared().xfer.RecvFileName = "unchanged";
    dialogs.fileAnswers.push_back(c.chosen);
    // The answer is queued before the click and cleared after it, so an answer no question used
    // does not carry into the next case.
    dialogs.messageAnswers.push_back(c.answer);
    dialogs.messages.clear();
    f.Command1_Click();
    dialogs.messageAnswers.clear();
    ASSERT_FALSE(dialogs.fileRequests.empty());
    // The file dialog opens on whatever the text box held.
    EXPECT_EQ(dialogs.fileRequests.back().fileName, before.toStdString());
    EXPECT_EQ(dialogs.fileRequests.back().filter, "bin (*.bin)|*.bin");
    EXPECT_EQ(f.Text2->text().toStdString(), c.taken ? *c.chosen : before.toStdString());
    // The chosen name reaches the shared transfer state even when No leaves the text box as it
    // was; a cancelled dialog leaves it untouched.
    EXPECT_EQ(shared().xfer.RecvFileName, c.chosen ? *c.chosen : "unchanged");
    const bool asked = c.chosen && *c.chosen == app.path("dat/old.bin");
    ASSERT_EQ(dialogs.messages.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
      EXPECT_EQ(dialogs.messages[0].flags, vb::YesNo | vb::Exclamation);
      EXPECT_EQ(dialogs.messages[0].title, "Message");
    }
  }
}

TEST_F(SerialDialog, StartReceivesWritesTheOutcomeAndUnloads) {
  recFrm& f = loadRecFrm();
  f.Text2->setText(QString::fromStdString(app.path("dat/s.bin")));
  // 4000 bytes travel as four 1024-byte blocks, so the count reported is 4096 while the file on
  // disk holds exactly the 4000 sent.
  const std::string data = pattern(4000);
  FileToSend file;
  file.data = data;
  sender.run([&](Line& l) { sendFile(l, file); });
  f.Command2->click();
  sender.join();
  EXPECT_EQ(shared().xfer.RecvResult, 4096);
  EXPECT_EQ(shared().xfer.RecvFileName, app.path("dat/s.bin"));
  EXPECT_EQ(app.read("dat/s.bin"), data);
  // The message window stays loaded but hidden, its button pressed by the recorder, while the
  // serial dialog is already unloaded.
  ASSERT_NE(frmMessageOutWindow(), nullptr);
  EXPECT_EQ(frmMessageOutWindow()->Label1->text(), QString::fromUtf8("接收成功!"));
  EXPECT_FALSE(frmMessageOutWindow()->isVisible());
  EXPECT_EQ(recFrmWindow(), nullptr);
  // Deferred deletions run first; a new component opens COM1 only if the dialog released the port,
  // where a held port would be refused as already open.
  settle();
  // The port went with the dialog.
  SerialPort again;
  again.setCommPort(1);
  EXPECT_NO_THROW(again.setPortOpen(true));
}

// A file that ends before the size its header announced takes the failure path.
TEST_F(SerialDialog, AShortFileIsReportedAsAFailure) {
  // The header announces 4000 bytes but only 2048 come; the earlier record surviving shows the
  // failed receive never wrote over it.
  app.write("dat/s.bin", "earlier record");
  recFrm& f = loadRecFrm();
  f.Text2->setText(QString::fromStdString(app.path("dat/s.bin")));
  FileToSend file;
  file.data = pattern(2048);
  file.sizeText = "4000";
  sender.run([&](Line& l) { sendFile(l, file); });
  f.Command2->click();
  sender.join();
  EXPECT_EQ(shared().xfer.RecvResult, -1);
  EXPECT_EQ(app.read("dat/s.bin"), "earlier record");
  EXPECT_EQ(frmMessageOutWindow()->Label1->text(), QString::fromUtf8("接收失败!"));
  EXPECT_EQ(recFrmWindow(), nullptr);
}

TEST_F(SerialDialog, CancelDuringAModalReceiveStopsTheSenderAndUnloads) {
  FileToSend file;
  file.data = pattern(6000);
  // The sender falls silent after one block, so the program is waiting inside a block read when
  // Cancel is pressed at 500 ms.
  file.silentAfter = 1;
  std::string seen;
  std::atomic<bool> cancelled{false};
  sender.run([&](Line& l) {
    sendFile(l, file);
    // The read in progress ends when the next block comes, after the Cancel.
    waitUntil([&] { return cancelled.load(); }, "the Cancel");
    l.put(block(2, file.data.substr(1024), 1024));
    // Collects everything the program sent afterwards, so its tail can be checked for the cancel
    // sequence.
    seen = l.listen();
  });
  // The modal show blocks until the dialog closes, so Start is pressed from here, as soon as the
  // dialog appears.
  const WhenShown<recFrm> start([](recFrm& f) { f.Command2->click(); }, "the serial dialog");
  QTimer::singleShot(500, [&cancelled] {
    recFrmWindow()->CancelButton->click();
    cancelled = true;
  });
  QElapsedTimer t;
  t.start();
  // Returns only once the dialog closes; the receive and the timed Cancel both run inside its
  // event loop.
  showRecFrmModal(nullptr);
  sender.join();
  EXPECT_LT(t.elapsed(), 9000) << "the receive waited for its 10 s time-out";
  EXPECT_EQ(seen.substr(seen.size() - 10), cancelSequence());
  EXPECT_EQ(shared().xfer.RecvResult, -1);
  EXPECT_EQ(frmMessageOutWindow()->Label1->text(), QString::fromUtf8("用户中断"));
  EXPECT_EQ(recFrmWindow(), nullptr);
}

TEST_F(SerialDialog, AnInstrumentUnpluggedMidwayIsReportedOnce) {
  recFrm& f = loadRecFrm();
  f.Text2->setText(QString::fromStdString(app.path("dat/u.bin")));
  FileToSend file;
  file.data = pattern(6000);
  file.silentAfter = 2;
  sender.run([&](Line& l) { sendFile(l, file); });
  // Unplugs the line while the sender is silent after two blocks; the receive must notice and end
  // well before its time-out.
  QTimer::singleShot(500, [this] { pty.unplug(); });
  QElapsedTimer t;
  t.start();
  f.Command2->click();
  sender.join();
  EXPECT_LT(t.elapsed(), 9000) << "the receive waited for its 10 s time-out";
  // Exactly one exclamation box for the loss, the port closed and no partial file left under the
  // target name.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  EXPECT_EQ(shared().xfer.RecvResult, -1);
  EXPECT_FALSE(f.MSComm1.PortOpen());
  EXPECT_FALSE(app.exists("dat/u.bin"));
  EXPECT_EQ(frmMessageOutWindow()->Label1->text(), QString::fromUtf8("接收失败!"));
}

// Get Data's dialog closes the same way whatever came of the receive; the
// message window then says which it was, in front of everything until its
// button is pressed.
TEST_F(SerialDialog, EveryClosingReceiveTellsItsOutcome) {
  struct Case {
    const char* what;
    std::string data, sizeText;
    bool cancel;
    int16_t lang;
    const char* outcome;
  } cases[] = {
      {"whole file", pattern(3000), "", false, 0, "接收成功!"},
      {"empty file", "", "", false, 0, "接收失败!"},
      {"file shorter than announced", pattern(2048), "4000", false, 0, "接收失败!"},
      {"cancelled", pattern(6000), "", true, 0, "用户中断"},
      {"whole file, English", pattern(500), "", false, 1, "接收成功!"},
  };
  // The language files are copied once; each case then sets only the index.
  language(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared().LangIndex = c.lang;
    outcomes.shown.clear();
    app.write("dat/t.bin", "earlier record");
    FileToSend file;
    file.data = c.data;
    file.sizeText = c.sizeText;
    if (c.cancel) file.silentAfter = 1;
    std::atomic<bool> cancelled{false};
    sender.run([&](Line& l) {
      sendFile(l, file);
      if (c.cancel) {
        // The read under way ends when the next block comes, after the Cancel.
        waitUntil([&] { return cancelled.load(); }, "the Cancel");
        l.put(block(2, file.data.substr(1024), 1024));
      }
      l.listen();  // all the program sent, so the next case starts on a quiet line
    });
    const WhenShown<recFrm> start([&](recFrm& d) {
      recFrm* f = &d;
      f->Text2->setText(QString::fromStdString(app.path("dat/t.bin")));
      // Cancel once the first data block is in.
      QObject::connect(f->Text3, &QLineEdit::textChanged, f, [f, &c](const QString& next) {
        // Queued, the click runs after the text update has returned, not from inside the receive's
        // own progress update.
        if (c.cancel && next == "2") QMetaObject::invokeMethod(f->CancelButton, &QPushButton::click, Qt::QueuedConnection);
      });
      // Sets the flag the sender waits on before it sends the block that ends the pending read.
      QObject::connect(f->CancelButton, &QPushButton::clicked, [&cancelled] { cancelled = true; });
      f->Command2->click();
    }, "the serial dialog");
    showRecFrmModal(nullptr);
    sender.join();
    // Exactly one outcome, shown after the dialog closed, modal, and in the language from its
    // first paint.
    ASSERT_EQ(outcomes.shown.size(), 1u);
    const ShownOutcome& seen = outcomes.shown[0];
    EXPECT_EQ(seen.text, c.outcome);
    EXPECT_FALSE(seen.serialDialogShown) << "shown once the dialog has closed";
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, c.lang == 0 ? "信息提示" : "Message");
    EXPECT_EQ(seen.button, c.lang == 0 ? "确   定" : "OK");
    // Already in the language as it is painted, not only once it is active.
    EXPECT_EQ(seen.titleAtShow, seen.title);
    EXPECT_EQ(seen.buttonAtShow, seen.button);
    // No scripted box was used: the outcome reached the user only through the message window.
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(frmMessageOutWindow()->isVisible()) << "its button hid it";
    EXPECT_EQ(recFrmWindow(), nullptr);
    EXPECT_EQ(app.read("dat/t.bin"), std::string(c.outcome) == "接收成功!" ? c.data : "earlier record");
    // The unloaded dialog must be really gone before the next case shows a new one.
    settle();
  }
}

TEST_F(SerialDialog, CancelWithoutAReceiveOnlyHides) {
  // Preset to 7 to show that a Cancel with no receive leaves the result alone; the dialog is only
  // hidden and stays loaded.
  shared().xfer.RecvResult = 7;
  const WhenShown<recFrm> cancel([](recFrm& f) { f.CancelButton->click(); }, "the serial dialog");
  showRecFrmModal(nullptr);
  ASSERT_NE(recFrmWindow(), nullptr);
  EXPECT_FALSE(recFrmWindow()->isVisible());
  EXPECT_EQ(shared().xfer.RecvResult, 7);
  EXPECT_TRUE(shared().xfer.RecvCancel);
}

TEST_F(SerialDialog, StartWithoutAPortTellsWhyAndStays) {
  // Index 3 names no port when one port is found, so Start reports the invalid port, keeps the
  // dialog, and leaves Start enabled for another try.
  ini("[Common]\nComPort=3\n");
  recFrm& f = loadRecFrm();
  f.Command2->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "Invalid port number");
  EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  EXPECT_EQ(recFrmWindow(), &f);
  EXPECT_TRUE(f.Command2->isEnabled());
}

TEST_F(SerialDialog, MessageWindowGoesWithTheMainWindow) {
  FrmMessageOut& m = loadFrmMessageOut();
  m.show();
  // Its button hides the window but keeps it loaded; only unloading the main window removes it.
  m.Command1->click();
  EXPECT_FALSE(m.isVisible());
  EXPECT_EQ(frmMessageOutWindow(), &m);
  // The program end hook is set to do nothing for the unload and cleared right after.
  setProgramEndHook([] {});
  {
    FrmCom main;
    main.Form_Unload();
  }
  setProgramEndHook(nullptr);
  EXPECT_EQ(frmMessageOutWindow(), nullptr);
}

class PortSettings : public SerialDialog {};

TEST_F(PortSettings, ListsThePortsFoundIncludingOnesInUse) {
  Pty second;
  // Ports found at COM1 and COM3, none at COM2; COM3 is listed even while another component holds
  // it.
  ports({pty.path(), "/nonexistent/tty", second.path()});
  SerialPort holder;  // another program's hold on the third device
  holder.setCommPort(3);
  holder.setPortOpen(true);
  ini("[Common]\nComPort=3\nMSCommSettings=9600,E,7,2\n");
  frmComSet& w = showFrmComSet();
  ASSERT_EQ(w.Combo1->count(), 3);
  EXPECT_EQ(w.Combo1->itemText(1), "COM1");
  EXPECT_EQ(w.Combo1->itemText(2), "COM3");
  EXPECT_EQ(w.PortNumbers[2], 3);
  // Index 3 with two ports found: the first port.
  EXPECT_EQ(w.Combo1->currentIndex(), 1);
  EXPECT_TRUE(w.Frame1->isEnabled());
  EXPECT_EQ(shared().xfer.CommSettings, "9600,E,7,2");
  // The stored line settings do not choose the lists.
  EXPECT_EQ(w.Combo2->currentText(), "115200");
  EXPECT_EQ(w.Combo3->currentText(), "8");
  // Item 2 of the parity list is the one without parity, shown as "None" in English.
  EXPECT_EQ(w.Combo4->currentIndex(), 2);
  EXPECT_EQ(w.Combo5->currentText(), "1");
  // The serial dialog was loaded with it.
  EXPECT_NE(recFrmWindow(), nullptr);

  w.Combo1->setCurrentIndex(0);
  // Choosing USB, item 0, disables the line settings.
  EXPECT_FALSE(w.Frame1->isEnabled());
}

TEST_F(PortSettings, NoSerialPortLeavesOnlyUsb) {
  ports({});
  ini("[Common]\nComPort=1\n");
  frmComSet& w = showFrmComSet();
  EXPECT_EQ(w.Combo1->count(), 1);
  EXPECT_EQ(w.Combo1->itemText(0), "USB");
  EXPECT_FALSE(w.Frame1->isEnabled());
  // With no serial device, every entry of the serial dialog's port table is 0.
  for (int16_t n : recFrmWindow()->PortNumbers) EXPECT_EQ(n, 0);
}

TEST_F(PortSettings, OkStoresTheChoiceAfterATestOpen) {
  struct Case {
    int port, parity;
    const char* baud;
    int data, stop;
    const char *settings, *comPort;
  };
  // Parity items run odd, even, none and data bits 5 to 8, so item 3 gives 8; -1 selects no parity
  // item and still stores N. Port 0 is USB, stored as ComPort 0.
  const Case cases[] = {
      {0, 2, "115200", 3, 0, "115200,N,8,1", "0"},
      {1, 0, "9600", 0, 1, "9600,O,5,2", "1"},
      {0, 1, "57600", 2, 0, "57600,E,7,1", "0"},  // a pseudo-terminal takes neither even parity nor 7 bits
      {1, -1, "19200", 3, 0, "19200,N,8,1", "1"},
  };
  for (const Case& c : cases) {
    ini("");
    frmComSet& w = showFrmComSet();
    w.Combo1->setCurrentIndex(c.port);
    w.Combo2->setCurrentText(c.baud);
    w.Combo3->setCurrentIndex(c.data);
    w.Combo4->setCurrentIndex(c.parity);
    w.Combo5->setCurrentIndex(c.stop);
    w.CmdSet->click();
    // Any box shown during OK is a failure, reported with the settings of that case.
    for (const auto& m : dialogs.messages) ADD_FAILURE() << c.settings << ": " << m.prompt;
    dialogs.messages.clear();
    EXPECT_EQ(iniValue("MSCommSettings"), c.settings);
    EXPECT_EQ(iniValue("ComPort"), c.comPort);
    EXPECT_EQ(frmComSetWindow(), nullptr);
    settle();
  }
}

TEST_F(PortSettings, APortThatWillNotOpenIsReportedAndNothingStored) {
  frmComSet& w = showFrmComSet();
  w.Combo1->setCurrentIndex(1);
  // The port is taken after the window was shown, so the test open at OK is refused.
  SerialPort holder;
  holder.setCommPort(1);
  holder.setPortOpen(true);
  w.CmdSet->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "Port already open");
  EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  EXPECT_EQ(dialogs.messages[0].title, appTitle());
  EXPECT_EQ(iniValue("MSCommSettings"), "<none>");
  EXPECT_EQ(frmComSetWindow(), &w);

  // Default puts back USB and the usual line, storing nothing; Cancel stores nothing.
  w.Combo2->setCurrentIndex(0);
  // Default is Command1; Cancel then closes the window, leaving ComPort as the fixture wrote it.
  w.Command1->click();
  EXPECT_EQ(w.Combo1->currentIndex(), 0);
  EXPECT_FALSE(w.Frame1->isEnabled());
  EXPECT_EQ(w.Combo2->currentText(), "115200");
  w.CmdCancel->click();
  EXPECT_EQ(frmComSetWindow(), nullptr);
  EXPECT_EQ(iniValue("ComPort"), "1");
}

// A choice the settings file does not take would never reach Get Data, which
// reads the port from there: OK tells once why, in the user's language, and
// the window stays open with the file as it was.
class PortSettingsRefused : public PortSettings, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PortSettingsRefused, OkTellsOnceAndTheWindowStays) {
  const std::string ini = "[Common]\nComPort=0\n";
  // Makes the settings file refuse writes, by a full disk or a read-only file; the test is skipped
  // where that cannot be set up.
  RefusedSettings refused(GetParam(), app.path(), ini);
  if (!refused.ready()) GTEST_SKIP() << refused.whyNot();
  ASSERT_EQ(shared().IniPath, refused.file());
  const bool full = GetParam() == Refusal::FullDisk;
  // The full disk case runs in English and the read-only one in Chinese, so both languages of the
  // message are checked.
  shared().LangIndex = full ? 1 : 0;
  frmComSet& w = showFrmComSet();
  w.Combo1->setCurrentIndex(1);
  w.CmdSet->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt,
            (full ? "The setting \"Port Settings\" was not saved: no space left on the disk"
                  : "设置“端口设置”未能保存：没有写入权限") + std::string("\n") + refused.file());
  EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);
  EXPECT_EQ(dialogs.messages[0].title, appTitle());
  EXPECT_EQ(frmComSetWindow(), &w);
  // The file keeps exactly its earlier bytes after the refused write.
  EXPECT_EQ(refused.bytes(), ini);

  // Once the file takes it, the same OK stores the choice without a word.
  refused.lift();
  dialogs.messages.clear();
  w.CmdSet->click();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(frmComSetWindow(), nullptr);
  EXPECT_EQ(iniValue("ComPort"), "1");
}

// The real box, answered as soon as it shows; it notes the window it belongs
// to, the one a window manager brings back when the box closes.
class AnsweredBox {
 public:
  // With no scripted backend the program shows a real message box; every 5 ms the timer looks for
  // an active modal box, notes its parent and text, counts it and accepts it.
  explicit AnsweredBox(DialogBackend& after) : after_(after) {
    setDialogBackend(nullptr);
    poll_.callOnTimeout([this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        owner = box->parentWidget();
        text = box->text().toStdString();
        ++shown;
        box->accept();
      }
    });
    poll_.start(5);
  }
  // The scripted dialogs come back when the box helper goes, so later steps use them again.
  ~AnsweredBox() { setDialogBackend(&after_); }
  // Not copyable: the timer's callback holds this object's address.
  AnsweredBox(const AnsweredBox&) = delete;
  AnsweredBox& operator=(const AnsweredBox&) = delete;

  QWidget* owner = nullptr;
  std::string text;
  int shown = 0;

 private:
  DialogBackend& after_;
  QTimer poll_;
};

// A box about the choice, whether the port would not open or the settings file
// refused it, leaves Port Settings in front of the main window, active, with
// the choice the user made: else the user takes the window for closed and the
// choice for kept.
TEST_P(PortSettingsRefused, TheWindowStaysInFrontAfterTheBox) {
  RefusedSettings refused(GetParam(), app.path(), "[Common]\nComPort=0\n");
  if (!refused.ready()) GTEST_SKIP() << refused.whyNot();
  shared().LangIndex = 1;
  FrmCom main;
  main.show();
  main.activateWindow();
  frmComSet& w = showFrmComSet();
  w.Combo1->setCurrentIndex(1);
  w.Combo2->setCurrentIndex(0);
  settle();
  ASSERT_EQ(nameOf(QApplication::activeWindow()), "frmComSet");

  // Held in an optional so the hold on COM1 can be dropped part-way through the loop.
  std::optional<SerialPort> holder(std::in_place);
  holder->setCommPort(1);
  holder->setPortOpen(true);
  for (const char* why : {"Port already open", "\"Port Settings\" was not saved"}) {
    SCOPED_TRACE(why);
    // A fresh helper for each reason, so its count starts at zero.
    AnsweredBox box(dialogs);
    w.CmdSet->click();
    settle();
    ASSERT_EQ(box.shown, 1);
    EXPECT_NE(box.text.find(why), std::string::npos) << box.text;
    EXPECT_EQ(nameOf(box.owner), "frmComSet") << "the box belongs to Port Settings, not the main window";
    EXPECT_EQ(frmComSetWindow(), &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(nameOf(QApplication::activeWindow()), "frmComSet");
    EXPECT_EQ(w.Combo1->currentIndex(), 1);
    EXPECT_EQ(w.Combo2->currentText(), "9600");
    // With the port free, the second pass opens it and the settings file's refusal raises the box
    // instead.
    holder.reset();
  }
  EXPECT_EQ(refused.bytes(), "[Common]\nComPort=0\n");
}

// Each refusal gets its own test name, from refusalName.
INSTANTIATE_TEST_SUITE_P(, PortSettingsRefused, ::testing::Values(Refusal::FullDisk, Refusal::ReadOnly),
                         [](const auto& info) { return refusalName(info.param); });

TEST_F(PortSettings, EveryLanguageKeyNamesAControl) {
  language(1);
  frmComSet& w = showFrmComSet();
  EXPECT_EQ(w.windowTitle(), "Port Settings");
  EXPECT_EQ(w.Combo4->itemText(2), "None");
  EXPECT_EQ(w.Frame1->title(), "Settings");
  // Every section and key pair any of the three windows looks up when its language is applied.
  std::set<std::pair<std::string, std::string>> lookups;
  for (QWidget* win : std::initializer_list<QWidget*>{&w, recFrmWindow(), &loadFrmMessageOut()})
    for (auto& p : LanguageLookups(win)) lookups.insert(p);
  for (const char* file : {"English.Lan", "ChineseS.Lan"}) {
    std::ifstream in(std::string(OSCARTA_DATA_DIR) + "/" + file);
    std::string line, section;
    while (std::getline(in, line)) {
      // Lines may end in CRLF; the CR is dropped so keys compare whole.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 1 && line.front() == '[') {
        section = line.substr(1, line.find(']') - 1);
        continue;
      }
      // Only the sections these windows read are checked; lines with no '=' carry no key.
      if (section != "recFrm" && section != "frmComSet" && section != "frmComSetCombo4" && section != "FrmMessageOut")
        continue;
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      EXPECT_TRUE(lookups.count({section, line.substr(0, eq)})) << file << " [" << section << "] " << line;
    }
  }
}

// The start-up splash with its timer and early dismissal, and the about box
// with its system information button over the registry layer.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "FrmAbout.h"
#include "FrmSplash.h"
#include "MainWindowFixture.h"
#include "Registry.h"
#include "WaitUntil.h"

namespace {

// A main window stand-in that counts its loads; `during` runs inside the load.
struct MainStandIn {
  // Created only on the first load; later loads return the same window without counting.
  std::unique_ptr<QWidget> window;
  int loads = 0;
  std::function<void()> during;
  QWidget* load() {
    if (!window) {
      ++loads;
      window = std::make_unique<QWidget>();
      // Runs with the window already made, before load returns.
      if (during) during();
    }
    return window.get();
  }
  bool shown() const { return window && window->isVisible(); }
};

// The splash does not load in Form_Load. The load happens once the splash is shown and the event
// loop runs, and the main window stays hidden until the hold ends.
TEST(Splash, LoadsTheMainWindowBehindItselfThenShowsIt) {
  MainStandIn main;
  frmSplash splash([&] { return main.load(); }, 30000);
  splash.Form_Load();
  EXPECT_FALSE(splash.MainLoaded);
  splash.show();
  ASSERT_TRUE(waitUntil([&] { return splash.MainLoaded; }, "the main window to load"));
  EXPECT_EQ(main.loads, 1);
  EXPECT_FALSE(main.shown()) << "loaded, not shown, while the splash is up";
  EXPECT_TRUE(splash.isVisible());
  EXPECT_EQ(splash.Timer1.interval(), 30000);
  EXPECT_TRUE(splash.Timer1.isActive());
  // The hold is brought to its end rather than waited out.
  splash.Timer1.setInterval(10);
  ASSERT_TRUE(waitUntil([&] { return main.shown(); }, "the main window to show"));
  EXPECT_FALSE(splash.isVisible());
  EXPECT_EQ(main.loads, 1);
}

// The first tick comes 10 ms after start. Form_Load plus that tick sets the 2500 ms hold and keeps
// the timer running.
TEST(Splash, RealHoldIsTwoAndAHalfSeconds) {
  MainStandIn main;
  frmSplash splash([&] { return main.load(); });
  EXPECT_EQ(splash.Timer1.interval(), 10);
  splash.Form_Load();
  splash.Timer1_Timer();
  EXPECT_EQ(splash.Timer1.interval(), 2500);
  EXPECT_TRUE(splash.Timer1.isActive());
}

TEST(Splash, SlowMainWindowLoadEndsTheSplashRightAfterIt) {
  MainStandIn main;
  frmSplash splash([&] { return main.load(); }, 300);
  // The load lasts until the hold has run out, however slow the machine.
  main.during = [&] {
    // Keeps the load busy until the hold's remaining time is zero, so the hold has expired by the
    // time the load returns.
    waitUntil([&] { return splash.Timer1.remainingTime() == 0; }, "the hold to run out", {.events = Wait::Hold});
  };
  splash.Form_Load();
  splash.show();
  ASSERT_TRUE(waitUntil([&] { return splash.MainLoaded; }, "the main window to load"));
  // The hold ran out during the load: the next turns of the event loop, which
  // do not wait, end the splash; a second hold would keep it up.
  for (int i = 0; i < 3 && !main.shown(); ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(main.shown());
  EXPECT_FALSE(splash.isVisible());
}

// A key press ends the splash at once: it loads and shows the main window and stops the timer.
// Waiting three times the 50 ms interval shows that no later tick loads again.
TEST(Splash, KeyPressBeforeTheFirstTickLoadsAndShowsTheMainWindowOnce) {
  MainStandIn main;
  frmSplash splash([&] { return main.load(); }, 50);
  splash.Form_Load();
  splash.show();
  QTest::keyClick(&splash, Qt::Key_Space);
  EXPECT_FALSE(splash.isVisible());
  EXPECT_TRUE(main.shown());
  EXPECT_FALSE(splash.Timer1.isActive());
  QTest::qWait(150);
  EXPECT_EQ(main.loads, 1);
  EXPECT_TRUE(main.shown());
}

TEST(Splash, ClickOnLogoOrFrameEndsIt) {
  // Once with the logo and once with the frame, each on a fresh splash.
  for (bool logo : {true, false}) {
    MainStandIn main;
    frmSplash splash([&] { return main.load(); });
    splash.Form_Load();
    splash.show();
    QTest::mouseClick(logo ? static_cast<QWidget*>(splash.imgLogo) : splash.Frame1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(splash.isVisible()) << logo;
    EXPECT_TRUE(main.shown()) << logo;
    EXPECT_EQ(main.loads, 1);
  }
}

using About = MainWindowFixture;

// The menu opens a modeless box. A second click reuses it, so only one box exists as a child.
// After OK the window no longer holds it, and the next click makes a new one.
TEST_F(About, ShowsTitleAndVersionOnceAtATime) {
  FrmCom& w = load();
  w.mnuAbout->trigger();
  frmAbout* box = w.aboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowTitle(), "About Oscarta");
  EXPECT_EQ(box->lblTitle->text(), "Oscarta");
  EXPECT_EQ(box->lblVersion->text(), "Version 2.3.4");
  EXPECT_EQ(box->lblDescription->text(), "App Description");
  EXPECT_EQ(box->cmdSysInfo->text(), "&System Info");
  w.mnuAbout_Click();
  EXPECT_EQ(w.aboutBox(), box);
  EXPECT_EQ(w.findChildren<frmAbout*>().size(), 1);

  QTest::mouseClick(box->cmdOK, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return w.aboutBox() == nullptr; }, "the about box to go"));
  w.mnuAbout_Click();
  EXPECT_NE(w.aboutBox(), nullptr) << "created afresh";
}

TEST_F(About, CaptionsComeFromTheLanguageFile) {
  // Language 1 makes the about box read its captions from English.Lan.
  settings("[Common]\nLanguage=1\n");
  app.write("English.Lan", "[frmAbout]\nCaption=About it\ncmdOK=Close\nlblDescription=Scope viewer\npicIcon=Icon\n");
  FrmCom& w = load();
  w.mnuAbout_Click();
  // The picIcon key is ignored for a picture: the pixmap stays and no text is set.
  EXPECT_FALSE(w.aboutBox()->picIcon->pixmap().isNull()) << "a picture stays a picture";
  EXPECT_TRUE(w.aboutBox()->picIcon->text().isEmpty());
  EXPECT_EQ(w.aboutBox()->windowTitle(), "About it");
  EXPECT_EQ(w.aboutBox()->cmdOK->text(), "Close");
  EXPECT_EQ(w.aboutBox()->lblDescription->text(), "Scope viewer");
  // The version line is not taken from the language file.
  EXPECT_EQ(w.aboutBox()->lblVersion->text(), "Version 2.3.4");
}

// Its PATH value names the tool itself.
constexpr const char* kPlace1 = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
// Its MSINFO value names a folder in which MSINFO32.EXE is looked for.
constexpr const char* kPlace2 = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";

class SysInfo : public MainWindowFixture {
 protected:
  // Empties the registry layer so the next test starts with nothing registered.
  void TearDown() override {
    registry::clearRegistered();
    MainWindowFixture::TearDown();
  }
  // A program that leaves a mark when it runs.
  std::string tool(const std::string& name) {
    // The script touches ran-<name> next to itself when run. Owner read and execute make it a
    // runnable program.
    app.write(name, "#!/bin/sh\ntouch \"" + app.path("ran-" + name) + "\"\n");
    QFile::setPermissions(QString::fromStdString(app.path(name)), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return app.path(name);
  }
  bool ran(const std::string& name) { return app.exists("ran-" + name); }
  // Presses System Info; true when the unavailable message was shown.
  bool pressSysInfo() {
    frmAbout box;
    box.Form_Load();
    size_t before = dialogs.messages.size();
    QTest::mouseClick(box.cmdSysInfo, Qt::LeftButton);
    if (dialogs.messages.size() == before) return false;
    const ShownMessage& m = dialogs.messages.back();
    EXPECT_EQ(m.prompt, kUnavailable);
    EXPECT_EQ(m.flags, vb::OKOnly);
    EXPECT_EQ(m.title, "Oscarta");
    return true;
  }
};

TEST_F(SysInfo, UnavailableWhenNothingIsRegistered) { EXPECT_TRUE(pressSysInfo()); }

// The tool starts and every key opened on the way is closed.
TEST_F(SysInfo, StartsTheRegisteredTool) {
  registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace1, "PATH", tool("info"));
  EXPECT_FALSE(pressSysInfo());
  EXPECT_TRUE(waitUntil([&] { return ran("info"); }, "the tool to run"));
  EXPECT_EQ(registry::openKeys(), 0u);
}

TEST_F(SysInfo, FolderPlaceNeedsTheToolFileInIt) {
  registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace2, "MSINFO", app.path("dat"));
  // The folder "dat" holds no MSINFO32.EXE, so the message is shown.
  EXPECT_TRUE(pressSysInfo()) << "folder without MSINFO32.EXE";
  tool("MSINFO32.EXE");
  registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace2, "MSINFO", app.path(""));
  EXPECT_FALSE(pressSysInfo());
  EXPECT_TRUE(waitUntil([&] { return ran("MSINFO32.EXE"); }, "the tool to run"));
}

// Each case is registered alone, after a clear, and each ends in the message. No key is left open
// afterward.
TEST_F(SysInfo, UnusableEntriesEndInTheMessage) {
  struct Case { const char* what; std::function<void()> setup; };
  const Case cases[] = {
      {"path to nothing", [&] { registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace1, "PATH", app.path("none")); }},
      {"empty path", [&] { registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace1, "PATH", ""); }},
      {"a number, not a text",
       [&] { registry::registerValue(registry::HKEY_LOCAL_MACHINE, kPlace1, "PATH", registry::REG_DWORD, {1, 0, 0, 0}); }},
      {"a file that is not a program", [&] {
         app.write("plain.txt", "text");
         registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace1, "PATH", app.path("plain.txt"));
       }},
  };
  for (const Case& c : cases) {
    registry::clearRegistered();
    c.setup();
    EXPECT_TRUE(pressSysInfo()) << c.what;
  }
  EXPECT_EQ(registry::openKeys(), 0u);
}

// An 1100-character PATH is not read, and the lookup falls through to the folder place.
TEST_F(SysInfo, OverlongPathIsNotReadAndTheFolderIsTried) {
  registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace1, "PATH", std::string(1100, 'x'));
  tool("MSINFO32.EXE");
  registry::registerText(registry::HKEY_LOCAL_MACHINE, kPlace2, "MSINFO", app.path(""));
  EXPECT_FALSE(pressSysInfo());
  EXPECT_TRUE(waitUntil([&] { return ran("MSINFO32.EXE"); }, "the tool to run"));
}

// Key path and value name match regardless of case. A text value is returned in full even without
// a trailing zero byte. A number value yields true with an empty text. A missing value or key
// yields false and also clears the output.
TEST(GetKeyValue, ReadsTextValuesOnly) {
  registry::registerText(registry::HKEY_LOCAL_MACHINE, "A\\B", "v", "/opt/tool");
  registry::registerValue(registry::HKEY_LOCAL_MACHINE, "A\\B", "raw", registry::REG_SZ, {'a', 'b'});
  registry::registerValue(registry::HKEY_LOCAL_MACHINE, "A\\B", "n", registry::REG_DWORD, {7, 0, 0, 0});
  std::string v = "old";
  EXPECT_TRUE(GetKeyValue(registry::HKEY_LOCAL_MACHINE, "a\\b", "V", v));
  EXPECT_EQ(v, "/opt/tool");
  EXPECT_TRUE(GetKeyValue(registry::HKEY_LOCAL_MACHINE, "A\\B", "raw", v));
  EXPECT_EQ(v, "ab") << "no zero byte at the end: nothing is cut";
  EXPECT_TRUE(GetKeyValue(registry::HKEY_LOCAL_MACHINE, "A\\B", "n", v));
  EXPECT_EQ(v, "");
  v = "old";
  EXPECT_FALSE(GetKeyValue(registry::HKEY_LOCAL_MACHINE, "A\\B", "missing", v));
  EXPECT_EQ(v, "");
  v = "old";
  EXPECT_FALSE(GetKeyValue(registry::HKEY_LOCAL_MACHINE, "A\\C", "v", v));
  EXPECT_EQ(v, "");
  EXPECT_EQ(registry::openKeys(), 0u);
  // A plain TEST has no fixture teardown, so it clears the registry layer itself.
  registry::clearRegistered();
}

}  // namespace

// A main window over a temporary program folder whose transfer library is the
// real libpxdll.so, reaching instruments through the driver host: UsbDialogFixture
// leaves the bus to the program's own choice, UsbFixture selects the simulated one.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdlib>
#include <functional>
#include <memory>
#include <source_location>
#include <vector>

#include "FrmUSB.h"
#include "MainWindowFixture.h"
#include "PxLibrary.h"
#include "WaitUntil.h"
#include "usb_system.h"

#ifndef PXDLL_PATH
#error "needs the transfer library's path"
#endif

// What the dialog showed when a transfer ended.
struct DialogState {
  bool visible = false, startEnabled = false;
  std::string text1, text2, text5, text6;
  int barMin = 0, barMax = 0, barValue = 0;
};

class UsbDialogFixture : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    pxdll::forgetBinding();
    QDir(QString::fromStdString(app.path())).mkpath("data");
    QDir(QString::fromStdString(app.path())).mkpath("tmp");
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", app.path("tmp").c_str(), 1);
    // Scratch files go to the temporary folder unless a test gives a runtime folder.
    oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    unsetenv("XDG_RUNTIME_DIR");
    installLibrary();
  }
  void TearDown() override {
    if (oldTmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTmp_.c_str(), 1);
    if (!oldRuntime_.empty()) setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    MainWindowFixture::TearDown();
  }

  static kvtusbc::UsbSystem& sys() { return kvtusbc::UsbSystem::Instance(); }

  // The built library, under the name the program looks for in its folder.
  void installLibrary() {
    QFile::link(QStringLiteral(PXDLL_PATH), QString::fromStdString(app.path(pxdll::kLibraryFile)));
  }
  void removeLibrary() {
    QFile::remove(QString::fromStdString(app.path(pxdll::kLibraryFile)));
    pxdll::forgetBinding();
  }

  // Get Data with the dialog driven by `drive` once it is shown. Whatever the
  // dialog still shows afterwards is cancelled, so the test never hangs.
  DialogState getData(const std::function<void(FrmUSB&)>& drive,
                      const std::source_location where = std::source_location::current()) {
    DialogState seen;
    const WhenShown<FrmUSB> answer([&](FrmUSB& d) {
      drive(d);
      seen = state(d);
      if (d.isVisible()) d.CancelButton->click();
    }, "the USB dialog", {}, where);
    win->mnuAcquire_Click();
    return seen;
  }
  DialogState getDataWithStart(const std::source_location where = std::source_location::current()) {
    return getData([](FrmUSB& d) { d.Command4->click(); }, where);
  }

  static DialogState state(FrmUSB& d) {
    return {d.isVisible(), d.Command4->isEnabled(), d.Text1->text().toStdString(), d.Text2->text().toStdString(),
            d.Text5->text().toStdString(), d.Text6->text().toStdString(), d.ProgressBar1->minimum(),
            d.ProgressBar1->maximum(), d.ProgressBar1->value()};
  }

  // Files the program stored in the folder, by name.
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> out;
    QDir dir(QString::fromStdString(app.path(folder)));
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) out.push_back(f.toStdString());
    return out;
  }

  static std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

 private:
  std::string oldTmp_, oldRuntime_;
};

// The simulated bus, with no instrument until a test plugs one.
class UsbFixture : public UsbDialogFixture {
 protected:
  void SetUp() override {
    setenv(kvtusbc::kSimEnv, "", 1);  // before the first call builds the USB system
    UsbDialogFixture::SetUp();
  }
  void TearDown() override {
    for (auto& d : plugged) d->Unplug();
    sys().Host().Settle();
    UsbDialogFixture::TearDown();
  }

  std::shared_ptr<host::SimInstrument> plug(std::vector<uint8_t> payload, bool bitmap = false) {
    host::SimOptions o;
    o.payload = std::move(payload);
    o.bitmap = bitmap;
    auto d = sys().Sim()->Plug(std::move(o));
    sys().Host().Settle();
    plugged.push_back(d);
    return d;
  }

  std::vector<std::shared_ptr<host::SimInstrument>> plugged;
};

inline std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

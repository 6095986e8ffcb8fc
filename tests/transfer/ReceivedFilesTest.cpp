// The file a receive stores, over either line: any name the folder takes, the
// mode of the file it replaces, and its data on disk before it replaces it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <set>

#include "SerialFixture.h"
#include "TransferError.h"
#include "UsbFixture.h"

namespace {

// Files whose data went to disk while the watched name still meant another file.
std::mutex syncMutex;
std::string watchedName;
std::set<ino_t> syncedBeforeInPlace;

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat file {}, named {};
  if (::fstat(fd, &file) == 0) {
    std::lock_guard<std::mutex> lock(syncMutex);
    if (::stat(watchedName.c_str(), &named) != 0 || named.st_ino != file.st_ino) syncedBeforeInPlace.insert(file.st_ino);
  }
  return real(fd);
}

namespace {

enum class Line { Serial, Usb };

class ReceivedFiles : public UsbFixture {
 protected:
  void SetUp() override {
    UsbFixture::SetUp();
    ASSERT_TRUE(pty.ok());
    ::setenv(serial::kPortsEnv, pty.path().c_str(), 1);
  }
  void TearDown() override {
    sender.join();
    unloadRecFrm();
    settle();
    ::unsetenv(serial::kPortsEnv);
    UsbFixture::TearDown();
  }

  // Receives `data` over `line` into the dialog's `target`; a bitmap is named
  // `bitmap` by the serial sender, and after the target by the USB dialog.
  // True when the receive reported success.
  bool receive(Line line, const std::string& target, const std::string& data, const std::string& bitmap) {
    if (line == Line::Usb) {
      auto inst = plug(std::vector<uint8_t>(data.begin(), data.end()), !bitmap.empty());
      dialogs.messageAnswers = {vb::Yes};  // to replace a file of that name
      bool ok = false;
      getData([&](FrmUSB& d) {
        d.Text2->setText(QString::fromStdString(target));
        d.Command4->click();
        ok = shared().xfer.RecvResult > 0;
      });
      inst->Unplug();
      sys().Host().Settle();
      return ok;
    }
    recFrm& f = loadRecFrm();
    if (!f.MSComm1.PortOpen()) f.OpenCom();
    f.ReadTimeout = 3000;
    f.Text2->setText(QString::fromStdString(target));
    sim::FileToSend file;
    file.data = data;
    if (!bitmap.empty()) {
      file.name = bitmap;
      file.headerSize = 1024;
    }
    sender.run([file](sim::Line& l) { sim::sendFile(l, file); });
    int32_t result = -1;
    try {
      result = f.YModemReceive();
    } catch (const TransferError& e) {
      ADD_FAILURE() << e.what();
    }
    sender.join();
    return result > 0;
  }

  sim::Pty pty;
  sim::Sender sender{pty};
};

TEST_F(ReceivedFiles, AnyNameTheFolderTakesKeepingTheModeAndOnDiskFirst) {
  load();
  struct Case {
    Line line;
    bool bitmap;
    mode_t earlier;  // mode of a file already at the target; 0: none
  };
  // 0600 is the mode the replacement is made with, 0640 what the umask gives a new file: 0664
  // is neither, so only a copy of the old file's mode gives it.
  const Case cases[] = {
      {Line::Serial, false, 0}, {Line::Serial, true, 0}, {Line::Serial, false, 0600}, {Line::Serial, false, 0664},
      {Line::Usb, false, 0},    {Line::Usb, true, 0},    {Line::Usb, false, 0600},    {Line::Usb, false, 0664},
  };
  struct Umask {
    mode_t old = ::umask(027);
    ~Umask() { ::umask(old); }
  } mask;
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = "c" + std::to_string(n++);
    SCOPED_TRACE(folder);
    QDir(QString::fromStdString(app.path())).mkpath(QString::fromStdString(folder));
    // The longest name a folder takes: 255 bytes.
    const std::string name = std::string(251, 'r') + ".bin";
    const std::string stored = c.bitmap ? name.substr(0, name.size() - 3) + "bmp" : name;
    const std::string target = app.path(folder + "/" + name);
    if (c.earlier) {
      app.write(folder + "/" + name, "earlier record");
      ::chmod(target.c_str(), c.earlier);
    }
    const std::string data = pattern(700, static_cast<unsigned>(n));
    {
      std::lock_guard<std::mutex> lock(syncMutex);
      watchedName = app.path(folder + "/" + stored);
      syncedBeforeInPlace.clear();
    }

    EXPECT_TRUE(receive(c.line, target, data, c.bitmap ? stored : std::string()));
    EXPECT_EQ(shared().xfer.RecvFileName, app.path(folder + "/" + stored));
    EXPECT_EQ(files(folder), std::vector<std::string>{stored}) << "nothing else left beside it";
    EXPECT_TRUE(app.read(folder + "/" + stored) == data);
    struct stat st {};
    if (::stat(app.path(folder + "/" + stored).c_str(), &st) != 0) continue;
    EXPECT_EQ(st.st_mode & 0777, c.earlier ? c.earlier : 0640);
    std::lock_guard<std::mutex> lock(syncMutex);
    EXPECT_EQ(syncedBeforeInPlace.count(st.st_ino), 1u) << "on disk before it took the name";
  }
}

}  // namespace

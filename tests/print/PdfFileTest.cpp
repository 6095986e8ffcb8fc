// The PDF file printer's file: rendered beside the chosen name and put in its
// place only when whole. A name that is no regular file, or one in a folder
// this user may not write, is a printer error and stays as it was.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "FileAccessOverride.h"
#include "PrintFixture.h"
#include "SmallDisk.h"
#include "WaitUntil.h"
#include "frmPrintPreview.h"

namespace {

// Qt's own message boxes, answered with `answer` (OK where a box has no such
// button) and noted.
class QtBoxes {
 public:
  explicit QtBoxes(QMessageBox::StandardButton answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        QAbstractButton* button = box->button(answer);
        (button ? button : box->button(QMessageBox::Ok))->click();
      }
    });
    timer_.start(20);
  }
  QStringList texts;

 private:
  QTimer timer_;
};

// The print dialog's file entry and buttons, or nulls (and the dialog
// rejected, the test failed) when it is not on the PDF file printer.
struct PdfEntry {
  QLineEdit* name = nullptr;
  QDialogButtonBox* box = nullptr;
};
PdfEntry pdfEntry(QPrintDialog& d, const std::string& where) {
  PdfEntry e{d.findChild<QLineEdit*>("filename"), d.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)};
  if (e.name && e.box && e.name->isEnabled()) return e;
  ADD_FAILURE() << where << ": the dialog is not on the PDF file printer";
  d.reject();
  return {};
}

// Holds a fifo open for reading and writing and keeps what comes, so a print
// that wrongly opens it, to write or to read, fails the test instead of
// hanging it.
class FifoDrain {
 public:
  explicit FifoDrain(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ >= 0) reader_ = std::thread([this] {
        char buf[4096];
        while (!got_.ends_with(kEnd)) {
          const ssize_t n = ::read(fd_, buf, sizeof buf);
          if (n > 0) got_.append(buf, static_cast<size_t>(n));
          else if (n == 0 || errno != EINTR) break;
        }
      });
  }
  ~FifoDrain() { finish(); }
  bool opened() const { return fd_ >= 0; }
  // Everything written into the fifo: it all comes before the end mark.
  std::string finish() {
    if (reader_.joinable()) {
      // The reader empties the fifo, so the mark always goes in.
      [[maybe_unused]] const ssize_t n = ::write(fd_, kEnd, std::strlen(kEnd));
      reader_.join();
      if (got_.ends_with(kEnd)) got_.resize(got_.size() - std::strlen(kEnd));
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return got_;
  }

 private:
  static constexpr const char* kEnd = "\n--end of the test's drain--\n";
  int fd_;
  std::string got_;
  std::thread reader_;
};

std::string contentOf(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// What a name stands for on the disk: its inode, kind, device, mode and content.
std::string stateOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::string s = "inode " + std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode) + " rdev " +
                  std::to_string(st.st_rdev);
  if (S_ISREG(st.st_mode)) {
    const QByteArray bytes = QByteArray::fromStdString(contentOf(path));
    s += " " + std::to_string(bytes.size()) + " bytes " +
         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16).toStdString();
  }
  return s;
}

// Every name in a folder, hidden ones too.
std::string entriesOf(const std::string& dir) {
  return QDir(QString::fromStdString(dir))
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
      .join(" ")
      .toStdString();
}

// Everything done to one node from now on: opened, read, written, changed,
// moved or removed, as inotify's event bits; 0 while nothing touched it.
class NodeWatch {
 public:
  explicit NodeWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS | IN_DONT_FOLLOW) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NodeWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  uint32_t seen() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        seen_ |= e->mask;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    return seen_;
  }

 private:
  int fd_;
  uint32_t seen_ = 0;
};

// Turns a window blocked on a fifo into a failing test: after a generous
// while it opens the node for reading, which lets a writer's open return.
class BlockWatchdog {
 public:
  BlockWatchdog(const std::string& path, std::chrono::seconds after)
      : thread_([this, path, after] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, after, [this] { return stop_; })) return;
          fired_ = true;
          reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }) {}
  ~BlockWatchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (reader_ >= 0) ::close(reader_);
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> fired_{false};
  int reader_ = -1;
  std::thread thread_;
};

class PdfFilePrinter : public PrintFixture {
 protected:
  // Prints to `file` through the main window's Print or the preview's.
  void printTo(const std::string& file, bool fromPreview,
               const std::source_location where = std::source_location::current()) {
    printerDlg.answers.push_back([file](PrinterDialogRequest& r) {
      r.PrinterName = kPdfPrinterName;
      r.OutputFile = r.ShownFile = file;
    });
    print(fromPreview, where);
  }
  // The main window's Print, or the preview's.
  void print(bool fromPreview, const std::source_location where = std::source_location::current()) {
    if (!fromPreview) return win->mnuPrint_Click();
    const WhenShown<frmPrintPreview> printAndClose([](frmPrintPreview& p) {
      p.mnuPrint_Click();
      p.mnuClose_Click();
    }, "the preview", {}, where);
    win->mnuPrintView->trigger();
  }
  std::string folder(const std::string& name) {
    QDir().mkpath(QString::fromStdString(app.path(name)));
    return app.path(name);
  }
};

TEST_F(PdfFilePrinter, ANameThatCannotTakeTheFileIsAPrinterErrorAndStaysAsItWas) {
  withRecord();
  struct Row {
    const char* what;
    std::string dir, target;
    // Makes the target and holds what the print meets there; a reason to skip, or "".
    std::function<std::string(std::vector<std::shared_ptr<void>>& held)> make;
  };
  std::shared_ptr<FifoDrain> drain;
  const Row rows[] = {
      {"a device node", folder("dev"), app.path("dev/null.pdf"),
       [&](auto&) {
         // A private null device: what /dev/null is, but the test's own.
         return ::mknod(app.path("dev/null.pdf").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                    ? std::string()
                    : "mknod: " + std::string(std::strerror(errno));
       }},
      {"a fifo", folder("fifo"), app.path("fifo/pipe.pdf"),
       [&](auto&) {
         if (::mkfifo(app.path("fifo/pipe.pdf").c_str(), 0600) != 0) return "mkfifo: " + std::string(std::strerror(errno));
         drain = std::make_shared<FifoDrain>(app.path("fifo/pipe.pdf"));
         return drain->opened() ? std::string() : "the fifo cannot be held open";
       }},
      {"a folder", folder("dir"), app.path("dir/page.pdf"),
       [&](auto&) {
         folder("dir/page.pdf");
         app.write("dir/page.pdf/inside", "kept");
         return std::string();
       }},
      {"an earlier file in a folder this user may not write", folder("ro"), app.path("ro/old.pdf"),
       [&](auto& held) {
         app.write("ro/old.pdf", "%PDF- an earlier page");
         ::chmod(app.path("ro/old.pdf").c_str(), 0666);
         ::chmod(app.path("ro").c_str(), 0555);
         auto asUser = std::make_shared<WithoutFileAccessOverride>();
         if (::geteuid() == 0 && !asUser->Dropped()) return std::string("root's file access cannot be dropped");
         held.push_back(asUser);
         return std::string();
       }},
      {"an earlier file on a full disk", folder("full"), app.path("full/old.pdf"),
       [&](auto& held) {
         auto disk = std::make_shared<SmallDisk>(app.path("full"));
         if (!disk->mounted()) return disk->whyNot();
         held.push_back(disk);
         app.write("full/old.pdf", "%PDF- an earlier page");
         return disk->fill(8 * 1024) ? std::string() : "the small disk cannot be filled";
       }},
  };
  std::vector<std::string> skipped;
  for (const Row& row : rows) {
    std::vector<std::shared_ptr<void>> held;
    if (const std::string reason = row.make(held); !reason.empty()) {
      skipped.push_back(std::string(row.what) + ": " + reason);
      continue;
    }
    const std::string before = stateOf(row.target), around = entriesOf(row.dir);
    const std::string inside = entriesOf(row.target);
    for (const bool fromPreview : {false, true}) {
      const std::string where = std::string(row.what) + (fromPreview ? ", from the preview" : "");
      dialogs.messages.clear();
      printTo(row.target, fromPreview);
      EXPECT_EQ(dialogs.messages.size(), 1u) << where;
      for (const auto& m : dialogs.messages) {
        EXPECT_EQ(m.prompt, "482\r\nPrinter error") << where;
        EXPECT_EQ(m.flags, vb::Exclamation) << where;
      }
      EXPECT_EQ(stateOf(row.target), before) << where;
      EXPECT_EQ(entriesOf(row.target), inside) << where;
      EXPECT_EQ(entriesOf(row.dir), around) << where << ": no hidden file left";
    }
    if (drain) {
      EXPECT_EQ(drain->finish().size(), 0u) << "nothing was written into the fifo";
    }
    drain.reset();
    held.clear();
    ::chmod(row.dir.c_str(), 0755);
  }
  if (!skipped.empty()) {
    std::string all;
    for (const std::string& s : skipped) all += s + "; ";
    GTEST_SKIP() << all;
  }
}

TEST_F(PdfFilePrinter, AGoodPrintReplacesAnEarlierFileAndKeepsItsMode) {
  withRecord();
  const std::string dir = folder("keep");
  const std::string target = dir + "/old.pdf";
  app.write("keep/old.pdf", "an earlier page");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  for (const bool fromPreview : {false, true}) {
    printTo(target, fromPreview);
    EXPECT_TRUE(dialogs.messages.empty()) << fromPreview;
    const std::string pdf = contentOf(target);
    EXPECT_TRUE(pdf.starts_with("%PDF-")) << fromPreview;
    EXPECT_TRUE(QByteArray::fromStdString(pdf).trimmed().endsWith("%%EOF")) << fromPreview;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << fromPreview;
    EXPECT_EQ(entriesOf(dir), "old.pdf") << "no hidden file left";
  }
  ASSERT_EQ(jobs.size(), 2u);
  for (const PrintJob& j : jobs) EXPECT_EQ(j.outputFile, target) << "the job names the chosen file";

  // After the page the printer still names the chosen file, not ours.
  PrinterPage page(thePrinter().makeQPrinter());
  int32_t zoom = 100;
  win->PrintResult(page, zoom);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(page.printer().outputFileName().toStdString(), target);
}

// Qt's print dialog checks the typed file name on Print; a name that is no
// regular file is refused before that check, which would wait on a fifo
// nobody reads. The dialog stays open and answers, and the node is left
// exactly as it was.
TEST_F(PdfFilePrinter, TheRealDialogRefusesANameThatIsNoFileAndStaysOpen) {
  withRecord();
  const std::string dir = folder("odd");
  using Held = std::vector<std::shared_ptr<void>>;
  struct Node {
    const char *name, *english, *chinese;
    // Makes the node; a reason to skip, or "".
    std::function<std::string(const std::string& path, Held& held)> make;
  };
  const auto failed = [](const char* call) { return std::string(call) + ": " + std::strerror(errno); };
  const Node nodes[] = {
      {"pipe.pdf", "is a named pipe, not a file. Please choose another file name.", "是命名管道，不是文件。请另选文件名。",
       [&](const std::string& path, Held&) { return ::mkfifo(path.c_str(), 0600) == 0 ? "" : failed("mkfifo"); }},
      {"folder.pdf", "is a folder, not a file. Please choose another file name.", "是文件夹，不是文件。请另选文件名。",
       [&](const std::string& path, Held&) {
         QDir().mkpath(QString::fromStdString(path));
         app.write("odd/folder.pdf/inside", "kept");
         return std::string();
       }},
      {"null.pdf", "is a device, not a file. Please choose another file name.", "是设备，不是文件。请另选文件名。",
       [&](const std::string& path, Held&) {
         return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? "" : failed("mknod");
       }},
      {"socket.pdf", "is a socket, not a file. Please choose another file name.", "是套接字，不是文件。请另选文件名。",
       [&](const std::string& path, Held& held) {
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         if (path.size() >= sizeof at.sun_path) return std::string("the test folder's path is too long for a socket");
         std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         if (fd < 0) return failed("socket");
         held.push_back(std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); }));
         return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? "" : failed("bind");
       }},
  };
  // Each way to the dialog once, in one of the two languages, and after the
  // refusal the dialog either prints to a good name or is cancelled.
  struct Way {
    bool fromPreview;
    int16_t lang;
    bool thenCancel;
  };
  const Way ways[] = {{false, 0, false}, {true, 1, true}};

  setPrinterDialogBackend(nullptr);
  // Qt's own message boxes are answered No (or OK) and noted: they should not come.
  QtBoxes qtBoxes(QMessageBox::No);
  std::vector<std::string> skipped;
  int good = 0;
  for (const Node& node : nodes) {
    const std::string path = dir + "/" + node.name;
    Held held;
    if (const std::string reason = node.make(path, held); !reason.empty()) {
      skipped.push_back(std::string(node.name) + ": " + reason);
      continue;
    }
    const std::string before = stateOf(path), inside = entriesOf(path);
    for (const Way& way : ways) {
      const std::string where = std::string(node.name) + (way.fromPreview ? ", from the preview" : "");
      shared().LangIndex = way.lang;
      dialogs.messages.clear();
      qtBoxes.texts.clear();
      const size_t jobsBefore = jobs.size();
      const std::string goodName = dir + "/good-" + std::to_string(++good) + ".pdf";
      bool openAfterRefusal = false;
      const WhenShown<QPrintDialog> driver([&](QPrintDialog& d) {
        const auto [name, box] = pdfEntry(d, where);
        if (!name) return;
        name->setText(QString::fromStdString(path));
        box->button(QDialogButtonBox::Ok)->click();
        openAfterRefusal = d.isVisible();
        if (!openAfterRefusal) return;
        if (way.thenCancel) return box->button(QDialogButtonBox::Cancel)->click();
        name->setText(QString::fromStdString(goodName));
        box->button(QDialogButtonBox::Ok)->click();
      }, where + ": the print dialog");
      NodeWatch watch(path);
      ASSERT_TRUE(watch.watching()) << where;
      {
        BlockWatchdog dog(path, std::chrono::seconds(45));
        print(way.fromPreview);
        EXPECT_FALSE(dog.fired()) << where << ": Print blocked the window until another process opened the node";
      }
      EXPECT_EQ(watch.seen(), 0u) << where << ": the node was touched";
      ASSERT_TRUE(driver.answered()) << where;
      EXPECT_TRUE(openAfterRefusal) << where << ": the dialog stays open for another name";
      EXPECT_EQ(qtBoxes.texts.join(" | ").toStdString(), "") << where;
      EXPECT_EQ(dialogs.messages.size(), 1u) << where;
      for (const ShownMessage& m : dialogs.messages) {
        EXPECT_EQ(m.prompt, path + "\r\n" + (way.lang == 0 ? node.chinese : node.english)) << where;
        EXPECT_EQ(m.flags, vb::Exclamation) << where;
      }
      EXPECT_EQ(stateOf(path), before) << where;
      EXPECT_EQ(entriesOf(path), inside) << where;
      if (way.thenCancel) {
        EXPECT_EQ(jobs.size(), jobsBefore) << where << ": Cancel prints nothing";
      } else {
        EXPECT_EQ(jobs.size(), jobsBefore + 1) << where;
        if (jobs.size() > jobsBefore) {
          EXPECT_EQ(jobs.back().outputFile, goodName) << where;
        }
        EXPECT_TRUE(contentOf(goodName).starts_with("%PDF-")) << where;
      }
    }
  }
  setPrinterDialogBackend(&printerDlg);
  if (!skipped.empty()) {
    std::string all;
    for (const std::string& s : skipped) all += s + "; ";
    GTEST_SKIP() << all;
  }
}

// A name typed without a folder is printed into the home folder. It is
// checked there too, before the dialog closes: Qt's overwrite question, the
// refusal of names that are no file and the print meet one file, and the
// entry shows its whole path. The working folder is not home here, as for
// anyone who starts the program elsewhere, and gets nothing.
TEST_F(PdfFilePrinter, TheRealDialogChecksATypedNameWhereItPrintsIt) {
  withRecord();
  const std::string home = folder("home") + "/", work = folder("work");
  struct Restore {
    QByteArray home = qgetenv("HOME");
    QString cwd = QDir::currentPath();
    ~Restore() {
      qputenv("HOME", home);
      QDir::setCurrent(cwd);
    }
  } restore;
  qputenv("HOME", QByteArray::fromStdString(home));
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work)));
  ASSERT_EQ(QDir::homePath().toStdString() + "/", home);

  const auto failed = [](const char* call) { return std::string(call) + ": " + std::strerror(errno); };
  struct Row {
    const char* name;
    // Makes what the home folder holds under the name; a reason to skip, or "".
    std::function<std::string(const std::string& path)> make;
    bool qtAsks;  // Qt asks whether to replace it (and is answered Yes)
    const char *english, *chinese;  // the refusal, or nullptr when it prints
  };
  const Row rows[] = {
      {"exists.pdf", [&](const std::string& path) {
         app.write("home/exists.pdf", "an earlier document");
         return contentOf(path).empty() ? "the earlier document cannot be written" : std::string();
       }, true, nullptr, nullptr},
      {"new.pdf", [](const std::string&) { return std::string(); }, false, nullptr, nullptr},
      {"pipe.pdf", [&](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0 ? "" : failed("mkfifo"); },
       false, "is a named pipe, not a file. Please choose another file name.", "是命名管道，不是文件。请另选文件名。"},
      // Opening the link would make a file where it leads.
      {"link.pdf", [&](const std::string& path) {
         return ::symlink((home + "away.pdf").c_str(), path.c_str()) == 0 ? "" : failed("symlink");
       }, false, "is a broken link, not a file. Please choose another file name.", "是失效的链接，不是文件。请另选文件名。"},
  };

  setPrinterDialogBackend(nullptr);
  QtBoxes qtBoxes(QMessageBox::Yes);
  std::vector<std::string> skipped;
  for (const Row& row : rows)
    for (const bool fromPreview : {false, true}) {
      const std::string where = std::string(row.name) + (fromPreview ? ", from the preview" : "");
      const std::string path = home + row.name;
      QFile::remove(QString::fromStdString(path));
      QFile::remove(QString::fromStdString(home + "away.pdf"));
      if (const std::string reason = row.make(path); !reason.empty()) {
        skipped.push_back(where + ": " + reason);
        continue;
      }
      const std::string before = stateOf(path);
      shared().LangIndex = fromPreview ? 1 : 0;
      dialogs.messages.clear();
      qtBoxes.texts.clear();
      const size_t jobsBefore = jobs.size();
      bool openAfterPrint = false;
      std::string shown;
      const WhenShown<QPrintDialog> driver([&](QPrintDialog& d) {
        const auto [name, box] = pdfEntry(d, where);
        if (!name) return;
        name->setText(row.name);
        box->button(QDialogButtonBox::Ok)->click();
        shown = name->text().toStdString();
        openAfterPrint = d.isVisible();
        if (openAfterPrint) box->button(QDialogButtonBox::Cancel)->click();
      }, where + ": the print dialog");
      {
        BlockWatchdog dog(path, std::chrono::seconds(45));
        print(fromPreview);
        EXPECT_FALSE(dog.fired()) << where << ": Print blocked the window until another process opened the node";
      }
      ASSERT_TRUE(driver.answered()) << where;
      EXPECT_EQ(shown, path) << where << ": the entry shows the whole path";
      EXPECT_EQ(entriesOf(work), "") << where << ": nothing in the working folder";
      if (row.qtAsks) {
        EXPECT_EQ(qtBoxes.texts.size(), 1) << where << ": " << qtBoxes.texts.join(" | ").toStdString();
        for (const QString& text : qtBoxes.texts) EXPECT_TRUE(text.startsWith(QString::fromStdString(path))) << where;
      } else {
        EXPECT_EQ(qtBoxes.texts.join(" | ").toStdString(), "") << where;
      }
      if (row.english) {
        EXPECT_TRUE(openAfterPrint) << where << ": the dialog stays open for another name";
        EXPECT_EQ(jobs.size(), jobsBefore) << where;
        EXPECT_EQ(dialogs.messages.size(), 1u) << where;
        for (const ShownMessage& m : dialogs.messages)
          EXPECT_EQ(m.prompt, path + "\r\n" + (fromPreview ? row.english : row.chinese)) << where;
        EXPECT_EQ(stateOf(path), before) << where;
        EXPECT_EQ(stateOf(home + "away.pdf"), "missing") << where << ": nothing where the link leads";
      } else {
        EXPECT_FALSE(openAfterPrint) << where;
        EXPECT_TRUE(dialogs.messages.empty()) << where;
        EXPECT_EQ(jobs.size(), jobsBefore + 1) << where;
        if (jobs.size() > jobsBefore) {
          EXPECT_EQ(jobs.back().outputFile, path) << where;
        }
        EXPECT_TRUE(contentOf(path).starts_with("%PDF-")) << where;
      }
    }
  setPrinterDialogBackend(&printerDlg);
  if (!skipped.empty()) {
    std::string all;
    for (const std::string& s : skipped) all += s + "; ";
    GTEST_SKIP() << all;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFolder.h"

namespace {

std::string contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
}

// Whatever lies at the name already, a file is never opened there: not a
// file, not through a link to one, not through a link to nowhere.
TEST(PrivateFolder, ANewFileIsNeverOneAlreadyAtItsName) {
  QTemporaryDir dir;
  const QString name = dir.filePath("AutoGet-1-abcdef.bin"), victim = dir.filePath("victim");
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a file",
       [&] {
         QFile f(name);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("planted");
       }},
      {"a link to a file", [&] { ASSERT_TRUE(QFile::link(victim, name)); }},
      {"a link to nowhere", [&] { ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), name)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(name);
    {
      QFile v(victim);
      ASSERT_TRUE(v.open(QIODevice::WriteOnly));
      v.write("keep me");
    }
    c.plant();
    errno = 0;
    const int fd = createNewFile(name.toStdString());
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(contents(victim), "keep me");
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere")));
  }
}

// Two programs' files are two files, each locked while its owner keeps it,
// each gone with it.
TEST(PrivateFolder, EachOwnerHasAFileOfItsOwnUntilItGoes) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  auto first = OwnScratchFile::make(folder, "AutoGet", ".bin");
  auto second = OwnScratchFile::make(folder, "AutoGet", ".bin");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  const std::string prefix = folder + "/AutoGet-" + std::to_string(::getpid()) + "-";
  for (const auto* f : {first.get(), second.get()}) {
    EXPECT_EQ(f->path().compare(0, prefix.size(), prefix), 0) << f->path();
    struct stat st {};
    ASSERT_EQ(::lstat(f->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600);
    // Another opening of it cannot take the lock its owner holds.
    const int other = ::open(f->path().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
  }
  ASSERT_EQ(::write(first->fd(), "one", 3), 3);
  EXPECT_EQ(contents(QString::fromStdString(second->path())), "");
  const std::string gone = first->path();
  first.reset();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(gone)));
  EXPECT_TRUE(second->atItsName());
}

}  // namespace

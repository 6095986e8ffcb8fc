#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "FileAccessOverride.h"
#include "SmallDisk.h"
#include "UserFolders.h"

namespace {

// A program folder and the user's own folders, all temporary.
class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
  }
  void TearDown() override {
    ::chmod(prog.path().toUtf8().constData(), 0755);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", realHome);
    QDir::setCurrent(realCwd);
  }
  std::string folder() const { return prog.path().toStdString() + "/"; }
  // A program folder that is not there: nobody, root included, can write it.
  std::string missingFolder() const { return prog.path().toStdString() + "/missing/"; }
  // Runs `checks` with the program folder's write permission taken away, as a
  // user it bars. Root passes any mode, so for root they run on a thread that
  // has given up root's file access; that needs no mount, which a chroot or a
  // container may not allow.
  void whileReadOnly(const std::function<void()>& checks) {
    ASSERT_EQ(::chmod(prog.path().toUtf8().constData(), 0555), 0);
    const auto asUser = [&] {
      ASSERT_FALSE(userfolders::canWrite(folder()));
      checks();
    };
    if (::geteuid() != 0)
      asUser();
    else
      ASSERT_TRUE(runWithoutFileAccessOverride(asUser));
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
  }
  QTemporaryDir prog, home;
  const QByteArray realHome = qgetenv("HOME");
  const QString realCwd = QDir::currentPath();
};

TEST_F(UserFolders, AWritableProgramFolderKeepsEverything) {
  EXPECT_EQ(userfolders::settingsFile(folder(), "vnm.ini"), folder() + "vnm.ini");
  EXPECT_EQ(userfolders::recordsFolder(folder()), folder());
  EXPECT_EQ(userfolders::recordsFolder(""), "") << "the working folder stays the working folder";
  EXPECT_FALSE(QDir(home.path() + "/config").exists()) << "nothing is made in the user's folders";
}

TEST_F(UserFolders, AReadOnlyProgramFolderSendsWritesToTheUsersFolders) {
  QFile seed(prog.filePath("vnm.ini"));
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  seed.write("[Common]\nDrawPoint=True\n");
  seed.close();
  seed.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  whileReadOnly([&] {
    const std::string ini = userfolders::settingsFile(folder(), "vnm.ini");
    EXPECT_EQ(ini, home.path().toStdString() + "/config/vnm.ini");
    QFile copy(QString::fromStdString(ini));
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite)) << "the user's copy is the user's to change";
    EXPECT_EQ(copy.readAll(), "[Common]\nDrawPoint=True\n");
    copy.write("x=1\n");
    copy.close();
    EXPECT_EQ(userfolders::settingsFile(folder(), "vnm.ini"), ini);
    copy.open(QIODevice::ReadOnly);
    EXPECT_EQ(copy.readAll(), "[Common]\nDrawPoint=True\nx=1\n") << "seeded once, never again";

    const std::string records = userfolders::recordsFolder(folder());
    EXPECT_EQ(records, home.path().toStdString() + "/share/");
    EXPECT_TRUE(QDir(QString::fromStdString(records + "dat")).exists());
    EXPECT_TRUE(QDir(QString::fromStdString(records + "data")).exists());
  });
}

// A user's settings left empty (by a write that once failed on a full disk)
// hold nothing to keep: they are seeded again, and a seed that fails for want
// of room leaves nothing that would stop the next start from seeding.
TEST_F(UserFolders, EmptyUserSettingsAreSeededAgain) {
  SmallDisk program(prog.path().toStdString());
  if (!program.mounted()) GTEST_SKIP() << program.whyNot();
  const QByteArray seed = "[Common]\nDrawPoint=True\n";
  QFile own(prog.filePath("vnm.ini"));
  ASSERT_TRUE(own.open(QIODevice::WriteOnly));
  own.write(seed);
  own.close();
  ASSERT_TRUE(program.makeReadOnly());
  ASSERT_FALSE(userfolders::canWrite(folder()));

  const QString config = home.path() + "/config";
  ASSERT_TRUE(QDir().mkpath(config));
  SmallDisk user(config.toStdString());
  ASSERT_TRUE(user.mounted());
  auto userCopy = [&] {
    QFile f(config + "/vnm.ini");
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
  };
  ASSERT_TRUE(user.fill());
  const std::string ini = userfolders::settingsFile(folder(), "vnm.ini");
  EXPECT_EQ(ini, config.toStdString() + "/vnm.ini");
  EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden), QStringList{SmallDisk::kFiller}) << "nothing half made";

  ASSERT_TRUE(user.empty());
  QFile(config + "/vnm.ini").open(QIODevice::WriteOnly);
  ASSERT_EQ(userCopy(), "");
  EXPECT_EQ(userfolders::settingsFile(folder(), "vnm.ini"), ini);
  EXPECT_EQ(userCopy(), seed.toStdString());
}

TEST_F(UserFolders, TheUsersFirstRecordsFolderStartsWithTheExamples) {
  ASSERT_TRUE(QDir(prog.path()).mkpath("dat/inner"));
  write(prog.filePath("dat/A.bin"), "example a");
  write(prog.filePath("dat/B.bin"), "example b");
  QFile::setPermissions(prog.filePath("dat/A.bin"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  const QString dat = home.path() + "/share/dat/";
  ASSERT_TRUE(QDir().mkpath(home.path() + "/share"));
  write(home.path() + "/share/keep.txt", "the user's");
  whileReadOnly([&] {
    EXPECT_EQ(userfolders::recordsFolder(folder()), home.path().toStdString() + "/share/");
    EXPECT_EQ(QDir(dat).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"A.bin", "B.bin"}));
    QFile a(dat + "A.bin");
    ASSERT_TRUE(a.open(QIODevice::ReadWrite)) << "the user's copy is the user's to change";
    EXPECT_EQ(a.readAll(), "example a");
    a.write(" changed");
    a.close();

    // Later starts leave the folder as the user left it.
    ASSERT_TRUE(QFile::remove(dat + "B.bin"));
    userfolders::recordsFolder(folder());
    EXPECT_EQ(QDir(dat).entryList(QDir::Files), QStringList({"A.bin"}));
    a.open(QIODevice::ReadOnly);
    EXPECT_EQ(a.readAll(), "example a changed");
  });
}

TEST_F(UserFolders, RelativeXdgFoldersAreIgnored) {
  QTemporaryDir cwd;
  ASSERT_TRUE(QDir::setCurrent(cwd.path()));
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", "config");
  qputenv("XDG_DATA_HOME", "share");
  EXPECT_EQ(userfolders::settingsFile(missingFolder(), "vnm.ini"), home.path().toStdString() + "/.config/vnm.ini");
  EXPECT_EQ(userfolders::recordsFolder(missingFolder()), home.path().toStdString() + "/.local/share/");
  EXPECT_EQ(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
      << "nothing is made in the working folder";
}

// Without a folder of the user's own, settings and records have nowhere to
// go: the program says what will not be kept and why, each reason once, and
// keeps to its folder.
TEST_F(UserFolders, AFolderOfTheUsersOwnThatCannotBeUsedIsSaidOnceWithWhatIsLost) {
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("HOME");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(userfolders::settingsFile(missingFolder(), "vnm.ini"), missingFolder() + "vnm.ini");
    EXPECT_EQ(userfolders::recordsFolder(missingFolder()), missingFolder());
  }
  // A HOME that cannot hold folders (a file here, so that root cannot either).
  write(home.filePath("file"), "");
  qputenv("HOME", home.filePath("file").toUtf8());
  EXPECT_EQ(userfolders::settingsFile(missingFolder(), "vnm.ini"), missingFolder() + "vnm.ini");
  const std::string start = "Oscarta: the program folder " + missingFolder() + " cannot be written and ";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            start + "HOME is not set: settings will not be kept.\n" +
            start + "HOME is not set: received and saved records will not be kept.\n" +
            start + "the folder " + home.filePath("file").toStdString() +
            "/.config cannot be made or written: settings will not be kept.\n");
}

// HOME serves, but the data folder the variable names cannot be made: the
// settings are kept, the records are not, and the line names that folder.
TEST_F(UserFolders, AnUnusableDataFolderLosesOnlyTheRecords) {
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("XDG_CONFIG_HOME");
  write(home.filePath("file"), "");
  qputenv("XDG_DATA_HOME", home.filePath("file").toUtf8());
  testing::internal::CaptureStderr();
  const std::string settings = userfolders::settingsFile(missingFolder(), "vnm.ini");
  EXPECT_EQ(settings, home.path().toStdString() + "/.config/vnm.ini");
  EXPECT_EQ(userfolders::recordsFolder(missingFolder()), missingFolder());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Oscarta: the program folder " + missingFolder() + " cannot be written and the folder " +
                home.filePath("file").toStdString() +
                " (from XDG_DATA_HOME) cannot be made or written: received and saved records will not be kept.\n");
}

}  // namespace

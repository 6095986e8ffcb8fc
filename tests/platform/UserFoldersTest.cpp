#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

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
  }
  std::string folder() const { return prog.path().toStdString() + "/"; }
  QTemporaryDir prog, home;
};

TEST_F(UserFolders, AWritableProgramFolderKeepsEverything) {
  EXPECT_EQ(userfolders::settingsFile(folder(), "vnm.ini"), folder() + "vnm.ini");
  EXPECT_EQ(userfolders::recordsFolder(folder()), folder());
  EXPECT_EQ(userfolders::recordsFolder(""), "") << "the working folder stays the working folder";
  EXPECT_FALSE(QDir(home.path() + "/config").exists()) << "nothing is made in the user's folders";
}

TEST_F(UserFolders, AReadOnlyProgramFolderSendsWritesToTheUsersFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere; the install test runs this as another user";
  QFile seed(prog.filePath("vnm.ini"));
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  seed.write("[Common]\nDrawPoint=True\n");
  seed.close();
  seed.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  ASSERT_EQ(::chmod(prog.path().toUtf8().constData(), 0555), 0);
  ASSERT_FALSE(userfolders::canWrite(folder()));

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
}

// A user's settings left empty (by a write that once failed on a full disk)
// hold nothing to keep: they are seeded again, and a seed that fails for want
// of room leaves nothing that would stop the next start from seeding.
TEST_F(UserFolders, EmptyUserSettingsAreSeededAgain) {
  SmallDisk program(prog.path().toStdString());
  if (!program.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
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

}  // namespace

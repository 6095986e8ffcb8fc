#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "FileAccessOverride.h"
#include "Profile.h"
#include "SmallDisk.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  std::string path(const char* name = "p.ini") { return dir.path().toStdString() + "/" + name; }
  void write(const QByteArray& bytes, const char* name = "p.ini") {
    QFile f(QString::fromStdString(path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  std::string get(const std::string& sec, const std::string& key, const std::string& def = "D", int size = 127) {
    std::string out;
    profile::getString(sec, key, def, out, size, path());
    return out;
  }
  QTemporaryDir dir;
};

TEST_F(ProfileTest, ReadsLikePrivateProfileFiles) {
  write("[LineColor]\r\n 0= 255\r\nX=\r\n[common]\r\n  Language = 1 \r\nlanguage=9\r\n[Common]\r\nGraticule=False");
  struct Case { const char* sec; const char* key; const char* want; };
  const Case cases[] = {
      {"LineColor", "0", "255"},   // blanks around key and value ignored
      {"linecolor", " 0", "255"},  // case-insensitive section, key passed with a blank
      {"Common", "Language", "1"}, // first key wins
      {"Common", "Graticule", "D"},// only the first matching section counts
      {"LineColor", "X", ""},      // empty value: nothing copied
      {"Nope", "0", "D"},          // missing section: default
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.sec, c.key), c.want) << c.sec << "/" << c.key;
}

TEST_F(ProfileTest, OddFilesNeverStopAReader) {
  write(QByteArray("[A]\nk=") + QByteArray(10000, 'x') + "\nlast=1");  // long line, no newline at end
  EXPECT_EQ(get("A", "k").size(), 126u);
  EXPECT_EQ(get("A", "last"), "1");
  write(QByteArray("[A]\nk=\xc4\xe3\xba\xc3"));  // GBK "你好", not UTF-8
  EXPECT_EQ(get("A", "k"), "你好");
  write(QByteArray("\xef\xbb\xbf[A]\nk=v\n[broken\n=x\nnoequals\n"));
  EXPECT_EQ(get("A", "k"), "v");
  EXPECT_EQ(get("A", "k", "D", 1), "") << "a one-byte buffer holds nothing";
}

// Values are cut where the code page cuts them: a Chinese character takes two
// bytes there, whatever UTF-8 takes.
TEST_F(ProfileTest, ValuesAreCutAt126BytesOfTheCodePage) {
  const std::string ni = "你", ao = "é";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case { std::string value, want; };
  const Case cases[] = {
      {times(ni, 100), times(ni, 63)},                 // 63 characters, not 42
      {"a" + times(ni, 70), "a" + times(ni, 62)},      // never a split character
      {times(ni, 63), times(ni, 63)},                  // 126 bytes exactly: whole
      {times(ao, 130), times(ao, 63)},                 // pinyin letters are two bytes there too
      {times("\xf0\x9f\x98\x80", 130), times("\xf0\x9f\x98\x80", 126)},  // missing from GBK: one substitute byte
  };
  for (const Case& c : cases) {
    write(QByteArray("[A]\nk=") + QByteArray::fromStdString(c.value));
    EXPECT_EQ(get("A", "k"), c.want) << c.value.size() << " bytes";
  }
  std::string out;
  profile::getString("A", "missing", times(ni, 70), out, 127, path());
  EXPECT_EQ(out, times(ni, 63)) << "the default is cut the same way";
}

// Each line is decoded on its own, so a stray byte spoils only its own line.
TEST_F(ProfileTest, EachLineIsDecodedOnItsOwn) {
  write("; caf\xe9 (Latin-1)\n[A]\nutf8=\xc3\x96" "ffnen\ngbk=\xc4\xe3\xba\xc3\nbad=x\xff\n");
  EXPECT_EQ(get("A", "utf8"), "Öffnen");
  EXPECT_EQ(get("A", "gbk"), "你好");
  EXPECT_EQ(get("A", "bad").substr(0, 1), "x");
}

TEST_F(ProfileTest, OneDocumentAnswersManyLookups) {
  const auto doc = profile::Document::parse("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\n");
  std::string out;
  EXPECT_EQ(doc.getString("b", "K", "", out, 127), 1);
  EXPECT_EQ(out, "2");
  doc.getString("A", "k", "", out, 127);
  EXPECT_EQ(out, "1") << "a later copy of a section is never read";
  EXPECT_EQ(profile::Document().getString("A", "k", " d ", out, 127), 1);
  EXPECT_EQ(out, "d");
}

TEST_F(ProfileTest, WritesChangeOneLineAndKeepTheRest) {
  ASSERT_TRUE(profile::writeString("Common", "Language", " 0", path("new.ini")));
  std::string out;
  profile::getString("Common", "Language", "", out, 127, path("new.ini"));
  EXPECT_EQ(out, "0");

  write("; comment\r\n[Common]\r\nLanguage=0\r\nDrawLine=True\r\n\r\n[Other]\r\nx=1\r\n");
  ASSERT_TRUE(profile::writeString("common", "LANGUAGE", "1", path()));
  ASSERT_TRUE(profile::writeString("Common", "Graticule", "False", path()));
  ASSERT_TRUE(profile::writeString("GridColor", "Grid", " 255", path()));
  QFile f(QString::fromStdString(path()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(),
            "; comment\r\n[Common]\r\nLANGUAGE=1\r\nDrawLine=True\r\nGraticule=False\r\n\r\n[Other]\r\nx=1\r\n"
            "[GridColor]\r\nGrid= 255\r\n");
  EXPECT_FALSE(profile::writeString("A", "b", "c", dir.path().toStdString() + "/no/such/dir/x.ini"));
}

// Files as other editors and tools leave them: whatever the program does not
// write comes back byte for byte.
TEST_F(ProfileTest, WritesKeepEveryOtherByte) {
  static const char damaged[] = "\x00\xff\xfe\x81\x30junk\r[\n\xe4\xbd\n[Common]\nLanguage=0\n\xc0\xaf=\xfe\n";
  const std::string junk(damaged, sizeof damaged - 1);
  struct Case { const char* what; std::string before; std::string section, key, value; std::string after; };
  const Case cases[] = {
      {"UTF-8 comment with one Latin-1 byte", "; caf\xc3\xa9 na\xefve\r\n[Common]\r\nLanguage=0\r\n", "Common", "Language",
       "1", "; caf\xc3\xa9 na\xefve\r\n[Common]\r\nLanguage=1\r\n"},
      {"GBK values kept", "[A]\nname=\xc4\xe3\xba\xc3\nk=0\n", "A", "k", "1", "[A]\nname=\xc4\xe3\xba\xc3\nk=1\n"},
      {"byte-order mark kept", "\xef\xbb\xbf[A]\nk=0\n", "a", "K", "1", "\xef\xbb\xbf[A]\nK=1\n"},
      {"mixed line ends, no final newline", "[A]\nx=1\r\ny=2", "A", "z", "3", "[A]\nx=1\r\ny=2\r\nz=3"},
      {"key added to a section followed by others", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3", "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
      {"section added after a last line without newline", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
      {"empty section gets the key below its name", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
      {"damaged file", junk, "Common", "Language", "1",
       std::string(junk).replace(junk.find("Language=0"), 10, "Language=1")},
  };
  for (const Case& c : cases) {
    write(QByteArray::fromStdString(c.before));
    ASSERT_TRUE(profile::writeString(c.section, c.key, c.value, path())) << c.what;
    QFile f(QString::fromStdString(path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), c.after) << c.what;
  }
}

std::string bytesOf(const std::string& file) {
  QFile f(QString::fromStdString(file));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

// A file the user may not write is as good as one that cannot be read: the
// write fails and the file stays, though its folder would take a new one.
TEST_F(ProfileTest, AFileThatCannotBeReadOrWrittenIsNeverReplaced) {
  for (mode_t mode : {0200, 0444}) {
    write("[Common]\nLanguage=0\nDrawLine=True\n");
    ASSERT_EQ(::chmod(path().c_str(), mode), 0);
    {
      WithoutFileAccessOverride asUser;
      ASSERT_TRUE(asUser.Dropped());
      int why = 0;
      EXPECT_FALSE(profile::writeString("Common", "Language", "1", path(), &why)) << std::oct << mode;
      EXPECT_EQ(why, EACCES) << std::oct << mode;
    }
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
    EXPECT_EQ(bytesOf(path()), "[Common]\nLanguage=0\nDrawLine=True\n") << std::oct << mode;
  }
}

std::vector<std::string> filesIn(const QString& dir) {
  std::vector<std::string> names;
  for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    names.push_back(n.toStdString());
  return names;
}

// A full disk fails the write and leaves the file as it was, byte for byte,
// with no leftover beside it; a write that changes nothing needs no room.
TEST_F(ProfileTest, AFullDiskFailsTheWriteAndKeepsTheFile) {
  SmallDisk disk(dir.path().toStdString());
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const std::string before = "[Common]\nLanguage=0\nDrawLine=True\n";
  write(QByteArray::fromStdString(before));
  ASSERT_TRUE(disk.fill());

  int why = 0;
  EXPECT_FALSE(profile::writeString("Common", "Language", "1", path(), &why));
  EXPECT_EQ(why, ENOSPC);
  EXPECT_FALSE(profile::writeString("Common", "Graticule", "False", path()));
  EXPECT_EQ(bytesOf(path()), before);
  EXPECT_FALSE(profile::writeString("Common", "Language", "1", path("new.ini")));
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{SmallDisk::kFiller, "p.ini"}));
  EXPECT_TRUE(profile::writeString("Common", "Language", "0", path())) << "the value is there already";

  ASSERT_TRUE(disk.empty());
  EXPECT_TRUE(profile::writeString("Common", "Language", "1", path(), &why));
  EXPECT_EQ(why, 0);
  EXPECT_EQ(bytesOf(path()), "[Common]\nLanguage=1\nDrawLine=True\n");
}

TEST_F(ProfileTest, AWriteThatChangesNothingLeavesTheFileAlone) {
  write("[Common]\nLanguage=0\n[LineColor]\n 0= 255\n");
  struct stat before {};
  ASSERT_EQ(::stat(path().c_str(), &before), 0);
  struct Case { const char* section; const char* key; const char* value; };
  const Case same[] = {{"Common", "Language", "0"}, {"LineColor", " 0", " 255"}};
  for (const Case& c : same) {
    ASSERT_TRUE(profile::writeString(c.section, c.key, c.value, path())) << c.key;
    struct stat after {};
    ASSERT_EQ(::stat(path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.key;
    EXPECT_EQ(bytesOf(path()), "[Common]\nLanguage=0\n[LineColor]\n 0= 255\n");
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"p.ini"});
}

// A write that changes the file keeps its mode, and under root its owner:
// one start as root must not take a user's settings away from the user.
TEST_F(ProfileTest, AChangedFileKeepsItsOwnerAndMode) {
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0664, 0604}) {
    write("[Common]\nLanguage=0\n");
    ASSERT_EQ(::chmod(path().c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(path().c_str(), 4321, 4322), 0);
    }
    ASSERT_TRUE(profile::writeString("Common", "Language", "1", path()));
    EXPECT_EQ(bytesOf(path()), "[Common]\nLanguage=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    if (!root) continue;
    EXPECT_EQ(st.st_uid, 4321u) << std::oct << mode;
    EXPECT_EQ(st.st_gid, 4322u) << std::oct << mode;
  }
}

// A settings file kept elsewhere behind a link stays there: the file the link
// leads to is replaced, the link stays a link.
TEST_F(ProfileTest, ALinkedFileIsWrittenWhereTheLinkLeads) {
  write("[Common]\nLanguage=0\n", "real.ini");
  ASSERT_EQ(::symlink("real.ini", path().c_str()), 0);
  ASSERT_TRUE(profile::writeString("Common", "Language", "1", path()));
  struct stat st {};
  ASSERT_EQ(::lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(bytesOf(path("real.ini")), "[Common]\nLanguage=1\n");
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"p.ini", "real.ini"}));
}

}  // namespace

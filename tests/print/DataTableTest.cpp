/*
 * Tests the window that lists a loaded record's samples in a grid and exports its ticked columns
 * as CR LF text or as an xlsx workbook. Each test loads the main window through the fixture and
 * builds and reads a record, so the table loads hidden. It then drives the table's timer fill,
 * Save command, check boxes and menus, and answers the file and message dialogs from scripted
 * lists. The helpers at the top read the outputs back: splitLines cuts text exports, workbookCells
 * unpacks a workbook with unzip, and readWithLibreOffice converts one with soffice to see what a
 * spreadsheet program shows.
 */
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QWindow>
#include <QMessageBox>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>
#include <cstdio>
#include <map>

#include <sys/stat.h>

#include "CommaDecimals.h"
#include "DataText.h"
#include "FileAccessOverride.h"
#include "FlexGrid.h"
#include "MainWindowFixture.h"
#include "SmallDisk.h"
#include "WaitUntil.h"
#include "frmData.h"

namespace {

using datatext::sampleText;

// Splits only on CR LF pairs, so a lone LF stays inside its line. A tail without a final CR LF is
// kept with a "<no CR LF>" marker, so a missing terminator fails any compare: "a\r\nb" gives {"a",
// "b<no CR LF>"}, "a\r\n" gives {"a"}, and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    // Step past both bytes of the separator.
    at = end + 2;
  }
  return lines;
}

// Pads to the next multiple of the 14-column export field. "5" gets 13 spaces and "ch1 / 10" gets
// 6. A string whose length is already a multiple of 14, the empty one included, gets a whole 14
// more.
std::string pad(const std::string& s) { return s + std::string(14 - s.size() % 14, ' '); }

// One part of a workbook file, as stored in its zip container.
QByteArray workbookPart(const std::string& path, const char* name) {
  // unzip -p writes the named member to standard output, and that output is the returned bytes.
  QProcess unzip;
  unzip.start("unzip", {"-p", QString::fromStdString(path), name});
  waitFinished(unzip, "unzip");
  return unzip.readAllStandardOutput();
}

// One cell as a spreadsheet program reads it: a text, or a number as written
// in the file with the code of its number format.
struct SheetCell {
  // Kept as the text in the file, so "0.5" and "0.50" differ in a compare.
  std::string value;
  std::string format;  // empty for a text
  // The defaulted comparison lets EXPECT_EQ compare whole maps of cells.
  bool operator==(const SheetCell&) const = default;
};
// gtest finds this overload by argument-dependent lookup and uses it to print cells in failure
// messages.
void PrintTo(const SheetCell& c, std::ostream* os) {
  *os << (c.format.empty() ? "text \"" + c.value + "\"" : "number " + c.value + " [" + c.format + "]");
}
SheetCell text(const std::string& s) { return {s, ""}; }
SheetCell number(const std::string& v, const std::string& format) { return {v, format}; }

// The cells of a workbook's first sheet by reference ("B1"), read back from
// the file the way a spreadsheet program would.
std::map<std::string, SheetCell> workbookCells(const std::string& path) {
  // Every part is read from the same workbook path.
  auto part = [&](const char* name) { return workbookPart(path, name); };
  std::vector<std::string> strings;
  {
    // Collects the shared strings in file order, so a cell's index points into this vector. A
    // string made of several runs gets its <t> texts joined. The flag keeps <t> elements outside
    // an <si> out.
    QXmlStreamReader x(part("xl/sharedStrings.xml"));
    std::string cur;
    bool in = false;
    while (!x.atEnd()) {
      x.readNext();
      if (x.isStartElement() && x.name() == QLatin1String("si")) { in = true; cur.clear(); }
      else if (x.isStartElement() && x.name() == QLatin1String("t") && in) cur += x.readElementText().toStdString();
      else if (x.isEndElement() && x.name() == QLatin1String("si")) { in = false; strings.push_back(cur); }
    }
  }
  // Cell style index -> number format code (the built-in codes by their ids).
  std::map<int, std::string> codes = {{0, "General"}, {1, "0"}, {2, "0.00"}, {11, "0.00E+00"}};
  // Indexed by a cell's "s" attribute, which is the position of its xf inside cellXfs.
  std::vector<std::string> styleFormats;
  {
    QXmlStreamReader x(part("xl/styles.xml"));
    bool inXfs = false;
    while (!x.atEnd()) {
      x.readNext();
      // In styles.xml, numFmts comes before cellXfs, so custom codes are in the map before the xf
      // entries that use them are read.
      if (x.isStartElement() && x.name() == QLatin1String("numFmt"))
        codes[x.attributes().value("numFmtId").toInt()] = x.attributes().value("formatCode").toString().toStdString();
      else if (x.isStartElement() && x.name() == QLatin1String("cellXfs")) inXfs = true;
      else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) inXfs = false;
      else if (inXfs && x.isStartElement() && x.name() == QLatin1String("xf")) {
        const int id = x.attributes().value("numFmtId").toInt();
        // An id missing from the map is kept as "<format N>", so the compare shows it.
        styleFormats.push_back(codes.count(id) ? codes[id] : "<format " + std::to_string(id) + ">");
      }
    }
  }
  std::map<std::string, SheetCell> cells;
  // Cells without a <v> never enter the map, so an empty cell shows as an absent key, which the
  // tests check with count().
  QXmlStreamReader x(part("xl/worksheets/sheet1.xml"));
  std::string ref, type;
  int style = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement() && x.name() == QLatin1String("c")) {
      ref = x.attributes().value("r").toString().toStdString();
      type = x.attributes().value("t").toString().toStdString();
      // A missing "s" reads as 0, the first xf, and a missing "t" reads as empty, so each <c>
      // resets all three fields.
      style = x.attributes().value("s").toInt();
    } else if (x.isStartElement() && x.name() == QLatin1String("v")) {
      std::string v = x.readElementText().toStdString();
      // std::stoul throws on a non-numeric index. An index past the table is marked "<bad index>".
      if (type == "s") {
        size_t i = std::stoul(v);
        cells[ref] = text(i < strings.size() ? strings[i] : "<bad index>");
      } else if (type.empty() || type == "n") {
        const size_t st = static_cast<size_t>(style);
        cells[ref] = number(v, st < styleFormats.size() ? styleFormats[st] : "<no style>");
      } else {
        cells[ref] = {"<type " + type + "> " + v, "?"};
      }
    }
  }
  return cells;
}

// A workbook as LibreOffice reads it, converted headless to its flat XML
// format: each cell's type, value and the text it shows. nullopt when no
// LibreOffice is installed.
struct CalcCell {
  std::string type, value, shown;
};
// Converts to flat ODS in the work folder, with a user profile of its own there, and reads only
// the first sheet. Rows count from 1 and columns from A. An empty map, rather than nullopt, means
// soffice ran but left no output file.
std::optional<std::map<std::string, CalcCell>> readWithLibreOffice(const std::string& xlsx, const std::string& work) {
  const QString soffice = QStandardPaths::findExecutable("soffice");
  if (soffice.isEmpty()) return std::nullopt;
  const QString dir = QString::fromStdString(work);
  QDir().mkpath(dir);
  QProcess lo;
  lo.start(soffice, {"--headless", "--norestore", "-env:UserInstallation=file://" + dir + "/profile", "--convert-to",
                     "fods", "--outdir", dir, QString::fromStdString(xlsx)});
  // The conversion may take up to three minutes before the wait gives up.
  waitFinished(lo, "LibreOffice", std::chrono::minutes(3));
  // soffice names its output after the input's base name with a .fods extension.
  QFile fods(dir + "/" + QFileInfo(QString::fromStdString(xlsx)).completeBaseName() + ".fods");
  std::map<std::string, CalcCell> cells;
  if (!fods.open(QIODevice::ReadOnly)) return cells;
  QXmlStreamReader x(&fods);
  int row = 0, col = 0, tables = 0;
  // The loop stops once a second table starts, so later sheets are never read.
  while (!x.atEnd() && tables < 2) {
    x.readNext();
    if (x.isStartElement() && x.name() == QLatin1String("table")) ++tables;
    if (!x.isStartElement() || tables != 1) continue;
    // A missing or zero repeat attribute counts as 1.
    const auto repeat = [&](const char* name) { return std::max(1, x.attributes().value(name).toInt()); };
    if (x.name() == QLatin1String("table-row")) {
      ++row;
      col = 0;
      // Repeated rows are empty; the next row starts after them.
      row += repeat("table:number-rows-repeated") - 1;
    } else if (x.name() == QLatin1String("table-cell")) {
      const int n = repeat("table:number-columns-repeated");
      CalcCell c{x.attributes().value("office:value-type").toString().toStdString(),
                 x.attributes().value("office:value").toString().toStdString(), ""};
      const int at = col;
      // The column advances by the repeat count before any skip, so the cells after empty runs
      // keep their letters. Two empty cells repeated twice, then a value, put the value in column
      // C.
      col += n;
      // Cells without a value type are empty and are skipped. Columns past Z are skipped too,
      // because the reference uses a single letter.
      if (c.type.empty() || at >= 26) continue;
      // Reads the cell's paragraphs, including text inside child spans, until the cell ends.
      // Several paragraphs are joined without a separator.
      while (!(x.isEndElement() && x.name() == QLatin1String("table-cell")) && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("p"))
          c.shown += x.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
      }
      // For example, at 1 and row 3 give "B3".
      cells[std::string(1, static_cast<char>('A' + at)) + std::to_string(row)] = c;
    }
  }
  return cells;
}

class DataTable : public MainWindowFixture {
 protected:
  // The base teardown closes the main window. The flush of deferred deletes removes the table
  // queued with deleteLater before the check.
  void TearDown() override {
    MainWindowFixture::TearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmDataWindow(), nullptr) << "the table goes with its main window";
  }

  // Reads a record through the main window; the table is then loaded, hidden.
  frmData* read(const RecordBuilder& b, const std::string& name = "r.bin") {
    // SimpleWav reads the record file written by record(). A rejected file leaves no table, so
    // this may return null.
    win->SimpleWav(record(b, name));
    return frmDataWindow();
  }
  static bool finish(frmData* f) {
    // Returns waitUntil's result, false if neither end state came in time.
    return waitUntil([f] { return f->fillState() == frmData::Fill::Done || f->fillState() == frmData::Fill::Stopped; },
                     "the table to be filled");
  }
  // Runs the fill now with a probe queued behind it: the probe can run only
  // when the fill lets pending messages run.
  template <typename Probe> void fillWithProbe(frmData* f, Probe probe) {
    // Posted to the event queue, so it runs only when something processes events.
    QMetaObject::invokeMethod(qApp, probe, Qt::QueuedConnection);
    // Calls the timer's slot directly instead of waiting for the 1 ms tick, so the whole fill runs
    // inside this call.
    f->Timer1_Timer();
  }
  // Counts data rows whose index column is filled. Row 0 is the header.
  static int writtenRows(const FlexGrid& g) {
    int n = 0;
    for (int r = 1; r < g.Rows(); ++r) n += !g.TextMatrix(r, 0).empty();
    return n;
  }
  // Saves through the Save command into the temporary folder.
  void save(frmData* f, const std::string& name, int filter = 1) {
    dialogs.fileAnswers.push_back(app.path(name));
    dialogs.filterAnswers.push_back(filter);
    f->CmdSave_Click();
  }
};

TEST_F(DataTable, OneChannelOfAThousandSamples) {
  load();
  std::vector<int16_t> s(1000);
  // The samples run from -500 to 499, so row 501 holds 0 and row 1 holds -500 × 0.4 = -200.
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(i - 500);
  BlockSpec ch1 = block('1', s);
  ch1.voltScale = 0.4f;
  // Probe field 2 shows as "/ 100" in the channel's header.
  ch1.probeField = 2;
  frmData* f = read(RecordBuilder("V11").add(ch1));
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->isVisible()) << "loaded hidden";
  // Loading only schedules the fill, on a 1 ms timer.
  EXPECT_EQ(f->fillState(), frmData::Fill::Pending) << "the fill waits for the timer";
  EXPECT_TRUE(f->Timer1->isActive());
  EXPECT_EQ(f->Timer1->interval(), 1);

  const FlexGrid& g = *f->MSFlexGrid1;
  int rowsAtProbe = -1;
  bool first40Complete = false;
  // The probe sees the grid as it was when the fill first let events run.
  fillWithProbe(f, [&] {
    rowsAtProbe = writtenRows(g);
    first40Complete = true;
    for (int r = 1; r <= 40; ++r)
      first40Complete &= g.TextMatrix(r, 0) == std::to_string(r) && g.TextMatrix(r, 1) == sampleText(s[r - 1], 0.4f);
  });
  EXPECT_TRUE(first40Complete);
  EXPECT_GT(rowsAtProbe, 40) << "messages run only after the first 40 rows";
  EXPECT_LT(rowsAtProbe, 1000) << "messages run while the rest is written";
  EXPECT_FALSE(f->Timer1->isActive());
  ASSERT_EQ(f->fillState(), frmData::Fill::Done);

  ASSERT_EQ(g.Rows(), 1001);
  EXPECT_EQ(g.TextMatrix(0, 0), "");
  EXPECT_EQ(g.TextMatrix(0, 1), "ch1 / 100");
  // Absent channels still get headers: column 2 is ch2, and "  ABCD"[c - 1] gives A to D for
  // columns 3 to 6, each "/ 1".
  for (int c = 2; c <= 6; ++c) EXPECT_EQ(g.TextMatrix(0, c), std::string(c == 2 ? "ch2" : std::string(1, "  ABCD"[c - 1])) + " / 1");
  for (int r = 1; r <= 1000; ++r) {
    ASSERT_EQ(g.TextMatrix(r, 0), std::to_string(r));
    ASSERT_EQ(g.TextMatrix(r, 1), sampleText(s[r - 1], 0.4f)) << r;
    for (int c = 2; c <= 6; ++c) ASSERT_EQ(g.TextMatrix(r, c), "") << r << "," << c;
  }
  EXPECT_EQ(g.TextMatrix(501, 1), "0");
  EXPECT_EQ(g.TextMatrix(1, 1), "-200");
}

TEST_F(DataTable, ShortRecordIsWrittenAtOnce) {
  load();
  // Thirty and forty samples: the grid has as many rows as the longest channel has samples, plus
  // the header.
  BlockSpec ch1 = block('1', sineSamples(30, 1, 100));
  BlockSpec ch2 = block('2', squareSamples(40, 2, 50));
  ch2.voltScale = 2.5f;
  frmData* f = read(RecordBuilder("V11").add(ch1).add(ch2));
  bool probeRan = false;
  // A fill of 40 rows or fewer never yields, so the probe waits until the processEvents below.
  fillWithProbe(f, [&] { probeRan = true; });
  EXPECT_FALSE(probeRan) << "no message runs during a fill of at most 40 rows";
  const FlexGrid& g = *f->MSFlexGrid1;
  ASSERT_EQ(g.Rows(), 41);
  EXPECT_EQ(g.TextMatrix(30, 1), sampleText(ch1.samples[29], 1.0f));
  // The shorter channel's column is empty after its last sample.
  EXPECT_EQ(g.TextMatrix(31, 1), "");
  EXPECT_EQ(g.TextMatrix(40, 2), sampleText(ch2.samples[39], 2.5f));
  EXPECT_EQ(g.TextMatrix(40, 0), "40");
  QCoreApplication::processEvents();
  EXPECT_TRUE(probeRan);
}

TEST_F(DataTable, FillsFromTheTimerWhileHiddenAndShowsOnlyTheLastRecord) {
  FrmCom& w = load();
  EXPECT_EQ(frmDataWindow(), nullptr) << "nothing loaded at start-up";
  // A record built with no argument is read. Block A lands in grid column 3, after the index, ch1
  // and ch2.
  frmData* f = read(RecordBuilder().add(block('A', {1, 2, 3})));
  ASSERT_TRUE(finish(f));
  EXPECT_FALSE(f->isVisible());
  // Row 3, column 3 is block A's third sample.
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(3, 3), "3");

  // A rejected file leaves the table closed.
  w.SimpleWav(record(RecordBuilder("XYZ").add(block('1', {1}))));
  EXPECT_EQ(frmDataWindow(), nullptr);
  // Cancelling the Open dialog closes it too.
  f = read(RecordBuilder().add(block('1', {4})));
  ASSERT_NE(f, nullptr);
  // A null answer stands for pressing Cancel in the Open dialog.
  dialogs.fileAnswers.push_back(std::nullopt);
  w.mnuOpen_Click();
  EXPECT_EQ(frmDataWindow(), nullptr);
}

TEST_F(DataTable, NewRecordDuringTheFillStopsIt) {
  load();
  // Three thousand rows, so the old fill is surely still running when the probe reads the new
  // record.
  std::vector<int16_t> old(3000, 11), fresh(5000, -7);
  frmData* f = read(RecordBuilder().add(block('1', old)), "old.bin");
  // The QPointer turns null once the window is deleted, which the last check uses.
  QPointer<frmData> first = f;
  frmData* second = nullptr;
  int rowsAtReload = 0;
  fillWithProbe(f, [&] {
    rowsAtReload = writtenRows(*f->MSFlexGrid1);
    // Reading another record while the fill yields must stop the old fill and load a second table.
    second = read(RecordBuilder().add(block('1', fresh)).add(block('2', fresh)), "new.bin");
  });
  // The stopped table is marked unloaded but is not deleted while its fill is still on the stack.
  ASSERT_TRUE(first) << "kept alive until its fill has returned";
  EXPECT_TRUE(first->isUnloaded());
  EXPECT_EQ(first->fillState(), frmData::Fill::Stopped);
  EXPECT_FALSE(first->isVisible());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.data());
  EXPECT_EQ(frmDataWindow(), second);

  // The stopped table holds the old record only, up to where it stopped.
  const FlexGrid& g = *first->MSFlexGrid1;
  EXPECT_GT(rowsAtReload, 40);
  EXPECT_EQ(writtenRows(g), rowsAtReload) << "no row after the reload";
  for (int r = 1; r < g.Rows(); ++r) {
    const bool written = r <= rowsAtReload;
    ASSERT_EQ(g.TextMatrix(r, 1), written ? "11" : "") << r;
    ASSERT_EQ(g.TextMatrix(r, 2), "") << r;
  }
  // The grid keeps the row count of the old record, even though only some rows were written.
  EXPECT_EQ(g.Rows(), 3001);

  ASSERT_TRUE(finish(second));
  EXPECT_EQ(second->fillState(), frmData::Fill::Done);
  EXPECT_EQ(second->MSFlexGrid1->Rows(), 5001);
  EXPECT_EQ(second->MSFlexGrid1->TextMatrix(5000, 2), "-7");
  // The first table was queued with deleteLater, and this flush deletes it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first) << "the stopped window is released afterwards";
}

TEST_F(DataTable, FailuresAndOversizedCountsStopSafely) {
  load();
  // A count beyond the stored samples lists only what is stored.
  frmData* f = read(RecordBuilder().add(block('1', {1, 2})));
  ASSERT_TRUE(finish(f));
  unloadFrmData();
  // Counts beyond the stored samples and negative counts are set on purpose; the table must still
  // cap its rows at kMaxSamples plus the header.
  shared().rec.ReadCount[0] = 2000000000;
  shared().rec.ReadCount[1] = -5;
  f = &loadFrmData(*win);
  ASSERT_TRUE(finish(f));
  EXPECT_EQ(f->fillState(), frmData::Fill::Done);
  EXPECT_EQ(f->MSFlexGrid1->Rows(), kMaxSamples + 1);

  // A value that does not fit a 32-bit float ends the fill without a message.
  unloadFrmData();
  shared().rec.ReadCount = {100, 100, 0, 0, 0, 0};
  shared().rec.ChanOn = {1, 1, 0, 0, 0, 0};
  // 1000 × 3e38 exceeds the largest float, while sample 0 of channel 1 gives 0 and fits. So the
  // fill stops at channel 1's second row.
  shared().rec.VoltScale = {1.0f, 3e38f, 1, 1, 1, 1};
  shared().rec.Samples[1][0] = 0;
  shared().rec.Samples[1][1] = 1000;
  f = &loadFrmData(*win);
  ASSERT_TRUE(finish(f));
  EXPECT_EQ(f->fillState(), frmData::Fill::Stopped);
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(2, 1), "2") << "channel 0 was written first";
  // The first 40-row chunk writes channel 0 before channel 1, so channel 0 is full down to row 40
  // and channel 1 stops after row 1.
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(40, 1), "0");
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(1, 2), "0");
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(2, 2), "");
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(41, 0), "") << "rows not yet written stay empty";
  // The overflow stops the fill without showing any message.
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DataTable, TextExportOfTheSelectedColumns) {
  load();
  BlockSpec ch1 = block('1', {10, -20, 3});
  ch1.voltScale = 0.5f;
  ch1.probeField = 1;
  frmData* f = read(RecordBuilder().add(ch1));
  ASSERT_TRUE(finish(f));
  const std::string unit = f->Label1->text().toStdString();
  // The unit line is the Label1 caption, and text exports start with it.
  EXPECT_EQ(unit, "单位：（mV）");

  struct Case { std::vector<int> columns; int width; };
  // Each ticked column takes one 14-character field, so the width is 14 × the ticked count.
  // Ticking none still writes lines, each of them empty.
  const Case cases[] = {{{0, 1, 2, 3, 4, 5, 6}, 98}, {{0}, 14}, {{0, 1}, 28}, {{}, 0}, {{1, 6}, 28}};
  int k = 0;
  for (const Case& c : cases) {
    f->mnuSelectNone_Click();
    // mnuSelectNone_Click clears every box first, so only this case's columns are ticked.
    for (int j : c.columns) f->SaveCheck[j]->setChecked(true);
    const std::string name = "dat/t" + std::to_string(k++) + ".txt";
    save(f, name);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().prompt, "文件保存成功");
    EXPECT_EQ(dialogs.messages.back().flags, vb::OKOnly);
    // A successful save stores the chosen path in the shared transfer name.
    EXPECT_EQ(shared().xfer.RecvFileName, app.path(name));

    const std::vector<std::string> lines = splitLines(app.read(name));
    ASSERT_EQ(lines.size(), 5u) << name;  // unit line, header row, three samples
    EXPECT_EQ(lines[0], unit);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(static_cast<int>(lines[i].size()), c.width) << name << " " << i;
  }
  // Columns 0 and 1: the worked example.
  const std::vector<std::string> two = splitLines(app.read("dat/t2.txt"));
  // Scale 0.5 with probe field 1 gives "/ 10". The samples 10, -20 and 3 become 5, -10 and 1.5.
  // The index column's header is blank.
  EXPECT_EQ(two[1], std::string(14, ' ') + pad("ch1 / 10"));
  EXPECT_EQ(two[2], pad("1") + pad("5"));
  EXPECT_EQ(two[3], pad("2") + pad("-10"));
  EXPECT_EQ(two[4], pad("3") + pad("1.5"));
  const std::vector<std::string> all = splitLines(app.read("dat/t0.txt"));
  EXPECT_EQ(all[1].substr(0, 14), std::string(14, ' '));
  // The third field of the header row belongs to ch2.
  EXPECT_EQ(all[1].substr(28, 14), pad("ch2 / 1"));
  EXPECT_EQ(splitLines(app.read("dat/t1.txt"))[1], std::string(14, ' ')) << "the header row of column 0 alone";
}

TEST_F(DataTable, SaveWaitsUntilTheTableIsComplete) {
  load();
  frmData* f = read(RecordBuilder().add(block('1', std::vector<int16_t>(3000, 4))));
  // Save stays disabled until the fill is done.
  EXPECT_FALSE(f->CmdSave->isEnabled()) << "before the first tick the table is empty";
  bool enabledMidFill = true;
  fillWithProbe(f, [&] {
    enabledMidFill = f->CmdSave->isEnabled();
    // A click while Save is disabled must not open the save dialog.
    f->CmdSave_Click();
  });
  EXPECT_FALSE(enabledMidFill);
  EXPECT_TRUE(dialogs.fileRequests.empty()) << "no save of a half-written table";
  ASSERT_EQ(f->fillState(), frmData::Fill::Done);
  EXPECT_TRUE(f->CmdSave->isEnabled());
  save(f, "dat/full.txt");
  const std::vector<std::string> lines = splitLines(app.read("dat/full.txt"));
  // Unit line, header and 3000 samples give 3002 lines.
  ASSERT_EQ(lines.size(), 3002u);
  // Every box starts ticked, so the five unused channels add blank fields.
  EXPECT_EQ(lines.back(), pad("3000") + pad("4") + std::string(14 * 5, ' '));
}

TEST_F(DataTable, CaptionsComeFromTheLanguageFileAndLeadTheExports) {
  // Language=1 makes the table take its captions from English.Lan. Entries are keyed by control
  // name.
  settings("[Common]\nLanguage=1\n");
  app.write("English.Lan", "[frmData]\nCaption=Data Table\nLabel1=Unit: (mV)\nSaveCheck0=Sequence\n");
  load();
  frmData* f = read(RecordBuilder().add(block('1', {2})));
  ASSERT_TRUE(finish(f));
  EXPECT_EQ(f->windowTitle().toStdString(), "Data Table");
  EXPECT_EQ(f->SaveCheck[0]->text().toStdString(), "Sequence");
  EXPECT_EQ(f->CmdExit->text().toStdString(), "Exit") << "captions without an entry stay";
  save(f, "dat/en.txt");
  EXPECT_EQ(splitLines(app.read("dat/en.txt"))[0], "Unit: (mV)");
  // The workbook also starts with the Label1 text, in cell A1.
  save(f, "dat/en.xlsx", 2);
  EXPECT_EQ(workbookCells(app.path("dat/en.xlsx")).at("A1"), text("Unit: (mV)"));
}

TEST_F(DataTable, WorkbookHoldsHeadersAndPresentSelectedColumnsAsNumbers) {
  load();
  BlockSpec ch1 = block('1', {1, 2, 3, 4});
  ch1.voltScale = 0.25f;
  BlockSpec a = block('A', {-100, 50});
  a.voltScale = 8;
  a.probeField = 3;
  frmData* f = read(RecordBuilder().add(ch1).add(a));
  ASSERT_TRUE(finish(f));
  // Filter 2 writes the workbook.
  save(f, "dat/book.xlsx", 2);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "文件保存成功");
  ASSERT_TRUE(app.exists("dat/book.xlsx")) << "stored under the chosen name";

  const auto cells = workbookCells(app.path("dat/book.xlsx"));
  // Row 1 holds the unit and headers, and data starts at row 2. Each number's format has as many
  // decimals as its grid text: 0.25 gets "0.00", 0.5 gets "0.0" and 1 gets "0". Block A, scaled by
  // 8 with probe field 3, gives -800 and 400 under "A / 1000".
  const std::map<std::string, SheetCell> expected = {
      {"A1", text("单位：（mV）")}, {"B1", text("ch1 / 1")}, {"C1", text("ch2 / 1")}, {"D1", text("A / 1000")},
      {"E1", text("B / 1")}, {"F1", text("C / 1")}, {"G1", text("D / 1")},
      {"A2", number("1", "0")}, {"A3", number("2", "0")}, {"A4", number("3", "0")}, {"A5", number("4", "0")},
      {"B2", number("0.25", "0.00")}, {"B3", number("0.5", "0.0")}, {"B4", number("0.75", "0.00")},
      {"B5", number("1", "0")}, {"D2", number("-800", "0")}, {"D3", number("400", "0")}};
  EXPECT_EQ(cells, expected) << "CH2 selected but absent stays empty below row 1";

  // Unticked columns are left out, headers stay.
  f->SaveCheck[0]->setChecked(false);
  f->SaveCheck[3]->setChecked(false);
  // An upper-case extension is still taken as the workbook's.
  save(f, "dat/book2.XLSX", 2);
  // Unticking boxes 0 and 3 drops the data in columns A and D, but not their headers.
  const auto fewer = workbookCells(app.path("dat/book2.XLSX"));
  EXPECT_EQ(fewer.count("A2"), 0u);
  EXPECT_EQ(fewer.count("D2"), 0u);
  EXPECT_EQ(fewer.at("D1"), text("A / 1000"));
  EXPECT_EQ(fewer.at("B5"), number("1", "0"));
}

TEST_F(DataTable, WorkbookNameEndsInItsFormatsExtension) {
  load();
  frmData* f = read(RecordBuilder().add(block('1', {1})));
  ASSERT_TRUE(finish(f));
  // A name without an .xlsx extension gets one appended, even after ".xls". A mixed-case ".Xlsx"
  // is kept as typed.
  const std::pair<const char*, const char*> cases[] = {
      {"dat/plain", "dat/plain.xlsx"}, {"dat/old.xls", "dat/old.xls.xlsx"}, {"dat/kept.Xlsx", "dat/kept.Xlsx"}};
  for (const auto& [typed, stored] : cases) {
    dialogs.messages.clear();
    save(f, typed, 2);
    EXPECT_TRUE(app.exists(stored)) << typed;
    EXPECT_FALSE(std::string(typed) != stored && app.exists(typed)) << typed;
    EXPECT_EQ(shared().xfer.RecvFileName, app.path(stored));
    ASSERT_EQ(dialogs.messages.size(), 1u) << typed;
    EXPECT_EQ(workbookCells(app.path(stored)).at("B1"), text("ch1 / 1"));
  }
  // The question is about the file that would be replaced.
  dialogs.messages.clear();
  dialogs.messageAnswers = {vb::No};
  // "dat/plain.xlsx" exists from the first case, so typing "dat/plain" asks about that file.
  save(f, "dat/plain", 2);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  // The text export keeps the name as chosen.
  dialogs.messages.clear();
  // The text export appends no extension.
  save(f, "dat/plain", 1);
  EXPECT_TRUE(app.exists("dat/plain"));
}

TEST_F(DataTable, SpreadsheetProgramSumsTheValuesAsShown) {
  load();
  std::vector<int16_t> sine(1000);
  // A sine of amplitude 900 over 1000 samples, scaled by 0.123, gives many values with decimals to
  // sum.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<int16_t>(std::lround(900 * std::sin(i * 0.05)));
  BlockSpec ch1 = block('1', sine);
  ch1.voltScale = 0.123f;
  BlockSpec big = block('B', {1, -2, 3});
  big.voltScale = 1234567.8f;
  BlockSpec tiny = block('C', {1, 3});
  tiny.voltScale = 1e-5f;
  frmData* f = read(RecordBuilder().add(ch1).add(big).add(tiny));
  ASSERT_TRUE(finish(f));
  save(f, "dat/sum.xlsx", 2);
  const FlexGrid& g = *f->MSFlexGrid1;
  // Column 4 is block B. Its -2 × 1234567.8 shows with no decimals.
  ASSERT_EQ(g.TextMatrix(2, 4), "-2469136");
  // Column 5 is block C. 1e-5 shows in exponent form.
  ASSERT_EQ(g.TextMatrix(1, 5), "1E-05");

  // In the file: numbers whose format shows the table's digits.
  const auto cells = workbookCells(app.path("dat/sum.xlsx"));
  // Exponent-form values are stored with an exponent format, so the sheet shows them the way the
  // grid does.
  EXPECT_EQ(cells.at("F2"), number("1E-05", "0E+00"));
  EXPECT_EQ(cells.at("F3"), number("3E-05", "0E+00"));
  EXPECT_EQ(cells.at("E3"), number("-2469136", "0"));
  // Grid row r lands in sheet row r + 1, so index 1000 is in A1001.
  EXPECT_EQ(cells.at("A1001"), number("1000", "0"));

  const auto calc = readWithLibreOffice(app.path("dat/sum.xlsx"), app.path("calc"));
  if (!calc) GTEST_SKIP() << "LibreOffice (soffice) not installed";
  ASSERT_FALSE(calc->empty()) << "LibreOffice could not read the workbook";
  EXPECT_EQ(calc->at("B1").type, "string");
  double shownSum = 0, calcSum = 0;
  for (int r = 1; r < g.Rows(); ++r) {
    // Checks the index, ch1, B and C columns. Grid column c maps to the letter A + c.
    for (int c : {0, 1, 4, 5}) {
      const std::string& t = g.TextMatrix(r, c);
      if (t.empty()) continue;
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
      ASSERT_EQ(calc->count(ref), 1u) << ref;
      const CalcCell& cell = calc->at(ref);
      EXPECT_EQ(cell.type, "float") << ref;
      EXPECT_EQ(cell.shown, t) << ref << ": shown with the table's digits";
      if (c == 1) {
        shownSum += std::stod(t);
        calcSum += std::stod(cell.value);
      }
    }
  }
  // The stored values are those the grid shows, so LibreOffice's sum matches the sum of the shown
  // texts to within a few ULPs.
  EXPECT_DOUBLE_EQ(calcSum, shownSum) << "a SUM over the column is the sum of the values as shown";
  EXPECT_NE(shownSum, 0);
}

TEST_F(DataTable, ExportsWritePointDecimalsUnderACommaLocale) {
  load();
  BlockSpec ch1 = block('1', {1, -3});
  ch1.voltScale = 0.25f;
  frmData* f = read(RecordBuilder().add(ch1));
  ASSERT_TRUE(finish(f));
  CommaDecimals comma;
  // Switches the process to a locale with a decimal comma, or skips when no such locale can be set
  // up.
  if (!comma.enable(app.path("locale"))) GTEST_SKIP() << "no locale with a decimal comma to be had";

  save(f, "dat/comma.txt");
  save(f, "dat/comma.xlsx", 2);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  for (const auto& m : dialogs.messages) EXPECT_EQ(m.prompt, "文件保存成功");
  const std::vector<std::string> lines = splitLines(app.read("dat/comma.txt"));
  ASSERT_EQ(lines.size(), 4u);
  // The second field of each data line must use a point: 0.25 and -3 × 0.25 = -0.75.
  EXPECT_EQ(lines[2].substr(14, 14), pad("0.25"));
  EXPECT_EQ(lines[3].substr(14, 14), pad("-0.75"));

  // Every number in the sheet's XML must read as a number, or the whole
  // workbook is refused as damaged.
  const QString sheet = QString::fromUtf8(workbookPart(app.path("dat/comma.xlsx"), "xl/worksheets/sheet1.xml"));
  // Checks that the sheet's XML was read to its end before looking for commas in it.
  ASSERT_TRUE(sheet.contains("<pageMargins")) << sheet.toStdString();
  // Matches any attribute value written with a decimal comma, such as "0,25".
  EXPECT_FALSE(sheet.contains(QRegularExpression("=\"-?\\d+,\\d+\""))) << sheet.toStdString();
  const auto cells = workbookCells(app.path("dat/comma.xlsx"));
  EXPECT_EQ(cells.at("B2"), number("0.25", "0.00"));
  EXPECT_EQ(cells.at("B3"), number("-0.75", "0.00"));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  // The saves must leave the comma locale in force once they are done.
  EXPECT_STREQ(buf, "1,5") << "the user's number format is left as it was";
}

TEST_F(DataTable, SaveDialogQuestionAndFailures) {
  load();
  frmData* f = read(RecordBuilder().add(block('1', {1})));
  ASSERT_TRUE(finish(f));
  shared().xfer.RecvFileName = "received.bin";

  // Cancel: nothing happens.
  dialogs.fileAnswers.push_back(std::nullopt);
  f->CmdSave_Click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  const FileDialogRequest& req = dialogs.fileRequests[0];
  EXPECT_TRUE(req.save);
  // The suggested name is the app's dat/D followed by ten digits.
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(QString::fromStdString(app.path("dat/D"))) +
                                 "\\d{10}$")
                  .match(QString::fromStdString(req.fileName))
                  .hasMatch())
      << req.fileName;
  EXPECT_EQ(req.filter, "Text file (*.txt)|*.TXT|Excel file|*.xlsx");
  EXPECT_EQ(req.filterIndex, 1);
  EXPECT_TRUE(dialogs.messages.empty());
  // A cancelled save leaves the shared transfer name as it was.
  EXPECT_EQ(shared().xfer.RecvFileName, "received.bin");

  // An existing file answered No stays untouched, though its name is taken.
  app.write("dat/keep.txt", "precious");
  // No to the overwrite question stops the save, yet the name has already been stored.
  dialogs.messageAnswers = {vb::No};
  save(f, "dat/keep.txt");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "File Exist!  Do you want to continue ?");
  EXPECT_EQ(dialogs.messages[0].flags, vb::YesNo | vb::Exclamation);
  EXPECT_EQ(dialogs.messages[0].title, "Message");
  EXPECT_EQ(app.read("dat/keep.txt"), "precious");
  EXPECT_EQ(shared().xfer.RecvFileName, app.path("dat/keep.txt"));

  // Yes overwrites it.
  dialogs.messages.clear();
  dialogs.messageAnswers = {vb::Yes};
  save(f, "dat/keep.txt");
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].prompt, "文件保存成功");
  // The overwritten file holds the unit line, the header and one sample.
  EXPECT_EQ(splitLines(app.read("dat/keep.txt")).size(), 3u);

  // A folder that does not exist: the error number and text, no success.
  for (int filter : {1, 2}) {
    dialogs.messages.clear();
    save(f, "missing/out.txt", filter);
    ASSERT_EQ(dialogs.messages.size(), 1u) << filter;
    EXPECT_TRUE(QRegularExpression("^-?\\d+:.+").match(QString::fromStdString(dialogs.messages[0].prompt)).hasMatch())
        << dialogs.messages[0].prompt;
    EXPECT_NE(dialogs.messages[0].prompt, "文件保存成功");
    EXPECT_FALSE(QDir(QString::fromStdString(app.path("missing"))).exists());
  }
  // A named pipe nobody reads fails at once instead of hanging the window.
  for (const auto& [filter, name] : {std::pair{1, "dat/pipe"}, std::pair{2, "dat/pipe.xlsx"}}) {
    // A FIFO with no reader; the Yes answer lets the save go ahead into it.
    ASSERT_EQ(::mkfifo(app.path(name).c_str(), 0600), 0);
    dialogs.messages.clear();
    dialogs.messageAnswers = {vb::Yes};
    save(f, name, filter);
    ASSERT_EQ(dialogs.messages.size(), 2u) << filter;
    EXPECT_TRUE(QRegularExpression("^\\d+:.+").match(QString::fromStdString(dialogs.messages[1].prompt)).hasMatch())
        << dialogs.messages[1].prompt;
  }
  // A file the user may not write is refused, as a write into it would be.
  for (const auto& [filter, name] : {std::pair{1, "dat/locked.txt"}, std::pair{2, "dat/locked.xlsx"}}) {
    app.write(name, "locked");
    ASSERT_EQ(::chmod(app.path(name).c_str(), 0444), 0);
    dialogs.messages.clear();
    dialogs.messageAnswers = {vb::Yes};
    {
      // Drops the process's power to write files that their modes forbid, so the 0444 mode applies
      // as it would for a user. Dropped() must confirm this.
      WithoutFileAccessOverride asUser;
      ASSERT_TRUE(asUser.Dropped());
      save(f, name, filter);
    }
    ASSERT_EQ(dialogs.messages.size(), 2u) << filter;
    // The prompt joins 13 with the system text for EACCES.
    EXPECT_EQ(dialogs.messages[1].prompt, "13:" + std::string(std::strerror(EACCES))) << filter;
    EXPECT_EQ(app.read(name), "locked") << filter;
  }
}

// On a full disk both exports report the error and leave no half file: an
// earlier file of the chosen name stays as it was, a new name stays free.
TEST_F(DataTable, AFailedExportLeavesNoHalfFile) {
  load();
  std::vector<int16_t> wave(3000);
  // Two channels of 3000 varied values make both exports large: about 3002 text lines of 100 bytes
  // with every box ticked.
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(std::lround(900 * std::sin(i * 0.37)));
  frmData* f = read(RecordBuilder().add(block('1', wave)).add(block('2', wave)));
  ASSERT_TRUE(finish(f));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(app.path("full"))));
  // Mounts a 1 MiB file system on the folder, or skips the test with the reason.
  SmallDisk disk(app.path("full"), 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const auto filesOnDisk = [&] {
    const QDir full(QString::fromStdString(app.path("full")));
    return full.entryList(QDir::Files | QDir::Hidden, QDir::Name).join(" ").toStdString();
  };
  app.write("full/old.txt", "earlier text");
  app.write("full/old.xlsx", "earlier workbook");
  // A distinct mode, so the later check can see that the overwrite keeps it.
  ASSERT_EQ(::chmod(app.path("full/old.txt").c_str(), 0640), 0);
  ASSERT_TRUE(disk.fill(16 * 1024)) << "room for a start, not for the whole";

  const std::pair<const char*, int> cases[] = {
      {"full/old.txt", 1}, {"full/new.txt", 1}, {"full/old.xlsx", 2}, {"full/new.xlsx", 2}};
  for (const auto& [name, filter] : cases) {
    dialogs.messages.clear();
    dialogs.messageAnswers = {vb::Yes};
    save(f, name, filter);
    ASSERT_FALSE(dialogs.messages.empty()) << name;
    const std::string shown = dialogs.messages.back().prompt;
    EXPECT_TRUE(QRegularExpression("^\\d+:.+").match(QString::fromStdString(shown)).hasMatch()) << name << shown;
    if (filter == 1) {
      // The text export reports 28 with the system text for ENOSPC. The workbook export only has
      // to match "number:text".
      EXPECT_EQ(shown, "28:" + std::string(std::strerror(ENOSPC))) << name;
    }
  }
  // (the first bytes only, so a half file does not flood the log)
  EXPECT_EQ(app.read("full/old.txt").substr(0, 40), "earlier text");
  EXPECT_EQ(app.read("full/old.xlsx").substr(0, 40), "earlier workbook");
  // Only the filler and the two earlier files remain, so no partial or temporary file is left
  // behind.
  EXPECT_EQ(filesOnDisk(), std::string(SmallDisk::kFiller) + " old.txt old.xlsx");

  // With room again: the earlier file is replaced and keeps its mode, and a
  // name as long as the folder takes is written too.
  ASSERT_TRUE(disk.empty());
  // 250 characters plus ".txt" or ".xlsx" gives names of up to 255 bytes.
  const std::string longName = std::string(250, 'n');
  const std::pair<std::string, int> again[] = {
      {"full/old.txt", 1}, {"full/" + longName + ".txt", 1}, {"full/" + longName + ".xlsx", 2}};
  for (const auto& [name, filter] : again) {
    dialogs.messages.clear();
    dialogs.messageAnswers = {vb::Yes};
    save(f, name, filter);
    ASSERT_FALSE(dialogs.messages.empty()) << name;
    EXPECT_EQ(dialogs.messages.back().prompt, "文件保存成功") << name;
  }
  EXPECT_EQ(splitLines(app.read("full/old.txt")).size(), 3002u);
  struct stat st {};
  ASSERT_EQ(::stat(app.path("full/old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(workbookCells(app.path("full/" + longName + ".xlsx")).at("B1"), text("ch1 / 1"));
  // The filler is gone, and the new files sit beside the replaced ones.
  EXPECT_EQ(filesOnDisk(), longName + ".txt " + longName + ".xlsx old.txt old.xlsx");
}

TEST_F(DataTable, SaveDialogAndItsMessageBelongToTheTable) {
  FrmCom& w = load();
  w.show();
  frmData* f = read(RecordBuilder().add(block('1', {5, 6})));
  ASSERT_TRUE(finish(f));
  w.mnuTabular_Click();
  ASSERT_TRUE(waitUntil([f] { return f->windowHandle() && f->windowHandle()->isExposed(); }, "the table to show"));

  // The real dialogs, answered as shown: each notes the window it belongs to,
  // the one a window manager puts back in front when the dialog closes.
  setDialogBackend(nullptr);
  // A dialog's owner is the transient parent of its native window.
  const auto ownerOf = [](QWidget* d) { return d->windowHandle() ? d->windowHandle()->transientParent() : nullptr; };
  QWindow* dialogOwner = nullptr;
  QWindow* messageOwner = nullptr;
  QString messageText;
  QStringList filters;
  const WhenShown<QFileDialog> save([&](QFileDialog& d) {
    dialogOwner = ownerOf(&d);
    filters = d.nameFilters();
    QMetaObject::invokeMethod(&d, "accept");
  }, "the save dialog");
  const WhenShown<QMessageBox> saved([&](QMessageBox& m) {
    messageOwner = ownerOf(&m);
    messageText = m.text();
    m.accept();
  }, "the message that the file was saved");
  f->CmdSave_Click();
  // The scripted backend is restored before the checks, so a failed assertion does not leave real
  // dialogs on for later tests.
  setDialogBackend(&dialogs);
  EXPECT_EQ(messageText, QString::fromUtf8("文件保存成功"));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(shared().xfer.RecvFileName)));
  ASSERT_NE(f->windowHandle(), nullptr);
  EXPECT_EQ(dialogOwner, f->windowHandle()) << "the save dialog belongs to the table, not the main window";
  EXPECT_EQ(messageOwner, f->windowHandle());
  // Each filter shows one pattern, not a lower-case and an upper-case one.
  EXPECT_EQ(filters.join(" | "), "Text file (*.txt) | Excel file (*.xlsx)") << "each pattern shown once";

  // Other dialogs still belong to the main window.
  setDialogBackend(nullptr);
  QWindow* laterOwner = nullptr;
  const WhenShown<QMessageBox> later([&](QMessageBox& m) {
    laterOwner = ownerOf(&m);
    m.accept();
  }, "the later message");
  ::dialogs().messageBox("later", vb::OKOnly, "t");
  setDialogBackend(&dialogs);
  EXPECT_EQ(laterOwner, w.windowHandle());
}

TEST_F(DataTable, ExitHidesAndTheCommandShowsTheSameTable) {
  FrmCom& w = load();
  frmData* f = read(RecordBuilder().add(block('1', {5, 6})));
  ASSERT_TRUE(finish(f));
  w.mnuTabular->trigger();
  EXPECT_TRUE(f->isVisible());
  f->SaveCheck[2]->setChecked(false);
  // Exit hides the table but keeps it loaded.
  f->CmdExit->click();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(frmDataWindow(), f) << "still loaded";

  // The record changes while the table is hidden. Showing the table again must not pick up the
  // change.
  shared().rec.Samples[0][0] = 99;
  w.mnuTabular_Click();
  EXPECT_EQ(frmDataWindow(), f);
  EXPECT_TRUE(f->isVisible());
  // Gives a timer the chance to refill, should one have been started.
  QTest::qWait(20);
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(1, 1), "5") << "not refilled";
  EXPECT_FALSE(f->SaveCheck[2]->isChecked()) << "check boxes kept";

  // Closing through the title bar unloads; the command then loads a fresh table.
  f->close();
  EXPECT_EQ(frmDataWindow(), nullptr);
  w.mnuTabular_Click();
  frmData* again = frmDataWindow();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->MSFlexGrid1->TextMatrix(1, 1), "99");
  EXPECT_TRUE(again->SaveCheck[2]->isChecked()) << "check boxes start set at every load";
}

TEST_F(DataTable, RightPressOnTheSaveFramePopsUpTheSelectMenu) {
  FrmCom& w = load();
  w.mnuTabular_Click();
  frmData* f = frmDataWindow();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(finish(f));
  // With no record read, the grid holds only its header row.
  EXPECT_EQ(f->MSFlexGrid1->Rows(), 1) << "no record: the header row only";
  EXPECT_EQ(f->MSFlexGrid1->TextMatrix(0, 1), "ch1 / 10") << "probe exponent 1 from start-up";
  EXPECT_EQ(f->windowTitle().toStdString(), "数值列表");
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    const QRect s = scr->geometry();
    // The table is centred on the primary screen's geometry.
    EXPECT_EQ(f->pos(), QPoint(s.x() + (s.width() - f->width()) / 2, s.y() + (s.height() - f->height()) / 2))
        << "centred on the screen";
  }

  // A right press on a check box pops up the menu without toggling the box.
  QTest::mousePress(f->SaveCheck[4], Qt::RightButton);
  EXPECT_TRUE(f->mnuSelect->isVisible());
  EXPECT_TRUE(f->SaveCheck[4]->isChecked()) << "a right press does not toggle";
  f->mnuSelect->hide();
  // Hiding the menu first keeps its popup from blocking the next steps.
  f->mnuSelectNone->trigger();
  for (auto* c : f->SaveCheck) EXPECT_FALSE(c->isChecked());
  // A right press on the frame around the boxes pops up the same menu.
  QTest::mousePress(f->Frame1, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_TRUE(f->mnuSelect->isVisible());
  f->mnuSelect->hide();
  f->mnuSelectAll->trigger();
  for (auto* c : f->SaveCheck) EXPECT_TRUE(c->isChecked());
}

}  // namespace

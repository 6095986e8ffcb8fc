// The printed page: geometry in twips, the legend, labels and graph box on the
// preview's page picture and on a real PDF print, failures, and the screen's
// values left as they were.
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>

#include "CommaDecimals.h"
#include "NumText.h"
#include "PageLayout.h"
#include "PrintFixture.h"
#include "WaitUntil.h"

namespace {

TEST(PageGeometry, ScaleIsTheZoomWithOneDecimalAndStaysRenderable) {
  struct Case { bool printer; int32_t zoom; float scale; };
  const Case cases[] = {{false, 100, 1.0f},  {false, 75, 0.8f},          {false, 125, 1.3f},
                        {false, 150, 1.5f},  {true, 37, 1.0f},           {true, 0, 1.0f},
                        {false, 3, kMinPageScale}, {false, 0, kMinPageScale}, {false, 100000, kMaxPageScale},
                        {false, -20, kMinPageScale}};
  for (Case c : cases) EXPECT_FLOAT_EQ(pageScale(c.printer, c.zoom), c.scale) << c.printer << " " << c.zoom;

  // The same for a user whose locale writes a decimal comma.
  QTemporaryDir dir;
  CommaDecimals comma;
  if (!comma.enable(dir.path().toStdString())) GTEST_SKIP() << "no locale with a decimal comma to be had";
  for (Case c : cases) EXPECT_FLOAT_EQ(pageScale(c.printer, c.zoom), c.scale) << "comma " << c.printer << " " << c.zoom;
}

TEST(PageGeometry, GraphBoxSitsBelowTheLegendAtThreeToTwo) {
  // Wider than 3:2: full height, narrowed to 1.5 x the height.
  BoxGeometry wide = fitGraphBox(1000, 500, 20000, 8000, 1500);
  EXPECT_EQ(wide.top, 1610);
  EXPECT_EQ(wide.left, 1067);
  EXPECT_EQ(wide.h, 8000 - 500 - 110);
  EXPECT_EQ(wide.w, 3 * 7390 / 2);
  // Taller: full width (less the label column), height 2/3 of it.
  BoxGeometry tall = fitGraphBox(567, 567, 10000, 15000, 567);
  EXPECT_EQ(tall.top, 677);
  EXPECT_EQ(tall.w, 10000 - 567);
  EXPECT_EQ(tall.h, 6289);  // 2 * 9433 / 3 = 6288.67
  // Halves go to the even neighbour: 3 * 1001 / 2 = 1501.5.
  EXPECT_EQ(fitGraphBox(0, 0, 5000, 1111, 0).w, 1502);
}

TEST(PageGeometry, ZeroLevelIsTheMarkerCentreCarriedIntoTheBox) {
  EXPECT_DOUBLE_EQ(zeroLevelInBox(2895, 210, 6000, 6000), 3000);
  EXPECT_DOUBLE_EQ(zeroLevelInBox(-105, 210, 6000, 9000), 0);
  EXPECT_DOUBLE_EQ(pageHorizOffset(60, 9000), 900);
}

class PageLayout : public PrintFixture {
 protected:
  // The page picture as the preview renders it (no preview window around it).
  QImage preview(FrmCom& w, int32_t zoom) {
    shared().print.PageWidth = 11907;
    shared().print.PageHeight = 16840;
    pic = std::make_unique<PagePicture>(nullptr);
    w.PrintResult(*pic, zoom);
    if (const char* keep = std::getenv("OSCARTA_KEEP_PREVIEW")) pic->image().save(keep);
    return pic->image();
  }
  // Where the graph box must be on the preview page, in twips.
  BoxGeometry expectedBox(double scale, int legendLines) {
    PageMetrics m;
    EXPECT_TRUE(thePrinter().metrics(m));
    const PrintSettings& p = shared().print;
    const int32_t offTop = *numtext::toInt32((m.physicalHeight - m.printableHeight) / 2);
    const int32_t offLeft = *numtext::toInt32((m.physicalWidth - m.printableWidth) / 2);
    const int32_t top = *numtext::toInt32(scale * (p.MarginTop + offTop));
    const int32_t left = *numtext::toInt32(scale * (p.MarginLeft + offLeft));
    const int32_t h = *numtext::toInt32(scale * *numtext::toInt32(m.printableHeight - p.MarginTop - p.MarginBottom));
    const int32_t w = *numtext::toInt32(scale * *numtext::toInt32(m.printableWidth - p.MarginLeft - p.MarginRight));
    PagePicture probe(nullptr);
    probe.setFontSize(12 * scale);
    return fitGraphBox(top, left, w, h, top + legendLines * probe.textHeight());
  }
  static void expectBoxAt(const QImage& img, const BoxGeometry& b) {
    // The canvas background fills the box and its 10-twip strip.
    const QRect r = boundsOf(img, kBack) | boundsOf(img, kGrid);
    ASSERT_FALSE(r.isNull());
    EXPECT_NEAR(r.left(), b.left / 15.0, 1.5);
    EXPECT_NEAR(r.top(), b.top / 15.0, 1.5);
    EXPECT_NEAR(r.width(), (b.w + 10) / 15.0, 3);
    EXPECT_NEAR(r.height(), (b.h + 10) / 15.0, 3);
  }
  std::unique_ptr<PagePicture> pic;
};

TEST_F(PageLayout, PreviewPageHasLegendLabelsAndBoxWhereTheLayoutPutsThem) {
  FrmCom& w = withRecord();
  w.setMarkerTop(1, 600);  // CH2's white label away from CH1's
  const QImage img = preview(w, 100);
  EXPECT_EQ(img.size(), QSize(794, 1123));  // 11907 x 16840 twips
  const BoxGeometry b = expectedBox(1.0, 2);
  expectBoxAt(img, b);

  // The dotted grey frame of the printable area inside the margins.
  const QRect grey = boundsOf(img, 0xC0C0C0);
  EXPECT_NEAR(grey.left(), (b.left - 567) / 15.0, 1.5);
  EXPECT_LT(grey.top(), b.top / 15 - 20);

  // Legend: the red channel's line in red, the white channel's line in black,
  // both indented 567 twips from the printable area's left.
  const int lineH = static_cast<int>(b.top - 110) / 15;
  const QRect legend(b.left / 15, 0, img.width() - b.left / 15, lineH);
  const QRect red = boundsOf(img.copy(legend), kRed);
  const QRect black = boundsOf(img.copy(legend), 0);
  ASSERT_FALSE(red.isNull());
  ASSERT_FALSE(black.isNull());
  EXPECT_LT(red.bottom(), black.top() + 3) << "CH1's line comes first";
  EXPECT_NEAR(red.left() + b.left / 15, b.left / 15, 4);

  // Labels: the red rule ends at the box's left edge at CH1's zero level.
  const double zero = w.PrintZeroY[0];
  const int ruleY = static_cast<int>((b.top + zero) / 15);
  const QRect labelColumn((b.left - 567) / 15, ruleY - 2, 567 / 15, 5);
  EXPECT_GT(countOf(img, kRed, labelColumn), 5);
  EXPECT_EQ(countOf(img, kRed, QRect(0, ruleY - 2, (b.left - 567) / 15 - 2, 5)), 0);
}

TEST_F(PageLayout, ZoomScalesPageAndFontButNotTheFixedDistances) {
  FrmCom& w = withRecord();
  const QImage img = preview(w, 150);
  EXPECT_EQ(img.size(), QSize(1191, 1684));
  expectBoxAt(img, expectedBox(1.5, 2));
}

TEST_F(PageLayout, WithoutShownChannelsTheBoxStarts110TwipsBelowTheTop) {
  FrmCom& w = withRecord();
  w.setRowChecked(0, false);
  w.setRowChecked(1, false);
  const QImage img = preview(w, 100);
  const BoxGeometry b = expectedBox(1.0, 0);
  expectBoxAt(img, b);
  EXPECT_EQ(countOf(img, kRed, img.rect()), 0);
  EXPECT_EQ(countOf(img, 0, img.rect()), 0);
}

TEST_F(PageLayout, PageDrawingLeavesTheScreenValuesAsTheyWere) {
  FrmCom& w = withRecord();
  shared().disp.HorizOffset[0] = 40;
  w.PicReDrawT();
  auto before = std::make_unique<DisplayArrays>(shared().disp);
  const QImage screen = w.Picture2->canvas().image();
  preview(w, 125);
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  const DisplayArrays& after = shared().disp;
  EXPECT_EQ(std::memcmp(&before->TraceX, &after.TraceX, sizeof after.TraceX), 0);
  EXPECT_EQ(std::memcmp(&before->TraceY, &after.TraceY, sizeof after.TraceY), 0);
  EXPECT_EQ(before->VoltPerUnit, after.VoltPerUnit);
  EXPECT_EQ(before->ZeroY, after.ZeroY);
  EXPECT_EQ(before->HorizOffset, after.HorizOffset);
  EXPECT_EQ(screen, w.Picture2->canvas().image());
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(PageLayout, FailureIsReportedAndThePageIsNotHandedOn) {
  FrmCom& w = withRecord();
  shared().rec.ReadCount[0] = 0;  // shown channel with nothing read
  preview(w, 100);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "11\r\nDivision by zero");
  EXPECT_EQ(dialogs.messages[0].flags, vb::Exclamation);

  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].prompt, "11\r\nDivision by zero");
  EXPECT_TRUE(jobs.empty()) << "a page that fails starts no print job";
  EXPECT_TRUE(pdfFiles().empty()) << "and writes no file";
}

class PageDrawing : public PageLayout {
 protected:
  // Draws a 9000 x 6000 twip box at the page's corner; returns the canvas.
  const QImage& box(FrmCom& w) {
    PagePicture page(nullptr);
    page.resizeTwips(12000, 8000);
    w.picHidden[2] = std::make_unique<Canvas>(1, 1, 1.0 / 15);  // twips, as the page layout sets it
    w.PrinterDrawT(*w.picHidden[2], 0, 0, 9000, 6000, page);
    return w.picHidden[2]->image();
  }
};

TEST_F(PageDrawing, GraticuleDivisionsFollowTheModel) {
  FrmCom& w = withRecord();
  w.mnuGraticule->setChecked(false);
  struct Case { const char* tag; int majorPx, otherPx; };
  for (Case c : {Case{"V11", 50, 60}, {"V01", 60, 50}}) {
    w.SimpleWav(record(RecordBuilder(c.tag).add(block('1', {0}))));
    shared().GridColorValue = kGrid;
    shared().ScreenBackColor = kBack;
    const QImage& img = box(w);
    EXPECT_EQ(img.size(), QSize(601, 401));
    // 12 px down: inside a 220-twip major tick, below the 110-twip minor ones.
    EXPECT_EQ(img.pixel(c.majorPx, 12) & 0xFFFFFF, qRgb(0, 0xC0, 0) & 0xFFFFFF) << c.tag;
    EXPECT_EQ(img.pixel(c.otherPx, 12) & 0xFFFFFF, qRgb(0x10, 0x30, 0x60) & 0xFFFFFF) << c.tag;
  }
}

TEST_F(PageDrawing, RecordSpansTheBoxAtTheAcquisitionTimeBase) {
  struct Case { int32_t stored, read; };
  for (Case c : {Case{1000, 1000}, Case{1000, 250}}) {
    FrmCom& w = withRecord();
    BlockSpec b = block('1', std::vector<int16_t>(c.stored, 0));
    b.read = c.read;
    w.SimpleWav(record(RecordBuilder().add(b)));
    shared().disp.LineColors[0] = kRed;
    shared().ScreenBackColor = kBack;
    const QImage& img = box(w);
    const QRect r = boundsOf(img, kRed);
    const double dx = 9000.0 / c.read;
    EXPECT_EQ(r.left(), 0) << c.read;
    EXPECT_NEAR(r.right(), (9000 - dx) / 15, 1.0) << c.read;
    EXPECT_NEAR(r.center().y(), w.PrintZeroY[0] / 15, 1.0);
    win.reset();
  }
}

TEST_F(PageDrawing, ScreenOffsetIsCarriedToTheBoxWidthAndTheScanGapStaysBlank) {
  FrmCom& w = withRecord();
  BlockSpec flat = block('1', std::vector<int16_t>(1000, 0));
  w.SimpleWav(record(RecordBuilder().add(flat)));
  shared().disp.LineColors[0] = kRed;
  shared().disp.HorizOffset[0] = 60;  // a tenth of the screen: 900 twips of a 9000-twip box
  EXPECT_EQ(boundsOf(box(w), kRed).left(), 60);

  BlockSpec scan = flat;
  scan.timeIdx = 22;
  scan.scanPos = 400;  // gap of 80 samples after the write position
  w.SimpleWav(record(RecordBuilder().add(scan)));
  shared().disp.LineColors[0] = kRed;
  const QImage& img = box(w);
  const int y = static_cast<int>(w.PrintZeroY[0] / 15);
  EXPECT_GT(countOf(img, kRed, QRect(100, y - 1, 100, 3)), 90);
  EXPECT_EQ(countOf(img, kRed, QRect(243, y - 1, 42, 3)), 0) << "samples 400..480 lie at 240..288 px";
  EXPECT_GT(countOf(img, kRed, QRect(300, y - 1, 100, 3)), 90);
}

TEST_F(PageLayout, MarginsLeavingNoRoomReportAFailureInsteadOfAPage) {
  FrmCom& w = withRecord();
  PrintSettings& p = shared().print;
  p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = 5670;
  preview(w, 100);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].prompt, "380\r\nInvalid property value");
}

TEST_F(PageLayout, RealPrintThroughThePdfPrinterShowsTheWaveforms) {
  FrmCom& w = withRecord();
  printerDlg.answers.push_back([](PrinterDialogRequest& r) { r.codes.Copies = 2; });
  w.mnuPrint_Click();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 2);
  const auto files = pdfFiles();
  ASSERT_EQ(files.size(), 1u);
  QFile f(QString::fromStdString(files[0]));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5).startsWith("%PDF-"));
  f.close();

  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
  const QString out = QString::fromStdString(app.path("page"));
  ASSERT_EQ(runToEnd(pdftoppm, {"-png", "-r", "96", "-singlefile", QString::fromStdString(files[0]), out}), 0);
  QImage page(out + ".png");
  ASSERT_FALSE(page.isNull());
  EXPECT_NEAR(page.width(), 794, 2);
  // One page, with the box background, the grid and the red trace on it.
  const QRect back = boundsOf(page, kBack);
  EXPECT_GT(back.width(), 500);
  EXPECT_NEAR(back.width() * 2.0, back.height() * 3.0, 6);
  int reddish = 0;
  for (int y = back.top(); y <= back.bottom(); ++y)
    for (int x = back.left(); x <= back.right(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++reddish;
    }
  EXPECT_GT(reddish, 100);
  if (const char* keep = std::getenv("OSCARTA_KEEP_PAGE")) QFile::copy(out + ".png", keep);
}

// The legend prints each shown channel's row. A record opened after another,
// then a time/div change: the row, and so the printed line, names the
// channel's own volts/div, not that of the channel looked at before.
TEST_F(PageLayout, LegendAfterAnotherRecordNamesTheChannelsOwnScale) {
  FrmCom& w = load();
  BlockSpec before = block('2', {0, 10});
  before.voltField = 4;  // "50.0mV" at probe x1
  BlockSpec after = block('A', {0, 100});
  after.probeField = 1; after.voltField = 5;  // "1.00 V" at probe x10
  dialogs.fileAnswers = {record(RecordBuilder().add(before), "before.bin"),
                         record(RecordBuilder().add(after), "after.bin")};
  w.mnuOpen_Click();
  w.List1_Click();  // the user looks at it
  w.mnuOpen_Click();
  w.Combo1->setCurrentIndex(17);
  w.Combo1_Click();
  printerDlg.answers.push_back([](PrinterDialogRequest&) {});
  w.mnuPrint_Click();
  const auto files = pdfFiles();
  ASSERT_EQ(files.size(), 1u);
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
  QProcess read;
  read.start(pdftotext, {"-layout", QString::fromStdString(files[0]), "-"});
  ASSERT_TRUE(waitFinished(read, "pdftotext"));
  const QString text = QString::fromUtf8(read.readAllStandardOutput()).simplified();
  EXPECT_TRUE(text.contains("A 2.5mS 1.00 V / 10")) << text.toStdString();
  EXPECT_FALSE(text.contains("mV")) << text.toStdString();
}

}  // namespace

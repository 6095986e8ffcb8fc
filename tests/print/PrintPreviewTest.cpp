// The print preview window: first rendering, view percents, fitting the page,
// dragging it, redraw mode, page setup from the preview, printing copies.
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QMenu>
#include <QMouseEvent>
#include <QPageLayout>
#include <QTest>
#include <QWindow>
#include <cmath>

#include "PrintFixture.h"
#include "WaitUntil.h"
#include "frmPrintPreview.h"
#include "frmPrintSetup.h"

namespace {

// Fixture for the preview window: it opens a frmPrintPreview over the main window, sets the size
// of its client area, types view percents through the scripted input box and reads the rendered
// page picture back.
class Preview : public PrintFixture {
 protected:
  // Uses the main window a test already loaded, or else loads one with the two-channel record.
  // PrintSource is set before the preview is built, so the preview draws that window's page;
  // Form_Load runs only once the preview is exposed, because where the page is placed depends on
  // the client width.
  frmPrintPreview& open(QSize size = {1000, 760}) {
    FrmCom& w = win ? *win : withRecord();
    PrintSource() = &w;
    pv = std::make_unique<frmPrintPreview>(&w);
    pv->resize(size);
    pv->show();
    EXPECT_TRUE(waitUntil([this] { return pv->windowHandle() && pv->windowHandle()->isExposed(); }, "the preview to show"));
    pv->Form_Load();
    return *pv;
  }
  // The preview is destroyed first, while the window it was opened on still exists, and
  // PrintSource is cleared before the base fixture destroys that window.
  void TearDown() override {
    pv.reset();
    PrintSource() = nullptr;
    PrintFixture::TearDown();
  }
  // Resizes the window so its inner area is w x h pixels.
  void clientSize(int w, int h) {
    // extra is everything around the client area, so adding it to w x h gives the outer size to
    // ask for; the assert stops the test if that size was not granted.
    const QSize extra = pv->size() - pv->client->size();
    pv->resize(QSize(w, h) + extra);
    QCoreApplication::processEvents();
    ASSERT_EQ(pv->client->size(), QSize(w, h));
  }
  // Queues one answer for the input box that mnuViewCustomize_Click opens; nullopt acts as Cancel.
  void typePercent(std::optional<std::string> answer) {
    dialogs.inputAnswers.push_back(std::move(answer));
    pv->mnuViewCustomize_Click();
  }
  // QImage::cacheKey changes whenever a new picture is assigned, so an unchanged key means the
  // page was not rendered again.
  qint64 renderKey() const { return pv->imgView[1]->Picture.cacheKey(); }
  std::unique_ptr<frmPrintPreview> pv;
};

TEST_F(Preview, FirstOpeningShowsThePageAtHundredPercentCentredAcross) {
  frmPrintPreview& p = open();
  const PrintSettings& ps = shared().print;
  EXPECT_EQ(ps.PageWidth, 11907);  // A4 from the printer
  EXPECT_EQ(ps.PageHeight, 16840);
  EXPECT_EQ(ps.lngZoom, 100);
  EXPECT_EQ(p.ViewPercent, 100);
  EXPECT_EQ(p.PageCount, 1);
  EXPECT_EQ(p.windowTitle(), QString::fromUtf8("打印预览 ( 显示比例：100%)"));
  EXPECT_EQ(p.imageRect(1), QRectF(0, 0, ps.PageWidth, ps.PageHeight));
  // The picture has one pixel per 15 twips: 11907 / 15 = 793.8, so it is 794 pixels wide.
  EXPECT_EQ(p.imgView[1]->Picture.size(), QSize(std::lround(ps.PageWidth / 15.0), std::lround(ps.PageHeight / 15.0)));
  const double sw = p.clientWidth();
  // The page is centred across the client width; at 100 % it is taller than the window, so its top
  // stays at 0 and the frame is the page plus 100 twips high.
  EXPECT_DOUBLE_EQ(p.frameRect().left(), (sw - ps.PageWidth) / 2);
  EXPECT_DOUBLE_EQ(p.frameRect().top(), 0) << "taller than the window";
  EXPECT_DOUBLE_EQ(p.frameRect().height(), ps.PageHeight + 100);
}

TEST_F(Preview, EnglishCaptionAndMenus) {
  app.write("English.Lan", "[frmPrintPreview]\nCaption=Print preview\nmnuView100=100%\nmnuViewFullPage=Full Page\n");
  settings("[Common]\nLanguage=1\n");
  frmPrintPreview& p = open();
  EXPECT_EQ(p.windowTitle(), QString::fromUtf8("Print preview ( Show Scale：100%)"));
  EXPECT_EQ(p.mnuViewFullPage->text(), "Full Page");
  // Keys missing from English.Lan keep their built-in text, as mnuClose shows.
  EXPECT_EQ(p.mnuClose->text(), QString::fromUtf8("关闭"));
}

TEST_F(Preview, FullPageFitsTheWindowsShorterSideAndAgainChangesNothing) {
  frmPrintPreview& p = open();
  const PrintSettings& ps = shared().print;
  // Worked numbers: 300 pixels are 4500 twips, so fitting by height gives 4500 / 16840 * 100 =
  // 26.7, shown as 27 %, and the width follows from WidthPerHeight.
  clientSize(900, 300);  // much wider than tall: fit by height
  p.mnuViewFullPage_Click();
  EXPECT_EQ(p.ViewPercent, std::lround(4500.0 / ps.PageHeight * 100));
  EXPECT_DOUBLE_EQ(p.imageRect(1).height(), 4500);
  EXPECT_DOUBLE_EQ(p.imageRect(1).width(), 4500 * p.WidthPerHeight);
  const QRectF before = p.frameRect();
  // A second Full Page with no size change must leave the frame exactly where it was.
  p.mnuViewFullPage_Click();
  EXPECT_EQ(p.frameRect(), before);

  clientSize(300, 900);  // tall: fit by width
  p.mnuViewFullPage_Click();
  EXPECT_DOUBLE_EQ(p.imageRect(1).width(), 4500);
  EXPECT_EQ(p.windowTitle(), QString::fromUtf8("打印预览 ( 显示比例：") + QString::number(p.ViewPercent) + "%)");

  // 3 pixels are 45 twips, about 0.27 % of the page height, which would round to 0; ViewPercent
  // must still be at least 1.
  clientSize(3, 3);  // a window too small for one percent still works
  p.mnuViewFullPage_Click();
  EXPECT_GE(p.ViewPercent, 1);
}

TEST_F(Preview, TypedPercentIsCheckedAndRounded) {
  frmPrintPreview& p = open();
  // Each of these must raise the critical message and leave ViewPercent at 100; "0.3" is refused
  // although it is a number.
  const char* bad[] = {"0", "-50", "1,5", "abc", "0.3", "5000", "1e9"};
  for (const char* t : bad) {
    typePercent(t);
    ASSERT_FALSE(dialogs.messages.empty()) << t;
    EXPECT_EQ(dialogs.messages.back().prompt, "您输入的数值有误，请重新输入") << t;
    EXPECT_EQ(dialogs.messages.back().flags, vb::Critical);
    EXPECT_EQ(p.ViewPercent, 100) << t;
  }
  const size_t shown = dialogs.messages.size();
  // Cancel, an empty text, blanks and the current percent each close the box without a message or
  // any change.
  for (std::optional<std::string> t : {std::optional<std::string>(), std::optional<std::string>(""),
                                       std::optional<std::string>("   "), std::optional<std::string>("100")})
    typePercent(t);
  EXPECT_EQ(dialogs.messages.size(), shown) << "nothing, blanks, Cancel or the same percent change nothing";
  EXPECT_EQ(p.ViewPercent, 100);

  struct Case { const char* text; int32_t percent; };
  // Halves round to even here: 150.5 gives 150 and 99.5 gives 100. Surrounding blanks are ignored
  // and "2e2" reads as 200; the image width is that percent of PageWidth, rounded.
  for (Case c : {Case{"150.5", 150}, {"99.5", 100}, {" 40 ", 40}, {"2e2", 200}}) {
    typePercent(c.text);
    EXPECT_EQ(p.ViewPercent, c.percent) << c.text;
    EXPECT_DOUBLE_EQ(p.imageRect(1).width(), std::nearbyint(c.percent / 100.0 * shared().print.PageWidth)) << c.text;
  }
  EXPECT_EQ(dialogs.messages.size(), shown);
  p.mnuView100_Click();
  EXPECT_EQ(p.ViewPercent, 100);
}

TEST_F(Preview, DragStopsAtTheWindowsEdgesAndNotWhileCentred) {
  frmPrintPreview& p = open();
  clientSize(800, 600);
  const double sw = p.clientWidth(), sh = p.clientHeight();

  // At 30 % the page is 3572 x 5052 twips, about 238 x 337 pixels, inside the 800 x 600 client
  // both ways, so it is centred and a drag leaves it in place.
  typePercent("30");  // smaller than the window both ways: centred, not moved
  const QRectF centred = p.frameRect();
  p.frameA_MouseDown(1, 0, 100, 100);
  p.frameA_MouseMove(1, 0, 2000, -3000);
  EXPECT_EQ(p.frameRect(), centred);

  typePercent("200");
  const double fw = p.frameRect().width(), fh = p.frameRect().height();
  EXPECT_EQ(p.frameRect().topLeft(), QPointF(0, 0));
  p.frameA_MouseDown(1, 0, 0, 0);
  p.frameA_MouseMove(2, 0, -900000, -900000);  // the right button does not drag
  EXPECT_EQ(p.frameRect().topLeft(), QPointF(0, 0));
  // The drag is clamped: the frame's top left can go no lower than the client size minus the frame
  // size and no higher than 0, however far the pointer moves.
  p.frameA_MouseMove(1, 0, -900000, -900000);
  EXPECT_EQ(p.frameRect().topLeft(), QPointF(sw - fw, sh - fh));
  p.frameA_MouseMove(1, 0, 900000, 900000);
  EXPECT_EQ(p.frameRect().topLeft(), QPointF(0, 0));

  // Real mouse events on the page image: the frame follows the pointer.
  QWidget* img = p.imgView[1];
  // A move of (-10, -20) pixels at 15 twips per pixel shifts the frame from (0, 0) to (-150,
  // -300).
  QTest::mousePress(img, Qt::LeftButton, {}, QPoint(300, 300));
  QMouseEvent move(QEvent::MouseMove, QPointF(290, 280), img->mapToGlobal(QPointF(290, 280)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(img, &move);
  EXPECT_EQ(p.frameRect().topLeft(), QPointF(-150, -300));
  QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(290, 280));

  // A resize places the frame afresh; the dragged position is gone.
  clientSize(700, 500);
  EXPECT_EQ(p.frameRect().topLeft(), QPointF(0, 0));
}

// In redraw mode lngZoom follows the view percent and the page is rendered again at it: at 150 %
// the picture is 1.5 * 11907 / 15 = 1190.7, so 1191 pixels wide.
TEST_F(Preview, RedrawModeRendersAtEveryViewPercent) {
  shared().print.blnRePrint = true;
  frmPrintPreview& p = open();
  EXPECT_EQ(shared().print.lngZoom, 100);
  typePercent("150");
  EXPECT_EQ(shared().print.lngZoom, 150);
  EXPECT_EQ(p.imgView[1]->Picture.width(), std::lround(1.5 * shared().print.PageWidth / 15));
  clientSize(900, 300);
  p.mnuViewFullPage_Click();
  EXPECT_EQ(shared().print.lngZoom, p.ViewPercent);
}

TEST_F(Preview, WithoutRedrawModeThePictureIsOnlyStretched) {
  withRecord();
  shared().print.lngZoom = 80;
  frmPrintPreview& p = open();
  // With lngZoom 80 set before opening, the picture is 0.8 * PageWidth / 15 wide; later view
  // percents only stretch it, so the cache key and lngZoom both stay.
  const qint64 key = renderKey();
  const int width = p.imgView[1]->Picture.width();
  EXPECT_EQ(width, std::lround(0.8 * shared().print.PageWidth / 15));
  typePercent("150");
  p.mnuView100_Click();
  EXPECT_EQ(renderKey(), key);
  EXPECT_EQ(shared().print.lngZoom, 80);
}

TEST_F(Preview, PageSetupRendersAgainOnlyWhenMarginsOrZoomChange) {
  frmPrintPreview& p = open();
  // Answers the setup window when it appears and checks that the preview opens it modal and that
  // it is the window frmPrintSetupWindow reports; where points a failure at the calling line.
  auto setup = [&](std::function<void(frmPrintSetup&)> edit,
                   const std::source_location where = std::source_location::current()) {
    const WhenShown<frmPrintSetup> answer([edit](frmPrintSetup& s) {
      EXPECT_EQ(&s, frmPrintSetupWindow());
      EXPECT_TRUE(s.isModal());
      edit(s);
    }, "Page Setup", {}, where);
    p.mnuSetup_Click();
  };
  qint64 key = renderKey();
  // optRePrint[0] turns redraw mode on, which on its own does not render the page again.
  setup([](frmPrintSetup& s) { s.optRePrint[0]->click(); s.cmdYes_Click(); });
  EXPECT_TRUE(shared().print.blnRePrint);
  EXPECT_EQ(renderKey(), key) << "the redraw option alone changes nothing now";

  setup([](frmPrintSetup& s) { s.cmdNo_Click(); });
  EXPECT_EQ(renderKey(), key);

  // Margin box 3 is the left margin: 3 cm is stored as 3 * 567 = 1701 twips, and a changed margin
  // renders the page again.
  setup([](frmPrintSetup& s) {
    s.optRePrint[1]->click();
    s.txtMargin[3]->setText("3");
    s.cmdYes_Click();
  });
  EXPECT_EQ(shared().print.MarginLeft, 1701);
  EXPECT_NE(renderKey(), key);
}

TEST_F(Preview, PrintSendsOneJobPerCopyAndCancelPrintsNothing) {
  frmPrintPreview& p = open();
  // A nullopt answer cancels the printer dialog, so no job is recorded.
  printerDlg.answers.push_back(std::nullopt);
  p.mnuPrint_Click();
  EXPECT_TRUE(jobs.empty());

  // Three copies are sent as three separate jobs of one copy each, each leaving its own PDF in the
  // test folder.
  printerDlg.answers.push_back([](PrinterDialogRequest& r) { r.codes.Copies = 3; });
  p.mnuPrint_Click();
  ASSERT_EQ(printerDlg.shown.size(), 2u);
  EXPECT_EQ(printerDlg.shown[1].Flags, 0x80004);
  ASSERT_EQ(jobs.size(), 3u);
  for (const PrintJob& j : jobs) EXPECT_EQ(j.copies, 1);
  EXPECT_EQ(pdfFiles().size(), 3u);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Preview, PrinterChosenForPrintingStaysCurrent) {
  frmPrintPreview& p = open();
  thePrinter().TrackDefault = true;  // as at start-up, before any printer dialog
  printerDlg.answers.push_back([](PrinterDialogRequest& r) {
    r.PrinterName = kPdfPrinterName;
    r.codes.Copies = 2;
    r.codes.Orientation = QPageLayout::Landscape;
  });
  p.mnuPrint_Click();
  EXPECT_FALSE(thePrinter().TrackDefault) << "no longer follows the system's default";
  EXPECT_EQ(thePrinter().DeviceName, kPdfPrinterName);
  EXPECT_EQ(thePrinter().codes.Orientation, QPageLayout::Landscape);
  ASSERT_EQ(jobs.size(), 2u);
  for (const PrintJob& j : jobs) EXPECT_EQ(j.device, kPdfPrinterName);
}

// The preview keeps the printer's page it read; a printer chosen in the
// preview's print dialog is the one its later pages are laid out on, exactly
// as a page laid out straight on that printer.
TEST_F(Preview, PagesAreLaidOutOnThePrinterAsLastChosen) {
  shared().print.blnRePrint = true;  // every view percent renders the page again
  frmPrintPreview& p = open();
  // Renders the main window's page straight through PrintResult at the given zoom, to compare with
  // the preview's picture.
  auto onPrinter = [this](int32_t zoom) {
    PagePicture page(nullptr);
    win->PrintResult(page, zoom);
    return page.image();
  };
  typePercent("120");
  const QImage portrait = p.imgView[1]->Picture;
  EXPECT_TRUE(portrait == onPrinter(120)) << "laid out on the portrait page";

  printerDlg.answers.push_back([](PrinterDialogRequest& r) {
    r.PrinterName = kPdfPrinterName;
    r.codes.Orientation = QPageLayout::Landscape;
  });
  p.mnuPrint_Click();
  ASSERT_EQ(jobs.size(), 1u);
  // Typing 120 again at once would change nothing, so 90 comes first to force a fresh render on
  // the landscape page just chosen.
  typePercent("90");
  typePercent("120");
  EXPECT_TRUE(p.imgView[1]->Picture == onPrinter(120)) << "laid out on the landscape page";
  EXPECT_FALSE(p.imgView[1]->Picture == portrait);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Preview, UnloadClearsThePageImages) {
  frmPrintPreview& p = open();
  EXPECT_FALSE(p.imgView[1]->Picture.isNull());
  // Closing the preview empties its page images and turns AutoRedraw off on picPrint.
  p.mnuClose_Click();
  EXPECT_TRUE(p.imgView[1]->Picture.isNull());
  EXPECT_FALSE(p.picPrint->AutoRedraw);
}

TEST_F(Preview, RightButtonPopsUpTheViewMenu) {
  frmPrintPreview& p = open();
  // A right press on the client area pops up the View menu; it is hidden again so it does not
  // outlive the test.
  QTest::mousePress(p.client, Qt::RightButton, {}, QPoint(2, 2));
  EXPECT_TRUE(p.mnuView->isVisible());
  p.mnuView->hide();
}

}  // namespace

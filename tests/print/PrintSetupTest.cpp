// The page setup window: what it shows, what OK accepts and stores, and the
// paths that store nothing.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "PrintFixture.h"
#include "WaitUntil.h"
#include "frmPrintSetup.h"

namespace {

// The exact prompts the setup window shows for a bad margin and for a bad zoom.
const char* const kMarginMsg = "边界值请输入大于 0 并且不大于 10 的数值。";
const char* const kZoomMsg = "您输入的图片比例有误，请输入一个正整数。";

// Fixture for the page setup window: it opens the window over the main window, fills the four
// margin boxes and reads the margins back from the shared print settings.
class PageSetup : public PrintFixture {
 protected:
  // Opens the non-modal setup window, loading the main window first if needed, and waits until it
  // is active, because the focus checks later need an active window.
  frmPrintSetup& open() {
    if (!win) load();
    showPrintSetup(win.get());
    frmPrintSetup* f = frmPrintSetupWindow();
    EXPECT_NE(f, nullptr);
    f->activateWindow();
    EXPECT_TRUE(waitUntil([f] { return f->isActiveWindow(); }, "Print Setup to be active"));
    return *f;
  }
  // Boxes 1 to 4 take t[0] to t[3]; going by stored(), they are top, bottom, left and right.
  void margins(frmPrintSetup& f, std::array<const char*, 4> t) {
    for (int i = 1; i <= 4; ++i) f.txtMargin[i]->setText(QString::fromUtf8(t[i - 1]));
  }
  static std::array<int32_t, 4> stored() {
    const PrintSettings& p = shared().print;
    return {p.MarginTop, p.MarginBottom, p.MarginLeft, p.MarginRight};
  }
  // A setup window still open is cancelled and deferred deletes are flushed, so it is destroyed
  // before the base fixture tears down.
  void TearDown() override {
    if (frmPrintSetup* f = frmPrintSetupWindow()) f->cmdNo_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PrintFixture::TearDown();
  }
};

TEST(NumericText, DecimalNumbersOnly) {
  // Signs, a bare leading or trailing point and exponents are accepted; commas, hex forms, two
  // numbers and a lone or missing exponent part are not.
  for (const char* ok : {"1", " 2.5 ", "+80", "-1", ".5", "5.", "1e3", "2E-2"}) EXPECT_TRUE(numericValue(ok)) << ok;
  for (const char* bad : {"", "  ", "abc", "1,5", "1.2.3", "e3", "1e", "0x10", "&H10", "1 2"})
    EXPECT_FALSE(numericValue(bad)) << bad;
  EXPECT_DOUBLE_EQ(*numericValue(" 1.25 "), 1.25);
}

TEST_F(PageSetup, FirstOpeningShowsStartUpValuesAndRedrawChoiceStoresHundred) {
  frmPrintSetup& f = open();
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(f.txtMargin[i]->text(), "1.0");
  EXPECT_EQ(f.txtZoom->text(), "100");
  // Start-up values: margins of "1.0" cm, zoom 100 and redraw off. Choosing redraw disables the
  // zoom box, and OK then stores zoom 100 with redraw on.
  EXPECT_TRUE(f.optRePrint[1]->isChecked());
  EXPECT_TRUE(f.txtZoom->isEnabled());
  EXPECT_FALSE(f.isModal()) << "opened from the main window it does not block it";

  f.optRePrint[0]->click();
  EXPECT_FALSE(f.txtZoom->isEnabled());
  f.cmdYes_Click();
  EXPECT_EQ(frmPrintSetupWindow(), nullptr);
  EXPECT_EQ(shared().print.lngZoom, 100);
  EXPECT_TRUE(shared().print.blnRePrint);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PageSetup, MarginsAreStoredInTwipsAndShownToOneDecimal) {
  frmPrintSetup& f = open();
  margins(f, {"1.25", "1.5", "2.5", "10"});
  f.txtZoom->setText("+80");
  f.cmdYes_Click();
  // The expected twips fit cm * 567 rounded half to even: 1.25 gives 708.75 and so 709, 1.5 gives
  // 850.5 and so 850, 2.5 gives 1417.5 and so 1418. Shown again to one decimal, 709 / 567 = 1.2504
  // reads "1.3".
  EXPECT_EQ(stored(), (std::array<int32_t, 4>{709, 850, 1418, 5670}));
  EXPECT_EQ(shared().print.lngZoom, 80);
  EXPECT_FALSE(shared().print.blnRePrint);

  frmPrintSetup& again = open();
  EXPECT_EQ(again.txtMargin[1]->text(), "1.3");
  EXPECT_EQ(again.txtMargin[2]->text(), "1.5");
  EXPECT_EQ(again.txtMargin[3]->text(), "2.5");
  EXPECT_EQ(again.txtMargin[4]->text(), "10.0");
  EXPECT_EQ(again.txtZoom->text(), "80");
}

TEST_F(PageSetup, BadMarginIsReportedAtTheFirstFailingBoxAndNothingIsStored) {
  for (const char* bad : {"0", "0.0", "-1", "10.5", "abc", "1,5", ""}) {
    for (int box = 1; box <= 4; ++box) {
      frmPrintSetup& f = open();
      std::array<const char*, 4> t = {"2", "2", "2", "2"};
      t[box - 1] = bad;
      // Only the first failing margin is reported: box 4 set to "11" and a zoom of "-5" are bad
      // too, yet give no message while an earlier box fails.
      if (box < 4) t[3] = "11";  // a later bad box is not reported
      margins(f, t);
      f.txtZoom->setText("-5");  // nor is a bad zoom
      const size_t before = dialogs.messages.size();
      f.cmdYes_Click();
      ASSERT_EQ(dialogs.messages.size(), before + 1) << bad << " in " << box;
      EXPECT_EQ(dialogs.messages.back().prompt, kMarginMsg);
      EXPECT_EQ(dialogs.messages.back().flags, vb::Exclamation);
      EXPECT_EQ(frmPrintSetupWindow(), &f) << "the window stays open";
      // The failing box takes focus with its whole text selected; pending events run before the
      // selection is checked.
      EXPECT_TRUE(f.txtMargin[box]->hasFocus()) << bad << " in " << box;
      QCoreApplication::processEvents();
      EXPECT_EQ(f.txtMargin[box]->selectedText(), f.txtMargin[box]->text()) << bad << " in " << box;
      // 567 twips in each is the 1 cm start-up margin, so nothing was stored.
      EXPECT_EQ(stored(), (std::array<int32_t, 4>{567, 567, 567, 567}));
      f.cmdNo_Click();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST_F(PageSetup, BadZoomIsReportedAfterGoodMargins) {
  // The zoom must be a positive integer: "50.5" is refused here although the preview's percent box
  // rounds it, and "99999999999" is refused as well.
  for (const char* bad : {"0", "-5", "50.5", "1,000", "", "  ", "abc", "99999999999"}) {
    frmPrintSetup& f = open();
    margins(f, {"3", "3", "3", "3"});
    f.txtZoom->setText(QString::fromUtf8(bad));
    f.cmdYes_Click();
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().prompt, kZoomMsg) << bad;
    EXPECT_TRUE(f.txtZoom->hasFocus()) << bad;
    EXPECT_EQ(f.txtZoom->selectedText(), f.txtZoom->text()) << bad;
    // A failed zoom stores nothing, not even the margins, which were valid.
    EXPECT_EQ(shared().print.lngZoom, 0) << bad;
    EXPECT_EQ(shared().print.MarginTop, 567) << bad;
    f.cmdNo_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  frmPrintSetup& f = open();
  f.txtZoom->setText(" 150 ");
  f.cmdYes_Click();
  EXPECT_EQ(shared().print.lngZoom, 150);
}

TEST_F(PageSetup, DefaultThenCancelOrCloseStoresNothing) {
  shared().print.lngZoom = 250;
  shared().print.blnRePrint = true;
  load();
  // Set after load(), so it is the value the setup window reads; 1134 twips shows as "2.0".
  shared().print.MarginLeft = 1134;
  frmPrintSetup& f = open();
  EXPECT_EQ(f.txtMargin[3]->text(), "2.0");
  EXPECT_TRUE(f.optRePrint[0]->isChecked());
  EXPECT_EQ(f.txtZoom->text(), "250");
  // Default only refills the boxes; Cancel and the title bar's close button both leave every
  // stored value as it was.
  f.cmdDefault_Click();
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(f.txtMargin[i]->text(), "1.0");
  EXPECT_TRUE(f.optRePrint[1]->isChecked());
  EXPECT_EQ(f.txtZoom->text(), "100");
  f.cmdNo_Click();
  EXPECT_EQ(frmPrintSetupWindow(), nullptr);
  EXPECT_EQ(shared().print.MarginLeft, 1134);
  EXPECT_EQ(shared().print.lngZoom, 250);
  EXPECT_TRUE(shared().print.blnRePrint);

  frmPrintSetup& g = open();
  g.cmdDefault_Click();
  g.close();  // the title bar's close button
  EXPECT_EQ(frmPrintSetupWindow(), nullptr);
  EXPECT_EQ(shared().print.MarginLeft, 1134);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PageSetup, ExistsOnceAndTheModalOpeningReplacesTheOpenOne) {
  frmPrintSetup& f = open();
  EXPECT_EQ(&open(), &f) << "a second command brings the open window forward";
  bool sawModal = false;
  // The modal opening must show a modal window other than the open one, reported by
  // frmPrintSetupWindow; its top margin of 2 cm is stored as 1134 twips.
  const WhenShown<frmPrintSetup> answer([&](frmPrintSetup& m) {
    sawModal = m.isModal() && &m != &f && &m == frmPrintSetupWindow();
    m.txtMargin[1]->setText("2");
    m.cmdYes_Click();
  }, "the modal Page Setup");
  showPrintSetupModal(win.get());
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(frmPrintSetupWindow(), nullptr);
  EXPECT_EQ(shared().print.MarginTop, 1134);
}

TEST_F(PageSetup, CaptionsComeFromTheLanguageFile) {
  // Keys missing from the file keep their built-in text, as Labela[2] shows; the single Labelb key
  // gives Labelb[4] its text.
  app.write("English.Lan", "[frmPrintSetup]\nCaption=Page Setup\nLabela1=Top:\nLabelb=cm!\noptRePrint0=Redraw\ncmdYes=OK\n");
  settings("[Common]\nLanguage=1\n");
  frmPrintSetup& f = open();
  EXPECT_EQ(f.windowTitle(), "Page Setup");
  EXPECT_EQ(f.Labela[1]->text(), "Top:");
  EXPECT_EQ(f.Labela[2]->text(), QString::fromUtf8("下边界："));
  EXPECT_EQ(f.Labelb[4]->text(), "cm!");
  EXPECT_EQ(f.optRePrint[0]->text(), "Redraw");
  EXPECT_EQ(f.cmdYes->text(), "OK");
}

}  // namespace

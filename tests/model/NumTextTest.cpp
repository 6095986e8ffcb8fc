/*
 * Checks the numtext conversions: pattern formatting that rounds halves away from zero and groups
 * thousands, whole-number conversion that rounds halves to even and yields nothing on overflow,
 * NaN or infinity, and parsing of leading numbers, label numbers and booleans. The last test
 * repeats some of these under a decimal-comma locale to show the point decimal is kept.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CommaDecimals.h"
#include "NumText.h"

using namespace numtext;

TEST(NumText, PatternsRoundHalvesAwayFromZeroAndGroup) {
  struct Case { double v; const char* pattern; const char* text; };
  // 0.0625 to three places gives 0.063, and -0.004 to two gives 0.00 with no sign; 2.675 and 0.15,
  // whose doubles lie just below the half, are still expected to round up, and 999.995 carries to
  // 1000.00.
  const Case cases[] = {
      {2.0, "####0.00", "2.00"},        {-2.0, "####0.00", "-2.00"},
      {1000.0, "####0.00", "1000.00"},  {2000.0, "##,##0.00", "2,000.00"},
      {4800.0, "##,##0.00", "4,800.00"}, {1234567.891, "##,##0.00", "1,234,567.89"},
      {0.0625, "#0.000", "0.063"},      {-0.0625, "#0.000", "-0.063"},
      {2.675, "#0.00", "2.68"},          {0.125, "0.0", "0.1"},
      {0.15, "0.0", "0.2"},              {0.004, "####0.00", "0.00"},
      {-0.004, "####0.00", "0.00"},      {999.995, "####0.00", "1000.00"},
      {0.36, "####0.00", "0.36"},        {3600.0, "####0.00", "3600.00"},
      {12.5, "#0.00000", "12.50000"},    {99999.999, "##,##0.00", "100,000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.v, c.pattern), c.text) << c.v << " " << c.pattern;
}

TEST(NumText, WholeNumbersRoundHalvesToEvenAndRejectOverflow) {
  EXPECT_EQ(toInt32(62.5), 62);
  EXPECT_EQ(toInt32(63.5), 64);
  EXPECT_EQ(toInt32(255.5), 256);
  EXPECT_EQ(toInt32(254.5), 254);
  EXPECT_EQ(toInt32(-0.5), 0);
  EXPECT_EQ(toInt16(32767.4), 32767);
  // 32767.5 rounds to 32768, one past the int16 maximum, so no value is returned.
  EXPECT_FALSE(toInt16(32767.5));
  EXPECT_FALSE(toInt32(3e9));
  EXPECT_FALSE(toInt32(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(toInt32(std::numeric_limits<double>::infinity()));
}

TEST(NumText, LeadingNumberReadsOnlyTheNumberAtTheStart) {
  struct Case { const char* text; double v; };
  const Case cases[] = {{"255", 255},       {"  255", 255},    {"255.5", 255.5}, {"-12abc", -12},
                        {"1e3x", 1000},     {"1e", 1},         {"abc", 0},       {"", 0},
                        {".5", 0.5},        {"+7", 7},         {"3 4", 3},       {"1.2.3", 1.2},
                        {"-", 0},           {"16776960", 16776960}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.v) << c.text;
  // labelNumber stops at a comma and reads no exponent: "2,000.00" gives 2 and "1e5" gives 1,
  // while leadingNumber reads "1e3x" as 1000.
  EXPECT_DOUBLE_EQ(labelNumber("2,000.00"), 2);
  EXPECT_DOUBLE_EQ(labelNumber("-1000.00"), -1000);
  EXPECT_DOUBLE_EQ(labelNumber("1e5"), 1);
}

TEST(NumText, BooleansAcceptWordsAndNumbers) {
  EXPECT_EQ(parseBool("True"), true);
  EXPECT_EQ(parseBool("fALSE"), false);
  EXPECT_EQ(parseBool(" 0 "), false);
  EXPECT_EQ(parseBool("-1"), true);
  EXPECT_FALSE(parseBool("yes"));
  EXPECT_FALSE(parseBool(""));
  // Non-negative values get a leading space in the place where negatives carry their minus sign.
  EXPECT_EQ(signedText(255), " 255");
  EXPECT_EQ(signedText(-3), "-3");
}

TEST(NumText, ReadsAndWritesPointDecimalsUnderACommaLocale) {
  QTemporaryDir dir;
  CommaDecimals comma;
  // enable returns false where no decimal-comma locale is available, and the test is then skipped.
  if (!comma.enable(dir.path().toStdString() + "/locale")) GTEST_SKIP() << "no decimal-comma locale here";
  EXPECT_DOUBLE_EQ(leadingNumber("255.5"), 255.5);
  EXPECT_DOUBLE_EQ(labelNumber("-1000.25mV"), -1000.25);
  EXPECT_EQ(parseBool("0.0"), false);
  EXPECT_EQ(format(2000.5, "##,##0.00"), "2,000.50");
}

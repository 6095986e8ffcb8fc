/*
 * Checks the datatext helpers against fixed tables: floats written with seven significant digits
 * or an E±nn exponent, samples scaled in float32, channel headers with a power-of-ten probe
 * factor, reading back only texts in exactly those shapes, and fields padded to 14-character print
 * zones. An empty result stands for failure throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DataText.h"

namespace {

using namespace datatext;

TEST(DataText, FloatTextsLikeThe32BitConversion) {
  struct Case { float v; const char* text; };
  // 12345678 needs eight digits and rounds to 1.234568E+07, while 1234567 still prints plain;
  // 0.0001 stays plain but 0.00001 becomes 1E-05, and -0.0 prints as 0.
  const Case cases[] = {
      {0.5f, "0.5"},          {1800.0f, "1800"},           {-2.5f, "-2.5"},
      {0.1f, "0.1"},          {1.0f / 3, "0.3333333"},     {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"}, {10000000.0f, "1E+07"}, {0.0001f, "0.0001"},
      {0.00001f, "1E-05"},    {-0.000012345f, "-1.2345E-05"}, {-0.0f, "0"},
      {std::numeric_limits<float>::max(), "3.402823E+38"}};
  for (const Case& c : cases) EXPECT_EQ(singleText(c.v).value_or("<none>"), c.text) << c.text;
  // Infinity and NaN have no text, so the result is empty.
  EXPECT_FALSE(singleText(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(singleText(std::nanf("")));
}

TEST(DataText, SampleValueIsRoundedToFloat32) {
  // 3 * 0.1f in float32 is 0.3 to 7 digits; in float64 it would be 0.300000004470348.
  EXPECT_EQ(sampleText(3, 0.1f), "0.3");
  // -32768 * 20 = -655360, exact in float32.
  EXPECT_EQ(sampleText(-32768, 20.0f), "-655360");
  EXPECT_EQ(sampleText(0, -1.0f), "0");
  // 30000 * 3e38 exceeds the float maximum.
  EXPECT_FALSE(sampleText(30000, 3e38f)) << "overflow is a failure";
}

TEST(DataText, HeadersShowTheProbeFactor) {
  struct Case { int ch; int16_t probe; const char* text; };
  // Probe 1 gives 10, 0 gives 1, -1 gives 0.1 and 20 gives 1E+20; channels 0 and 1 read ch1 and
  // ch2, while 2, 3 and 5 read A, B and D.
  const Case cases[] = {{0, 1, "ch1 / 10"}, {0, 0, "ch1 / 1"},     {2, 3, "A / 1000"},
                        {5, -1, "D / 0.1"}, {1, 20, "ch2 / 1E+20"}, {3, 2, "B / 100"}};
  for (const Case& c : cases) EXPECT_EQ(headerText(c.ch, c.probe).value_or("<none>"), c.text) << c.text;
  EXPECT_FALSE(headerText(0, 400)) << "10^400 does not fit";
}

TEST(DataText, NumberTextsAreReadWithTheDigitsTheyShow) {
  struct Case { const char* text; double value; const char* format; };
  // The format has one 0 for each digit shown and keeps the exponent form.
  const Case cases[] = {{"12", 12, "0"},          {"-0.75", -0.75, "0.00"},
                        {"0.3333333", 0.3333333, "0.0000000"}, {"1.234568E+07", 12345680, "0.000000E+00"},
                        {"1E-05", 1e-05, "0E+00"}, {"-1.2345E-05", -1.2345e-05, "0.0000E+00"},
                        {"0", 0, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(numberValue(c.text), c.value) << c.text;
    EXPECT_EQ(numberFormat(c.text), c.format) << c.text;
  }
  // Headers, blanks and anything the table does not write as a number stay text.
  for (const char* t : {"", "ch1 / 10", " 1", "1 ", "+1", "1.", ".5", "1e-05", "1E5", "1E+", "--1", "1,5", "0x10",
                        "inf", "nan", "1E+999"})
    EXPECT_FALSE(numberValue(t)) << t;
}

TEST(DataText, FieldsFillWholePrintZones) {
  std::string line;
  appendField(line, "");
  appendField(line, "ch1 / 10");
  // The empty field fills a whole 14-character zone, and the 8-character header is padded with 6
  // spaces to fill the next.
  EXPECT_EQ(line, std::string(14, ' ') + "ch1 / 10" + std::string(6, ' '));
  line.clear();
  appendField(line, "ch1 / 1E-300x");  // 13 characters: still one zone
  // 15 characters overflow one zone, so the line ends 14 + 28 characters long.
  appendField(line, "ch1 / 9.99E-311");  // longer than a zone: ends at the next zone start
  EXPECT_EQ(line.size(), 14u + 28u);
}

}  // namespace

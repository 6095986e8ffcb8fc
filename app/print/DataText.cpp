/*
 * Turns samples and probe exponents into the table's texts, reads those texts back as numbers with
 * a matching spreadsheet format, stores the cells and lays rows out in print zones. Texts are made
 * with to_chars and read with from_chars, and neither uses the locale. shapeOf admits only the
 * forms generalText writes, so numberValue and numberFormat agree on what is a number.
 */
#include "DataText.h"

#include <charconv>
#include <cmath>

namespace datatext {

namespace {

constexpr std::array<const char*, 6> kHeaderNames = {"ch1", "ch2", "A", "B", "C", "D"};

// %G-style text with `digits` significant digits and an upper-case exponent.
std::optional<std::string> generalText(double v, int digits) {
  if (!std::isfinite(v)) return std::nullopt;
  // -0 compares equal to 0, so it too prints as 0.
  if (v == 0) return std::string("0");  // no "-0"
  char buf[40];
  // General format picks fixed or exponent form as %G does and drops trailing zeros: with 7
  // digits, 12345678 gives 1.234568e+07, lower-case until the loop below.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  if (res.ec != std::errc()) return std::nullopt;
  std::string s(buf, res.ptr);
  for (char& ch : s)
    if (ch == 'e') ch = 'E';
  return s;
}

}  // namespace

std::optional<std::string> singleText(float v) { return generalText(static_cast<double>(v), 7); }
std::optional<std::string> doubleText(double v) { return generalText(v, 15); }

std::optional<std::string> sampleText(int16_t sample, float voltScale) {
  // The product is rounded to float32 first, so sample 3 at scale 0.1 prints 0.3 with seven
  // significant digits.
  const float v = static_cast<float>(sample) * voltScale;
  return singleText(v);
}

std::optional<std::string> headerText(int ch, int16_t probeExp) {
  if (ch < 0 || ch >= 6) return std::nullopt;
  // probeExp 1 gives "10", and -2 gives "0.01".
  auto factor = doubleText(std::pow(10.0, static_cast<double>(probeExp)));
  if (!factor) return std::nullopt;
  return std::string(kHeaderNames[ch]) + " / " + *factor;
}

namespace {

// Digits from `at` on; the position after them.
size_t skipDigits(std::string_view t, size_t at) {
  while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
  return at;
}

// Where the mantissa's decimals and the exponent lie: a number is
// -?d+(.d+)?(E[+-]d+)? and nothing else.
struct NumberShape {
  size_t decimals = 0;
  bool exponent = false;
};

std::optional<NumberShape> shapeOf(std::string_view t) {
  NumberShape shape;
  size_t at = !t.empty() && t[0] == '-' ? 1 : 0;
  size_t end = skipDigits(t, at);
  if (end == at) return std::nullopt;
  if (end < t.size() && t[end] == '.') {
    at = end + 1;
    end = skipDigits(t, at);
    if (end == at) return std::nullopt;
    shape.decimals = end - at;
  }
  // Only an upper-case E with an explicit sign is taken, as generalText writes it, so "1e5" and
  // "1E5" are no numbers.
  if (end < t.size() && t[end] == 'E') {
    if (end + 1 >= t.size() || (t[end + 1] != '+' && t[end + 1] != '-')) return std::nullopt;
    at = end + 2;
    end = skipDigits(t, at);
    if (end == at) return std::nullopt;
    shape.exponent = true;
  }
  if (end != t.size()) return std::nullopt;
  return shape;
}

}  // namespace

std::optional<double> numberValue(std::string_view text) {
  if (!shapeOf(text)) return std::nullopt;
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Every character must be used, and a value too large for double, such as 1E+999, is rejected.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string numberFormat(std::string_view text) {
  const auto shape = shapeOf(text);
  std::string f = "0";
  if (!shape) return f;
  // Example: "-0.750" gives "0.000", and "1.234568E+07" gives "0.000000E+00".
  if (shape->decimals > 0) f += "." + std::string(shape->decimals, '0');
  if (shape->exponent) f += "E+00";
  return f;
}

const std::string& GridCells::empty() {
  static const std::string e;
  return e;
}

void GridCells::setRows(int n) { cells_.resize(static_cast<size_t>(n < 0 ? 0 : n) * kCols); }

const std::string& GridCells::at(int r, int c) const {
  if (r < 0 || c < 0 || c >= kCols || r >= rows()) return empty();
  return cells_[static_cast<size_t>(r) * kCols + c];
}

bool GridCells::set(int r, int c, std::string text) {
  if (r < 0 || c < 0 || c >= kCols || r >= rows()) return false;
  cells_[static_cast<size_t>(r) * kCols + c] = std::move(text);
  return true;
}

void appendField(std::string& line, std::string_view text) {
  line.append(text);
  // The next zone starts after the text; a text that fills its zone exactly
  // moves on to the one after.
  line.append(kZoneWidth - text.size() % kZoneWidth, ' ');
}

std::string textExport(const GridCells& g, std::string_view unitCaption, const std::array<bool, kCols>& selected) {
  int perLine = 0;
  for (bool s : selected) perLine += s ? kZoneWidth : 0;
  std::string out;
  // Texts longer than a zone make the string grow beyond this reserve.
  out.reserve(unitCaption.size() + 2 + static_cast<size_t>(g.rows()) * (perLine + 2));
  out.append(unitCaption).append("\r\n");
  const size_t cells = static_cast<size_t>(g.rows()) * kCols;
  for (size_t row = 0; row < cells; row += kCols) {
    for (int j = 0; j < kCols; ++j)
      if (selected[j]) appendField(out, g.atIndex(row + j));
    out.append("\r\n");
  }
  return out;
}

}  // namespace datatext

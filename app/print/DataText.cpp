#include "DataText.h"

#include <charconv>
#include <cmath>

namespace datatext {

namespace {

constexpr std::array<const char*, 6> kHeaderNames = {"ch1", "ch2", "A", "B", "C", "D"};

// %G-style text with `digits` significant digits and an upper-case exponent.
std::optional<std::string> generalText(double v, int digits) {
  if (!std::isfinite(v)) return std::nullopt;
  if (v == 0) return std::string("0");  // no "-0"
  char buf[40];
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
  const float v = static_cast<float>(sample) * voltScale;
  return singleText(v);
}

std::optional<std::string> headerText(int ch, int16_t probeExp) {
  if (ch < 0 || ch >= 6) return std::nullopt;
  auto factor = doubleText(std::pow(10.0, static_cast<double>(probeExp)));
  if (!factor) return std::nullopt;
  return std::string(kHeaderNames[ch]) + " / " + *factor;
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

// Texts of the data table and its text export. Pure C++: no Qt, no files.
// Numbers are written with "." whatever the locale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datatext {

constexpr int kCols = 7;        // sequence column and six channels
constexpr int kZoneWidth = 14;  // print zone of the text export

// A 32-bit float as text: at most 7 significant digits, exponent form
// ("1.234568E+07", "1E-05") below 1E-4 and from 1E+7 on, "0" for both zeros.
// Empty when the value is not finite.
std::optional<std::string> singleText(float v);
// The same for a 64-bit float with at most 15 significant digits.
std::optional<std::string> doubleText(double v);

// One cell value: the sample converted to float32 and multiplied by the
// channel's millivolts per count in float32.
std::optional<std::string> sampleText(int16_t sample, float voltScale);
// Header of channel ch (0..5): "ch1 / 10" for probe exponent 1.
std::optional<std::string> headerText(int ch, int16_t probeExp);

// A cell text that reads as a number, as the table writes them ("12",
// "-0.75", "1.234568E+07"), and its value; anything else is no number.
std::optional<double> numberValue(std::string_view text);
// The number format that shows such a number with the digits of its text:
// "0", "0.00", "0.000000E+00".
std::string numberFormat(std::string_view text);

// The table's cells, row by row; cell (r, c) is at linear index r * kCols + c.
class GridCells {
 public:
  int rows() const { return static_cast<int>(cells_.size() / kCols); }
  void setRows(int n);  // keeps the cells of the rows that stay
  const std::string& at(int r, int c) const;
  const std::string& atIndex(size_t i) const { return i < cells_.size() ? cells_[i] : empty(); }
  bool set(int r, int c, std::string text);  // false outside the grid

 private:
  static const std::string& empty();
  std::vector<std::string> cells_;
};

// The text export: the unit line, then one line per grid row with every
// selected column's text left-aligned in a 14-character zone; lines end in CR LF.
std::string textExport(const GridCells& g, std::string_view unitCaption, const std::array<bool, kCols>& selected);
// Appends text and blanks up to the start of the next print zone.
void appendField(std::string& line, std::string_view text);

}  // namespace datatext

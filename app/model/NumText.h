// Numbers and texts: the fixed text patterns, whole-number conversions and the
// leading-number reader. Pure C++; knows nothing of Qt.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace numtext {

// Rounds to the nearest whole number, halves to the even neighbour.
// Empty when the value is not finite or does not fit the target type.
// Inline: the redraw converts every sample position with them.
inline std::optional<int64_t> roundEven(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  // Adding and removing 1.5 * 2^52 rounds to a whole number, halves to even,
  // without a library call; larger magnitudes are whole already.
  constexpr double kMagic = 6755399441055744.0;
  double r = std::fabs(v) < 2251799813685248.0 ? (v + kMagic) - kMagic : v;
  if (r < -9.2e18 || r > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(r);
}

template <typename Int>
inline std::optional<Int> roundEvenTo(double v) {
  auto r = roundEven(v);
  if (!r || *r < std::numeric_limits<Int>::min() || *r > std::numeric_limits<Int>::max()) return std::nullopt;
  return static_cast<Int>(*r);
}
inline std::optional<int32_t> toInt32(double v) { return roundEvenTo<int32_t>(v); }
inline std::optional<int16_t> toInt16(double v) { return roundEvenTo<int16_t>(v); }

// Writes v with a pattern such as "#0.00", "####0.00", "##,##0.00", "0.0":
// at least one integer digit, exactly the decimals shown, "," groups thousands
// when the pattern has one; halves round away from zero; "." as decimal point.
std::string format(double v, std::string_view pattern);

// The number at the start of a text: leading blanks skipped, sign, digits,
// decimal point and exponent accepted; stops at the first character that cannot
// continue the number. A text that does not start with a number gives 0.
double leadingNumber(std::string_view text);

// The number at the start of a label: optional sign, digits and points only.
double labelNumber(std::string_view text);

// Reads a Boolean setting: "True"/"False" in any case, or a number (0 = False).
// Empty when the text is neither.
std::optional<bool> parseBool(std::string_view text);

// The decimal text of a whole number with one leading blank for non-negative
// values, as settings are written.
std::string signedText(int64_t v);

}  // namespace numtext

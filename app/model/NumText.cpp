/*
 * Turns numbers into display texts and reads them back. format rounds through roundedDigits, which
 * works on the decimal digits of a 15-significant-digit form instead of binary arithmetic, then
 * trims leading zeros, groups thousands and drops the sign of a result that shows as zero.
 * leadingNumber, labelNumber and parseBool first cut out the prefix they accept and hand only that
 * to cNumber, so every parse reads "." as the decimal point.
 */
#include "NumText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <algorithm>
#include <limits>

namespace numtext {

namespace {
// Numbers in settings, labels and texts always use ".", whatever the C
// library's locale (Qt takes the user's at start-up).
double cNumber(const std::string& s, char** end = nullptr) {
  // Created once, on the first call, and kept for the program's life; every later parse shares it.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(s.c_str(), end, c);
}
}  // namespace

namespace {

// Decimal digits of |v| rounded half away from zero to `decimals` places, taken
// from the value's 15-significant-digit decimal form so that 0.0625 -> 0.063 and
// 2.675 -> 2.68 as a user reading the numbers expects.
std::string roundedDigits(double v, int decimals, bool& negative) {
  negative = std::signbit(v) && v != 0.0;
  double a = std::fabs(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", a);  // d.dddddddddddddde±XX
  std::string mant;
  mant += buf[0];
  // buf[1] is the decimal point, so the leading digit and the 14 after the point give 15 digits in
  // mant.
  mant.append(buf + 2, 14);
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  // value = 0.mant * 10^(exp+1)
  int intDigits = exp + 1;
  // Worked case: 0.0625 with 3 decimals prints as 6.25...e-02, so exp = -2, intDigits = -1 and
  // keep = 2. mant[2] is '5', so digits "62" become "63", are padded to "0063", and format shows
  // 0.063.
  int keep = intDigits + decimals;  // digits of mant to keep
  std::string digits;
  // A negative keep means the value is below a tenth of the last shown place, so it rounds to
  // zero.
  if (keep < 0) {
    digits = "0";
  } else {
    // Only the first dropped digit decides. The magnitude is rounded and the sign is kept apart,
    // so halves go away from zero on both sides.
    bool roundUp = keep < static_cast<int>(mant.size()) && mant[keep] >= '5';
    digits = mant.substr(0, std::min<size_t>(keep, mant.size()));
    while (static_cast<int>(digits.size()) < keep) digits += '0';
    if (roundUp) {
      int i = static_cast<int>(digits.size()) - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) digits[i]++;
      else { digits.insert(digits.begin(), '1'); ++intDigits; }
    }
  }
  // Pad so that there are at least decimals + 1 digits, then split.
  int total = intDigits + decimals;
  // Nothing reached the last shown place, so the result is all zeros.
  if (total <= 0) digits = std::string(decimals + 1, '0');
  while (static_cast<int>(digits.size()) < decimals + 1) digits.insert(digits.begin(), '0');
  return digits;
}

}  // namespace

std::string format(double v, std::string_view pattern) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
  auto dot = pattern.find('.');
  // Only the characters after the '.' are counted. The '#' and '0' before it are not read; beyond
  // that, only a ',' anywhere in the pattern changes the output.
  int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
  bool group = pattern.find(',') != std::string_view::npos;
  bool negative = false;
  std::string digits = roundedDigits(v, decimals, negative);
  // digits has at least decimals + 1 characters, so intPart is never empty.
  std::string intPart = digits.substr(0, digits.size() - decimals);
  std::string frac = digits.substr(digits.size() - decimals);
  size_t nz = intPart.find_first_not_of('0');
  // Strips the padding zeros but keeps one "0" for a value below 1.
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  if (group) {
    std::string g;
    int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
      // Puts a comma before each group of three digits counted from the right, so "1234567"
      // becomes "1,234,567".
      if (i > 0 && (n - i) % 3 == 0) g += ',';
      g += intPart[i];
    }
    intPart = g;
  }
  // A negative value that rounds to all zeros loses its sign, giving "0.00" and not "-0.00".
  bool allZero = intPart.find_first_not_of("0,") == std::string::npos &&
                 frac.find_first_not_of('0') == std::string::npos;
  std::string out = (negative && !allZero) ? "-" : "";
  out += intPart;
  if (decimals > 0) out += "." + frac;
  return out;
}

double leadingNumber(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digitsStart = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  size_t nInt = i - digitsStart;
  size_t nFrac = 0;
  if (i < t.size() && t[i] == '.') {
    size_t j = i + 1;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    nFrac = j - i - 1;
    // A lone "." with no digit on either side is not taken. "5." keeps its point.
    if (nInt + nFrac > 0) i = j;
  }
  // With no digit at all there is no number, and the result is 0 without calling cNumber.
  if (nInt + nFrac == 0) return 0.0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    size_t e0 = j;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    // An exponent letter with no digits after it stays outside the number, so "3e" reads as 3.
    if (j > e0) i = j;
  }
  std::string s(t.substr(start, i - start));
  return cNumber(s);
}

// No blanks are skipped, so the label must start with its sign or digits. "5.00mV" reads as 5.
double labelNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
  std::string s(t.substr(0, i));
  auto second = s.find('.', s.find('.') + 1);
  // Only the first point is kept, so "1.2.3" reads as 1.2.
  if (s.find('.') != std::string::npos && second != std::string::npos) s.resize(second);
  return cNumber(s);
}

std::optional<bool> parseBool(std::string_view t) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::string s(trim(t));
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "true") return true;
  if (s == "false") return false;
  char* end = nullptr;
  double d = cNumber(s, &end);
  // The whole trimmed text must be one finite number: "2" gives true, "0.0" gives false, and "1x"
  // or "inf" give no value.
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d != 0.0;
}

std::string signedText(int64_t v) {
  // 5 becomes " 5" and -5 becomes "-5".
  return (v >= 0 ? " " : "") + std::to_string(v);
}

}  // namespace numtext

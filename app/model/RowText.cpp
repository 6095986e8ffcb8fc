/*
 * Builds the channel list row texts. probeFactorText prints 10^exp with up to 15 significant
 * digits, so whole powers show without a point.
 */
#include "RowText.h"

#include <cmath>
#include <cstdio>

std::string channelRow(const std::string& prefix, const std::string& timeText, const std::string& voltText,
                       int blanks, const std::string& factor) {
  return prefix.substr(0, 3) + std::string(10, ' ') + timeText + std::string(10, ' ') + voltText +
         std::string(static_cast<size_t>(blanks), ' ') + "/ " + factor;
}

std::string probeFactorText(int exp) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", std::pow(10.0, exp));
  return buf;
}

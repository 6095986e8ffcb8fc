// Texts of the channel list rows: name, time/div, volts/div, probe factor.
#pragma once

#include <string>

// prefix (first 3 characters of the row), 10 blanks, time label, 10 blanks,
// volts label, `blanks` blanks, "/ ", factor.
std::string channelRow(const std::string& prefix, const std::string& timeText, const std::string& voltText,
                       int blanks, const std::string& factor);

// Decimal text of 10^exp as a float64 ("1", "10", "100", "1000").
std::string probeFactorText(int exp);

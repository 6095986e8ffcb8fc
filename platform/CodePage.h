// Text in the instrument's code page (GBK, Windows code page 936) next to the
// UTF-8 the program works in.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// One line of a text file as UTF-8: the bytes themselves when they are valid
// UTF-8, else the line read as GBK.
std::string lineToUtf8(std::string_view bytes);

}  // namespace codepage

// Text in the instrument's code page (GBK, Windows code page 936) next to the
// UTF-8 the program works in.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// One line of a text file as UTF-8: the bytes themselves when they are valid
// UTF-8, else the line read as GBK.
std::string lineToUtf8(std::string_view bytes);

// The longest start of a UTF-8 text that takes at most maxBytes bytes in GBK,
// never splitting a character (a character GBK lacks counts as its one-byte
// substitute).
std::string cutToGbkBytes(std::string_view utf8, size_t maxBytes);

}  // namespace codepage

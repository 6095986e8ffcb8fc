// The texts of Qt's own windows (file, colour and print dialogs) in the
// program's language.
#pragma once

#include <cstdint>

// 0 loads Qt's Chinese translations; any other language keeps Qt's English.
void useQtTexts(int16_t lang);

// Page geometry in twips (567 to the centimetre): the pure parts of laying
// out a printed page, so they are checked without a window or a printer.
#pragma once

#include <cstdint>

// The preview renders its page between these scales; below, the page would
// have no size, above, its picture would not fit in memory.
constexpr float kMinPageScale = 0.1f;
constexpr float kMaxPageScale = 4.0f;

// 1 on the printer; the preview's zoom percent as a factor with one decimal.
float pageScale(bool isPrinter, int32_t zoom);

struct BoxGeometry {
  int32_t top = 0, left = 0, w = 0, h = 0;
};

// The graph box below the legend: 110 twips under its last line, 567 twips
// kept free on the left for the labels, and shrunk to 3:2 on one side.
BoxGeometry fitGraphBox(int32_t top, int32_t left, int32_t w, int32_t h, double legendBottom);

// A channel's zero level from its marker on the strip, carried into the box.
double zeroLevelInBox(float markerTop, float markerHeight, float stripHeight, double boxHeight);

// The screen's horizontal trace offset (600 units across) on a box SW twips wide.
inline double pageHorizOffset(float screenOffset, int32_t SW) {
  return static_cast<double>(screenOffset) * SW / 600.0;
}

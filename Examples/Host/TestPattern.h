#pragma once
// The moving test pattern the example host shows: colour bars over the upper two thirds, a lane
// with a box that moves across below them, and the frame number at the bottom.
#include <cstdint>

namespace VTLExample {

struct PatternColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The bars from left to right: white, then the secondaries and primaries in falling luma order.
constexpr int kBarCount = 7;
constexpr PatternColor kBarColors[kBarCount] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255},
};

// Where each part of the pattern lies in a picture of the given size.
int BarLeft(int bar, int width);
int BarsBottom(int height);
int LaneBottom(int height);

// Draws frame number `frame` of the pattern into 32-bit BGRX pixels: row y starts at
// pixels + y * rowBytes.
void DrawTestPattern(std::uint8_t* pixels, std::int32_t rowBytes, int width, int height, std::uint64_t frame);

} // namespace VTLExample

/*
 * Paints the test pattern straight into a caller's 32-bit pixel buffer, keeping no state between
 * calls: the picture depends only on the size and the frame number. DrawTestPattern works from top
 * to bottom, with BarsBottom and LaneBottom giving the borders between its three bands. Everything
 * after the bars goes through FillRect, which the digits use once per lit segment.
 */
#include "TestPattern.h"

#include <algorithm>
#include <string>

namespace VTLExample {
namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kLaneGrey = 0x303030;
constexpr std::uint32_t kWhite = 0xFFFFFF;

std::uint32_t* Row(std::uint8_t* pixels, std::int32_t rowBytes, int y)
{
    // rowBytes counts bytes, so it is applied before the cast to 32-bit pixels; rows may be
    // padded.
    return reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * rowBytes);
}

// right and bottom are exclusive. Nothing is clipped, so callers must keep the rectangle inside
// the picture.
void FillRect(std::uint8_t* pixels, std::int32_t rowBytes, int left, int top, int right, int bottom,
              std::uint32_t color)
{
    for (int y = top; y < bottom; ++y)
        std::fill(Row(pixels, rowBytes, y) + left, Row(pixels, rowBytes, y) + right, color);
}

// Seven-segment digits: bit 0 is the top segment, then clockwise, bit 6 the middle one.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void DrawDigit(std::uint8_t* pixels, std::int32_t rowBytes, int left, int top, int width, int height, int digit)
{
    // Stroke thickness, at least one pixel: a height of 108 gives 13. The order of the segments
    // below must match the bits in kSegments, and digit must be 0 to 9.
    const int t = std::max(1, height / 8);
    const int middle = top + (height - t) / 2;
    const int right = left + width;
    const int bottom = top + height;
    const struct {
        int left, top, right, bottom;
    } segments[7] = {
        {left, top, right, top + t},                      // top
        {right - t, top, right, middle + t},              // upper right
        {right - t, middle, right, bottom},               // lower right
        {left, bottom - t, right, bottom},                // bottom
        {left, middle, left + t, bottom},                 // lower left
        {left, top, left + t, middle + t},                // upper left
        {left, middle, right, middle + t},                // middle
    };
    for (int s = 0; s < 7; ++s)
        if (kSegments[digit] & (1 << s))
            FillRect(pixels, rowBytes, segments[s].left, segments[s].top, segments[s].right, segments[s].bottom,
                     kWhite);
}

} // namespace

int BarLeft(int bar, int width)
{
    // Multiplying before dividing spreads the rounding: at width 1920 bar 1 starts at 274, bar 2
    // at 548, and bar 7 gives 1920, the right edge. Neighbours share an edge, so no gaps appear.
    return static_cast<int>(static_cast<std::int64_t>(bar) * width / kBarCount);
}

int BarsBottom(int height)
{
    return height * 2 / 3;
}

int LaneBottom(int height)
{
    return height * 5 / 6;
}

void DrawTestPattern(std::uint8_t* pixels, std::int32_t rowBytes, int width, int height, std::uint64_t frame)
{
    // The bars: one row drawn, then copied down.
    std::uint32_t* first = Row(pixels, rowBytes, 0);
    for (int bar = 0; bar < kBarCount; ++bar) {
        const PatternColor c = kBarColors[bar];
        const std::uint32_t color = std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
        std::fill(first + BarLeft(bar, width), first + BarLeft(bar + 1, width), color);
    }
    for (int y = 1; y < BarsBottom(height); ++y)
        std::copy(first, first + width, Row(pixels, rowBytes, y));

    // The lane with its box, which crosses the picture in about two seconds at 60 frames a second.
    const int laneTop = BarsBottom(height);
    const int laneBottom = LaneBottom(height);
    FillRect(pixels, rowBytes, 0, laneTop, width, laneBottom, kLaneGrey);
    // At 1920x1080 the lane covers rows 720 to 899, so margin is 22 and box 136.
    const int margin = (laneBottom - laneTop) / 8;
    const int box = laneBottom - laneTop - 2 * margin;
    // Also keeps travel above zero, which the remainder below needs.
    if (box > 0 && width > box) {
        const int travel = width - box;
        const int step = std::max(1, travel / 120);
        // With a travel of 1784 the step is 14, so the box starts over after about 128 frames. x
        // stays below travel, which keeps the box inside the picture.
        const int x = static_cast<int>(frame * step % static_cast<std::uint64_t>(travel));
        FillRect(pixels, rowBytes, x, laneTop + margin, x + box, laneBottom - margin, kWhite);
    }

    // The frame number.
    FillRect(pixels, rowBytes, 0, laneBottom, width, height, kBlack);
    // At 1080 rows the bottom band is 180 high, giving digits of 108 by 54 that advance by 81.
    const int digitHeight = (height - laneBottom) * 3 / 5;
    const int digitWidth = digitHeight / 2;
    if (digitHeight < 5) // too small for the segments to be told apart
        return;
    const std::string number = std::to_string(frame);
    int left = digitWidth;
    for (char c : number) {
        // Digits that would cross the right edge are dropped, so a narrow picture shows only the
        // leading ones.
        if (left + digitWidth > width)
            break;
        DrawDigit(pixels, rowBytes, left, laneBottom + (height - laneBottom - digitHeight) / 2, digitWidth,
                  digitHeight, c - '0');
        left += digitWidth * 3 / 2;
    }
}

} // namespace VTLExample

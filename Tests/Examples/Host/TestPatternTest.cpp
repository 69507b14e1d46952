// The pattern the screenshots are checked for: bars where the layout says, a box that moves and a
// frame number that changes.
#include "TestPattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using VTLExample::BarLeft;
using VTLExample::BarsBottom;
using VTLExample::kBarColors;
using VTLExample::kBarCount;
using VTLExample::LaneBottom;

// A pattern drawn into rows wider than the picture, so that a row overrun shows.
class Pattern {
public:
    // Each row gets three spare pixels, 12 bytes, filled with 0xAB. A width of 7 gives rows of 40
    // bytes, 28 of them picture.
    Pattern(int width, int height, std::uint64_t frame)
        : width_(width), height_(height), rowBytes_((width + 3) * 4), pixels_(rowBytes_ * height + 4, 0xAB)
    {
        VTLExample::DrawTestPattern(pixels_.data(), rowBytes_, width, height, frame);
    }

    // Gives 0xRRGGBB from bytes stored blue first, the same form as Packed. The fourth byte is
    // ignored.
    std::uint32_t At(int x, int y) const
    {
        const std::uint8_t* p = &pixels_[y * rowBytes_ + x * 4];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    // Counts pure white pixels over the full width from row top up to, but not including, row
    // bottom.
    int CountWhite(int top, int bottom) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width_; ++x)
                count += At(x, y) == 0xFFFFFF;
        return count;
    }
    bool PaddingUntouched() const
    {
        for (int y = 0; y < height_; ++y)
            for (int b = width_ * 4; b < rowBytes_; ++b)
                if (pixels_[y * rowBytes_ + b] != 0xAB)
                    return false;
        return true;
    }

private:
    // Members are set up in this order, and pixels_ is sized from rowBytes_, so rowBytes_ has to
    // stay before it.
    int width_;
    int height_;
    int rowBytes_;
    std::vector<std::uint8_t> pixels_;
};

std::uint32_t Packed(const VTLExample::PatternColor& c)
{
    return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

TEST(TestPattern, BarsCoverTheUpperTwoThirdsEdgeToEdge)
{
    // Besides two common screen sizes, an odd one and a tiny one try the rounding of the bar
    // edges.
    const struct {
        int width, height;
    } sizes[] = {{1280, 1024}, {1024, 768}, {1001, 333}, {7, 6}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Pattern pattern(size.width, size.height, 0);
        EXPECT_EQ(BarLeft(0, size.width), 0);
        EXPECT_EQ(BarLeft(kBarCount, size.width), size.width);
        for (int bar = 0; bar < kBarCount; ++bar) {
            const int first = BarLeft(bar, size.width);
            // A bar ends one pixel before the next begins, so checking both ends of every bar, in
            // the first and last bar row, proves there is no gap or overlap.
            const int last = BarLeft(bar + 1, size.width) - 1;
            for (int y : {0, BarsBottom(size.height) - 1}) {
                EXPECT_EQ(pattern.At(first, y), Packed(kBarColors[bar])) << "bar " << bar << " y " << y;
                EXPECT_EQ(pattern.At(last, y), Packed(kBarColors[bar])) << "bar " << bar << " y " << y;
            }
        }
        EXPECT_NE(pattern.At(size.width - 1, BarsBottom(size.height)), Packed(kBarColors[kBarCount - 1]))
            << "the lane starts below";
        EXPECT_TRUE(pattern.PaddingUntouched());
    }
}

TEST(TestPattern, TheBoxMovesAlongTheLane)
{
    const int width = 1280, height = 1024;
    const int middle = (BarsBottom(height) + LaneBottom(height)) / 2;
    // Scans the lane's middle row for its first white pixel, which is the box's left edge, and
    // gives -1 if there is none. Each call draws a fresh pattern, so frames do not influence each
    // other.
    const auto boxLeft = [&](std::uint64_t frame) {
        const Pattern pattern(width, height, frame);
        for (int x = 0; x < width; ++x)
            if (pattern.At(x, middle) == 0xFFFFFF)
                return x;
        return -1;
    };
    EXPECT_EQ(boxLeft(0), 0);
    const int later = boxLeft(10);
    EXPECT_GT(later, 0);
    // The box starts at 0, so twice the frames must mean exactly twice the distance.
    EXPECT_EQ(boxLeft(20), 2 * later) << "it moves at a steady pace";
    EXPECT_LT(boxLeft(1000000), width) << "and stays in the picture";
}

TEST(TestPattern, TheFrameNumberIsDrawnBelowTheLane)
{
    const int width = 640, height = 480;
    // White pixels from the lane's end to the bottom of the picture stand for the lit parts of the
    // digits.
    const auto whiteInStrip = [&](std::uint64_t frame) {
        return Pattern(width, height, frame).CountWhite(LaneBottom(height), height);
    };
    const int one = whiteInStrip(1);
    const int eight = whiteInStrip(8);
    EXPECT_GT(one, 0);
    // With seven segments against two, 8 must have more than double the white of 1.
    EXPECT_GT(eight, 2 * one) << "8 lights every segment, 1 only two";
    // The counts add up only if digits do not overlap and a short number has no zeros in front: 88
    // is two eights, 18 a one and an eight.
    EXPECT_EQ(whiteInStrip(88), 2 * eight);
    EXPECT_EQ(whiteInStrip(18), one + eight);
}

} // namespace

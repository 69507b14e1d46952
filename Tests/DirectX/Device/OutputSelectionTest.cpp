// Which output overlaps a window most, over described desktop layouts.
#include "DirectX/Device/DirectXOutputSelection.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <vector>

namespace {

using Rect = qivcore::geom::RectT<int>;

// The X server's two monitors: 1280x1024 on the left, 1024x768 on its right.
const std::vector<RECT> kTwoMonitors = {{0, 0, 1280, 1024}, {1280, 0, 2304, 768}};

struct OverlapCase {
    const char* name;
    std::vector<RECT> outputs;
    Rect window;
    int expected;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class DirectXContextOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(DirectXContextOverlap, Chooses)
{
    const OverlapCase& c = GetParam();
    EXPECT_EQ(VTL::FindMostOverlappingIndex(c.outputs, c.window), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DirectXContextLayouts, DirectXContextOverlap,
    ::testing::Values(
        OverlapCase{"EntirelyOnSecond", kTwoMonitors, {1400, 100, 300, 200}, 1},
        OverlapCase{"SixtyFortyGoesToSixty", kTwoMonitors, {1280 - 240, 100, 400, 300}, 0},
        OverlapCase{"FortySixtyGoesToSixty", kTwoMonitors, {1280 - 160, 100, 400, 300}, 1},
        OverlapCase{"ExactHalfGoesToFirst", kTwoMonitors, {1280 - 200, 100, 400, 300}, 0},
        OverlapCase{"OffScreenGetsFirst", kTwoMonitors, {5000, 5000, 100, 100}, 0},
        OverlapCase{"TouchingEdgeIsNoOverlap", kTwoMonitors, {2304, 0, 100, 100}, 0},
        OverlapCase{"EmptyWindowGetsFirst", kTwoMonitors, {1400, 100, 0, 0}, 0},
        OverlapCase{"NoOutputs", {}, {0, 0, 100, 100}, -1},
        // The window's right edge lies beyond 32 bits: left + width must not wrap.
        OverlapCase{"RightEdgeBeyond32Bits", kTwoMonitors, {1000, 0, INT_MAX, 800}, 1},
        // Areas beyond 32 bits must not wrap either: 70000 x 70000 is larger than 60000 x 20000.
        OverlapCase{"AreaBeyond32Bits", {{0, 0, 70000, 70000}, {70000, 0, 130000, 20000}}, {0, 0, 130000, 70000}, 0}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

TEST(DirectXContextOverlapArea, IsTheIntersectionInPixels)
{
    EXPECT_EQ(VTL::OutputOverlapArea({0, 0, 1280, 1024}, {1180, 1000, 400, 300}), 100u * 24u);
    EXPECT_EQ(VTL::OutputOverlapArea({0, 0, 1280, 1024}, {-100, -100, 50, 50}), 0u);
    EXPECT_EQ(VTL::OutputOverlapArea({0, 0, 100000, 100000}, {0, 0, 100000, 100000}), 10000000000ull);
}

} // namespace

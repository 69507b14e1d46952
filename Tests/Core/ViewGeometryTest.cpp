/*
 * Checks the arithmetic that places a picture in a window: rounding, tolerant comparison, scaling
 * a rectangle by a fraction, and fitting a frame into a view. Each test is mostly a table of
 * inputs and exact pixel results. The functions build on one another's rules, so a change in
 * rounding shows up as one-pixel differences in the rectangle tables. Input that gives no usable
 * rectangle, such as NaN, zero sizes or results outside int, must give an empty one.
 */
#include "ViewGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using qivcore::geom::RectT;
using IntRect = RectT<int>;
using FloatRect = RectT<float>;

::testing::AssertionResult SameRect(const IntRect& actual, const IntRect& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // Prints left, top, width and height of both rectangles, as a bare comparison would not show
    // which field is off.
    return ::testing::AssertionFailure() << "{" << actual.left << ", " << actual.top << ", " << actual.width << ", "
                                         << actual.height << "} != {" << expected.left << ", " << expected.top
                                         << ", " << expected.width << ", " << expected.height << "}";
}

// Halves go towards positive infinity, also below zero: -2.5 gives floor(-2.0) = -2, where
// std::round would give -3. The values just beside a half, such as 1.4999999 and -1.5000001, catch
// a sum that loses its last digit.
TEST(RoundHalfUp, IsFloorOfXPlusHalf)
{
    const struct {
        float x;
        int expected;
    } cases[] = {{0.5f, 1},   {1.4999999f, 1}, {-0.5f, 0},  {-1.5f, -1}, {-1.5000001f, -2}, {2.5f, 3},
                 {-2.5f, -2}, {-2.6f, -3},     {0.0f, 0},   {-0.0f, 0},  {959.5f, 960},     {-0.49f, 0},
                 {-1.0f, -1}, {3.0f, 3},       {-3.0f, -3}, {1e-7f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VTL::RoundHalfUp(c.x), c.expected) << c.x;
        // Widening a float is exact, so the double overload gets the same value and must give the
        // same answer.
        EXPECT_EQ(VTL::RoundHalfUp(static_cast<double>(c.x)), c.expected) << c.x << " (double)";
    }
}

TEST(NearlyEqual, IsRelativeToTheLargerMagnitude)
{
    const struct {
        double a, b, tolerance;
        bool expected;
    } cases[] = {
        {1.777, 1.7777778, 0.01, true},  {1.3333333, 1.7777778, 0.01, false}, {-1.0, -1.005, 0.01, true},
        {0.0, 0.0, 0.0, true},           {1.0, 1.0000001, 0.0, false},        {1.0, -1.0, 0.5, false},
        {100.0, 99.0, 0.01, false},      {100.0, 99.01, 0.01, true}, // strict: 1.0 > 0.99
        {-100.0, -99.0, 0.01, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::NearlyEqual(c.a, c.b, c.tolerance), c.expected) << c.a << " " << c.b << " " << c.tolerance;
}

// The first row shows that edges are rounded, not sizes. On a width of 1919 the left edge is
// 959.5, rounded to 960, and the right edge is 1919, so the width is 959. Rounding the width by
// itself would give 960 and reach one pixel too far.
TEST(ScaleDisplaySizeForDestView, MapsTheFractionOntoTheRectanglesOwnSize)
{
    const struct {
        FloatRect n;
        IntRect in;
        IntRect expected;
    } cases[] = {
        {{0.5f, 0, 0.5f, 1}, {0, 0, 1919, 1080}, {960, 0, 959, 1080}},
        {{0, 0, 1, 1}, {10, 20, 300, 200}, {10, 20, 300, 200}}, // the whole: unchanged, origin kept
        {{0, 0, 0.5f, 0.5f}, {10, 20, 300, 200}, {0, 0, 150, 100}}, // the old origin is dropped
        {{0.25f, 0.25f, 0.5f, 0.5f}, {0, 0, 1920, 1080}, {480, 270, 960, 540}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The function changes its argument in place, so it works on a copy and the table stays
        // constant.
        IntRect r = c.in;
        VTL::ScaleDisplaySizeForDestView(c.n, r);
        EXPECT_TRUE(SameRect(r, c.expected));
    }
}

TEST(ScaleDisplaySizeForDestView, NonFiniteFractionGivesAnEmptyRectangle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const FloatRect& n : {FloatRect(nan, 0, 1, 1), FloatRect(0, 0, inf, 1), FloatRect(0, -inf, 1, 1)}) {
        // Starts non-empty, so a function that returned without touching the rectangle would fail.
        IntRect r(5, 5, 640, 480);
        VTL::ScaleDisplaySizeForDestView(n, r);
        EXPECT_TRUE(SameRect(r, IntRect()));
    }
}

// Finite but huge inputs: results are computed wide, and a rectangle whose edges or sizes do not
// fit an int is answered empty, as the NaN cases are.
TEST(ScaleDisplaySizeForDestView, ResultsBeyondTheIntRangeGiveAnEmptyRectangle)
{
    // The limit is 2147483647. A width of 3 x 1000000000 exceeds it, while 2 x 1000000000 fits and
    // must be kept, so large results are not refused too early.
    const struct {
        FloatRect n;
        IntRect in;
        IntRect expected;
    } cases[] = {
        {{-1e7f, 0, 1, 1}, {0, 0, 9999999, 100}, {}},
        {{1e30f, 1e30f, 1e30f, 1e30f}, {0, 0, 100, 100}, {}},
        {{0, 0, 1e30f, 1}, {0, 0, 100, 100}, {}},
        {{0, 0, 3, 1}, {0, 0, 1000000000, 10}, {}},              // width 3e9
        {{-1.5f, 0, 3, 1}, {0, 0, 1000000000, 10}, {}},          // edges fit, width does not
        {{-1, 0, 2, 1}, {0, 0, 1000000000, 10}, {-1000000000, 0, 2000000000, 10}}, // still fits
        {{0, 0, 2, 1}, {0, 0, 1000000000, 10}, {0, 0, 2000000000, 10}},
    };
    for (const auto& c : cases) {
        IntRect r = c.in;
        VTL::ScaleDisplaySizeForDestView(c.n, r);
        EXPECT_TRUE(SameRect(r, c.expected)) << c.n.left << " " << c.n.width << " on " << c.in.width;
    }
}

// In the first row the fitted height is 563 and the band above it 218, so the top would be
// 2147483637 + 218, beyond int. In the third, 2147483000 + 218 = 2147483218 fits and is kept,
// although top plus height does not: only origin and size have to fit.
TEST(CalculateViewportRect, ResultsBeyondTheIntRangeGiveAnEmptyRectangle)
{
    const qivmediatypes::PixelAspectRatio square(1, 1);
    const struct {
        IntRect frame;
        IntRect view;
        IntRect expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {2147483637, 2147483637, 1000, 1000}, {}},          // top would wrap
        {{0, 0, 1440, 1080}, {2147483637, 0, 1920, 1080}, {}},                   // left would wrap
        {{0, 0, 1920, 1080}, {2147483000, 2147483000, 1000, 1000}, {2147483000, 2147483218, 1000, 563}},
        {{0, 0, 1440, 1080}, {-2147483000, 0, 1920, 1080}, {-2147482760, 0, 1440, 1080}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SameRect(VTL::CalculateViewportRect(c.frame, square, c.view, VTL::kUnityView), c.expected))
            << c.view.left << ", " << c.view.top;
}

// A 1920x1080 frame in a 1000x1000 view gets height 562.5, rounded to 563, and half of the
// remaining 437 rounds down to a top of 218. The 1920x1088 frame would need a width of about 1906,
// but its ratio is within the tolerance, so it fills the view without bars. With pixel ratio 4:3,
// 1440 counts as 1920 and fills it as well.
TEST(CalculateViewportRect, FitsTheFrameKeepingItsAspectRatio)
{
    const qivmediatypes::PixelAspectRatio square(1, 1);
    const struct {
        IntRect frame;
        qivmediatypes::PixelAspectRatio par;
        IntRect view;
        FloatRect source;
        IntRect expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, square, {0, 0, 1000, 1000}, VTL::kUnityView, {0, 218, 1000, 563}},
        {{0, 0, 1440, 1080}, square, {0, 0, 1920, 1080}, VTL::kUnityView, {240, 0, 1440, 1080}},
        {{0, 0, 1920, 1088}, square, {0, 0, 1920, 1080}, VTL::kUnityView, {0, 0, 1920, 1080}}, // within 1 %
        {{0, 0, 1920, 1080}, square, {0, 0, 1920, 1080}, {0.25f, 0.25f, 0.5f, 0.5f}, {0, 0, 1920, 1080}},
        {{0, 0, 640, 480}, square, {0, 0, 640, 480}, VTL::kUnityView, {0, 0, 640, 480}},
        {{0, 0, 1920, 1080}, square, {100, 50, 1000, 1000}, VTL::kUnityView, {100, 268, 1000, 563}}, // offset view
        {{0, 0, 1440, 1080}, {4, 3}, {0, 0, 1920, 1080}, VTL::kUnityView, {0, 0, 1920, 1080}}, // anamorphic
        {{0, 0, 1000, 1000}, square, {0, 0, 1001, 600}, VTL::kUnityView, {200, 0, 600, 600}}, // odd band splits down
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SameRect(VTL::CalculateViewportRect(c.frame, c.par, c.view, c.source), c.expected));
}

// The arrays are read in pairs by index: the first three cases have an empty frame, the last two
// an empty view. Either would otherwise put a zero into the aspect ratio.
TEST(CalculateViewportRect, ZeroSizedFrameOrViewGivesAnEmptyRectangle)
{
    const qivmediatypes::PixelAspectRatio square(1, 1);
    const IntRect frames[] = {{0, 0, 0, 1080}, {0, 0, 1920, 0}, {0, 0, 0, 0}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
    const IntRect views[] = {{0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 0, 600}, {0, 0, 0, 0}};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(SameRect(VTL::CalculateViewportRect(frames[i], square, views[i], VTL::kUnityView), IntRect()))
            << "case " << i;
}

// The comparison is exact, without tolerance: a width of 0.9999999 is already not the whole. NaN
// compares unequal to everything, so it cannot pass for the whole either.
TEST(KUnityView, IsTheWholeAndNaNNeverMatches)
{
    EXPECT_TRUE(VTL::IsUnityView(FloatRect(0, 0, 1, 1)));
    EXPECT_FALSE(VTL::IsUnityView(FloatRect(0, 0, 1, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE(VTL::IsUnityView(FloatRect(0, 0, 1, 0.9999999f)));
}

} // namespace

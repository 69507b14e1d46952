/*
 * Compares the fills DrawSafeAreas makes on a recording surface with lists put together by hand.
 * AddOutline and AddMark spell out the fills of one shape, FirstArea1080 combines them into the
 * full list for one setting, and the fixture's Draw runs a single call and returns its fills. Most
 * comparisons are of whole vectors, so the helpers must append in drawing order: centre cut marks,
 * then the shadow of the area, then its light shapes. The last tests check clipping under zoom and
 * the inputs for which nothing may be drawn.
 */
#include "DrawingTestSupport.h"

#include "Vistrel/DrawingSession.h"
#include "Vistrel/FrameBackgrounds.h"

#include <gtest/gtest.h>

#include <limits>

namespace VTLTest {
namespace {

const Color kDark(77, 77, 77);
const Color kLight(230, 230, 230);
const Color kCut(172, 172, 172);
const FloatRect kUnity = VTL::kUnityView;

void AddOutline(std::vector<SurfaceCall>& out, Color c, int l, int t, int w, int h)
{
    // The outline covers w + 1 by h + 1 pixels: with l = 192 and w = 1535 the right edge is column
    // 1727, so 1536 columns are spanned. The sides start one row below the top edge and run
    // through the bottom row, so the bottom corners are filled twice.
    out.push_back(Fill(c, {l, t + 1, 1, h}));
    out.push_back(Fill(c, {l, t, w + 1, 1}));
    out.push_back(Fill(c, {l + w, t + 1, 1, h}));
    out.push_back(Fill(c, {l, t + h, w + 1, 1}));
}

// A vertical mark of the centre cut: an outline of width 0.
void AddMark(std::vector<SurfaceCall>& out, Color c, int x, int top, int length)
{
    // The same four fills AddOutline gives for w = 0: both sides fall on column x, and the mark
    // covers length + 1 rows.
    out.push_back(Fill(c, {x, top + 1, 1, length}));
    out.push_back(Fill(c, {x, top, 1, 1}));
    out.push_back(Fill(c, {x, top + 1, 1, length}));
    out.push_back(Fill(c, {x, top + length, 1, 1}));
}

// The first area of 1920 x 1080 with fractions 0.2: L 192, T 108, w 1535, h 863; shadow first.
std::vector<SurfaceCall> FirstArea1080()
{
    // A tick is 12 pixels along and 2 across, centred on the middle of an edge: the left light one
    // starts at 192 - 6 = 186, the right one at 1727 - 6 = 1721. The shadow is the same shape one
    // pixel up and left.
    std::vector<SurfaceCall> out = {
        Fill(kDark, {185, 538, 12, 2}), Fill(kDark, {958, 101, 2, 12}), Fill(kDark, {1720, 538, 12, 2}),
        Fill(kDark, {958, 964, 2, 12})};
    AddOutline(out, kDark, 191, 107, 1535, 863);
    AddOutline(out, kLight, 192, 108, 1535, 863);
    for (const SurfaceCall& tick : {Fill(kLight, {186, 539, 12, 2}), Fill(kLight, {959, 102, 2, 12}),
                                    Fill(kLight, {1721, 539, 12, 2}), Fill(kLight, {959, 965, 2, 12})})
        out.push_back(tick);
    return out;
}

class SafeAreasTest : public ::testing::Test {
protected:
    std::vector<SurfaceCall> Draw(Rect view, FloatRect source, bool first, float fh1, float fv1, bool second,
                                  float fh2, float fv2, bool centreCut, FloatRect destination = VTL::kUnityView)
    {
        SurfaceSetup setup;
        setup.view = view;
        auto surface = MakeSurface(setup);
        {
            VTL::DrawingSession session(SurfaceRef(surface));
            VTL::DrawSafeAreas(session, source, first, fh1, fv1, second, fh2, fv2, centreCut, destination);
        }
        // Read after the session has ended, so fills made while it closes would be included.
        return Fills(*surface);
    }
};

TEST_F(SafeAreasTest, FirstAreaOf1080pHasItsOutlineAndTicks)
{
    EXPECT_EQ(Draw({0, 0, 1920, 1080}, kUnity, true, 0.2f, 0.2f, false, 0, 0, false), FirstArea1080());
}

TEST_F(SafeAreasTest, CentreCutMarksComeFirstAt384And1536)
{
    std::vector<SurfaceCall> expected;
    // The 4:3 part of the picture is 1440 wide; shrunk by 0.2 it is 1152, and centred in 1920 it
    // runs from 384 to 1536. The light mark spans rows 109 to 970, just inside the outline's rows
    // 108 and 971.
    for (int x : {384, 1536}) {
        AddMark(expected, kDark, x - 1, 108, 861);
        AddMark(expected, kCut, x, 109, 861);
    }
    for (const SurfaceCall& call : FirstArea1080())
        expected.push_back(call);
    EXPECT_EQ(Draw({0, 0, 1920, 1080}, kUnity, true, 0.2f, 0.2f, false, 0, 0, true), expected);
}

TEST_F(SafeAreasTest, SecondAreaHasNoTicksAndItsOwnCentreCutMarks)
{
    // W = 1920, H = 1080, fractions 0.1 and 0.05: L2 96, T2 27, w2 1727, h2 1025.
    std::vector<SurfaceCall> expected;
    for (int x : {312, 1608}) { // round(1920 * 0.325 * 0.5), round(1920 * 0.8375); y0 and length from fv1 = 0
        AddMark(expected, kDark, x - 1, 0, 1077);
        AddMark(expected, kCut, x, 1, 1077);
    }
    AddOutline(expected, kDark, 95, 26, 1727, 1025);
    AddOutline(expected, kLight, 96, 27, 1727, 1025);
    EXPECT_EQ(Draw({0, 0, 1920, 1080}, kUnity, false, 0, 0, true, 0.1f, 0.05f, true), expected);
}

TEST_F(SafeAreasTest, NoCentreCutOnA4By3PictureAndNothingWithoutAnArea)
{
    std::vector<SurfaceCall> firstOnly = Draw({0, 0, 1440, 1080}, kUnity, true, 0.2f, 0.2f, false, 0, 0, false);
    // A 4:3 picture has no sides beyond its 4:3 part, so asking for the marks changes nothing.
    EXPECT_EQ(Draw({0, 0, 1440, 1080}, kUnity, true, 0.2f, 0.2f, false, 0, 0, true), firstOnly);
    // Four ticks and four outline edges, each in shadow and in light.
    EXPECT_EQ(firstOnly.size(), 16u);
    // The marks belong to an area: with both areas off, the centre cut flag alone draws nothing.
    EXPECT_TRUE(Draw({0, 0, 1920, 1080}, kUnity, false, 0.2f, 0.2f, false, 0.1f, 0.1f, true).empty());
}

// Zoomed into the lower right quarter: the picture is 3840 x 2160 and only its lower right part
// is drawn, moved up and left by (1920, 1080).
TEST_F(SafeAreasTest, AZoomedSourceDrawsOnlyTheVisiblePartShifted)
{
    const std::vector<SurfaceCall> fills =
        Draw({0, 0, 1920, 1080}, {0.5f, 0.5f, 0.5f, 0.5f}, true, 0.2f, 0.2f, false, 0, 0, false);
    // On an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(fills.empty());
    for (const SurfaceCall& fill : fills) {
        const Rect& r = fill.rectangle;
        EXPECT_TRUE(r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.left + r.width <= 1920 &&
                    r.top + r.height <= 1080)
            << fill;
    }
    // L 384, T 216, w 3071, h 1727: the light right edge is column 3455 from row 217, the light
    // bottom edge row 1943 from column 384, each clipped to the visible quarter.
    const auto has = [&](const SurfaceCall& call) {
        return std::find(fills.begin(), fills.end(), call) != fills.end();
    };
    // Column 3455 - 1920 = 1535. The edge ends at row 1943 - 1080 = 863, and its start is cut to
    // row 0, which leaves 864 rows.
    EXPECT_TRUE(has(Fill(kLight, {1535, 0, 1, 864})));
    // Row 1943 - 1080 = 863; of columns 384 to 3455 those from 1920 on remain, 1536 in all.
    EXPECT_TRUE(has(Fill(kLight, {0, 863, 1536, 1})));
    EXPECT_FALSE(has(Fill(kLight, {384, 216, 3072, 1}))) << "the top edge lies outside the visible quarter";
}

TEST_F(SafeAreasTest, UnusableSizesDrawNothingAndSaySo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Rect view;
        FloatRect source;
        FloatRect destination;
        float fraction;
    };
    // Each case spoils one input. The tiny source is positive and finite, yet it makes the whole
    // picture about 1.9e33 pixels wide, far beyond an int, so a test for zero alone is not enough.
    const Case cases[] = {
        {"zero source width", {0, 0, 1920, 1080}, {0, 0, 0, 1}, kUnity, 0.2f},
        {"negative source height", {0, 0, 1920, 1080}, {0, 0, 1, -1}, kUnity, 0.2f},
        {"NaN source", {0, 0, 1920, 1080}, {nan, 0, 1, 1}, kUnity, 0.2f},
        {"tiny source", {0, 0, 1920, 1080}, {0, 0, 1e-30f, 1}, kUnity, 0.2f},
        {"empty view", {0, 0, 0, 0}, kUnity, kUnity, 0.2f},
        {"NaN destination", {0, 0, 1920, 1080}, kUnity, {0, 0, nan, 1}, 0.2f},
        {"infinite fraction", {0, 0, 1920, 1080}, kUnity, kUnity, inf},
    };
    // This fixture has no TearDown, so the level is reset at the end of the test. The checks in
    // the loop are EXPECT, which lets a failed case still reach that line.
    qivcore::testing::SetTraceLevel("Vistrel", 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qivcore::testing::ClearTraces();
        // Area and centre cut are both requested, so an empty result cannot come from having
        // nothing to draw.
        EXPECT_TRUE(Draw(c.view, c.source, true, c.fraction, 0.2f, false, 0, 0, true, c.destination).empty());
        EXPECT_TRUE(HasTraceContaining("Vistrel", "VTL::DrawSafeAreas"));
    }
    qivcore::testing::ResetTraceLevels();
}

} // namespace
} // namespace VTLTest

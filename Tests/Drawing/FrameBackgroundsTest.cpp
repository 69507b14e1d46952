/*
 * Checks which solid fills ClearSurfaceIfFrameRevealsAlpha makes for a video frame that leaves
 * part of the view uncovered or lets the background show through. A table of cases gives the view,
 * frame, source, destination and background together with the ordered list of fills expected, and
 * one test plays the table against a recording surface. For each case it sets the GPU acceleration
 * switch and the surface dependencies, builds the surface, opens a drawing session, empties the
 * log and makes the call. These settings outlive a case, so the fixture puts them back in
 * TearDown. A second test covers an empty frame reference and a session without a surface.
 */
#include "DrawingTestSupport.h"

#include "PixelFormats.h"
#include "SurfaceDependencies.h"
#include "TransparencyGrid.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/FrameBackgrounds.h"

#include "Spherion/VRDrawContext.h"
#include "Mervane/TestControls.h"
#include "qivcore/nullptrexception.h"

#include <gtest/gtest.h>

#include <limits>

namespace VTLTest {
namespace {

// Format 0 stands for a frame without alpha: its own area is filled only when the picture is
// letterboxed inside the destination.
constexpr qivmediatypes::PixelFormat kOpaque = 0;
// Channel layout 0x100 (four components with alpha) under a tag that is not a listed GPU format.
constexpr qivmediatypes::PixelFormat kUnlistedAlpha = qivmediatypes::MakePixelFormat(0x00080104, 0x12345678);
// Its alpha counts only while GPU acceleration is off; the two cases that use it differ in that
// switch and the expected fills.
constexpr qivmediatypes::PixelFormat kListedAlpha = VTL::kRGBAHalfFloatFormat;

// One row of the table. The members up to expected are given by position in braces, so their order
// must match the initializers below; those with defaults are set by name on a local afterwards.
// The order inside expected matters too, because the recorded calls are compared as a whole
// vector.
struct RevealCase {
    const char* name;
    Rect view;
    int frameWidth;
    int frameHeight;
    qivmediatypes::PixelFormat format;
    FloatRect source;
    FloatRect destination;
    Color background;
    std::vector<SurfaceCall> expected;
    bool checkerboard = false;
    bool ignoreAlpha = false;
    bool fullScreen = false;
    bool vr = false;
    bool gpuAcceleration = true;
    float scaleFactor = 1.0f;
    boost::optional<VTL::DisplayFramework> framework = VTL::DisplayFramework::DirectX;
    // The value the gravnik hook returns in the test. With an OpenGL framework, 0x1 leads to
    // filled cells and 0xF does not.
    std::uint32_t capabilityMask = 0x3FF;
    const char* trace = nullptr; // a part of the warning the call must write
};

const FloatRect kUnity = VTL::kUnityView;
// Every ordered comparison with NaN is false, so a check such as width <= 0 alone would let this
// destination through.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<RevealCase> RevealCases()
{
    std::vector<RevealCase> cases;
    // Takes the case by value, so a named local is copied and can still serve as a template after
    // it was added, as rows does below.
    auto add = [&](RevealCase c) { cases.push_back(std::move(c)); };

    // Bands and frame area; a letterboxed whole frame reveals its area.
    add({"letterbox", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, kUnity, kUnity, kGrey,
         {Fill(kGrey, {0, 0, 1000, 218}), Fill(kGrey, {0, 781, 1000, 219}), Fill(kBlack, {0, 218, 1000, 563})}});
    // Same geometry as the case above, where the picture is 1000 * 1080 / 1920 = 562.5 high, from
    // 218.75 to 781.25; cut to whole pixels it starts at 218, ends at 781 and is 563 high. On
    // black, bands and frame area share one colour, so a single fill replaces all three; its empty
    // rectangle stands for the whole surface.
    add({"letterbox on black is one whole-surface fill", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, kUnity, kUnity,
         kBlack, {Fill(kBlack, {0, 0, 0, 0})}});
    // Grey is passed but has no effect: full-screen bands are black, so they match the frame area
    // and the single fill is enough.
    RevealCase fullScreen{"full-screen surfaces get black bands", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, kUnity,
                          kUnity, kGrey, {Fill(kBlack, {0, 0, 0, 0})}};
    fullScreen.fullScreen = true;
    add(fullScreen);
    add({"pillarbox", {0, 0, 1920, 1080}, 1440, 1080, kOpaque, kUnity, kUnity, kGrey,
         {Fill(kGrey, {0, 0, 240, 1080}), Fill(kGrey, {1680, 0, 240, 1080}), Fill(kBlack, {240, 0, 1440, 1080})}});
    add({"frame exactly filling the view", {0, 0, 1000, 1000}, 1000, 1000, kOpaque, kUnity, kUnity, kGrey, {}});
    // 1920 / 1088 is about 1.765 against 1.778 for the view, roughly 0.7 percent off, so no thin
    // bands are drawn.
    add({"aspect within one percent fills the view", {0, 0, 1920, 1080}, 1920, 1088, kOpaque, kUnity, kUnity, kGrey,
         {}});
    // Uncropped, this frame would be letterboxed as in the first case. With a cropped source it
    // counts as filling the destination, so nothing is uncovered.
    add({"a cropped source is not letterboxed", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, {0.25f, 0.25f, 0.5f, 0.5f},
         kUnity, kGrey, {}});
    // The destination is 500 x 500, where the picture is 281.25 high, from 109.375 to 390.625. The
    // bands above and below span the full view width, while the right one is limited to the
    // picture's rows, so no pixel is filled twice.
    add({"destination quarter of the view", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, kUnity, {0, 0, 0.5f, 0.5f},
         kGrey,
         {Fill(kGrey, {0, 0, 1000, 109}), Fill(kGrey, {0, 390, 1000, 610}), Fill(kGrey, {500, 109, 500, 281}),
          Fill(kBlack, {0, 109, 500, 281})}});
    // The opaque frame fits the right half exactly, so just the left half is uncovered. A black
    // background by itself does not lead to the whole-surface fill.
    add({"black background with a destination smaller than the view", {0, 0, 1000, 1000}, 500, 1000, kOpaque, kUnity,
         {0.5f, 0, 0.5f, 1}, kBlack, {Fill(kBlack, {0, 0, 500, 1000})}});

    // Alpha.
    add({"listed alpha format, GPU acceleration on: alpha ignored", {0, 0, 1000, 1000}, 1000, 1000, kListedAlpha,
         kUnity, kUnity, kGrey, {}});
    RevealCase listedOff{"listed alpha format, GPU acceleration off: reveals", {0, 0, 1000, 1000}, 1000, 1000,
                         kListedAlpha, kUnity, kUnity, kGrey, {Fill(kBlack, {0, 0, 1000, 1000})}};
    listedOff.gpuAcceleration = false;
    add(listedOff);
    add({"unlisted alpha format reveals", {0, 0, 1000, 1000}, 1000, 1000, kUnlistedAlpha, kUnity, kUnity, kGrey,
         {Fill(kBlack, {0, 0, 1000, 1000})}});
    add({"alpha with black background takes the shortcut", {0, 0, 1000, 1000}, 1000, 1000, kUnlistedAlpha,
         {0.25f, 0.25f, 0.5f, 0.5f}, kUnity, kBlack, {Fill(kBlack, {0, 0, 0, 0})}});
    RevealCase ignored{"alpha ignored by the caller", {0, 0, 1000, 1000}, 1000, 1000, kUnlistedAlpha, kUnity, kUnity,
                       kGrey, {}};
    ignored.ignoreAlpha = true;
    add(ignored);

    // VR: the frame covers the view, so only alpha reveals.
    RevealCase vrOpaque{"VR opaque frame", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, kUnity, kUnity, kGrey, {}};
    vrOpaque.vr = true;
    add(vrOpaque);
    RevealCase vrAlpha{"VR frame with alpha", {0, 0, 1000, 1000}, 1920, 1080, kUnlistedAlpha, kUnity, kUnity, kGrey,
                       {Fill(kBlack, {0, 0, 1000, 1000})}};
    vrAlpha.vr = true;
    add(vrAlpha);

    // Checkerboard filled cell by cell: cell 12 at scale 1.5, the pattern anchored to the view.
    RevealCase grid{"checkerboard cells of 12",
                    {0, 0, 40, 12},
                    30,
                    12,
                    kOpaque,
                    kUnity,
                    kUnity,
                    kGrey,
                    {Fill(kGrey, {0, 0, 5, 12}), Fill(kGrey, {35, 0, 5, 12}), Fill(kGridWhite, {5, 0, 12, 12}),
                     Fill(kGridGrey, {17, 0, 12, 12}), Fill(kGridWhite, {29, 0, 6, 12})}};
    grid.checkerboard = true;
    // The cell is int(1.5 * 8) = 12 pixels. Cells are laid from the left edge of the frame area,
    // at x = 5, 17 and 29, and the last is cut at 35. The colour follows the corner's cell index
    // in the view: 5 / 12 = 0 is white, 17 / 12 = 1 grey, 29 / 12 = 2 white.
    grid.scaleFactor = 1.5f;
    add(grid);
    // With cells of 8 the area starts at y = 10, in view row 10 / 8 = 1, so column 0 begins grey
    // (0 + 1 is odd) and column 1 white. The next rows start at 18 and 26, indices 2 and 3, and
    // the last is cut to 4 pixels at y = 30.
    RevealCase rows{"checkerboard rows start off the cell grid",
                    {0, 0, 16, 40},
                    16,
                    20,
                    kOpaque,
                    kUnity,
                    kUnity,
                    kGrey,
                    {Fill(kGrey, {0, 0, 16, 10}), Fill(kGrey, {0, 30, 16, 10}), Fill(kGridGrey, {0, 10, 8, 8}),
                     Fill(kGridWhite, {8, 10, 8, 8}), Fill(kGridWhite, {0, 18, 8, 8}), Fill(kGridGrey, {8, 18, 8, 8}),
                     Fill(kGridGrey, {0, 26, 8, 4}), Fill(kGridWhite, {8, 26, 8, 4})}};
    rows.checkerboard = true;
    add(rows);
    RevealCase openGLCpu = rows;
    openGLCpu.name = "OpenGL surface without the 4:2:0 shader test fills cells";
    openGLCpu.framework = VTL::DisplayFramework::OpenGL;
    openGLCpu.capabilityMask = 0x1;
    add(openGLCpu);
    RevealCase openGL = rows;
    openGL.name = "OpenGL surface with the 4:2:0 shader test leaves cells to OpenGL";
    openGL.framework = VTL::DisplayFramework::OpenGL;
    openGL.capabilityMask = 0xF;
    // Keeps the two band fills and drops the six cells: the bands are still drawn as fills.
    openGL.expected.resize(2);
    add(openGL);
    RevealCase tinyCell = rows;
    tinyCell.name = "a cell below one pixel skips the checkerboard";
    // int(0.1 * 8) is 0, and a cell of no size can be neither stepped over nor divided by. The
    // bands stay, the frame area is left unfilled.
    tinyCell.scaleFactor = 0.1f;
    tinyCell.expected.resize(2);
    tinyCell.trace = "transparency grid skipped";
    add(tinyCell);

    // Nothing sensible to cover: nothing is drawn, and a warning says so.
    RevealCase emptyView{"empty view", {0, 0, 0, 0}, 1920, 1080, kOpaque, kUnity, kUnity, kGrey, {}};
    emptyView.trace = "the view is empty";
    add(emptyView);
    RevealCase nanDestination{"NaN destination", {0, 0, 1000, 1000}, 1920, 1080, kOpaque, kUnity,
                              {0, 0, kNaN, 0.5f}, kGrey, {}};
    nanDestination.trace = "the destination in the view is empty";
    add(nanDestination);
    RevealCase emptyFrame{"frame without size", {0, 0, 1000, 1000}, 0, 0, kOpaque, kUnity, kUnity, kGrey, {}};
    emptyFrame.trace = "the frame has no size";
    add(emptyFrame);
    // The destination lies below and right of the view: the left band would have no height.
    add({"destination off the view never fills an empty band", {0, 0, 1000, 1000}, 1000, 1000, kOpaque, kUnity,
         {0.5f, 1.5f, 1, 1}, kGrey, {Fill(kGrey, {0, 0, 1000, 1500})}});
    return cases;
}

class FrameBackgroundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::ClearTraces();
        qivcore::testing::SetTraceLevel("Vistrel", 6);
    }
    void TearDown() override
    {
        // Left switched off by a case, acceleration would change the outcome of tests that run
        // later in the same process.
        MVN::testing::SetGPUAccelerationAvailable(true);
        VTL::ResetSurfaceDependenciesForTesting();
        qivcore::testing::ResetTraceLevels();
    }
};

TEST_F(FrameBackgroundsTest, ClearSurfaceIfFrameRevealsAlphaFillsBandsAndFrameArea)
{
    for (const RevealCase& c : RevealCases()) {
        SCOPED_TRACE(c.name);
        // Cleared for each case; otherwise a warning from an earlier case could satisfy the check
        // of a later one.
        qivcore::testing::ClearTraces();
        MVN::testing::SetGPUAccelerationAvailable(c.gpuAcceleration);
        VTL::SurfaceDependencies dependencies;
        const std::uint32_t mask = c.capabilityMask;
        // Captures a copy of the mask, so the stored function holds no reference into the table.
        dependencies.gravnik = [mask] { return mask; };
        VTL::SetSurfaceDependenciesForTesting(dependencies);

        SurfaceSetup setup;
        setup.view = c.view;
        setup.fullScreen = c.fullScreen;
        setup.scaleFactor = c.scaleFactor;
        setup.framework = c.framework;
        auto surface = MakeSurface(setup);
        auto vr = c.vr ? std::make_shared<SPX::VRDrawContext>() : nullptr;
        {
            VTL::DrawingSession session(SurfaceRef(surface));
            // Drops whatever building the surface and opening the session recorded. The comparison
            // sits inside the block for the same reason, before the session ends.
            surface->Clear();
            VTL::ClearSurfaceIfFrameRevealsAlpha(session, MakeFrame(c.frameWidth, c.frameHeight, c.format), false,
                                                 c.source, c.destination, c.background, c.checkerboard, 2,
                                                 c.ignoreAlpha, vr);
            EXPECT_EQ(surface->Calls(), c.expected);
        }
        // A case without a trace text does not check that no warning was written.
        if (c.trace) {
            EXPECT_TRUE(HasTraceContaining("Vistrel", c.trace));
        }
    }
}

TEST_F(FrameBackgroundsTest, AnEmptyFrameDrawsNothingAndAnEmptySessionSurfaceThrows)
{
    auto surface = MakeSurface();
    {
        VTL::DrawingSession session(SurfaceRef(surface));
        surface->Clear();
        VTL::ClearSurfaceIfFrameRevealsAlpha(session, InterfaceRef<MVN::IVideoFrame>(), false, kUnity, kUnity, kGrey,
                                             false, 2, false, nullptr);
        EXPECT_TRUE(surface->Calls().empty());
    }
    // Braces are needed: with parentheses this line would declare a function instead of a session.
    VTL::DrawingSession empty{InterfaceRef<VTL::ISurface>()};
    EXPECT_THROW(VTL::ClearSurfaceIfFrameRevealsAlpha(empty, MakeFrame(10, 10), false, kUnity, kUnity, kGrey, false,
                                                      2, false, nullptr),
                 qivcore::NullPtrException);
}

} // namespace
} // namespace VTLTest

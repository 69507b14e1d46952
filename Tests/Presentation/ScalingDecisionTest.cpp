/*
 * Checks the choice between compute scaling and ordinary scaling in two stages, then the text form
 * of a rectangle. The first stage sorts a drawing into native, enlarged or shrunk; the second uses
 * a drawing of each sort to see how smoothing settles the quality and how vendor, quality and two
 * switches decide on compute. Quality goes into ShouldUseComputeScale by reference and comes back
 * changed, so the tests give each call a fresh value and read it afterwards. The switches are set
 * through global test controls, which the fixture puts back after each of its tests.
 */
#include "BetaFeatures.h"
#include "ScaleKind.h"
#include "ScalingDecision.h"

#include "FakeComputeDevice.h"

#include "qivappsupport/TestControls.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace VTL {
namespace {

using qivcore::geom::RectT;
using qivmediatypes::PixelAspectRatio;

// Source rectangles are in fractions of the frame, so 0, 0, 1, 1 takes all of it whatever its
// pixel size.
constexpr RectT<float> kWholeFrame(0, 0, 1, 1);

// The destination is divided by the source fraction and the pixel aspect before it is compared
// with the frame. Half the frame drawn 960 wide counts as 960 / 0.5 = 1920, which is native for a
// 1920 frame. One direction beyond the tolerance upwards is enough for Up, even when the other
// shrinks, as 1000 x 2000 shows.
TEST(ClassifyScaleKindTest, MeasuresTheDestinationInFramePixelsWithATwoPixelTolerance)
{
    struct Case {
        const char* name;
        RectT<float> source;
        RectT<int> frame;
        PixelAspectRatio par;
        RectT<int> destination;
        ScaleKind expected;
    };
    const Case cases[] = {
        {"within 2 pixels", kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, {0, 0, 1921, 1082}, ScaleKind::Native},
        {"3 pixels wider", kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, {0, 0, 1923, 1080}, ScaleKind::Up},
        {"3 pixels narrower", kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, {0, 0, 1917, 1080}, ScaleKind::Down},
        {"one direction enlarged", kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, {0, 0, 1000, 2000}, ScaleKind::Up},
        {"both reduced", kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, {0, 0, 960, 540}, ScaleKind::Down},
        {"2:1 pixels", kWholeFrame, {0, 0, 960, 1080}, {2, 1}, {0, 0, 1920, 1080}, ScaleKind::Native},
        {"half the frame drawn at half size", {0.5f, 0, 0.5f, 1}, {0, 0, 1920, 1080}, {1, 1}, {100, 0, 960, 1080},
         ScaleKind::Native},
        {"frame position ignored", kWholeFrame, {300, 200, 1920, 1080}, {1, 1}, {-50, 70, 1920, 1080},
         ScaleKind::Native},
        // 205 / 2 = 102.5 rounds up to 103, three pixels over; 195 / 2 = 97.5 rounds to 98.
        {"half rounds up past the tolerance", {0, 0, 2, 1}, {0, 0, 100, 100}, {1, 1}, {0, 0, 205, 100},
         ScaleKind::Up},
        {"half rounds up into the tolerance", {0, 0, 2, 1}, {0, 0, 100, 100}, {1, 1}, {0, 0, 195, 100},
         ScaleKind::Native},
        {"empty source saturates", {0, 0, 0, 0}, {0, 0, 100, 100}, {1, 1}, {0, 0, 100, 100}, ScaleKind::Up},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyScaleKind(c.source, c.frame, c.par, c.destination), c.expected) << c.name;
    }
}

class ScalingDecisionTest : public ::testing::Test {
protected:
    // Both settings live outside the fixture object, so without this a forced key or an enabled
    // feature would carry over into later tests.
    void TearDown() override
    {
        qivcore::testing::ClearDebugEntry(kForceKey);
        qivappsupport::testing::ResetFeatureOverrides();
    }

    static constexpr char kForceKey[] = "VTL.DirectX.ForceComputeScale";
};

TEST_F(ScalingDecisionTest, SettlesQualityAndChoosesComputeScalingByVendorSmoothingAndSwitches)
{
    using Vendor = KSM::DeviceVendor;
    // The first size is 1 and 2 pixels off the 1920 x 1080 frame, so it also shows that the
    // decision uses the two-pixel tolerance rather than an exact match.
    const RectT<int> same(0, 0, 1921, 1082), larger(0, 0, 3840, 2160), smaller(0, 0, 960, 540);
    struct Case {
        const char* name;
        RectT<int> destination;
        std::optional<Vendor> vendor; // none: no compute device
        ScaleSmoothing smoothing;
        qivmediatypes::RenderQuality quality;
        bool forceKey;
        bool amdFeature;
        qivmediatypes::RenderQuality expectedQuality;
        bool expectedCompute;
    };
    // The first number governs enlarging and the second shrinking: with 0, 1 a shrunk picture is
    // smoothed and an enlarged one is not.
    const ScaleSmoothing defaults{0, 1}, smoothUp{1, 1}, noSmoothing{0, 0};
    // Without smoothing in the direction of the scaling, or at native size, quality becomes 1.
    // With it, quality is raised to at least 2 (1 and -4 both give 2) while 3 and 7 stay. Compute
    // follows from the settled quality: an Intel enlargement asked at 3 without smoothing drops to
    // 1 and loses compute.
    const Case cases[] = {
        {"own size", same, Vendor::Intel, smoothUp, 3, false, false, 1, false},
        {"own size, forced", same, Vendor::NVIDIA, defaults, 3, true, false, 1, true},
        {"enlarged, defaults", larger, Vendor::NVIDIA, defaults, 3, false, false, 1, false},
        {"shrunk, NVIDIA", smaller, Vendor::NVIDIA, defaults, 1, false, false, 2, false},
        {"shrunk, Intel", smaller, Vendor::Intel, defaults, 1, false, false, 2, true},
        {"shrunk, AMD", smaller, Vendor::AMD, defaults, 1, false, false, 2, false},
        {"shrunk, AMD with the feature", smaller, Vendor::AMD, defaults, 1, false, true, 2, true},
        {"shrunk, NVIDIA with the AMD feature", smaller, Vendor::NVIDIA, defaults, 1, false, true, 2, false},
        {"shrunk at quality 3, NVIDIA", smaller, Vendor::NVIDIA, defaults, 3, false, false, 3, true},
        {"shrunk without smoothing, Intel", smaller, Vendor::Intel, noSmoothing, 3, false, false, 1, true},
        {"shrunk without smoothing, NVIDIA", smaller, Vendor::NVIDIA, noSmoothing, 3, false, false, 1, false},
        {"enlarged at 3 with smoothing, Intel", larger, Vendor::Intel, smoothUp, 3, false, false, 3, true},
        {"enlarged at 3 without smoothing, Intel", larger, Vendor::Intel, defaults, 3, false, false, 1, false},
        {"enlarged at 1 with smoothing, Intel", larger, Vendor::Intel, smoothUp, 1, false, false, 2, false},
        {"enlarged, forced", larger, Vendor::NVIDIA, defaults, 1, true, false, 1, true},
        {"shrunk, no device", smaller, std::nullopt, defaults, 1, false, true, 2, false},
        {"shrunk at 3, no device", smaller, std::nullopt, defaults, 3, false, false, 3, true},
        {"unknown quality passes through", smaller, Vendor::NVIDIA, defaults, 7, false, false, 7, true},
        {"negative quality raised", smaller, Vendor::NVIDIA, defaults, -4, false, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown runs after the whole table, so a row without the key has to clear it, or the
        // value of an earlier forced row would still apply.
        if (c.forceKey)
            qivcore::testing::SetDebugEntry(kForceKey, "true");
        else
            qivcore::testing::ClearDebugEntry(kForceKey);
        qivappsupport::testing::SetFeatureEnabled(kForcePreDownComputeScaleAMDFeature, c.amdFeature);
        std::shared_ptr<KSM::Device> device;
        if (c.vendor)
            device = std::make_shared<VTLTest::FakeComputeDevice>(KSM::DeviceFramework::OpenCL, *c.vendor);

        // The call overwrites its last argument, so it gets a copy and the table row keeps the
        // requested value.
        qivmediatypes::RenderQuality quality = c.quality;
        EXPECT_EQ(ShouldUseComputeScale(device, c.smoothing, kWholeFrame, {0, 0, 1920, 1080}, {1, 1},
                                        c.destination, quality),
                  c.expectedCompute);
        EXPECT_EQ(quality, c.expectedQuality);
    }
}

TEST_F(ScalingDecisionTest, AGoneDeviceLeavesTheDecisionToTheQuality)
{
    auto device = std::make_shared<VTLTest::FakeComputeDevice>(KSM::DeviceFramework::OpenCL, KSM::DeviceVendor::Intel);
    // The decision gets a weak reference, so a caller's device may end before the call. An expired
    // one counts as no device: the Intel preference for shrinking is gone, and the settled quality
    // of 2 is too low to choose compute by itself.
    std::weak_ptr<KSM::Device> weak = device;
    const RectT<int> smaller(0, 0, 960, 540);
    qivmediatypes::RenderQuality quality = 1;
    EXPECT_TRUE(ShouldUseComputeScale(weak, {0, 1}, kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, smaller, quality));
    device.reset();
    // The first call raised the variable to 2; starting again from 1 makes the device the sole
    // difference between the two calls.
    quality = 1;
    EXPECT_FALSE(ShouldUseComputeScale(weak, {0, 1}, kWholeFrame, {0, 0, 1920, 1080}, {1, 1}, smaller, quality));
    EXPECT_EQ(quality, 2);
}

TEST(FormatRectTest, WritesEachFieldWithItsName)
{
    std::ostringstream stream;
    // The bar shows that the stream is returned for chaining and that nothing follows the closing
    // brace.
    FormatRect(stream, {-12, 0, 1920, 1080}) << "|";
    EXPECT_EQ(stream.str(), "{ Left: -12; Top: 0; Width: 1920; Height: 1080; }|");
}

} // namespace
} // namespace VTL

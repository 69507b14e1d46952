// What frame preparation and layer drawing decide from sizes, qualities and preferences.
#include "OpenGLFrameDisplay.h"
#include "OpenGLFramePreparation.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace VTLTest {
namespace {

using qivcore::geom::RectT;

// Size limits are inclusive: 1920 x 1080 passes limits of exactly that, and one less in either
// direction refuses it. The row with 0 bytes would catch a reserve subtraction that wraps to a
// huge unsigned value.
TEST(OpenGLFramePreparation, AHostFrameIsUploadedOnlyWhenTheDeviceKeepsItsReserveAndTakesTheImage)
{
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // An image is charged 80 bytes a pixel on top of a 128 MiB reserve: 134,217,728 + 165,888,000
    // = 300,105,728 bytes just fit, and one byte less does not.
    const std::uint64_t hd = 1920ull * 1080 * 80; // 165,888,000
    const struct {
        std::uint64_t memory, maxWidth, maxHeight, width, height;
        bool fits;
    } cases[] = {
        {128 * kMiB + hd, 16384, 16384, 1920, 1080, true},
        {128 * kMiB + hd - 1, 16384, 16384, 1920, 1080, false},
        {128 * kMiB, 16384, 16384, 1, 1, false},
        {4096 * kMiB, 1919, 16384, 1920, 1080, false},
        {4096 * kMiB, 16384, 1079, 1920, 1080, false},
        {4096 * kMiB, 1920, 1080, 1920, 1080, true},
        {0, 16384, 16384, 1, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fits, VTL::FitsComputeDeviceForUpload(c.memory, c.maxWidth, c.maxHeight, c.width, c.height))
            << c.memory << " bytes, " << c.width << " x " << c.height;
}

TEST(OpenGLFramePreparation, UploadFormatAndWorkingQualityFollowQualityAndPreferences)
{
    EXPECT_EQ(VTL::kFloatGpuFormat, VTL::ChooseComputeUploadFormat(3, true));
    EXPECT_EQ(VTL::kFloatGpuFormat, VTL::ChooseComputeUploadFormat(1, false));
    EXPECT_EQ(VTL::kHalfFloatGpuFormat, VTL::ChooseComputeUploadFormat(2, true));

    using VTL::ScaleKind;
    // Native size gives 1 at any quality. Otherwise only the flag of the scaling direction counts:
    // off gives 1, on gives the quality raised to at least 2. The scaled rows set the two flags
    // opposite, so reading the wrong one fails.
    const struct {
        ScaleKind kind;
        int quality;
        std::uint32_t up, down;
        int working;
    } cases[] = {
        {ScaleKind::Native, 4, 1, 1, 1}, {ScaleKind::Up, 3, 0, 1, 1},   {ScaleKind::Up, 3, 1, 0, 3},
        {ScaleKind::Up, 1, 1, 0, 2},     {ScaleKind::Down, 0, 0, 1, 2}, {ScaleKind::Down, 4, 1, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.working, VTL::ChooseWorkingQuality(c.kind, c.quality, c.up, c.down))
            << static_cast<int>(c.kind) << " q" << c.quality << " up " << c.up << " down " << c.down;
}

// The second argument picks the field, and a first argument of 1 instead of 2 reverses the choice.
TEST(OpenGLFramePreparation, DeinterlaceKeepsTheFieldTheDisplayAsksFor)
{
    EXPECT_EQ(PKR_DeinterlaceField_Lower, VTL::ChooseDeinterlaceField(2, 0));
    EXPECT_EQ(PKR_DeinterlaceField_Upper, VTL::ChooseDeinterlaceField(2, 1));
    EXPECT_EQ(PKR_DeinterlaceField_Lower, VTL::ChooseDeinterlaceField(1, 1));
    EXPECT_EQ(PKR_DeinterlaceField_Upper, VTL::ChooseDeinterlaceField(1, 0));
}

// The longer side is brought to the limit and the other keeps the ratio: 2000 * 2048 / 4000 =
// 1024. A side equal to the limit is left alone.
TEST(OpenGLFramePreparation, HostFramesLargerThanTheLargestTextureAreShrunk)
{
    EXPECT_EQ(std::make_pair(2048, 1024), VTL::FitWithinTextureSize(4000, 2000, 2048));
    EXPECT_EQ(std::make_pair(2048, 2000), VTL::FitWithinTextureSize(2048, 2000, 2048));
    EXPECT_EQ(std::make_pair(512, 2048), VTL::FitWithinTextureSize(1000, 4000, 2048));
}

// The native row is 2 pixels off in each direction (642 x 358 for 640 x 360) and must still count
// as native, even with both smoothing flags on.
TEST(OpenGLLayerDrawing, FilterIsNearestAtNativeSizeElseLinearWhereSmoothingAsks)
{
    const RectT<float> whole(0.0f, 0.0f, 1.0f, 1.0f);
    const RectT<int> frame(0, 0, 640, 360);
    const struct {
        const char* name;
        RectT<int> destination;
        std::uint32_t up, down, filter;
    } cases[] = {
        {"native", {0, 0, 642, 358}, 1, 1, GL_NEAREST},
        {"twice, no up smoothing", {0, 0, 1280, 720}, 0, 1, GL_NEAREST},
        {"twice, up smoothing", {0, 0, 1280, 720}, 1, 0, GL_LINEAR},
        {"half, down smoothing", {0, 0, 320, 180}, 0, 1, GL_LINEAR},
        {"half, no down smoothing", {0, 0, 320, 180}, 1, 0, GL_NEAREST},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter, VTL::ChooseLayerFilter(whole, frame, 1.0, c.destination, c.up, c.down)) << c.name;
}

// Rectangles are x, y, width, height. In the second case the height is 0.25 * 360 = 90 and the
// bottom edge is 360 - 90 = 270.
TEST(OpenGLLayerDrawing, DestinationPixelsCountRowsUpward)
{
    EXPECT_EQ(RectT<int>(0, 0, 640, 360), VTL::LayerDestinationPixels(RectT<float>(0, 0, 1, 1), 640, 360));
    // The top quarter of the view, seen from the bottom.
    EXPECT_EQ(RectT<int>(160, 270, 320, 90), VTL::LayerDestinationPixels(RectT<float>(0.25f, 0, 0.5f, 0.25f), 640, 360));
}

} // namespace
} // namespace VTLTest

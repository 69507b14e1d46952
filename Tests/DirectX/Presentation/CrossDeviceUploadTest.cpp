// Frames brought onto the display's compute device before they are prepared: the float format
// they are uploaded in, and frames of another device that cannot be read back.
#include "SurfaceTestFrames.h"

#include "DirectX/Presentation/DirectXFrameDisplay.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/TestControls.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

#include <gtest/gtest.h>

namespace VTLTest {
namespace {

using VTL::DirectXFrameDisplay;

// Checks how a frame reaches the compute device that the display was given: host frames are
// uploaded directly, and frames of a second OpenCL device go through host memory first. The
// fixture creates both devices and a display on the first one; Draw sends a single record through
// a whole BeginDrawing, DrawVideoFrames and EndDrawing cycle. The record's frame is replaced
// during preparation, so the tests read the upload format from the record that comes back, and the
// path taken from the trace messages.
constexpr char kReadBack[] = "[DirectX] Info: Image on different compute device - Host Readback\r\n";
constexpr char kNotHostAccessible[] =
    "[DirectX] Error: Image on different compute device, but not host accesible - cannot render.\r\n";
constexpr char kCopyFailed[] = "[DirectX] Error: failed to copy frame between two different devices.\r\n";

class CrossDeviceUploadTest : public DirectXSurfaceTest {
protected:
    // Two separate devices are created so that a frame uploaded on one is foreign to the display
    // on the other. Without OpenCL the skip leaves SetUp before the window and display exist;
    // tear-down then resets empty pointers, which does nothing.
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        if (!device || !device->IsInitialized() || !other || !other->IsInitialized())
            GTEST_SKIP() << "no OpenCL device";
        window = std::make_unique<RegisteredPopup>(0, 0, 64, 36);
        display = std::make_unique<DirectXFrameDisplay>();
        ASSERT_EQ(display->Initialize(window->Handle(), device, true), 0);
    }
    void TearDown() override
    {
        // Repeated here in case a test ends before it has switched the failure off itself;
        // otherwise later copies would fail too.
        FWY::testing::SetFrameCopyFails(false);
        // The display was initialised on the window's handle, so it goes before the window.
        display.reset();
        window.reset();
        DirectXSurfaceTest::TearDown();
    }
    // Prepares and draws one record of the frame; the record as it was drawn, and the result.
    VTL::DrawRecord Draw(const FrameRef& frame, qivmediatypes::RenderQuality quality, VTL::ResultCode& result)
    {
        // DrawVideoFrames changes the records in place. Returning the record afterwards shows the
        // prepared frame, or an empty one if preparation failed.
        std::vector<VTL::DrawRecord> records(1);
        records[0].frame = frame;
        records[0].source = records[0].destination = {0, 0, 1, 1};
        records[0].fieldDisplay = VTL::FieldDisplay(2);
        records[0].quality = quality;
        records[0].rectangle = {0, 0, 64, 36};
        EXPECT_EQ(display->BeginDrawing(), 0);
        result = display->DrawVideoFrames(records);
        // Runs whatever the result was, so the display is not left in the middle of a frame when
        // the next row draws.
        display->EndDrawing();
        return records[0];
    }

    std::shared_ptr<KSM::Device> device;
    std::shared_ptr<KSM::Device> other;
    std::unique_ptr<RegisteredPopup> window;
    std::unique_ptr<DirectXFrameDisplay> display;
};

// Half floats need both a quality of 1 or 2 and a device that prefers them: quality 2 gives 16f,
// quality 3 gives 32f, and quality 1 without the preference also gives 32f.
TEST_F(CrossDeviceUploadTest, FramesAreUploadedInHalfFloatsOnlyBelowQuality3OnADeviceThatPrefersThem)
{
    constexpr auto half = qivmediatypes::kPixelFormat_4444_16f, full = qivmediatypes::kPixelFormat_4444_32f;
    const struct {
        const char* name;
        qivmediatypes::RenderQuality quality;
        bool prefersHalfFloats;
        bool fromOtherDevice;
        qivmediatypes::PixelFormat uploaded;
    } cases[] = {
        {"quality 1, half floats preferred", 1, true, false, half},
        {"quality 2, half floats preferred", 2, true, false, half},
        {"quality 3, half floats preferred", 3, true, false, full},
        {"quality 4, half floats preferred", 4, true, false, full},
        {"quality 1, floats preferred", 1, false, false, full},
        {"another device's frame, quality 3", 3, true, true, full},
        {"another device's frame, quality 1", 1, true, true, half},
    };
    const FrameRef host = MakeBGRAFrame(64, 36, false, EvenRowsWhite);
    // Stored as 32-bit floats on the other device. The last row still expects half floats, so the
    // upload format follows quality and device, not the format the frame had before.
    const FrameRef elsewhere = FWY::GPUFrameManipulators::UploadFrameImmediate(
        other, host, qivmediatypes::kPixelFormat_4444_32f, 1, {0, 0, 0, 0});
    ASSERT_TRUE(host && elsewhere);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSM::testing::DeviceFactsOverride facts;
        facts.prefersHalfFloatFrames = c.prefersHalfFloats;
        // Applied to the display's own device, because the preference of the device uploaded to is
        // what counts.
        KSM::testing::OverrideDeviceFacts(*device, facts);
        const int readBacks = CountTraces(kReadBack);
        VTL::ResultCode result = 0;
        const VTL::DrawRecord drawn = Draw(c.fromOtherDevice ? elsewhere : host, c.quality, result);
        EXPECT_GE(result, 0);
        ASSERT_TRUE(drawn.frame);
        EXPECT_EQ(drawn.frame->GetPixelFormat(), c.uploaded);
        EXPECT_EQ(CountTraces(kReadBack) - readBacks, c.fromOtherDevice ? 1 : 0)
            << "a host frame is uploaded as it is";
    }
}

TEST_F(CrossDeviceUploadTest, AFrameOfAnotherDeviceThatCannotBeReadBackIsNotDrawn)
{
    const FrameRef elsewhere = FWY::GPUFrameManipulators::UploadFrameImmediate(
        other, MakeBGRAFrame(64, 36, false, EvenRowsWhite), qivmediatypes::kPixelFormat_4444_32f, 1, {0, 0, 0, 0});
    ASSERT_TRUE(elsewhere);
    // The read-back gives no frame in host memory.
    FWY::testing::SetFrameCopyFails(true);
    VTL::ResultCode result = 0;
    const VTL::DrawRecord drawn = Draw(elsewhere, 3, result);
    FWY::testing::SetFrameCopyFails(false);
    EXPECT_EQ(result, VTL::GENERIC_FAILURE);
    // The record loses its frame, so the foreign frame cannot be drawn by mistake later on.
    EXPECT_FALSE(drawn.frame);
    EXPECT_EQ(CountTraces(kNotHostAccessible), 1);
    EXPECT_EQ(CountTraces(kCopyFailed), 1);
    EXPECT_EQ(CountTraces(kReadBack), 0);
    // The failing path must also release the exclusive access it takes for the read-back; a depth
    // above 0 would leave the other device held.
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*other), 0) << "the other device is given back";
    EXPECT_EQ(display->GetState(), VTL::FrameDisplayState::Idle) << "the frame was still presented";
}

} // namespace
} // namespace VTLTest

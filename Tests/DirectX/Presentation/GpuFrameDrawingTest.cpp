// Drawing one frame in compute memory: what the sharing routes' answers lead to, the devices
// without a route, and single fields of formats the GPU path does not take directly.
#include "FakeComputeDevice.h"
#include "SurfaceTestFrames.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Tallyon/TestControls.h"

#include <gtest/gtest.h>

#include <optional>

namespace VTLTest {
namespace {

using VTL::DirectXFrameDisplay;
using VTL::FrameDisplayState;

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr std::uint32_t kTexture8Bit = 28;
constexpr char kInteropWarning[] = "[DirectX] Warning: device interop failed, doing host interop\r\n";

// Red climbs by 4 a column while blue falls. At the last column, 63, they are 252 and 3, so a
// width above 64 would leave the 8-bit range.
Rgb Stripes(int x, int) { return {x * 4, 128, 255 - x * 4}; }

// When there is no OpenCL device, the skip in SetUp keeps the test body from running, so the tests
// use device without checking it.
class GpuFrameDrawingTest : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        if (!device || !device->IsInitialized())
            GTEST_SKIP() << "no OpenCL device";
    }

    // Initialize is checked with EXPECT because gtest's ASSERT macros need a function that returns
    // void; the display is returned even when the check fails.
    std::unique_ptr<DirectXFrameDisplay> MakeDisplay(HWND window, const std::shared_ptr<KSM::Device>& on,
                                                     bool deviceGiven)
    {
        auto display = std::make_unique<DirectXFrameDisplay>();
        EXPECT_EQ(display->Initialize(window, on, deviceGiven), 0);
        return display;
    }

    FrameRef OnDevice(const std::shared_ptr<KSM::Device>& on, qivmediatypes::PixelFormat format,
                      MVN::FieldType fieldType = MVN::kFieldType_Progressive)
    {
        FrameRef frame = FWY::GPUFrameManipulators::UploadFrameImmediate(
            on, MakeBGRAFrame(kWidth, kHeight, false, Stripes), format, 1, {0, 0, 0, 0});
        if (frame)
            frame->SetFieldType(fieldType);
        return frame;
    }

    // One frame drawn over the whole view with the given texture format; the draw's result.
    static VTL::ResultCode Draw(DirectXFrameDisplay& display, const FrameRef& frame, std::uint32_t fieldDisplay = 2)
    {
        // The bounds are empty, yet the frame covers the whole view: the tests below find it in
        // rows 0 to 35. Callers put the draw between BeginDrawing and EndDrawing.
        const qivcore::geom::RectT<int> bounds{0, 0, 0, 0};
        const qivcore::geom::RectT<float> whole{0, 0, 1, 1};
        return display.DrawVideoFrame(frame, fieldDisplay, &bounds, &whole, &whole, 1, kTexture8Bit);
    }

    // Puts the values of all recorded calls into one list, so comparing it with a single value
    // checks both that value and that nothing else was reported. Calls pile up until cleared,
    // which is why the tests clear them before drawing.
    static std::vector<std::int64_t> InteropValues()
    {
        std::vector<std::int64_t> values;
        for (const auto& call : Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop"))
            for (const auto& value : call.values)
                values.push_back(std::get<std::int64_t>(value));
        return values;
    }

    std::shared_ptr<KSM::Device> device;
};

TEST_F(GpuFrameDrawingTest, TheSharingAnswerDecidesTheRouteAndTheReportedValue)
{
    // The answers fall into three groups. With 0 the shared texture is drawn. Failures other than
    // a lost device lead to the host route, and the reported value tells them apart: 4, 2, or 3
    // for the rest, the generic failure included. Device removed and device reset end the draw
    // with that very code.
    const struct {
        const char* name;
        std::optional<VTL::ResultCode> answer;
        std::optional<std::int64_t> reported; // empty: nothing reported, the answer comes back
        bool hostRoute;
    } cases[] = {
        {"the route itself (no sharing under Wine)", std::nullopt, 3, true},
        {"shared", 0, 0, false},
        {"validation failed", VTL::ResultCode(0xA0B40069), 4, true},
        {"adapter mismatch", VTL::ResultCode(0xA0B4006B), 2, true},
        {"interop failed", VTL::ResultCode(0xA0B4006A), 3, true},
        {"a generic failure", VTL::ResultCode(0xA00F0001), 3, true},
        {"device removed", VTL::ResultCode(0xA0B400CD), std::nullopt, false},
        {"device reset", VTL::ResultCode(0xA0B400CE), std::nullopt, false},
    };
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const auto display = MakeDisplay(window.Handle(), device, true);
    const FrameRef frame = OnDevice(device, qivmediatypes::kPixelFormat_4444_16f);
    ASSERT_TRUE(frame);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display->SetSharingAnswerForTesting(c.answer);
        // Once as it is, once without device memory, which only the host route needs.
        for (const bool memory : {true, false}) {
            SCOPED_TRACE(memory ? "with device memory" : "without device memory");
            Tallyon::testing::ClearAnalyticsCalls();
            const int warnings = CountTraces(kInteropWarning);
            ASSERT_EQ(display->BeginDrawing(), 0);
            // Set after BeginDrawing and lifted right after the draw, so that only the draw's own
            // allocations fail.
            if (!memory)
                KSM::testing::SetAllocationFailure(*device, 0);
            const VTL::ResultCode result = Draw(*display, frame);
            KSM::testing::SetAllocationFailure(*device, std::nullopt);
            if (!c.reported) {
                // The answer comes back unchanged in both runs: had the host route been tried, the
                // run without memory would have ended with the out-of-memory result.
                EXPECT_EQ(result, *c.answer);
                EXPECT_TRUE(InteropValues().empty());
            } else if (c.hostRoute && !memory) {
                // The report depends on the finished draw, not on the sharing answer alone: an
                // adapter mismatch would report 2, but with no memory for the host route the list
                // stays empty.
                EXPECT_EQ(result, VTL::GENERIC_OUT_OF_MEMORY);
                EXPECT_TRUE(InteropValues().empty()) << "a frame not drawn is not reported";
            } else {
                EXPECT_GE(result, 0);
                EXPECT_EQ(InteropValues(), std::vector<std::int64_t>{*c.reported});
            }
            // The warning does not depend on the host route succeeding, so it is expected in the
            // run without memory too.
            EXPECT_EQ(CountTraces(kInteropWarning) - warnings, c.hostRoute ? 1 : 0);
            EXPECT_EQ(display->GetState(), FrameDisplayState::Drawing) << "the caller decides about the frame";
            // Also needed after a failed draw, as the display is still in the Drawing state and
            // the next round begins a new picture.
            display->EndDrawing();
        }
    }
    // After 16 draws, some of them failed, the display and the frame still exist, so the draws
    // themselves must have released their buffers.
    EXPECT_EQ(KSM::testing::GetDeviceMemoryCounts(*device).buffers, 0u);
    EXPECT_EQ(KSM::testing::GetHostMemoryCounts(*device).buffers, 0u);
}

TEST_F(GpuFrameDrawingTest, DevicesWithoutARouteRefuseOrFailCleanlyAndTheNextFrameDraws)
{
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const FrameRef frame = OnDevice(device, qivmediatypes::kPixelFormat_4444_16f);
    ASSERT_TRUE(frame);
    // The frame stays on the OpenCL device; only the display's device changes. For these two
    // frameworks the draw is refused without the warning that goes with the host route.
    for (const KSM::DeviceFramework framework : {KSM::DeviceFramework::Metal, KSM::DeviceFramework::Vulkan}) {
        SCOPED_TRACE(static_cast<int>(framework));
        const auto fake = std::make_shared<FakeComputeDevice>(framework, KSM::DeviceVendor::Other);
        fake->launcher = device->GetLauncher(); // a display needs its device's launcher
        const auto display = MakeDisplay(window.Handle(), fake, true);
        Tallyon::testing::ClearAnalyticsCalls();
        ASSERT_EQ(display->BeginDrawing(), 0);
        EXPECT_EQ(Draw(*display, frame), VTL::GENERIC_FAILURE);
        EXPECT_EQ(CountTraces(kInteropWarning), 0);
        EXPECT_TRUE(InteropValues().empty());
        display->EndDrawing();
    }

    // The context's own compute device is a DirectX one here: it has no sharing route, and its
    // host route has no device memory to convert into, since the stand-in runs no compute
    // programs on DirectX devices (Wine compiles no compute shaders).
    const std::shared_ptr<KSM::Device> directX =
        VTL::DirectXContext::FindKSMDevice(VTL::DirectXContext::GetInstance(true)->GetD3D12Device());
    ASSERT_TRUE(directX);
    ASSERT_EQ(directX->GetFramework(), KSM::DeviceFramework::DirectX);
    FrameRef onDirectX = OnDevice(directX, qivmediatypes::kPixelFormat_4444_16f);
    ASSERT_TRUE(onDirectX);
    const auto display = MakeDisplay(window.Handle(), directX, false);
    Tallyon::testing::ClearAnalyticsCalls();
    ASSERT_EQ(display->BeginDrawing(), 0);
    EXPECT_EQ(Draw(*display, onDirectX), VTL::GENERIC_OUT_OF_MEMORY);
    // Two traces belong to this draw: one says that this pair has no sharing, the other, common to
    // the failures above, that the host route is taken. The second count of 1 also shows that the
    // two refused draws wrote none.
    EXPECT_EQ(CountTraces("[DirectX - DirectX/DX Interop] unimplemented. Falling back to host interop\r\n"), 1);
    EXPECT_EQ(CountTraces(kInteropWarning), 1);
    EXPECT_TRUE(InteropValues().empty());
    EXPECT_EQ(display->GetState(), FrameDisplayState::Drawing);
    // The same display goes on drawing host frames.
    EXPECT_GE(Draw(*display, MakeBGRAFrame(kWidth, kHeight, false, Stripes)), 0);
    // The host frame is drawn within the same picture as the failed one. It reports 1, and the
    // list holds nothing else, so the failed draw left no report.
    EXPECT_EQ(InteropValues(), std::vector<std::int64_t>{1});
    EXPECT_EQ(display->EndDrawing(), 0);
}

TEST_F(GpuFrameDrawingTest, ASingleFieldOfAnUnlistedFormatIsConvertedWithinItsBuffersAndShowsThatField)
{
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    // fieldDisplay picks a field by its order in time, not by position. With the upper field
    // first, field 0 is the even, white rows; with the lower field first, it is the odd, black
    // ones.
    const struct {
        const char* name;
        MVN::FieldType fieldType;
        std::uint32_t fieldDisplay;
        Rgb shown;
    } cases[] = {
        {"upper field first, field 0", MVN::kFieldType_UpperFieldFirst, 0, white},
        {"upper field first, field 1", MVN::kFieldType_UpperFieldFirst, 1, black},
        {"lower field first, field 0", MVN::kFieldType_LowerFieldFirst, 0, black},
        {"lower field first, field 1", MVN::kFieldType_LowerFieldFirst, 1, white},
    };
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const auto display = MakeDisplay(window.Handle(), device, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRef frame = FWY::GPUFrameManipulators::UploadFrameImmediate(
            device, MakeBGRAFrame(kWidth, kHeight, false, EvenRowsWhite), qivmediatypes::kPixelFormat_BGRA_4444_8u, 1,
            {0, 0, 0, 0});
        ASSERT_TRUE(frame);
        // If the upload changed the format, the draw would no longer exercise the conversion of an
        // unlisted one.
        ASSERT_EQ(frame->GetPixelFormat(), qivmediatypes::kPixelFormat_BGRA_4444_8u);
        frame->SetFieldType(c.fieldType);
        // The second picture is presented over a window that Wine has finished painting.
        for (int picture = 0; picture < 2; ++picture) {
            PumpWaitingMessages();
            Tallyon::testing::ClearAnalyticsCalls();
            ASSERT_EQ(display->BeginDrawing(), 0);
            EXPECT_GE(Draw(*display, frame, c.fieldDisplay), 0);
            EXPECT_EQ(InteropValues(), std::vector<std::int64_t>{3});
            EXPECT_EQ(display->EndDrawing(), 0);
        }
        // Every row of the view shows the one field, not the frame's upper half.
        for (int y : {0, 1, 2, 17, 18, 34, 35}) {
            // A field has 18 rows. The rows checked lie on both sides of that height and are both
            // even and odd, so neither an unstretched field nor a mix of the two fields passes.
            const Rgb pixel = WaitForScreenPixel(20, y, c.shown, 1);
            EXPECT_TRUE(IsNear(pixel, c.shown, 1)) << "row " << y << ": " << pixel;
        }
    }
    EXPECT_EQ(KSM::testing::GetDeviceMemoryCounts(*device).buffers, 0u);
    EXPECT_EQ(KSM::testing::GetHostMemoryCounts(*device).buffers, 0u);
}

TEST_F(GpuFrameDrawingTest, ASharedSingleFieldIsDrawnInTheFramesShape)
{
    // The whole frame is white, so the colour does not tell the fields apart; what counts is how
    // much of the red view the field covers.
    const Rgb white{255, 255, 255};
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const auto display = MakeDisplay(window.Handle(), device, false);
    FrameRef frame = FWY::GPUFrameManipulators::UploadFrameImmediate(
        device, MakeBGRAFrame(kWidth, kHeight, false, [](int, int) { return Rgb{255, 255, 255}; }),
        qivmediatypes::kPixelFormat_BGRA_4444_8u, 1, {0, 0, 0, 0});
    ASSERT_TRUE(frame);
    frame->SetFieldType(MVN::kFieldType_UpperFieldFirst);
    // Red under the frame shows wherever the half-height field does not reach.
    const auto picture = [&](std::int64_t reported) {
        PumpWaitingMessages();
        Tallyon::testing::ClearAnalyticsCalls();
        ASSERT_EQ(display->BeginDrawing(), 0);
        ASSERT_EQ(display->DrawFilledRectangle({0, 0, 0, 0}, {255, 0, 0}, 80.0f), 0);
        EXPECT_GE(Draw(*display, frame, 0), 0);
        EXPECT_EQ(InteropValues(), std::vector<std::int64_t>{reported});
        ASSERT_EQ(display->EndDrawing(), 0);
    };
    // The host route fills every pooled texture of the field's size with white, more pictures
    // than there are back buffers; the shared pictures then draw those textures as they are.
    for (int i = 0; i < 4; ++i)
        picture(3);
    // From here sharing counts as done although nothing is copied, so the textures drawn still
    // hold the white the host route left in them. The four pictures above therefore have to come
    // first.
    display->SetSharingAnswerForTesting(0);
    for (int i = 0; i < 2; ++i)
        picture(0);
    // The field's 18 rows have to be stretched to 36. Drawn at its own height from the top, it
    // would end at row 17 and leave rows 18, 34 and 35 red.
    for (int y : {0, 1, 18, 34, 35}) {
        const Rgb pixel = WaitForScreenPixel(20, y, white, 1);
        EXPECT_TRUE(IsNear(pixel, white, 1)) << "row " << y << ": " << pixel;
    }
}

} // namespace
} // namespace VTLTest

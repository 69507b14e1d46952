// Frames in compute memory drawn by a real DirectX surface: frames of the surface's own OpenCL
// device and of other devices reach the screen through the host route with the picture of the
// host frame they were made from, also compute-scaled and as the flat view of an immersive frame;
// two surfaces drawing each other's devices' frames from two threads both finish.
#include "SurfaceTestFrames.h"

#include "WindowUtils.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"

#include "Vistrel/MonitorsAndWindows.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Hoxa/TestControls.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Mervane/WorkingSpace.h"
#include "Spherion/VRDrawContext.h"
#include "qivcore/TestControls.h"
#include "Tallyon/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace VTLTest {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 64;

Rgb Gradient(int x, int y) { return {x, (y * 4) & 255, 255 - x}; }

FrameRef OnDevice(const std::shared_ptr<KSM::Device>& device, const FrameRef& host, qivmediatypes::PixelFormat format)
{
    return FWY::GPUFrameManipulators::UploadFrameImmediate(device, host, format, 1, {0, 0, 0, 0});
}

class GpuFramesOnScreen : public DirectXSurfaceTest {
protected:
    std::shared_ptr<KSM::Device> SurfaceDevice() const
    {
        const auto context = VTL::DirectXContext::GetInstance(false);
        return context ? VTL::DirectXContext::FindKSMDevice(context->GetD3D12Device()) : nullptr;
    }

    // Draws frame and expects the gradient it was made from, within tolerance per channel.
    static void ExpectGradientShown(const SurfaceReference& surface, const FrameRef& frame, int tolerance = 1)
    {
        // The second picture is presented over a window that Wine has finished painting.
        DrawPicture(surface, frame);
        DrawPicture(surface, frame);
        for (int y : {0, 21, 63})
            for (int x : {0, 37, 128, 200, 255}) {
                const Rgb shown = WaitForScreenPixel(x, y, Gradient(x, y), tolerance);
                EXPECT_TRUE(IsNear(shown, Gradient(x, y), tolerance)) << "at " << x << ", " << y << ": " << shown;
            }
    }
};

TEST_F(GpuFramesOnScreen, AHalfFloatFrameOnTheSurfacesOpenCLDeviceIsDrawnThroughTheHostRoute)
{
    const FrameRef host = MakeBGRAFrame(kWidth, kHeight, false, Gradient);
    {
        // The host frame it is made from, drawn from host memory (a surface the host gave no
        // device), shows the gradient exactly: the compute frame is held to within 1 of that.
        SCOPED_TRACE("host frame");
        RegisteredPopup window(0, 0, kWidth, kHeight);
        const SurfaceReference surface = MakeSurface(window.Handle());
        ASSERT_TRUE(surface);
        ExpectGradientShown(surface, host, 0);
        ASSERT_EQ(CountTraces("[DirectX] Warning: device interop failed, doing host interop\r\n"), 0);
    }
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const SurfaceReference surface = VTL::DirectXSurface::Create(window.Handle(), device);
    ASSERT_TRUE(surface);
    const FrameRef frame = OnDevice(device, host, qivmediatypes::kPixelFormat_4444_16f);
    ASSERT_TRUE(frame);
    ASSERT_FALSE(qivcore::classref::InterfaceRef<FWY::IHostVideoFrame>::Query(frame.GetUnknown()));

    Tallyon::testing::ClearAnalyticsCalls();
    ExpectGradientShown(surface, frame);
    // One report per drawn picture (two were drawn). Wine offers no sharing between OpenCL and
    // Direct3D: another failure of the sharing route.
    const auto calls = Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls)
        EXPECT_EQ(call.values, (std::vector<Tallyon::testing::AnalyticsValue>{std::int64_t(3)}));
    EXPECT_EQ(CountTraces("[DirectX] Warning: device interop failed, doing host interop\r\n"), 2);
    EXPECT_EQ(CountTraces("[DirectX] Info: Image on different compute device - Host Readback\r\n"), 0);
}

// The picture itself is not checked here: the host route for GPU frames on the DirectX compute
// device fails its frame here ("failed to draw video frame for display"), since no compute
// programs run on DirectX devices under Wine.
TEST_F(GpuFramesOnScreen, AFrameOfASecondDeviceIsReadBackUnderThatDevicesOwnAccessAndUploaded)
{
    const std::shared_ptr<KSM::Device> second = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(second);
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    ASSERT_NE(second, SurfaceDevice());
    const FrameRef frame =
        OnDevice(second, MakeBGRAFrame(kWidth, kHeight, false, Gradient), qivmediatypes::kPixelFormat_4444_32f);
    ASSERT_TRUE(frame);

    KSM::testing::ClearExclusiveAccessLabelHistory(*second);
    DrawPicture(surface, frame);
    EXPECT_EQ(CountTraces("[DirectX] Info: Image on different compute device - Host Readback\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Error: failed to copy frame between two different devices.\r\n"), 0);
    // Interop is reported once the uploaded frame reaches the drawing step.
    EXPECT_EQ(CountTraces("[DirectX] Warning: device interop failed, doing host interop\r\n"), 1);
    const auto labels = KSM::testing::GetExclusiveAccessLabelHistory(*second);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "VTL::DirectXFrameDisplay::UploadKSMFrame"), labels.end());
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*second), 0);
}

TEST_F(GpuFramesOnScreen, AnUnlistedFrameOfAnotherDeviceIsBroughtOverBeforeItIsConverted)
{
    const std::shared_ptr<KSM::Device> display = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    const std::shared_ptr<KSM::Device> other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(display && other);
    RegisteredPopup window(0, 0, kWidth, kHeight);
    // Not given by the host: unlisted frames of the display's own device would be drawn as they are.
    VTL::DirectXFrameDisplay frameDisplay;
    ASSERT_EQ(frameDisplay.Initialize(window.Handle(), display, false), 0);
    const FrameRef frame =
        OnDevice(other, MakeBGRAFrame(kWidth, kHeight, false, Gradient), qivmediatypes::kPixelFormat_BGRA_4444_8u);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->GetPixelFormat(), qivmediatypes::kPixelFormat_BGRA_4444_8u);

    for (int picture = 0; picture < 2; ++picture) {
        PumpWaitingMessages();
        std::vector<VTL::DrawRecord> records(1);
        records[0].frame = frame;
        records[0].source = records[0].destination = {0, 0, 1, 1};
        records[0].fieldDisplay = VTL::FieldDisplay(2);
        records[0].quality = 1;
        records[0].rectangle = {0, 0, kWidth, kHeight};
        ASSERT_EQ(frameDisplay.BeginDrawing(), 0);
        EXPECT_EQ(frameDisplay.DrawVideoFrames(records), 0);
        EXPECT_EQ(frameDisplay.EndDrawing(), 0);
    }
    EXPECT_EQ(CountTraces("[DirectX] Info: Image on different compute device - Host Readback\r\n"), 2);
    for (int x : {0, 100, 255}) {
        const Rgb shown = WaitForScreenPixel(x, 10, Gradient(x, 10), 1);
        EXPECT_TRUE(IsNear(shown, Gradient(x, 10), 1)) << "at " << x << ": " << shown;
    }
}

// Each surface holds its own device for the whole picture and takes the other's device to convert
// the other's frame into the display colour space, into the HDR working space, or to read it back:
// two threads doing that at once must not wait on each other, and both pictures reach the screen.
TEST_F(GpuFramesOnScreen, TwoSurfacesDrawingEachOthersFramesFromTwoThreadsFinish)
{
    const std::shared_ptr<KSM::Device> first = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    const std::shared_ptr<KSM::Device> second = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(first && second);
    // The monitor table, whose monitors' colour spaces the surfaces convert into.
    VTL::InitializeWindowUtils();
    const std::shared_ptr<void> windowUtils(nullptr, [](void*) { VTL::TerminateWindowUtils(); });
    RegisteredPopup firstWindow(0, 0, kWidth, kHeight);
    RegisteredPopup secondWindow(0, kHeight + 10, kWidth, kHeight);
    const SurfaceReference firstSurface = VTL::DirectXSurface::Create(firstWindow.Handle(), first);
    const SurfaceReference secondSurface = VTL::DirectXSurface::Create(secondWindow.Handle(), second);
    ASSERT_TRUE(firstSurface && secondSurface);
    // In the monitor's own colour space, so that the conversion into it keeps the picture.
    std::shared_ptr<KrelProfile*> profile;
    std::shared_ptr<qivmediatypes::color::ColorSpace> monitorSpace;
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, monitorSpace, nullptr);
    ASSERT_TRUE(monitorSpace && monitorSpace->IsKnown()) << "no display colour space to convert into";
    const FrameRef host = MakeBGRAFrame(kWidth, kHeight, false, Gradient, MVN::kFieldType_Progressive, *monitorSpace);
    const FrameRef ofFirst = OnDevice(first, host, qivmediatypes::kPixelFormat_4444_32f);
    const FrameRef ofSecond = OnDevice(second, host, qivmediatypes::kPixelFormat_4444_32f);
    ASSERT_TRUE(ofFirst && ofSecond);

    const auto real = [](const SurfaceReference& surface) -> VTL::DirectXSurface& {
        return *static_cast<VTL::DirectXSurface*>(Private(surface).get());
    };
    const auto draw = [](const SurfaceReference& surface, const FrameRef& frame, bool convertToDisplay) {
        const auto drawing = Private(surface);
        drawing->BeginDrawing();
        drawing->DrawVideoFrame(frame, convertToDisplay, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1},
                                {0, 0, 0}, nullptr, {});
        drawing->EndDrawing();
    };
    const struct {
        const char* name;
        std::optional<qivmediatypes::color::ColorSpace> workingSpace;
        int applicationType; // 5: the host has frames converted into the display colour space
    } cases[] = {{"SDR output", std::nullopt, 0},
                 {"SDR output, frames converted to the display colour space", std::nullopt, 5},
                 {"HDR working space", MVN::WorkingSpace::OR709(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hoxa::testing::SetApplicationType(c.applicationType);
        real(firstSurface).ForceWorkingColorSpaceForTesting(c.workingSpace);
        real(secondSurface).ForceWorkingColorSpaceForTesting(c.workingSpace);
        const int readBacksBefore = CountTraces("[DirectX] Info: Image on different compute device - Host Readback\r\n");
        KSM::testing::ClearExclusiveAccessLabelHistory(*first);
        KSM::testing::ClearExclusiveAccessLabelHistory(*second);
        PumpWaitingMessages();
        constexpr int kPictures = 12;
        Worker drawFirst([&] {
            for (int i = 0; i < kPictures; ++i)
                draw(firstSurface, ofSecond, true);
        });
        Worker drawSecond([&] {
            for (int i = 0; i < kPictures; ++i)
                draw(secondSurface, ofFirst, true);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!(drawFirst.Done() && drawSecond.Done()) && std::chrono::steady_clock::now() < deadline) {
            PumpWaitingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!(drawFirst.Done() && drawSecond.Done())) {
            // The threads cannot be joined: end the process rather than hang the run.
            ADD_FAILURE() << "the two surfaces wait on each other's device (" << c.name << ")";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        EXPECT_EQ(CountTraces("[DirectX] Info: Image on different compute device - Host Readback\r\n") -
                      readBacksBefore,
                  2 * kPictures);
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*first), 0);
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*second), 0);
        if (c.applicationType == 5) {
            // The conversion ran on the frame's own device, the other surface's.
            const auto labels = KSM::testing::GetExclusiveAccessLabelHistory(*second);
            EXPECT_NE(std::find(labels.begin(), labels.end(), "VTL::SurfaceCommon::ConvertFrameToDisplayColorSpace"),
                      labels.end());
        }
        if (!c.workingSpace) {
            for (int top : {0, kHeight + 10})
                for (int x : {0, 128, 255}) {
                    const Rgb shown = WaitForScreenPixel(x, top + 21, Gradient(x, 21), 1);
                    EXPECT_TRUE(IsNear(shown, Gradient(x, 21), 1)) << "at " << x << ", " << top + 21 << ": " << shown;
                }
        }
    }
    Hoxa::testing::SetApplicationType(0);
}

// Cells of 240 x 135 pixels, each with its own red and green.
Rgb Cells(int x, int y) { return {(x / 240) * 32, (y / 135) * 30, 100}; }

TEST_F(GpuFramesOnScreen, AForcedComputeScaleCopiesTheSourceQuarterOnTheDeviceAndShowsItZoomed)
{
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);
    constexpr int kViewWidth = 480, kViewHeight = 270;
    RegisteredPopup window(0, 0, kViewWidth, kViewHeight);
    const SurfaceReference surface = VTL::DirectXSurface::Create(window.Handle(), device);
    ASSERT_TRUE(surface);
    const FrameRef frame =
        OnDevice(device, MakeBGRAFrame(1920, 1080, false, Cells), qivmediatypes::kPixelFormat_4444_16f);
    ASSERT_TRUE(frame);

    qivcore::testing::SetDebugEntry("VTL.DirectX.ForceComputeScale", "true");
    const auto drawQuarter = [&](VTL::ISurfacePrivate& drawing) {
        drawing.DrawVideoFrame(frame, false, {0.25f, 0.25f, 0.5f, 0.5f}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1},
                               {0, 0, 0}, nullptr, {});
    };
    DrawPicture(surface, nullptr, 2, drawQuarter);
    DrawPicture(surface, nullptr, 2, drawQuarter);
    qivcore::testing::ClearDebugEntry("VTL.DirectX.ForceComputeScale");

    EXPECT_EQ(CountTraces("Using Compute Scaling. Dimensions: { Left: 0; Top: 0; Width: 1920; Height: 1080; } -> "
                          "{ Left: 0; Top: 0; Width: 480; Height: 270; }\r\n"),
              2);
    // The pixels (480, 270) to (1440, 810) of the frame fill the view at half their size.
    for (int y : {40, 150, 250})
        for (int x : {30, 150, 270, 390, 460}) {
            const Rgb expected = Cells(480 + 2 * x, 270 + 2 * y);
            const Rgb shown = WaitForScreenPixel(x, y, expected, 1);
            EXPECT_TRUE(IsNear(shown, expected, 1)) << "at " << x << ", " << y << ": " << shown;
        }
}

Rgb Green(int, int) { return {0, 200, 0}; }

TEST_F(GpuFramesOnScreen, AHalfSphereFrameShowsTheViewOverABlackBackgroundWhateverTheRecordsColour)
{
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);
    RegisteredPopup window(0, 0, kWidth, kHeight);
    const SurfaceReference surface = VTL::DirectXSurface::Create(window.Handle(), device);
    ASSERT_TRUE(surface);
    const FrameRef frame =
        OnDevice(device, MakeBGRAFrame(kWidth, kHeight, false, Green), qivmediatypes::kPixelFormat_4444_16f);
    ASSERT_TRUE(frame);
    // Turned right by a quarter turn, the view's right half looks past the picture's edge.
    auto context = std::make_shared<SPX::VRDrawContext>();
    context->coverage = SPX::VRDrawContext::Coverage::Hemisphere180;
    context->yaw = 90.0f;
    context->horizontalFieldOfView = 90.0f;
    const auto drawView = [&](VTL::ISurfacePrivate& drawing) {
        drawing.DrawVideoFrame(frame, false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, {255, 0, 0},
                               context, {});
    };
    DrawPicture(surface, nullptr, 2, drawView);
    DrawPicture(surface, nullptr, 2, drawView);

    const int y = kHeight / 2;
    for (int x : {10, 30, 50})
        EXPECT_TRUE(IsNear(WaitForScreenPixel(x, y, Green(x, y), 1), Green(x, y), 1)) << "at " << x;
    for (int x : {kWidth - 60, kWidth - 30, kWidth - 1}) {
        const Rgb shown = WaitForScreenPixel(x, y, Rgb{0, 0, 0}, 0);
        EXPECT_EQ(shown, (Rgb{0, 0, 0})) << "at " << x;
    }
    EXPECT_EQ(CountTracesStartingWith("Error: prepare VR frame for display failed"), 0);
}

} // namespace
} // namespace VTLTest

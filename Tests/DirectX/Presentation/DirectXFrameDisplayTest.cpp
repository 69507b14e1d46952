// The frame display's drawing states, set-up from the display settings and its format choices,
// on Wine's device with a popup (no screen read-back).
#include "SurfaceTestFrames.h"

#include "DrawingTestSupport.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DisplaySettingsReader.h"

#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivcore/allocator.h"

#include <gtest/gtest.h>

namespace VTLTest {
namespace {

using VTL::DirectXFrameDisplay;
using VTL::FrameDisplayState;

// Takes a real display on Wine's device through its frame states and its set-up, and checks them
// by return codes, trace texts, the back buffer index and, in one test, the pixels on screen. A
// frame goes from Idle to Drawing with BeginDrawing and back to Idle with EndDrawing; a second
// BeginDrawing turns it into FrameFailed, which only EndDrawing leaves. A changed back buffer
// index is the sign that a picture was presented. Settings registered with Mervane are read when a
// display is made and again when it is asked whether it needs an update.
class DirectXFrameDisplayTest : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        device = VTL::DirectXContext::FindKSMDevice(VTL::DirectXContext::GetInstance(true)->GetD3D12Device());
        ASSERT_TRUE(device);
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value; the display is therefore returned even if Initialize failed.
    std::unique_ptr<DirectXFrameDisplay> MakeDisplay(HWND window, bool deviceGiven = false)
    {
        auto display = std::make_unique<DirectXFrameDisplay>();
        EXPECT_EQ(display->Initialize(window, device, deviceGiven), 0);
        return display;
    }

    std::shared_ptr<KSM::Device> device;
};

// The states appear in the traces as numbers: 0 is Idle, 1 is Drawing, 2 is FrameFailed.
// EndDrawing on an idle display only reports an error, but a second BeginDrawing spoils the open
// frame, which EndDrawing then closes without presenting.
TEST_F(DirectXFrameDisplayTest, CallsOutOfOrderFailTheFrameAndTheNextFrameDrawsAgain)
{
    RegisteredPopup window(0, 0, 320, 180);
    const auto display = MakeDisplay(window.Handle());
    // A picture first, so that the swap chain has presented.
    ASSERT_EQ(display->BeginDrawing(), 0);
    ASSERT_EQ(display->EndDrawing(), 0);

    EXPECT_EQ(display->EndDrawing(), VTL::GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error: EndDrawing failed, current frame display state: 0, expect: 1\r\n"), 1);
    EXPECT_EQ(display->GetState(), FrameDisplayState::Idle);

    ASSERT_EQ(display->BeginDrawing(), 0);
    // Read while the frame is open, so it names the buffer this frame would present; it must stay
    // the same after the failed end.
    const std::uint32_t index = display->GetSwapChain()->GetCurrentBackBufferIndex();
    EXPECT_EQ(display->BeginDrawing(), VTL::GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error: BeginDrawing failed, current frame display state: 1, expect: 0\r\n"), 1);
    EXPECT_EQ(display->GetState(), FrameDisplayState::FrameFailed);
    EXPECT_EQ(display->EndDrawing(), VTL::GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error: EndDrawing failed, current frame display state: 2, expect: 1\r\n"), 1);
    EXPECT_EQ(display->GetSwapChain()->GetCurrentBackBufferIndex(), index) << "a failed frame is not presented";

    // Succeeds only because the failed EndDrawing has put the state back to Idle.
    ASSERT_EQ(display->BeginDrawing(), 0);
    EXPECT_EQ(display->EndDrawing(), 0);
    EXPECT_NE(display->GetSwapChain()->GetCurrentBackBufferIndex(), index);
}

TEST_F(DirectXFrameDisplayTest, ARecordThatCannotBeDrawnStopsTheRecordsAndThePictureShowsWhatCameBefore)
{
    const Rgb blue{0, 0, 255}, green{0, 255, 0}, black{0, 0, 0};
    // A host frame in a drawable format whose pixels cannot be reached: on a display given its
    // device it cannot be brought onto the device (preparation fails before anything is drawn);
    // otherwise it is refused when its texture is to be filled, after the records before it.
    const auto unreachable = [] {
        // A bare TestFrame carries a size and a format, but gives no access to pixels.
        return FrameRef(qivcore::allocator::MakeShared<TestFrame>(64, 36, qivmediatypes::kPixelFormat_BGRA_4444_8u));
    };
    // With the device given, preparation fails for the whole batch, so not even the green fill in
    // front is drawn and the picture is black. Without it, the green fill is drawn first and the
    // failure comes at the second record.
    const struct {
        const char* name;
        bool deviceGiven;
        const char* trace;
        Rgb shown;
    } cases[] = {
        {"preparation failed", true, "[DirectX] Error: failed to copy frame between two different devices.\r\n",
         black},
        {"drawing failed", false, "[DirectX] Error: failed to draw video frame for display.\r\n", green},
    };
    RegisteredPopup window(0, 0, 320, 180);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, since whether the device is given is fixed at Initialize.
        const auto display = MakeDisplay(window.Handle(), c.deviceGiven);
        // A blue picture first, presented over a window that Wine has finished painting.
        for (int picture = 0; picture < 2; ++picture) {
            PumpWaitingMessages();
            ASSERT_EQ(display->BeginDrawing(), 0);
            // A record without a frame is drawn as a fill in its colour.
            std::vector<VTL::DrawRecord> fill(1);
            fill[0].color = {0, 0, 255};
            ASSERT_EQ(display->DrawVideoFrames(fill), 0);
            ASSERT_EQ(display->EndDrawing(), 0);
        }
        // Makes sure that blue is really on screen first; the black or green seen later must then
        // come from the new picture.
        ASSERT_TRUE(IsNear(WaitForScreenPixel(160, 90, blue, 2), blue, 2));

        Tallyon::testing::ClearAnalyticsCalls();
        const int traced = CountTraces(c.trace);
        ASSERT_EQ(display->BeginDrawing(), 0);
        const std::uint32_t index = display->GetSwapChain()->GetCurrentBackBufferIndex();
        // Green, then the unreachable frame, then red. Red on screen would mean that drawing went
        // on after the failure.
        std::vector<VTL::DrawRecord> records(3);
        records[0].color = {0, 255, 0};
        records[1].frame = unreachable();
        records[1].source = records[1].destination = {0, 0, 1, 1};
        records[1].fieldDisplay = VTL::FieldDisplay(2);
        records[2].color = {255, 0, 0};
        EXPECT_EQ(display->DrawVideoFrames(records), VTL::GENERIC_FAILURE);
        EXPECT_EQ(CountTraces(c.trace) - traced, 1);
        // A failed DrawVideoFrames does not move the state to FrameFailed, unlike a second
        // BeginDrawing, which is why EndDrawing still succeeds and presents.
        EXPECT_EQ(display->GetState(), FrameDisplayState::Drawing) << "the frame stays open";
        EXPECT_EQ(display->EndDrawing(), 0);
        EXPECT_NE(display->GetSwapChain()->GetCurrentBackBufferIndex(), index) << "the picture is presented";
        // The calls were cleared before this frame, so an entry here could only come from the
        // failed drawing.
        EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop").empty());
        // What was drawn before the failure, and nothing of the records after it.
        const Rgb shown = WaitForScreenPixel(160, 90, c.shown, 2);
        EXPECT_TRUE(IsNear(shown, c.shown, 2)) << shown;
    }
}

// Here the frame has failed before anything is drawn. The fill is refused because of state 2,
// DrawVideoFrames passes the failure on with a trace of its own, and only EndDrawing brings the
// display back to Idle.
TEST_F(DirectXFrameDisplayTest, DrawingIntoAFailedFrameKeepsItFailedAndItIsNotPresented)
{
    RegisteredPopup window(0, 0, 320, 180);
    const auto display = MakeDisplay(window.Handle());
    ASSERT_EQ(display->BeginDrawing(), 0);
    const std::uint32_t index = display->GetSwapChain()->GetCurrentBackBufferIndex();
    ASSERT_EQ(display->BeginDrawing(), VTL::GENERIC_FAILURE);
    ASSERT_EQ(display->GetState(), FrameDisplayState::FrameFailed);
    std::vector<VTL::DrawRecord> records(1);
    records[0].color = {0, 255, 0};
    EXPECT_EQ(display->DrawVideoFrames(records), VTL::GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error - DrawFilledRectangle failed, current frame display state: 2\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to draw filled rectange for display.\r\n"), 1);
    EXPECT_EQ(display->GetState(), FrameDisplayState::FrameFailed);
    EXPECT_EQ(display->EndDrawing(), VTL::GENERIC_FAILURE);
    EXPECT_EQ(display->GetSwapChain()->GetCurrentBackBufferIndex(), index);
    EXPECT_EQ(display->GetState(), FrameDisplayState::Idle);
}

// Being broken outlasts a frame: EndDrawing does not clear it and Update cannot repair it, so
// NeedsUpdate stays true until the owner makes a new display.
TEST_F(DirectXFrameDisplayTest, ABrokenDisplayRefusesEveryDrawingCallAndNeedsReplacing)
{
    RegisteredPopup window(0, 0, 320, 180);
    const auto display = MakeDisplay(window.Handle());
    display->MarkBroken();
    EXPECT_EQ(display->BeginDrawing(), VTL::GENERIC_FAILURE);
    EXPECT_EQ(display->DrawFilledRectangle({0, 0, 0, 0}, {0, 0, 0}, 80.0f), VTL::GENERIC_FAILURE);
    EXPECT_EQ(display->EndDrawing(), VTL::GENERIC_FAILURE);
    // A broken display reports a fixed 8 by 8 rectangle instead of the window's 320 by 180, so
    // callers still get a rectangle that is not empty.
    EXPECT_EQ(display->GetBackBufferRect(), (qivcore::geom::RectT<int>{0, 0, 8, 8}));
    EXPECT_TRUE(display->NeedsUpdate());
    EXPECT_EQ(display->Update(), VTL::GENERIC_FAILURE);
    // Even the largest possible request frees nothing and reports 0 bytes.
    EXPECT_EQ(display->PurgeMemory(~std::uint64_t(0)), 0u);
}

TEST_F(DirectXFrameDisplayTest, DisplaySettingsDecideTheSwapChainAndTheirDefaultsHoldWithoutThem)
{
    // Comes before the reads below, so that the values returned are the readers' own defaults and
    // not those of registered settings.
    MVN::testing::UnregisterDisplaySettings();
    EXPECT_FALSE(VTL::DisplaySettingsReader::ReadPrefer10Bit());
    EXPECT_TRUE(VTL::DisplaySettingsReader::ReadHDRPreference());
    EXPECT_EQ(VTL::DisplaySettingsReader::ReadScaleSmoothing().up, 0u);
    EXPECT_EQ(VTL::DisplaySettingsReader::ReadScaleSmoothing().down, 1u);
    EXPECT_EQ(VTL::DisplaySettingsReader::ReadSwapChainScaling(), 0);

    const struct {
        std::int32_t scaling;
        // Settings 0, 1 and 2 each have a scaling of their own; values outside that range, such as
        // 3 and -1, fall back to stretching like 0.
        DXGI_SCALING expected;
    } cases[] = {{0, DXGI_SCALING_STRETCH}, {1, DXGI_SCALING_NONE}, {2, DXGI_SCALING_ASPECT_RATIO_STRETCH},
                 {3, DXGI_SCALING_STRETCH}, {-1, DXGI_SCALING_STRETCH}};
    RegisteredPopup window(0, 0, 320, 180);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaling);
        MVN::testing::DisplaySettingsValues values;
        values.swapChainScaling = c.scaling;
        // Has to come before MakeDisplay, because the swap chain takes its scaling when the
        // display is initialised.
        MVN::testing::RegisterDisplaySettings(values);
        const auto display = MakeDisplay(window.Handle());
        ASSERT_NE(display->GetSwapChain(), nullptr);
        EXPECT_EQ(display->GetSwapChain()->GetScaling(), c.expected);
    }
}

// Each change follows the same pattern: NeedsUpdate turns true, one Update applies the change, and
// NeedsUpdate is false again. An update that left it true would make a caller update on every
// frame.
TEST_F(DirectXFrameDisplayTest, AChangedPreferenceOrViewSizeAsksForAnUpdateThatSettlesIt)
{
    RegisteredPopup window(0, 0, 320, 180);
    const auto display = MakeDisplay(window.Handle());
    // The first lookup of the output leaves its metadata to be sent by the first update.
    if (display->NeedsUpdate())
        ASSERT_EQ(display->Update(), 0);
    EXPECT_FALSE(display->NeedsUpdate());

    MVN::testing::DisplaySettingsValues values;
    values.prefer10BitOutput = true;
    // Registered while the display already exists, so NeedsUpdate has to compare the current
    // settings with those the swap chain was made for.
    MVN::testing::RegisterDisplaySettings(values);
    EXPECT_TRUE(display->NeedsUpdate());
    ASSERT_EQ(display->Update(), 0);
    EXPECT_EQ(display->GetSwapChain()->GetFormat(), DXGI_FORMAT_R10G10B10A2_UNORM);
    EXPECT_FALSE(display->NeedsUpdate());

    // The display is not told of the new size; it has to notice it from the window itself.
    window.Place(0, 0, 400, 240);
    EXPECT_TRUE(display->NeedsUpdate());
    ASSERT_EQ(display->Update(), 0);
    EXPECT_EQ(display->GetBackBufferRect(), (qivcore::geom::RectT<int>{0, 0, 400, 240}));
    EXPECT_FALSE(display->NeedsUpdate());

    // The feature starts out as true, so this call is no change and must not cause a needless
    // update.
    display->SetHDRDisplayFeature(true);
    EXPECT_FALSE(display->NeedsUpdate()) << "the same value changes nothing";
    display->SetHDRDisplayFeature(false);
    EXPECT_TRUE(display->NeedsUpdate());
    ASSERT_EQ(display->Update(), 0);
    EXPECT_EQ(display->GetColorSpace(), 0u);
}

// Without a device from the host, the display accepts the two 8-bit host formats that can go
// straight into a texture. With one, it lists the float formats it uploads in, and Any, as other
// frames are converted on the device.
TEST_F(DirectXFrameDisplayTest, PixelFormatListsFollowWhetherTheHostGaveTheDevice)
{
    RegisteredPopup window(0, 0, 320, 180);
    EXPECT_EQ(MakeDisplay(window.Handle(), false)->GetSupportedPixelFormats(),
              (std::vector<qivmediatypes::PixelFormat>{qivmediatypes::kPixelFormat_BGRA_4444_8u,
                                                       qivmediatypes::kPixelFormat_BGRX_4444_8u}));
    EXPECT_EQ(MakeDisplay(window.Handle(), true)->GetSupportedPixelFormats(),
              (std::vector<qivmediatypes::PixelFormat>{qivmediatypes::kPixelFormat_4444_16f,
                                                       qivmediatypes::kPixelFormat_4444_32f,
                                                       qivmediatypes::kPixelFormat_Any}));
}

// The choice depends on three things: the format, how many records carry a frame, and whether the
// pixels are in compute memory. A listed GPU format becomes 8-bit R8G8B8A8 when it is the only
// frame, but 32-bit float when there are two.
TEST_F(DirectXFrameDisplayTest, TextureFormatsFollowThePreparedFrameAndTheirPixelSizesAreKnown)
{
    RegisteredPopup window(0, 0, 320, 180);
    const auto display = MakeDisplay(window.Handle());
    const qivmediatypes::PixelFormat listedGpu = qivmediatypes::MakePixelFormat(0x00080006, 0x324C4840);
    const struct {
        const char* name;
        qivmediatypes::PixelFormat format;
        int framedCount;
        std::uint32_t expected;
        // Rows that leave this out describe host frames. It decides the byte order for BGRA:
        // B8G8R8A8 from the host, R8G8B8A8 from compute memory.
        bool inComputeMemory = false;
    } cases[] = {
        {"one listed GPU frame on an 8-bit SDR output", listedGpu, 1, DXGI_FORMAT_R8G8B8A8_UNORM, true},
        {"two listed GPU frames take their own format", listedGpu, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, true},
        // Host frames are uploaded as stored: a listed format does not make them 8-bit.
        {"one host frame of half floats", qivmediatypes::kPixelFormat_4444_16f, 1, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {"half floats", qivmediatypes::kPixelFormat_4444_16f, 2, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {"floats", qivmediatypes::kPixelFormat_4444_32f, 2, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {"host BGRA keeps its byte order", qivmediatypes::kPixelFormat_BGRA_4444_8u, 1, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"host BGRX keeps its byte order", qivmediatypes::kPixelFormat_BGRX_4444_8u, 1, DXGI_FORMAT_B8G8R8A8_UNORM},
        // Frames in compute memory are converted into the R, G, B, A layout of the listed texture.
        {"BGRA in compute memory", qivmediatypes::kPixelFormat_BGRA_4444_8u, 1, DXGI_FORMAT_R8G8B8A8_UNORM, true},
        {"BGRX in compute memory", qivmediatypes::kPixelFormat_BGRX_4444_8u, 2, DXGI_FORMAT_R8G8B8A8_UNORM, true},
        {"anything else", qivmediatypes::kPixelFormat_UYVY_422_8u, 1, DXGI_FORMAT_R32G32B32A32_FLOAT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display->ChooseTextureFormat(c.format, c.framedCount, c.inComputeMemory), c.expected) << c.name;

    // Pairs of a DXGI format number and its bytes per pixel: 2 is four 32-bit floats, so 16 bytes,
    // and 10 is four 16-bit floats, so 8. Formats that the display does not handle, such as 23 and
    // 0, give 0, which callers must not take for a real size.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{2, 16}, {10, 8}, {24, 4}, {25, 4}, {28, 4},
                                                             {30, 4}, {87, 4}, {23, 0}, {0, 0}};
    for (const auto& s : sizes)
        EXPECT_EQ(DirectXFrameDisplay::GetDxgiFormatBytesPerPixel(s.first), s.second) << s.first;
}

// A missing text renderer costs only the text: it is traced once, when the display is made, and
// frames with debug text still end with 0 and are presented.
TEST_F(DirectXFrameDisplayTest, WithoutATextRendererDebugTextIsDroppedAndThePictureStillPresented)
{
    RegisteredPopup window(0, 0, 320, 180);
    const auto display = MakeDisplay(window.Handle());
    // Wine has no Direct3D 11-on-12 device, so Direct2D cannot reach the back buffers.
    ASSERT_FALSE(display->HasTextRenderer());
    EXPECT_EQ(CountTraces("[DirectX] Warning: failed to create text renderer, cannot draw text.\r\n"), 1);
    // Two rounds show that text which could not be drawn in the first frame does not hold up the
    // second.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(display->BeginDrawing(), 0);
        const std::uint32_t index = display->GetSwapChain()->GetCurrentBackBufferIndex();
        display->SetDebugText("frame " + std::to_string(i), {0, 0, 320, 180});
        EXPECT_EQ(display->EndDrawing(), 0);
        EXPECT_NE(display->GetSwapChain()->GetCurrentBackBufferIndex(), index);
        EXPECT_EQ(display->GetState(), FrameDisplayState::Idle);
    }
}

} // namespace
} // namespace VTLTest

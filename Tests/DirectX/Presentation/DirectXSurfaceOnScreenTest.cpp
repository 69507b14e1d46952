// What a real DirectX surface shows on the X screen, read back with GDI: frames from host
// memory, fills, fields, letterboxing, resizing and reblit.
#include "SurfaceTestFrames.h"

#include "DirectX/Presentation/DirectXFrameDisplay.h"
#include "DirectX/Presentation/DirectXSwapChain.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXTexturePool.h"
#include "DirectX/Commands/DirectXTexture.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/ViewGeometry.h"

#include <directx/d3dx12.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

namespace VTLTest {
namespace {

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// For width 640, columns 0 to 319 are red and 320 to 639 blue, so a check on either side of the
// middle also catches a mirrored picture.
Rgb LeftRedRightBlue(int x, int width) { return x < width / 2 ? kRed : kBlue; }

using DirectXSurfaceOnScreen = DirectXSurfaceTest;

// Each case makes its own window and surface, draws one frame with a green fill over it, and reads
// single pixels back. The target format is checked on the swap chain itself, because the pixels
// expected on the screen are the same for 8 and 10 bits.
TEST_F(DirectXSurfaceOnScreen, HostFrameAndFillShowInEachOrderAndTargetFormat)
{
    const struct {
        const char* name;
        bool bottomUp;
        bool prefer10Bit;
        DXGI_FORMAT target;
    } cases[] = {
        {"8-bit target, top-down frame", false, false, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"8-bit target, bottom-up frame", true, false, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"10-bit target, top-down frame", false, true, DXGI_FORMAT_R10G10B10A2_UNORM},
        {"10-bit target, bottom-up frame", true, true, DXGI_FORMAT_R10G10B10A2_UNORM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MVN::testing::DisplaySettingsValues settings;
        settings.prefer10BitOutput = c.prefer10Bit;
        // The setting has to be registered before the surface is made, since the swap chain format
        // expected below depends on it.
        MVN::testing::RegisterDisplaySettings(settings);
        RegisteredPopup window(0, 0, 640, 360);
        const SurfaceReference surface = MakeSurface(window.Handle());
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 640, 360}));
        // Top half of the frame a shade darker, so that a frame drawn upside down shows.
        const FrameRef frame = MakeBGRAFrame(640, 360, c.bottomUp, [](int x, int y) {
            // Integer arithmetic gives exact values here: 255 * 200 / 255 is 200, so the top half
            // is {200, 0, 0} on the left and {0, 0, 200} on the right.
            const Rgb side = LeftRedRightBlue(x, 640);
            return y < 180 ? Rgb{side.r * 200 / 255, 0, side.b * 200 / 255} : side;
        });
        ASSERT_TRUE(frame);
        DrawPicture(surface, frame, 2, [](VTL::ISurfacePrivate& drawing) {
            drawing.DrawFilledRectangle({0, 255, 0}, {20, 20, 100, 100});
        });
        const auto* display = static_cast<VTL::DirectXSurface*>(Private(surface).get())->GetFrameDisplayForTesting();
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->GetSwapChain()->GetFormat(), c.target);
        // This point lies inside the green fill, in the red half of the frame: red here would mean
        // that the fill is missing or lies under the frame.
        EXPECT_EQ(ScreenAt(60, 60, kGreen), kGreen);
        EXPECT_EQ(ScreenAt(160, 200, kRed), kRed);
        EXPECT_EQ(ScreenAt(480, 200, kBlue), kBlue);
        // Row 100 is in the darker top half. In an upside-down picture it would come from row 259
        // and show the full 255 instead of 200; row 200 would then be the darker one.
        EXPECT_EQ(ScreenAt(480, 100, Rgb{0, 0, 200}), (Rgb{0, 0, 200}));
        Private(surface)->DestroySurface();
    }
}

// The cast is unchecked, so the surface must really be a DirectXSurface. The pointer owns nothing
// and can be null or out of date after a later draw or destruction, so fetch it again for each
// check.
VTL::DirectXFrameDisplay* DisplayOf(const SurfaceReference& surface)
{
    return static_cast<VTL::DirectXSurface*>(DirectXSurfaceTest::Private(surface).get())->GetFrameDisplayForTesting();
}

// The frame keeps its aspect ratio on the screen, so it covers the whole view only if width and
// height have the view's proportions: 64 x 36 fills 640 x 360.
FrameRef SolidFrame(int width, int height, const Rgb& colour)
{
    return MakeBGRAFrame(width, height, false, [colour](int, int) { return colour; });
}

// The stripes turn the choice of field into a colour: a picture built from one field is plain
// white or plain black, while one built from both would still contain the other colour.
TEST_F(DirectXSurfaceOnScreen, ASingleFieldIsDrawnFromTheRowsOfTheChosenField)
{
    // Field 0 is the first of the frame's field order. With the upper field first it takes rows 0,
    // 2, 4, which are white; with the lower field first it takes rows 1, 3, 5, which are black.
    // Storing the frame bottom-up must not change the answer.
    const struct {
        const char* name;
        bool bottomUp;
        MVN::FieldType fieldType;
        std::uint32_t fieldDisplay;
        Rgb expected;
    } cases[] = {
        {"upper field first, field 0", false, MVN::kFieldType_UpperFieldFirst, 0, kWhite},
        {"upper field first, field 1", false, MVN::kFieldType_UpperFieldFirst, 1, kBlack},
        {"bottom-up, upper field first, field 0", true, MVN::kFieldType_UpperFieldFirst, 0, kWhite},
        {"bottom-up, upper field first, field 1", true, MVN::kFieldType_UpperFieldFirst, 1, kBlack},
        {"lower field first, field 0", false, MVN::kFieldType_LowerFieldFirst, 0, kBlack},
        {"lower field first, field 1", false, MVN::kFieldType_LowerFieldFirst, 1, kWhite},
    };
    RegisteredPopup window(0, 0, 640, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Picture rows 0, 2, 4 ... white, 1, 3, 5 ... black; 359 rows, so that a field counted
        // from the wrong end of a bottom-up frame shows.
        const FrameRef stripes = MakeBGRAFrame(
            640, 359, c.bottomUp, [](int, int y) { return y % 2 == 0 ? kWhite : kBlack; }, c.fieldType);
        // A picture in the other colour first, so that a stale one cannot pass.
        DrawPicture(surface, SolidFrame(64, 36, c.expected == kWhite ? kBlack : kWhite));
        DrawPicture(surface, stripes, c.fieldDisplay);
        // The neighbouring pairs 10, 11 and 180, 181 hold one even and one odd row each, so
        // stripes from a whole frame would fail on one of the two. Row 349 checks the lower end
        // without touching the edge, as the frame is one row shorter than the window.
        for (const int y : {10, 11, 180, 181, 349})
            EXPECT_EQ(ScreenAt(320, y, c.expected), c.expected) << "row " << y;
    }
}

// Two frames per picture, each larger than the last picture's, so that every back buffer's upload
// memory grows while it holds both frames of a picture; the colours move on every picture, so a
// frame copied from stale or misplaced rows shows.
TEST_F(DirectXSurfaceOnScreen, FramesGrowingBetweenPicturesShowWholeInEveryBackBuffer)
{
    // No width here gives a row of whole 256-byte units, the row alignment D3D12 requires for
    // texture data in a buffer: 330 pixels are 1320 bytes, padded to 1536. A copy that ignored the
    // padding would shear the picture.
    const struct {
        int width;
        int height;
    } sizes[] = {{16, 9}, {100, 56}, {160, 90}, {330, 186}, {480, 270}, {642, 361}, {800, 450}, {1000, 562}};
    // Black is left out, so an area that was never drawn cannot pass for a frame. With seven
    // colours the four halves of a picture always differ: picture 6 uses entries 6 and 0 for frame
    // 0, then 1 and 2 for frame 1. The next picture moves each half on by one entry.
    const Rgb palette[] = {kRed, kGreen, kBlue, kWhite, Rgb{255, 255, 0}, Rgb{0, 255, 255}, Rgb{255, 0, 255}};
    constexpr int kColours = sizeof palette / sizeof palette[0];
    RegisteredPopup window(0, 0, 640, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    for (int picture = 0; picture < static_cast<int>(std::size(sizes)); ++picture) {
        const auto [width, height] = sizes[picture];
        SCOPED_TRACE(testing::Message() << "picture " << picture << ", " << width << " x " << height);
        // Frame f of the picture: top half one colour, bottom half the next.
        const auto colourOf = [&](int frame, int half) { return palette[(picture + 2 * frame + half) % kColours]; };
        FrameRef frames[2];
        for (int f = 0; f < 2; ++f) {
            // Odd pictures are stored bottom-up, so both row orders pass through the growing
            // upload memory, including the odd height of 361 in picture 5.
            frames[f] = MakeBGRAFrame(width, height, picture % 2 == 1,
                                      [&, f](int, int y) { return colourOf(f, y < height / 2 ? 0 : 1); });
            ASSERT_TRUE(frames[f]);
        }
        PumpWaitingMessages();
        // The session is opened by hand because both frames must belong to one picture, between a
        // single BeginDrawing and EndDrawing.
        const auto drawing = Private(surface);
        drawing->BeginDrawing();
        // The target rectangle is given in fractions of the view: frame 0 starts at 0 and frame 1
        // at 0.5, each half the view wide and its full height.
        for (int f = 0; f < 2; ++f)
            drawing->DrawVideoFrame(frames[f], false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1,
                                    {0.5f * static_cast<float>(f), 0, 0.5f, 1}, {0, 0, 0}, nullptr, {});
        drawing->EndDrawing();
        // Each frame fits its half of the view: 320 wide, about 180 high around the middle.
        for (int f = 0; f < 2; ++f) {
            // The columns are 160 and 480, the centres of the two halves. Rows 140 and 220 keep
            // well clear of the colour change at 180 and of the frame's edges near 90 and 270.
            const int middle = 160 + 320 * f;
            EXPECT_EQ(ScreenAt(middle, 180 - 40, colourOf(f, 0)), colourOf(f, 0)) << "frame " << f << ", top";
            EXPECT_EQ(ScreenAt(middle, 180 + 40, colourOf(f, 1)), colourOf(f, 1)) << "frame " << f << ", bottom";
        }
    }
}

// Screen positions are absolute, so every check adds the window's origin to a position inside the
// window. The surface is never told about a resize; it has to notice the new size at the next draw
// or reblit.
TEST_F(DirectXSurfaceOnScreen, ResizedWindowIsFilledAndAReblitAfterWideningKeepsTheOldPictureSize)
{
    RegisteredPopup window(100, 100, 640, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    DrawPicture(surface, SolidFrame(64, 36, kRed));
    // The bottom right pixel of the window shows that the picture reaches the far edges before the
    // size changes.
    ASSERT_EQ(ScreenAt(100 + 639, 100 + 359, kRed), kRed);

    window.Place(100, 100, 800, 480);
    // The frame keeps its aspect ratio: one of the window's shape fills it.
    DrawPicture(surface, SolidFrame(80, 48, kGreen));
    EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 800, 480}));
    EXPECT_EQ(ScreenAt(100 + 799, 100 + 479, kGreen), kGreen);
    EXPECT_EQ(ScreenAt(100 + 400, 100 + 240, kGreen), kGreen);

    // Wider by 160 around the same centre: the 800-pixel picture stays 800 pixels wide in the
    // middle of the 960-pixel window, with bands of the background colour beside it.
    window.Place(20, 100, 960, 480);
    Private(surface)->Reblit();
    // The bands are (960 - 800) / 2 = 80 pixels wide. Columns 40 and 920 lie in them, while 85 and
    // 875 lie just inside the picture, which covers columns 80 to 879. A picture stretched to the
    // window would be green at 40 and 920.
    EXPECT_EQ(ScreenAt(20 + 40, 100 + 240, kBlack), kBlack);
    EXPECT_EQ(ScreenAt(20 + 85, 100 + 240, kGreen), kGreen);
    EXPECT_EQ(ScreenAt(20 + 875, 100 + 240, kGreen), kGreen);
    EXPECT_EQ(ScreenAt(20 + 920, 100 + 240, kBlack), kBlack);
}

// The red edges are there to tell cropping around the centre from the alternatives, scaling the
// picture down or keeping its left edge in place.
TEST_F(DirectXSurfaceOnScreen, AReblitAfterNarrowingShowsTheMiddleOfTheOldPicture)
{
    RegisteredPopup window(20, 100, 800, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    // The outer tenth of each side red, the middle green.
    DrawPicture(surface, MakeBGRAFrame(800, 360, false, [](int x, int) { return x < 80 || x >= 720 ? kRed : kGreen; }));
    ASSERT_EQ(ScreenAt(20 + 40, 100 + 180, kRed), kRed);

    // Narrower by 160 around the same centre: the middle 640 pixels fill the window.
    window.Place(100, 100, 640, 360);
    Private(surface)->Reblit();
    // Column 4 now shows old column 84 and column 635 shows 715, both green. Scaled down, column 4
    // would come from old column 5, which is red; aligned to the left it would be red as well.
    EXPECT_EQ(ScreenAt(100 + 4, 100 + 180, kGreen), kGreen);
    EXPECT_EQ(ScreenAt(100 + 635, 100 + 180, kGreen), kGreen);
}

TEST_F(DirectXSurfaceOnScreen, PurgingOneByteFreesOneWholeIdleTexture)
{
    RegisteredPopup window(0, 0, 640, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    DrawPicture(surface, SolidFrame(320, 180, kRed));
    // Pictures without frames, until the frame's back buffer is drawn into again and its texture
    // is idle in the pool.
    for (int i = 0; i < 3; ++i)
        DrawPicture(surface, nullptr, 2, [](VTL::ISurfacePrivate& d) { d.DrawFilledRectangle({0, 0, 255}, {}); });
    // A texture still in flight is not idle, and the purge below could not free it.
    EXPECT_EQ(DisplayOf(surface)->GetInFlightCount(), 0u);

    const auto device = VTL::DirectXContext::GetInstance(false)->GetD3D12Device();
    const D3D12_RESOURCE_DESC description = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_B8G8R8A8_UNORM, 320, 180, 1, 1);
    // The expected size is the allocation D3D12 reports for such a texture, not the 320 * 180 * 4
    // = 230400 bytes of its pixels, because allocations are rounded up to an alignment.
    const std::uint64_t size = VTL::GetResourceAllocationInfo(device.Get(), description).SizeInBytes;
    ASSERT_GT(size, 320u * 180u * 4u - 1);
    // The argument is the number of bytes wanted and the result the number freed. A texture cannot
    // be freed in part, so one byte costs all of it, and the second call finds the pool empty.
    EXPECT_EQ(Private(surface)->PurgeMemory(1), size);
    EXPECT_EQ(Private(surface)->PurgeMemory(1), 0u);
    EXPECT_EQ(DisplayOf(surface)->GetTexturePool()->GetRegisteredCount(), 0u);
}

// Host frames of the float formats hold blue, green, red, alpha like the byte ones: each format
// shows red left and blue right.
TEST_F(DirectXSurfaceOnScreen, HostFramesOfEachChannelFormatShowTheirOwnColours)
{
    const struct {
        const char* name;
        qivmediatypes::PixelFormat format;
    } cases[] = {
        {"8-bit BGRA", qivmediatypes::kPixelFormat_BGRA_4444_8u},
        {"half floats", qivmediatypes::kPixelFormat_4444_16f},
        {"floats", qivmediatypes::kPixelFormat_4444_32f},
    };
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    const FrameRef bytes = MakeBGRAFrame(320, 180, false, [](int x, int) { return LeftRedRightBlue(x, 320); });
    ASSERT_TRUE(bytes);
    // The float frames are converted from the byte frame, so all three cases carry the same
    // picture and differ only in how the channels are stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRef frame = bytes;
        if (c.format != qivmediatypes::kPixelFormat_BGRA_4444_8u) {
            ASSERT_GE(FWY::CreateVideoFrame(c.format, 320, 180, {1, 1}, {}, false, false, frame), 0);
            ASSERT_GE(FWY::VideoFrameManipulators::CopyFrame(bytes, frame, 1, {}), 0);
        }
        // Green first: otherwise the red and blue left by the previous format would satisfy the
        // checks.
        DrawPicture(surface, SolidFrame(320, 180, kGreen));
        DrawPicture(surface, frame);
        EXPECT_EQ(ScreenAt(60, 90, kRed), kRed);
        EXPECT_EQ(ScreenAt(260, 90, kBlue), kBlue);
    }
}

TEST_F(DirectXSurfaceOnScreen, EachHostFrameIsReportedOnceAsAnUploadedFrame)
{
    RegisteredPopup window(0, 0, 640, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    // Cleared after the surface is made, so that only reports from the three pictures count.
    Tallyon::testing::ClearAnalyticsCalls();
    for (int i = 0; i < 3; ++i)
        DrawPicture(surface, SolidFrame(64, 36, kRed), 2,
                    [](VTL::ISurfacePrivate& d) { d.DrawFilledRectangle({0, 255, 0}, {0, 0, 10, 10}); });
    const auto calls = Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop");
    // Each picture holds one frame and one fill, so three calls also show that the fill is not
    // reported.
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls)
        EXPECT_EQ(call.values, (std::vector<Tallyon::testing::AnalyticsValue>{std::int64_t(1)}));
}

// The test follows a surface from refusal through creation and destruction to its last release,
// with the window's dependency count as the sign of what is still held.
TEST_F(DirectXSurfaceOnScreen, OnlyARegisteredWindowGetsASurfaceAndItsDependencyLivesWithIt)
{
    PopupWindow unregistered(0, 0, 64, 64);
    EXPECT_FALSE(MakeSurface(unregistered.Handle()));
    EXPECT_FALSE(MakeSurface(nullptr));
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(unregistered.Handle()), 0);

    RegisteredPopup window(0, 0, 640, 360);
    SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window.Handle()), 1);
    EXPECT_TRUE(surface->GetFramework() == VTL::DisplayFramework::DirectX);
    EXPECT_EQ(surface->GetSupportedPixelFormats(),
              (std::vector<qivmediatypes::PixelFormat>{qivmediatypes::kPixelFormat_BGRA_4444_8u,
                                                       qivmediatypes::kPixelFormat_BGRX_4444_8u}));

    Private(surface)->DestroySurface();
    Private(surface)->DestroySurface();
    // A destroyed surface reports empty bounds, unlike one whose display is merely broken or
    // dropped, which reports 8 by 8.
    EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 0, 0}));
    EXPECT_TRUE(surface->GetSupportedPixelFormats().empty());
    // Drawing after destruction is harmless and draws nothing.
    DrawPicture(surface, SolidFrame(64, 36, kRed));
    // The largest possible request still frees nothing, as the destroyed surface holds no textures
    // to give up.
    EXPECT_EQ(Private(surface)->PurgeMemory(~std::uint64_t(0)), 0u);
    // The object outlives DestroySurface for as long as it is referenced; the dependency count is
    // read only after the last reference is gone.
    surface = nullptr;
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window.Handle()), 0);
}

// Two threads use one surface at once: one draws for two seconds while the other keeps changing
// its monitor and colour state. The last picture has a colour no earlier one used, so the final
// check fails if it was lost.
TEST_F(DirectXSurfaceOnScreen, AHostThreadDrawsWhileDisplayChangesArrive)
{
    RegisteredPopup window(0, 0, 640, 360);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    DrawPicture(surface, SolidFrame(64, 36, kBlack));
    // This raw pointer stays valid because the surface reference outlives both workers, which are
    // joined before the test ends.
    auto* real = static_cast<VTL::DirectXSurface*>(Private(surface).get());

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    // A listener's work: monitor and colour-space refreshes, and HDR toggles that make the next
    // picture rebuild the swap chain's colour state.
    Worker listener([&] {
        bool hdr = false;
        while (!stop) {
            real->OnMonitorColorSpaceChanged();
            surface->UpdateMonitor();
            // The assignment inside the call flips the value on every pass, starting with true, so
            // each call is a real change of state.
            surface->SetDisplayFeature(VTL::DisplayFeature::HighDynamicRange, boost::any(hdr = !hdr));
            ++changes;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // A plain int is enough: only the host thread writes it, and this thread reads it after the
    // join.
    int pictures = 0;
    Worker host([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            // The session lives for one pass of the loop, so each picture is ended before the next
            // one begins.
            VTL::DrawingSession session(surface);
            session.DrawVideoFrame(SolidFrame(64, 36, pictures % 2 ? kRed : kGreen), false, {0, 0, 1, 1},
                                   VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, {0, 0, 0}, nullptr, {});
            ++pictures;
        }
        VTL::DrawingSession last(surface);
        last.DrawVideoFrame(SolidFrame(64, 36, kBlue), false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1},
                            {0, 0, 0}, nullptr, {});
    });
    // The host is joined first, so the listener is still making changes while the last picture is
    // drawn. Its loop ends only through the flag, so joining it before setting the flag would wait
    // forever.
    host.Join();
    stop = true;
    listener.Join();
    // These two checks make sure that both threads really ran against each other; otherwise the
    // test could pass without any overlap worth the name.
    EXPECT_GT(pictures, 2);
    EXPECT_GT(changes.load(), 2);
    EXPECT_EQ(ScreenAt(320, 180, kBlue), kBlue);
}

} // namespace
} // namespace VTLTest

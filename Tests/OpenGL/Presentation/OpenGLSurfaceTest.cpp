// The OpenGL surface made through the create export, drawing into a real window under Wine.
#include "OpenGLPresentationTestSupport.h"

#include "DisplayThread.h"
#include "OpenGLFrameDisplay.h"
#include "OpenGLSurface.h"
#include "SurfaceDependencies.h"
#include "SurfaceTrackingManager.h"
#include "WindowUtils.h"

#include "Vistrel/DrawingSession.h"
#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/ISurfacePrivate.h"
#include "Vistrel/SurfaceCreation.h"
#include "Vistrel/ViewGeometry.h"

#include "Hoxa/TestControls.h"
#include "Kestrum/TestControls.h"
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivcore/TestControls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace VTLTest {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;
using Color = Tarsel::ParamColor<unsigned char>;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
// A fill of no area: it only makes the surface draw what is queued.
const RectT<int> kFlushOnly(1, 1, 0, 0);

// Runs fn on the display thread and waits for it, for up to 30 seconds. A timeout fails the test
// but ends only this helper, so the caller goes on.
void RunOnDisplayThread(const std::function<void()>& fn)
{
    auto done = std::make_shared<qivcore::threads::Gate>();
    VTL::GetDisplayExecutor()->Post([fn, done] {
        // A shared_ptr with a deleter calls it even for a null pointer, so the gate opens when
        // this scope ends, also when fn throws.
        const std::shared_ptr<void> open(nullptr, [done](void*) { done->Open(); });
        fn();
    });
    ASSERT_TRUE(done->PassThroughFor(std::chrono::seconds(30)));
}

// Collects the first value of each logged interop call, in call order. Comparing the whole list
// lets a test catch an extra or absent upload as well as a wrong route.
std::vector<std::int64_t> InteropValues()
{
    std::vector<std::int64_t> values;
    for (const auto& call : Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop"))
        values.push_back(std::get<std::int64_t>(call.values.at(0)));
    return values;
}

// Gives each test a 640 x 360 window and a fresh set of process-wide state. The usual course is to
// call Make, draw with DrawAndRead, and then check pixels and InteropValues.
class OpenGLSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrameLibraries();
        // These hold state for the whole process, so what an earlier test left must go before a
        // new surface is made.
        qivcore::testing::ResetAppState();
        VTL::SurfaceManager::ResetForTesting();
        Tallyon::testing::ClearAnalyticsCalls();
        VTL::AcquireDisplayThread(true);
        VTL::SurfaceDependencies dependencies;
        dependencies.hasStartupSucceeded = [] { return true; };
        dependencies.gravnik = [] { return 0xEu; }; // shader programs of every family
        dependencies.isAnalyticsAvailable = [] { return true; };
        dependencies.directXDisplayStatus = [] { return VTL::UNSUPPORTED; }; // so OpenGL is chosen
        VTL::SetSurfaceDependenciesForTesting(dependencies);
        window_ = std::make_unique<VTL::testing::TestWindow>(kWidth, kHeight);
        MVN::PlatformWindowManager::Register(window_->Get());
    }
    void TearDown() override
    {
        // The surface goes first, while the display thread and the window it draws into still
        // exist; the window is destroyed last, after its registration is withdrawn.
        surface_.reset();
        VTL::ReleaseDisplayThread();
        VTL::ResetSurfaceDependenciesForTesting();
        MVN::PlatformWindowManager::Unregister(window_->Get());
        window_.reset();
    }

    // Keeps the public interface in surface_, which TearDown releases, and returns the private one
    // of the same object. A second call replaces the surface held there.
    InterfaceRef<VTL::ISurfacePrivate> Make(const std::shared_ptr<KSM::Device>& device = nullptr)
    {
        surface_ = VTL::CreateVistrel(window_->Get(), device, true);
        return InterfaceRef<VTL::ISurfacePrivate>(surface_);
    }

    // Draws the frame into the whole view, on black. Field display 0 and 1 pick one field, as the
    // field test shows; the other tests pass 2. The source rectangle is in fractions of the frame,
    // so the unity view takes all of it.
    static void Draw(VTL::ISurfacePrivate& surface, const FrameRef& frame, std::uint32_t fieldDisplay = 2,
                     RectT<float> source = VTL::kUnityView)
    {
        surface.DrawVideoFrame(frame, false, source, static_cast<VTL::FieldDisplay>(fieldDisplay), 1, VTL::kUnityView,
                               Color(0, 0, 0), nullptr, qivmediatypes::color::ColorManagementSettings());
    }

    // Clears the view to black, draws, and reads the back buffer before the swap.
    Picture DrawAndRead(VTL::ISurfacePrivate& surface, const std::function<void(VTL::ISurfacePrivate&)>& draw)
    {
        surface.BeginDrawing();
        // An all-zero rectangle covers the whole view, which makes this a clear. kFlushOnly, also
        // without area, starts at (1, 1) and so paints nothing.
        surface.DrawFilledRectangle(Color(0, 0, 0), RectT<int>(0, 0, 0, 0));
        draw(surface);
        // The drawn frame may still be queued here; without this flush the pixels would be read
        // before it was painted.
        surface.DrawFilledRectangle(Color(0, 0, 0), kFlushOnly);
        // Read between BeginDrawing and EndDrawing, while the surface's GL context is current on
        // this thread.
        Picture picture{kWidth, kHeight, VTL::testing::ReadPixels(0, 0, kWidth, kHeight)};
        surface.EndDrawing();
        return picture;
    }

    std::unique_ptr<VTL::testing::TestWindow> window_;
    InterfaceRef<VTL::ISurface> surface_;
};

TEST_F(OpenGLSurfaceTest, CreateExportMakesARealSurfaceThatShowsAFrameAndAFillOverIt)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    EXPECT_EQ(VTL::DisplayFramework::OpenGL, *surface_->GetFramework());
    EXPECT_EQ(RectT<int>(0, 0, kWidth, kHeight), surface_->GetViewBounds(true));
    const auto formats = surface_->GetSupportedPixelFormats();
    for (qivmediatypes::PixelFormat format : {qivmediatypes::kPixelFormat_BGRA_4444_8u,
                                              qivmediatypes::kPixelFormat_BGRX_4444_8u,
                                              qivmediatypes::kPixelFormat_UYVY_422_8u})
        EXPECT_NE(formats.end(), std::find(formats.begin(), formats.end(), format)) << std::hex << format;
    EXPECT_NE("undefined-vendor", surface->GetGPUVendorName());

    const FrameRef frame = MakeBgraFrame(kWidth, kHeight, LeftRedRightBlue(kWidth));
    const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) { Draw(s, frame); });
    // The red half ends at column 320. Samples at columns 10 and 160 must be red, those at 480 and
    // 639 blue, the last being the bottom right corner pixel.
    EXPECT_TRUE(Near(shown.At(10, 10), kRed));
    EXPECT_TRUE(Near(shown.At(kWidth / 4, kHeight / 2), kRed));
    EXPECT_TRUE(Near(shown.At(3 * kWidth / 4, kHeight / 2), kBlue));
    EXPECT_TRUE(Near(shown.At(kWidth - 1, kHeight - 1), kBlue));

    // A fill drawn after a frame covers it: the queued frame is drawn first.
    const Picture covered = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) {
        Draw(s, frame);
        // Covers columns 0 to 319, the red half, so green there proves the order and blue at
        // column 480 proves the frame was drawn as well.
        s.DrawFilledRectangle(Color(0, 255, 0), RectT<int>(0, 0, kWidth / 2, kHeight));
    });
    EXPECT_TRUE(Near(covered.At(kWidth / 4, kHeight / 2), kGreen));
    EXPECT_TRUE(Near(covered.At(3 * kWidth / 4, kHeight / 2), kBlue));
    EXPECT_EQ((std::vector<std::int64_t>{1, 1}), InteropValues());
}

TEST_F(OpenGLSurfaceTest, BottomUpAndTopDownFramesAreBothUpright)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        const FrameRef frame = MakeBgraFrame(kWidth, kHeight, TopRedBottomBlue(kHeight), bottomUp);
        // A negative row size marks rows stored bottom first; without this check a frame stored
        // the usual way could pass as bottom-up.
        ASSERT_EQ(bottomUp, InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(frame)->GetRowBytes() < 0);
        const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) { Draw(s, frame); });
        // Rows 90 and 270 counted from the top. GL reads the bottom row first, and Picture::At
        // turns the count around.
        EXPECT_TRUE(Near(shown.At(kWidth / 2, kHeight / 4), kRed));
        EXPECT_TRUE(Near(shown.At(kWidth / 2, 3 * kHeight / 4), kBlue));
    }
}

// Four vertical bars, red, green, blue and white, in a 4:3 frame: letterboxed into the 16:9 view,
// the frame fills the middle 480 columns and the sides stay black.
TEST_F(OpenGLSurfaceTest, HostFormatsShowTheirColourBarsInTheLetterboxedViewport)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    const Rgb bars[] = {kRed, kGreen, kBlue, kWhite};
    const FrameRef source =
        MakeBgraFrame(320, 240, [&](int x, int) { return bars[std::min(3, x / 80)]; });
    const struct {
        const char* name;
        qivmediatypes::PixelFormat format;
    } cases[] = {
        {"BGRA", qivmediatypes::kPixelFormat_BGRA_4444_8u},
        {"BGRX", qivmediatypes::kPixelFormat_BGRX_4444_8u},
        {"UYVY", qivmediatypes::kPixelFormat_UYVY_422_8u},
        {"YUYV 709", qivmediatypes::kPixelFormat_YUYV_422_8u_709},
        {"4:2:0 frame picture", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601},
        {"4:2:0 field picture", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601},
    };
    // The height sets the scale: 360 / 240 = 1.5, so 320 columns become 480, and the spare 160 are
    // split into 80 on either side. The expected rectangle is left, top, width, height.
    const RectT<int> viewport = VTL::CalculateViewportRect(RectT<int>(0, 0, 320, 240),
                                                          qivmediatypes::kPixelAspectRatio_Square,
                                                          RectT<int>(0, 0, kWidth, kHeight), VTL::kUnityView);
    ASSERT_EQ(RectT<int>(80, 0, 480, 360), viewport);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameRef frame = c.format == qivmediatypes::kPixelFormat_BGRA_4444_8u
                                   ? source
                                   : ConvertHostFrame(source, c.format);
        ASSERT_TRUE(frame);
        const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) { Draw(s, frame); });
        EXPECT_TRUE(Near(shown.At(40, kHeight / 2), kBlack));
        EXPECT_TRUE(Near(shown.At(kWidth - 40, kHeight / 2), kBlack));
        // A bar is 80 x 1.5 = 120 columns wide in the view, so the samples fall on the bar
        // centres: columns 140, 260, 380 and 500. Colour samples shared between pixels blend only
        // near the edges.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(shown.At(viewport.left + 60 + 120 * i, kHeight / 2), bars[i])) << "bar " << i;
    }
}

// Even rows of one colour, odd rows of another; an upper-field-first frame shown as one field.
TEST_F(OpenGLSurfaceTest, FieldDisplayShowsTheChosenFieldOfAnInterlacedFrame)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    // The 4:2:0 frame uses white and black because its colour samples are shared between rows; a
    // pair differing only in brightness keeps the rows distinct.
    const struct {
        const char* name;
        qivmediatypes::PixelFormat format;
        Rgb even, odd;
    } formats[] = {
        {"BGRA", qivmediatypes::kPixelFormat_BGRA_4444_8u, kRed, kBlue},
        {"4:2:0 frame picture", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, kWhite, kBlack},
    };
    // Display 0 asks for the field that comes first in time and 1 for the second. With the upper
    // field first that is even rows, then odd rows; with the lower field first it is the reverse.
    const struct {
        MVN::FieldType fieldType;
        std::uint32_t fieldDisplay;
        bool odd;
    } fields[] = {
        {MVN::kFieldType_UpperFieldFirst, 0, false},
        {MVN::kFieldType_UpperFieldFirst, 1, true},
        {MVN::kFieldType_LowerFieldFirst, 0, true},
        {MVN::kFieldType_LowerFieldFirst, 1, false},
    };
    for (const auto& format : formats) {
        for (const auto& field : fields) {
            SCOPED_TRACE(::testing::Message() << format.name << ", field type " << field.fieldType << ", display "
                                              << field.fieldDisplay);
            FrameRef frame = MakeBgraFrame(
                kWidth, kHeight, [&](int, int y) { return y % 2 == 0 ? format.even : format.odd; }, false,
                field.fieldType);
            if (format.format != qivmediatypes::kPixelFormat_BGRA_4444_8u)
                frame = ConvertHostFrame(frame, format.format);
            ASSERT_TRUE(frame);
            const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) {
                Draw(s, frame, field.fieldDisplay);
            });
            const Rgb expected = field.odd ? format.odd : format.even;
            // Rows 1 and 181 are odd, 180 and 358 even. All four must show the chosen field's
            // colour, so the rows of the other field have to be filled from the chosen one.
            for (int y : {1, kHeight / 2, kHeight / 2 + 1, kHeight - 2})
                EXPECT_TRUE(Near(shown.At(kWidth / 2, y), expected, 3)) << "row " << y;
        }
    }
}

TEST_F(OpenGLSurfaceTest, ASourceRectangleOutsideTheFrameDrawsNothing)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    const FrameRef frame = MakeBgraFrame(kWidth, kHeight, LeftRedRightBlue(kWidth));
    const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) {
        // The rectangle starts at 1.2, past the frame's right edge at 1.0, so clamping leaves it
        // empty and the frame is dropped before any upload is logged.
        Draw(s, frame, 2, RectT<float>(1.2f, 0.0f, 0.5f, 1.0f));
    });
    EXPECT_TRUE(Near(shown.At(kWidth / 4, kHeight / 2), kBlack));
    EXPECT_TRUE(Near(shown.At(3 * kWidth / 4, kHeight / 2), kBlack));
    EXPECT_TRUE(InteropValues().empty());
}

TEST_F(OpenGLSurfaceTest, AFloatFrameOnTheComputeDeviceIsDrawnThroughStagingLikeTheHostFrame)
{
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device->IsInitialized());
    ASSERT_FALSE(device->HasOpenGLSharing());
    const auto surface = Make(device);
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->IsOnSameAdapter());

    const FrameRef host = MakeBgraFrame(kWidth, kHeight, LeftRedRightBlue(kWidth));
    const FrameRef gpu = FWY::GPUFrameManipulators::UploadFrameImmediate(device, host, VTL::kHalfFloatGpuFormat, 1,
                                                                         RectT<int>(0, 0, 0, 0));
    ASSERT_TRUE(gpu);
    // Guards the premise: if the upload gave back a host frame, the picture would look the same
    // but come by another route.
    ASSERT_TRUE(InterfaceRef<FWY::IGPUVideoFrame>(gpu));
    const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) { Draw(s, gpu); });
    EXPECT_TRUE(Near(shown.At(kWidth / 4, kHeight / 2), kRed));
    EXPECT_TRUE(Near(shown.At(3 * kWidth / 4, kHeight / 2), kBlue));
    // 2 is the value for the staging route, where a plain host frame gives 1.
    EXPECT_EQ((std::vector<std::int64_t>{2}), InteropValues());
    EXPECT_EQ(0, KSM::testing::GetExclusiveAccessDepth(*device));
}

// How each frame reached its texture, as analytics hears it.
TEST_F(OpenGLSurfaceTest, AnalyticsHearsHowEachFrameWasUploaded)
{
    const FrameRef bgra = MakeBgraFrame(64, 36, LeftRedRightBlue(64));
    // The picture is converted to the GPU pixel format but stays in host memory, so the cases
    // differ in device and format, not in where the frame lies.
    const FrameRef hostHalfFloat = ConvertHostFrame(bgra, VTL::kHalfFloatGpuFormat);
    ASSERT_TRUE(hostHalfFloat);
    const std::shared_ptr<KSM::Device> sharing = KSM::testing::CreateTestDevice(KSM::DeviceFramework::Metal);
    KSM::testing::SetOpenGLSharing(*sharing, true, nullptr, nullptr);
    // The route depends on the frame's format and the surface's device: the same half float frame
    // logs 5 without a device and 0 with one that shares with GL.
    const struct {
        const char* name;
        std::shared_ptr<KSM::Device> device;
        FrameRef frame;
        std::int64_t interop;
    } cases[] = {
        {"host frame", nullptr, bgra, 1},
        {"GPU format, no compute device", nullptr, hostHalfFloat, 5},
        {"GPU format, a device that shares with GL", sharing, hostHalfFloat, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tallyon::testing::ClearAnalyticsCalls();
        const auto surface = Make(c.device);
        ASSERT_TRUE(surface);
        DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) { Draw(s, c.frame); });
        EXPECT_EQ((std::vector<std::int64_t>{c.interop}), InteropValues());
        surface_.reset();
    }
}

TEST_F(OpenGLSurfaceTest, PurgeMemoryReturnsTheIdleTextureBytes)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    const FrameRef frame = MakeBgraFrame(kWidth, kHeight, LeftRedRightBlue(kWidth));
    DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) { Draw(s, frame); });
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    RunOnDisplayThread([&] {
        first = surface->PurgeMemory(std::numeric_limits<std::uint64_t>::max());
        second = surface->PurgeMemory(std::numeric_limits<std::uint64_t>::max());
    });
    // One BGRA texture of 640 x 360 x 4 = 921600 bytes, idle since its picture ended. The second
    // call finds the pool empty and returns 0.
    EXPECT_EQ(std::uint64_t(kWidth) * kHeight * 4, first);
    EXPECT_EQ(0u, second);
}

TEST_F(OpenGLSurfaceTest, DestroySurfaceDuringDrawingReleasesTheDeviceBeforeTakingItAgainAndMayRunTwice)
{
    // The real surface itself: the proxy would run DestroySurface on the display thread, which
    // waits for this thread's picture to end.
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    const InterfaceRef<VTL::ISurface> real = VTL::OpenGLSurface::Create(window_->Get(), device);
    const InterfaceRef<VTL::ISurfacePrivate> surface(real);
    ASSERT_TRUE(surface);
    // Starts both records afresh, so the checks below see only what follows the creation of the
    // surface.
    KSM::testing::ClearExclusiveAccessLabelHistory(*device);
    Tallyon::testing::ClearAnalyticsCalls();

    surface->BeginDrawing();
    EXPECT_EQ("OpenGLSurface::BeginDrawing", KSM::testing::GetExclusiveAccessLabel(*device));
    // The frame is queued at this point, so DestroySurface finds an open picture with work
    // pending: the picture is finished and the device released before it is taken anew under the
    // destroy label.
    Draw(*surface, MakeBgraFrame(32, 32, LeftRedRightBlue(32)));
    surface->DestroySurface();
    EXPECT_EQ(0, KSM::testing::GetExclusiveAccessDepth(*device));
    const auto labels = KSM::testing::GetExclusiveAccessLabelHistory(*device);
    // Gives the index of the label's first entry, or the list's size if it is absent. That is why
    // the destroy label is checked first: once it is below the size, the two smaller indices prove
    // their labels exist as well.
    const auto at = [&](const char* label) {
        return std::find(labels.begin(), labels.end(), label) - labels.begin();
    };
    ASSERT_LT(at("VTL::OpenGLSurface::DestroySurface"), static_cast<std::ptrdiff_t>(labels.size()));
    EXPECT_LT(at("OpenGLSurface::BeginDrawing"), at("VTL::OpenGLFrameDisplay_Draw"));
    EXPECT_LT(at("VTL::OpenGLFrameDisplay_Draw"), at("VTL::OpenGLSurface::DestroySurface"));

    // A second call has nothing left to release. The getters then answer with fallbacks: the
    // undefined vendor, no formats and 0 purged bytes.
    surface->DestroySurface();
    EXPECT_EQ(0, KSM::testing::GetExclusiveAccessDepth(*device));
    EXPECT_EQ("undefined-vendor", surface->GetGPUVendorName());
    EXPECT_TRUE(real->GetSupportedPixelFormats().empty());
    EXPECT_EQ(0u, surface->PurgeMemory(std::numeric_limits<std::uint64_t>::max()));
    const auto flushes = Tallyon::testing::GetAnalyticsCalls("FlushInteropLogging");
    ASSERT_EQ(2u, flushes.size());
    for (const auto& flush : flushes)
        EXPECT_EQ((std::vector<Tallyon::testing::AnalyticsValue>{std::string("OpenGL"), std::string("OpenCL")}),
                  flush.values);
}

// A host draws through a drawing session on its own thread while the display thread draws posted
// frames into the same surface: each holds the surface for its whole picture, and neither keeps
// the context current once its picture is done.
TEST_F(OpenGLSurfaceTest, AHostThreadAndTheDisplayThreadDrawIntoOneSurfaceInTurn)
{
    const auto surface = Make();
    ASSERT_TRUE(surface);
    const FrameRef red = MakeBgraFrame(kWidth, kHeight, [](int, int) { return kRed; });
    const FrameRef blue = MakeBgraFrame(kWidth, kHeight, [](int, int) { return kBlue; });
    std::atomic<int> hostPictures{0};
    std::atomic<bool> hostKeptContext{false};
    std::thread host([&] {
        for (int i = 0; i < 20; ++i) {
            {
                // The session holds the surface from its construction to the end of this inner
                // block. The context check has to come after that block, or it would find the
                // picture still open.
                VTL::DrawingSession session(surface_);
                session.DrawVideoFrame(red, false, VTL::kUnityView, static_cast<VTL::FieldDisplay>(2), 1,
                                       VTL::kUnityView, Color(0, 0, 0), nullptr,
                                       qivmediatypes::color::ColorManagementSettings());
            }
            if (wglGetCurrentContext() != nullptr)
                hostKeptContext = true;
            ++hostPictures;
        }
    });
    for (int i = 0; i < 20; ++i)
        VTL::DrawVideoFrameAsync(surface_, blue, false, VTL::kUnityView, static_cast<VTL::FieldDisplay>(2), 1,
                                 VTL::kUnityView, Color(0, 0, 0), nullptr);
    host.join();
    // Starts as true so that the check fails if the display thread does not get to run the lambda.
    bool displayKeptContext = true;
    // The check runs on the display thread because a current GL context belongs to one thread;
    // asking here would tell nothing about that one.
    RunOnDisplayThread([&] { displayKeptContext = wglGetCurrentContext() != nullptr; });
    EXPECT_EQ(20, hostPictures.load());
    EXPECT_FALSE(hostKeptContext.load());
    EXPECT_FALSE(displayKeptContext);
    // That is the 20 host pictures plus at least one posted one; posted pictures that are not
    // drawn separately do not fail the test.
    EXPECT_GE(InteropValues().size(), 21u);
}

// Each surface holds its own device for the whole picture and takes the other's device to convert
// the other's GPU frame into the display colour space and to read the other's frame back: two
// threads doing that at once must not wait on each other, and both pictures are drawn.
TEST_F(OpenGLSurfaceTest, TwoSurfacesDrawingEachOthersFramesFromTwoThreadsFinish)
{
    const std::shared_ptr<KSM::Device> devices[] = {KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL),
                                                    KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL)};
    ASSERT_TRUE(devices[0] && devices[1]);
    // The monitor table, whose monitors' colour spaces the surfaces convert into.
    VTL::InitializeWindowUtils();
    const std::shared_ptr<void> windowUtils(nullptr, [](void*) { VTL::TerminateWindowUtils(); });
    VTL::testing::TestWindow otherWindow(kWidth, kHeight);
    // Moves the window to y = 380 and keeps its size and stacking order. GL leaves the pixels of
    // covered window parts undefined, and both windows are read back.
    SetWindowPos(otherWindow.Get(), nullptr, 0, kHeight + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    MVN::PlatformWindowManager::Register(otherWindow.Get());
    const InterfaceRef<VTL::ISurface> reals[] = {VTL::OpenGLSurface::Create(window_->Get(), devices[0]),
                                                 VTL::OpenGLSurface::Create(otherWindow.Get(), devices[1])};
    const InterfaceRef<VTL::ISurfacePrivate> surfaces[] = {InterfaceRef<VTL::ISurfacePrivate>(reals[0]),
                                                           InterfaceRef<VTL::ISurfacePrivate>(reals[1])};
    ASSERT_TRUE(surfaces[0] && surfaces[1]);
    // Per device: a frame only in its memory, and one read back from it (a host frame that still
    // depends on that device's work).
    const FrameRef host = MakeBgraFrame(kWidth, kHeight, LeftRedRightBlue(kWidth));
    FrameRef onDevice[2];
    FrameRef readBack[2];
    for (int i = 0; i < 2; ++i) {
        onDevice[i] = FWY::GPUFrameManipulators::UploadFrameImmediate(devices[i], host, VTL::kHalfFloatGpuFormat, 1,
                                                                      RectT<int>(0, 0, 0, 0));
        ASSERT_TRUE(onDevice[i]);
        readBack[i] = FWY::GPUFrameManipulators::ReadBackFrame(
            onDevice[i], qivmediatypes::kPixelFormat_BGRA_4444_8u, host->GetRect(), host->GetPixelAspectRatio(),
            MVN::kFieldType_Progressive, 1, false, qivmediatypes::kPixelFormat_Invalid,
            qivmediatypes::color::ColorSpace(), qivmediatypes::color::ColorManagementSettings());
        ASSERT_TRUE(readBack[i]);
        // The completion event is what ties the host frame to its device, so drawing it makes the
        // other surface take that device.
        ASSERT_TRUE(InterfaceRef<FWY::ICompletionEventVideoFrame>(readBack[i]));
    }

    const struct {
        const char* name;
        int applicationType; // 5: the host has frames converted into the display colour space
    } cases[] = {{"read back", 0}, {"converted to the display colour space, then read back", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hoxa::testing::SetApplicationType(c.applicationType);
        for (const auto& device : devices)
            KSM::testing::ClearExclusiveAccessLabelHistory(*device);
        constexpr int kPictures = 12;
        Picture shown[2];
        std::atomic<bool> done[2] = {{false}, {false}};
        std::thread threads[2];
        // i is captured by value, because the loop changes it while the threads run.
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&, i] {
                VTL::ISurfacePrivate& surface = *surfaces[i];
                const int other = 1 - i;
                for (int picture = 0; picture < kPictures; ++picture) {
                    // From here the thread holds its own device and will ask for the other's,
                    // while the other thread does the same the other way round. If both kept
                    // waiting with their own device held, neither could go on.
                    surface.BeginDrawing();
                    surface.DrawFilledRectangle(Color(0, 0, 0), RectT<int>(0, 0, 0, 0));
                    // Another device's frame only in its memory is converted there, then left out.
                    surface.DrawVideoFrame(onDevice[other], true, VTL::kUnityView, static_cast<VTL::FieldDisplay>(2),
                                           1, VTL::kUnityView, Color(0, 0, 0), nullptr,
                                           qivmediatypes::color::ColorManagementSettings());
                    Draw(surface, readBack[other]);
                    surface.DrawFilledRectangle(Color(0, 0, 0), kFlushOnly);
                    if (picture == kPictures - 1)
                        shown[i] = Picture{kWidth, kHeight, VTL::testing::ReadPixels(0, 0, kWidth, kHeight)};
                    surface.EndDrawing();
                }
                done[i] = true;
            });
        // join has no timeout, so the flags are polled every 50 ms for up to two minutes to tell a
        // deadlock from slow work.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!(done[0] && done[1]) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!(done[0] && done[1])) {
            // The threads cannot be joined: end the process rather than hang the run.
            ADD_FAILURE() << "the two surfaces wait on each other's device (" << c.name << ")";
            // TerminateProcess skips the usual shutdown, so buffered failure text could be lost
            // without this flush.
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(Near(shown[i].At(kWidth / 4, kHeight / 2), kRed));
            EXPECT_TRUE(Near(shown[i].At(3 * kWidth / 4, kHeight / 2), kBlue));
            EXPECT_EQ(0, KSM::testing::GetExclusiveAccessDepth(*devices[i]));
            // The history belongs to the device of the other surface: the mismatch entry shows
            // that the read-back path took it, and the conversion entry must appear just for
            // application type 5.
            const auto labels = KSM::testing::GetExclusiveAccessLabelHistory(*devices[1 - i]);
            const auto taken = [&](const char* label) {
                return std::find(labels.begin(), labels.end(), label) != labels.end();
            };
            EXPECT_TRUE(taken("VTL::OpenGLFrameDisplay_Mismatch"));
            EXPECT_EQ(c.applicationType == 5, taken("VTL::SurfaceCommon::ConvertFrameToDisplayColorSpace"));
        }
    }
    Hoxa::testing::SetApplicationType(0);
    for (const auto& surface : surfaces)
        surface->DestroySurface();
    MVN::PlatformWindowManager::Unregister(otherWindow.Get());
}

// A host frame that answers no memory interface: uploading it throws the null-reference exception.
class MemorylessFrame final : public StubFrame {
public:
    MemorylessFrame() : StubFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, 16, 16) {}
};

TEST_F(OpenGLSurfaceTest, AFramePathThatThrowsLeavesNeitherTheDeviceNorTheSurfaceHeld)
{
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::Metal);
    const InterfaceRef<VTL::ISurface> real = VTL::OpenGLSurface::Create(window_->Get(), device);
    const InterfaceRef<VTL::ISurfacePrivate> surface(real);
    ASSERT_TRUE(surface);
    surface->BeginDrawing();
    // The frame is queued without its pixels being asked for, so the exception comes out of
    // EndDrawing, where the upload happens.
    Draw(*surface, qivcore::classref::MakeShared<MemorylessFrame>());
    EXPECT_THROW(surface->EndDrawing(), qivcore::NullPtrException);
    EXPECT_EQ(0, KSM::testing::GetExclusiveAccessDepth(*device));
    // Another thread gets the surface at once, and the next picture draws.
    std::string vendor;
    // Asked from a second thread, because a lock still held by this thread would block it there,
    // while this thread might pass through its own lock.
    std::thread other([&] { vendor = surface->GetGPUVendorName(); });
    other.join();
    EXPECT_NE("undefined-vendor", vendor);
    const Picture shown = DrawAndRead(*surface, [&](VTL::ISurfacePrivate& s) {
        Draw(s, MakeBgraFrame(kWidth, kHeight, LeftRedRightBlue(kWidth)));
    });
    EXPECT_TRUE(Near(shown.At(kWidth / 4, kHeight / 2), kRed));
    surface->DestroySurface();
}

TEST(OpenGLSurfaceRules, SourceRectanglesAreClampedToTheFrame)
{
    // Rectangles are left, top, width, height in fractions of the frame. In the first row the left
    // edge moves from -0.25 to 0, which cuts the width from 0.5 to 0.25, and the height is cut
    // from 1.0 to 0.5 because 0.5 + 1.0 passes the bottom at 1.0. A rectangle fully outside
    // becomes all zeros: the last one ends at -2.0 + 1.0 = -1.0, so its left of 0.5 is dropped
    // too.
    const struct {
        RectT<float> source, clamped;
    } cases[] = {
        {{-0.25f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.5f, 0.25f, 0.5f}},
        {{1.2f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {{0.25f, 0.25f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.5f, 0.5f}},
        {{0.5f, -2.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.clamped, VTL::ClampSourceRect(c.source))
            << c.source.left << ", " << c.source.top << ", " << c.source.width << ", " << c.source.height;
}

TEST(OpenGLSurfaceRules, VendorTextsAreNormalised)
{
    // Two vendor texts may map to one name, as the first two rows do. A text that is not
    // recognised, an empty one and a null pointer give Unknown, so a caller can pass on what GL
    // returned even when it returned nothing.
    const struct {
        const char* vendor;
        const char* name;
    } cases[] = {
        {"ATI Technologies Inc.", "AMD"},
        {"AMD", "AMD"},
        {"Intel Corporation", "Intel"},
        {"NVIDIA Corporation", "NVIDIA"},
        {"Microsoft Corporation", "Microsoft"},
        {"Imagination Technologies", "Unknown"},
        {"Apple Inc.", "Apple"},
        {"Mesa", "Unknown"},
        {"", "Unknown"},
        {nullptr, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, VTL::NormalizeGPUVendorName(c.vendor)) << (c.vendor ? c.vendor : "(null)");
}

} // namespace
} // namespace VTLTest

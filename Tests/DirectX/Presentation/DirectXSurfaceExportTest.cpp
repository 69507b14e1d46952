// Real DirectX surfaces reached through the library's exports: the create export makes one
// behind its proxy, the drawing exports draw into it on the display thread.
#include "SurfaceTestFrames.h"

#include "DisplayThread.h"
#include "SurfaceDependencies.h"
#include "SurfaceTrackingManager.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXDescriptorBlocks.h"

#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivcore/threads.h"
#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/SurfaceCreation.h"
#include "Vistrel/ViewGeometry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace VTLTest {
namespace {

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};

// Start-up as the factory sees it after a probe that chose DirectX; everything else is real.
class DirectXSurfaceThroughExports : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        VTL::SurfaceManager::ResetForTesting();
        // Balanced by the release in TearDown; a test that releases the thread itself has to
        // acquire it again.
        VTL::AcquireDisplayThread(true);
        VTL::SurfaceDependencies dependencies;
        dependencies.hasStartupSucceeded = [] { return true; };
        dependencies.gravnik = [] { return 0x200u; };
        dependencies.isAnalyticsAvailable = [] { return true; };
        dependencies.directXDisplayStatus = [] { return VTL::SUCCESS; };
        VTL::SetSurfaceDependenciesForTesting(dependencies);
    }
    void TearDown() override
    {
        // Stopping the display thread runs what was posted, the real surfaces' destruction too.
        VTL::ReleaseDisplayThread();
        // Comes after the thread has stopped, so the last work it runs still sees the answers set
        // in SetUp.
        VTL::ResetSurfaceDependenciesForTesting();
        DirectXSurfaceTest::TearDown();
    }

    // Shows the whole frame on the whole surface, with band as the background around it. The
    // drawing is asynchronous: a test that needs it finished waits on the display executor.
    static void Post(const SurfaceReference& surface, const FrameRef& frame, const Tarsel::ParamColor<unsigned char>& band)
    {
        VTL::DrawVideoFrameAsync(surface, frame, false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, band,
                                 nullptr);
    }
};

TEST_F(DirectXSurfaceThroughExports, TheCreateExportGivesARealSurfaceThatShowsAHostFrameAndAFill)
{
    // Declared before the surface, so the window is still there when the surface goes.
    RegisteredPopup window(0, 0, 640, 360);
    SurfaceReference surface = VTL::CreateVistrel(window.Handle(), nullptr, true);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 640, 360}));
    // A live surface counts as one dependency on its window; the end of the test expects it back
    // at 0.
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window.Handle()), 1);
    // Two different halves, so a picture that is mirrored, shifted or wrongly scaled shows up in
    // the samples below.
    const FrameRef frame = MakeBGRAFrame(640, 360, true, [](int x, int) { return x < 320 ? kRed : kBlue; });
    PumpWaitingMessages();
    {
        // The host draws on its own thread.
        VTL::DrawingSession session(surface);
        session.DrawVideoFrame(frame, false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, {0, 0, 0}, nullptr,
                               {});
        // Drawn after the frame in the same session, so it lies on top of it.
        session.DrawFilledRectangle({0, 255, 0}, {20, 20, 100, 100});
    }
    // The first point lies in the filled rectangle, the other two outside it, one in each half of
    // the frame.
    EXPECT_EQ(ScreenAt(60, 60, kGreen), kGreen);
    EXPECT_EQ(ScreenAt(160, 200, kRed), kRed);
    EXPECT_EQ(ScreenAt(480, 200, kBlue), kBlue);
    surface = nullptr;
    // The real surface is destroyed on the display thread, so the count can be read just after
    // that thread has run dry.
    ASSERT_TRUE(VTL::GetDisplayExecutor()->WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window.Handle()), 0);
}

TEST_F(DirectXSurfaceThroughExports, SurfacesDrawThroughBlocksOfTheDevicesOneViewHeapAndGiveThemBack)
{
    // Held to the end of the test, so the block counts before and after belong to the same
    // context.
    const auto context = VTL::DirectXContext::GetInstance(true);
    ASSERT_TRUE(context);
    // Windows side by side, each showing a frame of its own colour. (Each surface's release costs
    // Wine about 2 s, so a few stand for many here.)
    constexpr int kSurfaces = 4;
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    const Rgb colours[kSurfaces] = {kRed, kGreen, kBlue, kWhite};
    // Windows are declared before surfaces, so even when an ASSERT leaves the test early the
    // surfaces are destroyed first.
    std::vector<std::unique_ptr<RegisteredPopup>> windows;
    std::vector<SurfaceReference> surfaces;
    for (int i = 0; i < kSurfaces; ++i) {
        windows.push_back(std::make_unique<RegisteredPopup>(kWidth * i, 0, kWidth, kHeight));
        surfaces.push_back(VTL::CreateVistrel(windows.back()->Handle(), nullptr, true));
        ASSERT_TRUE(surfaces.back()) << "surface " << i;
    }
    const std::shared_ptr<VTL::DirectXDescriptorBlocks> views =
        context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ASSERT_TRUE(views);
    // Each surface takes one block when it is created, before anything is drawn: four surfaces
    // leave the total minus 4.
    EXPECT_EQ(views->GetFreeBlockCount(), VTL::DirectXContext::kDescriptorBlockCount - kSurfaces);

    PumpWaitingMessages();
    for (int i = 0; i < kSurfaces; ++i) {
        const Rgb colour = colours[i];
        VTL::DrawingSession session(surfaces[i]);
        session.DrawVideoFrame(MakeBGRAFrame(kWidth, kHeight, false, [colour](int, int) { return colour; }), false,
                               {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, {0, 0, 0}, nullptr, {});
    }
    // Samples the middle of each window; for i = 2 that is (400, 60), expected blue. A surface
    // drawing through another's block would show the wrong colour.
    for (int i = 0; i < kSurfaces; ++i)
        EXPECT_EQ(ScreenAt(kWidth * i + kWidth / 2, kHeight / 2, colours[i]), colours[i]) << "surface " << i;

    surfaces.clear();
    // The blocks come back when the display thread destroys the surfaces, so the count is read
    // after the wait.
    ASSERT_TRUE(VTL::GetDisplayExecutor()->WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(views->GetFreeBlockCount(), VTL::DirectXContext::kDescriptorBlockCount);
    // The same object as before: the heap was reused, not replaced by a second one.
    EXPECT_EQ(context->GetDescriptorBlocksForTesting(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), views);
}

TEST_F(DirectXSurfaceThroughExports, AWideOrTallFrameIsFittedWithBandsOfTheBackgroundColour)
{
    const struct {
        const char* name;
        int frameWidth;
        int frameHeight;
    } cases[] = {{"wide frame: bands above and below", 1920, 1080}, {"tall frame: bands left and right", 1080, 1920}};
    RegisteredPopup window(0, 0, 800, 800);
    const SurfaceReference surface = VTL::CreateVistrel(window.Handle(), nullptr, true);
    ASSERT_TRUE(surface);
    // Must match the colour given to Post below. It is not black, so an area merely cleared to
    // black fails the test.
    const Rgb band{0, 0, 128};
    // Both cases share one surface, so the tall frame also has to paint bands over places where
    // the wide frame left white, such as x = 173 at mid-height.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected place comes from the library's own fitting. A 1920 x 1080 frame in 800 x
        // 800 is 450 high, with 175 left above and below.
        const qivcore::geom::RectT<int> fit = VTL::CalculateViewportRect(
            {0, 0, c.frameWidth, c.frameHeight}, {1, 1}, {0, 0, 800, 800}, {0, 0, 1, 1});
        PumpWaitingMessages();
        Post(surface, MakeBGRAFrame(c.frameWidth, c.frameHeight, false, [](int, int) { return kWhite; }),
             {0, 0, 128});
        const int midX = fit.left + fit.width / 2;
        const int midY = fit.top + fit.height / 2;
        EXPECT_EQ(ScreenAt(midX, midY, kWhite), kWhite);
        // Each edge within one pixel: two pixels out is band, two pixels in is frame.
        const int bandPoints[][2] = {{midX, fit.top - 2}, {midX, fit.Bottom() + 1}, {fit.left - 2, midY},
                                     {fit.Right() + 1, midY}};
        const int framePoints[][2] = {{midX, fit.top + 1}, {midX, fit.Bottom() - 2}, {fit.left + 1, midY},
                                      {fit.Right() - 2, midY}};
        // A side without a band puts its point outside the window, such as x = -2 or 801 for the
        // wide frame; those are skipped.
        for (const auto& p : bandPoints)
            if (p[0] >= 0 && p[0] < 800 && p[1] >= 0 && p[1] < 800)
                EXPECT_EQ(ScreenAt(p[0], p[1], band), band) << p[0] << ", " << p[1];
        for (const auto& p : framePoints)
            EXPECT_EQ(ScreenAt(p[0], p[1], kWhite), kWhite) << p[0] << ", " << p[1];
    }
}

TEST_F(DirectXSurfaceThroughExports, ManyHostThreadsPostingToRealSurfacesEndWithTheNewestFrameShown)
{
    constexpr int kThreads = 8;
    constexpr int kSurfaces = 4;
    std::vector<std::unique_ptr<RegisteredPopup>> windows;
    std::vector<SurfaceReference> surfaces;
    for (int i = 0; i < kSurfaces; ++i) {
        windows.push_back(std::make_unique<RegisteredPopup>(i * 200, 0, 160, 90));
        surfaces.push_back(VTL::CreateVistrel(windows.back()->Handle(), nullptr, true));
        ASSERT_TRUE(surfaces.back());
    }
    PumpWaitingMessages();
    const FrameRef red = MakeBGRAFrame(16, 9, false, [](int, int) { return kRed; });
    const FrameRef green = MakeBGRAFrame(16, 9, false, [](int, int) { return kGreen; });
    // One deadline for all threads, so they stop at about the same time however many posts each
    // has managed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
                // Each thread walks through the surfaces from its own starting point. As the
                // surface count is even, a thread sends a given surface one colour: surface 0 gets
                // green from even threads and red from odd ones, so the two compete there.
                Post(surfaces[(t + n) % kSurfaces], n % 2 ? red : green, {0, 0, 0});
                ++posted;
            }
        });
    // All posts must be made before the blue ones; a thread still running could put red or green
    // after them.
    for (std::thread& thread : threads)
        thread.join();
    const FrameRef blue = MakeBGRAFrame(16, 9, false, [](int, int) { return kBlue; });
    for (const SurfaceReference& surface : surfaces)
        Post(surface, blue, {0, 0, 0});
    ASSERT_TRUE(VTL::GetDisplayExecutor()->WaitFor(std::chrono::seconds(30))) << "the display thread did not finish";
    // More posts than threads means that at least one thread came round again, so there was a real
    // backlog.
    EXPECT_GT(posted.load(), kThreads);
    // The 16 x 9 frame fits the 160 x 90 window without bands; the middle of window 2 is (480,
    // 45).
    for (int i = 0; i < kSurfaces; ++i)
        EXPECT_EQ(ScreenAt(i * 200 + 80, 45, kBlue), kBlue) << "surface " << i;

    surfaces.clear();
    // Stopping the thread runs the pending destruction, so the counts below are final. The windows
    // still exist, which keeps their handles usable for the query.
    VTL::ReleaseDisplayThread();
    for (const auto& window : windows)
        EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window->Handle()), 0) << "a surface was left behind";
    // Gives TearDown's release its counterpart.
    VTL::AcquireDisplayThread(true);
}

// A host that clears and reblits far faster than a present: while the display thread is busy
// the requests wait as one clear and one reblit on the surface, so a burst of calls costs a
// present or two instead of one each, and the picture left on screen is the last one asked for.
TEST_F(DirectXSurfaceThroughExports, ClearsAndReblitsFasterThanPresentsCoalesceAndEndOnTheLastPicture)
{
    RegisteredPopup window(0, 0, 160, 90);
    const SurfaceReference surface = VTL::CreateVistrel(window.Handle(), nullptr, true);
    ASSERT_TRUE(surface);
    PumpWaitingMessages();
    const FrameRef redFrame = MakeBGRAFrame(16, 9, false, [](int, int) { return kRed; });
    const FrameRef greenFrame = MakeBGRAFrame(16, 9, false, [](int, int) { return kGreen; });
    const auto clear = [&](const Rgb& colour) {
        VTL::ClearSurfaceAsync(surface, Tarsel::ParamColor<unsigned char>(colour.r, colour.g, colour.b));
    };
    // Wine may paint a new window over its first present: a picture of a colour no case ends on
    // goes first.
    const Rgb grey{64, 64, 64};
    // The second round presents after the window's waiting messages were handled, so grey lands on
    // top of whatever they painted.
    for (int i = 0; i < 2; ++i) {
        clear(grey);
        ASSERT_TRUE(VTL::GetDisplayExecutor()->WaitFor(std::chrono::seconds(30)));
        PumpWaitingMessages();
    }
    // Without a known starting picture the cases below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(ScreenAt(80, 45, grey), grey);
    // The calls capture the surface, the frames and clear by reference; these locals outlive the
    // loop that runs them. The last field is the number of drawing sessions the display thread
    // should need for the whole burst.
    const struct {
        const char* name;
        std::function<void()> calls;
        Rgb shown;
        std::size_t sessions;
    } cases[] = {
        {"10000 clears and 10000 reblits",
         [&] {
             for (int i = 0; i < 10000; ++i) {
                 // The loop ends on red at i = 9999, so the blue clear after it shows that the
                 // newest colour wins, not just any of the burst.
                 clear(i % 2 ? kRed : kGreen);
                 VTL::ReblitSurfaceAsync(surface);
             }
             clear(kBlue);
         },
         kBlue, 1},
        {"a clear after a frame", [&] { Post(surface, redFrame, {0, 0, 0}); clear(kWhite); }, kWhite, 2},
        {"a frame after clears",
         [&] {
             // The 1000 waiting clears cost one session and the frame another, which makes 2.
             for (int i = 0; i < 1000; ++i)
                 clear(kBlue);
             Post(surface, greenFrame, {0, 0, 0});
         },
         kGreen, 2},
        {"a clear between two frames",
         [&] {
             // Three calls are expected to cost two sessions, with the last frame on screen.
             Post(surface, greenFrame, {0, 0, 0});
             clear(kBlue);
             Post(surface, redFrame, {0, 0, 0});
         },
         kRed, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The display thread is busy while the host calls.
        const auto busy = std::make_shared<qivcore::threads::Gate>();
        // The posted task shares ownership of both gates, so they stay valid if an ASSERT leaves
        // the test while it still waits.
        const auto entered = std::make_shared<qivcore::threads::Gate>();
        VTL::GetDisplayExecutor()->Post([busy, entered] {
            entered->Open();
            // The limit lets the display thread go on by itself if the test ends before opening
            // the gate.
            busy->PassThroughFor(std::chrono::seconds(60));
        });
        // From here the display thread is known to be inside the task, so no call of the burst can
        // be drawn before the gate opens.
        ASSERT_TRUE(entered->PassThroughFor(std::chrono::seconds(30)));
        // Cleared while the thread is held, so sessions from earlier cases are not counted.
        Tallyon::testing::ClearAnalyticsCalls();
        c.calls();
        // Has to come before the wait, which would otherwise sit behind the blocked task and time
        // out after 30 s.
        busy->Open();
        ASSERT_TRUE(VTL::GetDisplayExecutor()->WaitFor(std::chrono::seconds(30))) << "the display thread did not finish";
        // One log entry stands for one session, so this number shows how far the burst was merged.
        EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogTimeInBucket").size(), c.sessions);
        PumpWaitingMessages();
        EXPECT_EQ(ScreenAt(80, 45, c.shown), c.shown);
    }
}

} // namespace
} // namespace VTLTest

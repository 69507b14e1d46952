/*
 * Tests the proxy that stands in for a real drawing surface while that surface is made, used and
 * destroyed, possibly on another thread. A recording fake takes the place of the real surface, and
 * its log tells which calls arrived, in what order and on which thread. The tests steer the timing
 * themselves: they hold the display thread to look at the proxy before creation, drain it before
 * they read the log, and use gates where two threads must meet. State traces give a second view of
 * the same life cycle. Log and traces are read after the work has settled, because much of it is
 * posted.
 */
#include "StubVideoFrame.h"
#include "SurfaceTestSupport.h"

#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/IFullScreenSurface.h"
#include "Vistrel/ViewGeometry.h"

#include "Tallyon/TestControls.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

namespace VTLTest {
namespace {

using VTL::DisplayFeature;
using VTL::DisplayFramework;
using FloatRect = qivcore::geom::RectT<float>;

class SurfaceProxyTest : public SurfaceFixture {
protected:
    // Synchronous creation runs the maker inside this call; otherwise creation is queued for the
    // display thread and the proxy comes back at once. Configurable features are filled in for
    // DirectX alone, which is why an OpenGL proxy from here has none to set.
    InterfaceRef<VTL::ISurface> MakeProxy(bool synchronous, std::int32_t monitorIndex = -1,
                                          DisplayFramework framework = DisplayFramework::DirectX,
                                          const std::shared_ptr<KSM::Device>& device = nullptr)
    {
        // A test that needs a particular window, such as a full-screen one, assigns it before
        // calling; otherwise the first call makes one and later calls share it.
        if (!window_)
            window_ = Window();
        VTL::SurfaceCreationInfo info;
        info.framework = framework;
        if (framework == DisplayFramework::DirectX)
            info.configurableFeatures = VTL::CopyDirectXDefaultDisplayFeatures();
        return VTL::ProxySurface::Create(VTL::GetDisplayExecutor(), window_, device, monitorIndex,
                                         maker_.Creator(window_, device, framework), info, synchronous);
    }
    static InterfaceRef<VTL::ISurfacePrivate> Private(const InterfaceRef<VTL::ISurface>& surface)
    {
        return InterfaceRef<VTL::ISurfacePrivate>(surface);
    }
    // The state names the proxy traced, in order.
    static std::vector<std::string> StateTraces()
    {
        std::vector<std::string> states;
        // The nine characters in the parentheses are eight hex digits and a closing brace, as the
        // check of the constructed trace spells out. The whole text has to match, so constructed
        // and destructed traces are left out of the list.
        const std::regex pattern("<Info> pp_sfc\\(.{9}\\) changed state to (\\w+)\r\n");
        for (const std::string& text : TraceTexts("Vistrel")) {
            std::smatch match;
            if (std::regex_match(text, match, pattern))
                states.push_back(match[1]);
        }
        return states;
    }

    HWND window_ = nullptr;
};

TEST_F(SurfaceProxyTest, PostedCreationAnswersAtOnceAndMakesTheRealSurfaceOnTheDisplayThread)
{
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    // Keeps the queued creation from starting, so the answers below are those of the proxy alone
    // and not the result of a lucky race.
    DisplayThreadHold hold;
    const auto surface = MakeProxy(false, -1, DisplayFramework::DirectX, device);

    // Before the display thread ran the creation: no waiting, the proxy's own answers.
    EXPECT_EQ(Rect(0, 0, 0, 0), surface->GetViewBounds(false));
    EXPECT_EQ(1.0f, surface->GetScaleFactor(false));
    EXPECT_EQ(0, maker_.Attempts());
    EXPECT_EQ(DisplayFramework::DirectX, surface->GetFramework().value());
    EXPECT_EQ(device, surface->GetComputeDevice());
    EXPECT_EQ(VTL::GetDisplayExecutor(), surface->GetExecutor());

    // The hold has to go before the next call: with true it waits for the creation, which cannot
    // run while the display thread is held.
    hold.Release();
    // An ensure call off the display thread waits for the creation.
    EXPECT_EQ(Rect(0, 0, 100, 100), surface->GetViewBounds(true));
    EXPECT_EQ(1.5f, surface->GetScaleFactor(true));
    const auto created = log_.Calls("Create");
    ASSERT_EQ(1u, created.size());
    EXPECT_TRUE(created[0].onDisplayThread);
    EXPECT_EQ((std::vector<std::string>{"PendingCreation", "Created"}), StateTraces());

    const auto traces = TraceTexts("Vistrel");
    ASSERT_FALSE(traces.empty());
    EXPECT_TRUE(std::regex_match(traces[0], std::regex("<Info> pp_sfc\\([0-9A-F]{8}\\}\\) constructed\\. \r\n")))
        << traces[0];

    DrainDisplayThread(); // the creation reports to analytics after it opened its gate
    const auto logged = Tallyon::testing::GetAnalyticsCalls("LogSurface");
    ASSERT_EQ(1u, logged.size());
    // Framework, the four numbers of the view bounds and the scale factor, which are the values of
    // the real surface rather than the zeros and 1.0 that the proxy gave earlier.
    EXPECT_EQ((std::vector<Tallyon::testing::AnalyticsValue>{std::string("DirectX"), std::int64_t(0), std::int64_t(0),
                                                             std::int64_t(100), std::int64_t(100), 1.5}),
              logged[0].values);
    const auto trail = Tallyon::testing::GetAnalyticsCalls("LeaveTrailForCurrentSurface");
    ASSERT_EQ(1u, trail.size());
    EXPECT_EQ((std::vector<Tallyon::testing::AnalyticsValue>{std::string("DirectX"), std::string("Fake Vendor"), true}),
              trail[0].values);
}

TEST_F(SurfaceProxyTest, ProxyDestroyedBeforeItsQueuedCreationRunsGetsNoRealSurface)
{
    // A display-thread task ahead of the posted creation destroys the proxy inline.
    auto proceed = std::make_shared<qivcore::threads::Gate>();
    // The task is posted before the proxy exists, so it gets an empty shared slot that is filled
    // afterwards. The gate keeps it from reading the slot too early. Because it was posted first,
    // the creation queues behind it and finds the proxy already destroyed.
    auto target = std::make_shared<InterfaceRef<VTL::ISurface>>();
    VTL::GetDisplayExecutor()->Post([proceed, target] {
        proceed->PassThroughFor(std::chrono::seconds(10));
        Private(*target)->DestroySurface();
    });
    *target = MakeProxy(false);
    proceed->Open();
    DrainDisplayThread();
    EXPECT_EQ(0, maker_.Made());
    EXPECT_TRUE(log_.Calls("Create").empty());
}

TEST_F(SurfaceProxyTest, ProxyReleasedBeforeItsQueuedCreationRunsGetsNoRealSurface)
{
    {
        // The returned reference is a temporary that ends with its statement, so the proxy loses
        // its owner while its creation is still queued. The queued task therefore must not keep
        // the proxy alive, or a real surface would be made for nobody.
        DisplayThreadHold hold;
        // The host lets go of the surface before the display thread reaches its creation.
        MakeProxy(false);
    }
    DrainDisplayThread();
    EXPECT_EQ(0, maker_.Attempts());
    EXPECT_TRUE(log_.Calls("Create").empty());
    EXPECT_EQ((std::vector<std::string>{"PendingCreation", "PendingDestory"}), StateTraces());
}

TEST_F(SurfaceProxyTest, SynchronousCreationRunsOnTheCallingThread)
{
    // Creation has finished by the time this returns, so the calls below get the real surface's
    // answers without asking to wait. The monitor index shows it: -1 was passed in, and 1 comes
    // back from the real surface.
    const auto surface = MakeProxy(true);
    const auto created = log_.Calls("Create");
    ASSERT_EQ(1u, created.size());
    EXPECT_FALSE(created[0].onDisplayThread);
    EXPECT_EQ(Rect(0, 0, 100, 100), surface->GetViewBounds(false));
    EXPECT_EQ(1, surface->GetMonitorIndex());
    EXPECT_EQ(std::vector<qivmediatypes::PixelFormat>{42}, surface->GetSupportedPixelFormats());
    EXPECT_EQ("Fake Vendor", Private(surface)->GetGPUVendorName());
}

TEST_F(SurfaceProxyTest, EmptyAnswerLeavesTheProxyPendingAndTheDisplayThreadTriesAgain)
{
    // The creator runs but returns no surface. This counts as an attempt, yet the proxy stays in
    // PendingCreation and may try again.
    maker_.SetAnswerEmpty(true);
    const auto surface = MakeProxy(false);
    DrainDisplayThread();

    // The gate is open: no wait, and the answers without a real surface.
    EXPECT_EQ(Rect(0, 0, 0, 0), surface->GetViewBounds(true));
    EXPECT_EQ(-1, surface->GetMonitorIndex());
    EXPECT_EQ("undefined-vendor", Private(surface)->GetGPUVendorName());
    EXPECT_FALSE(Private(surface)->IsOnSameAdapter());
    EXPECT_EQ(window_, Private(surface)->GetView());
    EXPECT_EQ((std::vector<std::string>{"PendingCreation"}), StateTraces());

    maker_.SetAnswerEmpty(false);
    // An ensure call on the display thread makes the surface itself if there is none. The earlier
    // one from the test thread did not, which the attempt count of 2 confirms.
    RunOnDisplayThread([&] { EXPECT_EQ(Rect(0, 0, 100, 100), surface->GetViewBounds(true)); });
    EXPECT_EQ(2, maker_.Attempts()); // the posted one and this one; calls off the thread only wait
    EXPECT_EQ((std::vector<std::string>{"PendingCreation", "Created"}), StateTraces());
}

// While a host thread runs the creator, drawing on the display thread finds no real surface to
// draw on: that frame is lost, and the loss is traced rather than silent.
TEST_F(SurfaceProxyTest, AFrameDrawnWhileAnotherThreadMakesTheRealSurfaceIsTracedAsDropped)
{
    // The first gate reports that the host thread is inside the creator, and the second keeps it
    // there. Together they hold open the short span in which a creation is running and no real
    // surface exists yet.
    auto entered = std::make_shared<qivcore::threads::Gate>();
    auto go = std::make_shared<qivcore::threads::Gate>();
    maker_.SetBeforeMaking([entered, go] {
        entered->Open();
        go->PassThroughFor(std::chrono::seconds(30));
    });
    window_ = Window();
    VTL::SurfaceCreationInfo info;
    info.framework = DisplayFramework::DirectX;
    const auto surface = VTL::ProxySurface::CreateDeferred(VTL::GetDisplayExecutor(), window_, nullptr, -1,
                                                           maker_.Creator(window_, nullptr), info);
    std::thread host([&] { InterfaceRef<VTL::ProxySurface>(surface)->FinishDeferredCreation(); });
    ASSERT_TRUE(entered->PassThroughFor(std::chrono::seconds(30)));

    const InterfaceRef<MVN::IVideoFrame> frame(qivcore::allocator::MakeShared<StubFrame>(0, 16, 9));
    VTL::DrawVideoFrameAsync(surface, frame, false, VTL::kUnityView, VTL::FieldDisplay(0), 2, VTL::kUnityView,
                             Color(0, 0, 0), nullptr);
    // The drain comes before the second gate opens so that the frame is drawn while the creator is
    // still held. In the other order the display thread could find a finished surface and the
    // frame would not be dropped.
    DrainDisplayThread();
    go->Open();
    host.join();

    bool traced = false;
    for (const std::string& text : TraceTexts("Vistrel"))
        traced = traced || text.find("another thread is making it; the call is dropped.") != std::string::npos;
    EXPECT_TRUE(traced);
    EXPECT_TRUE(log_.Calls("DrawVideoFrame").empty());
    EXPECT_EQ(1, maker_.Made()) << "the display thread made no second real surface";
}

TEST_F(SurfaceProxyTest, ThrowingCreatorStillOpensTheCreationGate)
{
    maker_.ThrowNext();
    const auto surface = MakeProxy(false);
    // If the exception left the gate closed, this ensure call would sit until some wait ran out.
    // The time limit tells a gate that opened from a wait that expired, since both would return
    // the empty rectangle.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Rect(0, 0, 0, 0), surface->GetViewBounds(true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // One failure is not final: the creator throws once, and the next ensure call on the display
    // thread makes the surface.
    RunOnDisplayThread([&] { EXPECT_EQ(Rect(0, 0, 100, 100), surface->GetViewBounds(true)); });
}

TEST_F(SurfaceProxyTest, DisplayFeatureSetBeforeCreationIsReplayedOnceWithTheLastValue)
{
    InterfaceRef<VTL::ISurface> surface;
    {
        DisplayThreadHold hold;
        surface = MakeProxy(false);
        // Values set before creation are kept by feature, so false replaces true and one call is
        // replayed. The last line passes an int where a bool is expected; it is refused and leaves
        // the stored false as it was.
        EXPECT_TRUE(surface->SetDisplayFeature(DisplayFeature::HighDynamicRange, boost::any(true)));
        EXPECT_TRUE(surface->SetDisplayFeature(DisplayFeature::HighDynamicRange, boost::any(false)));
        EXPECT_FALSE(surface->SetDisplayFeature(DisplayFeature::HighDynamicRange, boost::any(1)));
    }
    DrainDisplayThread();
    auto calls = log_.Calls("SetDisplayFeature");
    ASSERT_EQ(1u, calls.size());
    EXPECT_FALSE(calls[0].featureValue);
    EXPECT_TRUE(calls[0].onDisplayThread);

    // With the real surface there: off the display thread the call answers true at once and the
    // value reaches the real surface on the display thread.
    {
        // With the display thread held again, the log still shows one call after the proxy has
        // answered true. The answer therefore means that the value was accepted, not that the real
        // surface has applied it.
        DisplayThreadHold hold;
        EXPECT_TRUE(surface->SetDisplayFeature(DisplayFeature::HighDynamicRange, boost::any(true)));
        EXPECT_EQ(1u, log_.Calls("SetDisplayFeature").size());
    }
    DrainDisplayThread();
    calls = log_.Calls("SetDisplayFeature");
    ASSERT_EQ(2u, calls.size());
    EXPECT_TRUE(calls[1].featureValue);
    EXPECT_TRUE(calls[1].onDisplayThread);
}

TEST_F(SurfaceProxyTest, OpenGLProxyRefusesEveryDisplayFeatureWithTheWarning)
{
    const auto surface = MakeProxy(true, -1, DisplayFramework::OpenGL);
    // Clears what creation traced, so that the warning found below comes from the refused call.
    qivcore::testing::ClearTraces();
    EXPECT_FALSE(surface->SetDisplayFeature(DisplayFeature::HighDynamicRange, boost::any(true)));
    EXPECT_TRUE(HasTrace("Vistrel", "Warning: display feature 'High Dynamic Range' is not configurable.\r\n"));
    EXPECT_TRUE(log_.Calls("SetDisplayFeature").empty());
}

TEST_F(SurfaceProxyTest, PurgeThroughTheDeviceOffTheDisplayThreadAnswersZeroAndPurgesThere)
{
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    qivcore::classref::WeakReference weak;
    {
        DisplayThreadHold hold;
        auto surface = MakeProxy(false, -1, DisplayFramework::DirectX, device);
        // A weak reference outlives the proxy without holding it, so the callback can be called
        // with it at the end, after its target has gone.
        weak = surface.GetWeakReference();
        ASSERT_EQ(1u, KSM::testing::GetMemoryPurgeCallbackCount(*device));
        // No real surface yet: nothing to purge, nothing posted.
        EXPECT_EQ(0u, KSM::testing::CallMemoryPurgeCallbacks(*device, 1000));
        hold.Release();
        EXPECT_EQ(Rect(0, 0, 100, 100), surface->GetViewBounds(true));

        // Off the display thread the purge is just posted, so the amount freed is not known yet
        // and the answer is 0. On the display thread, further down, the purge runs inside the call
        // and the fake's 500 comes back to the device.
        EXPECT_EQ(0u, KSM::testing::CallMemoryPurgeCallbacks(*device, 1000));
        DrainDisplayThread();
        auto purges = log_.Calls("PurgeMemory");
        ASSERT_EQ(1u, purges.size());
        EXPECT_TRUE(purges[0].onDisplayThread);

        RunOnDisplayThread([&] { EXPECT_EQ(500u, KSM::testing::CallMemoryPurgeCallbacks(*device, 1000)); });
        EXPECT_EQ(2u, log_.Calls("PurgeMemory").size());
    }
    // The device does not keep the proxy alive, and the proxy's end unregisters it.
    EXPECT_EQ(0u, KSM::testing::GetMemoryPurgeCallbackCount(*device));
    EXPECT_EQ(0u, VTL::ProxyPurgeCallback(weak, 1000));
    DrainDisplayThread();
}

TEST_F(SurfaceProxyTest, WithoutGPUAccelerationNoPurgeCallbackIsRegistered)
{
    MVN::testing::SetGPUAccelerationAvailable(false);
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    const auto surface = MakeProxy(true, -1, DisplayFramework::DirectX, device);
    EXPECT_EQ(0u, KSM::testing::GetMemoryPurgeCallbackCount(*device));
    // The setting is not part of the fixture's proxy or device, so it is put back here for the
    // tests that follow.
    MVN::testing::SetGPUAccelerationAvailable(true);
}

TEST_F(SurfaceProxyTest, NestedDrawingForwardsOnePairAndTimesLaterPresentations)
{
    const auto surface = MakeProxy(true);
    const auto drawing = Private(surface);
    // The depth goes 1, 2, 1, 0, and just the steps from 0 to 1 and from 1 to 0 reach the real
    // surface. This first finished picture has no predecessor to measure from, so it leaves no
    // timer trace; the second one does.
    RunOnDisplayThread([&] {
        drawing->BeginDrawing();
        drawing->BeginDrawing();
        drawing->EndDrawing();
        drawing->EndDrawing();
    });
    EXPECT_EQ(1u, log_.Calls("BeginDrawing").size());
    EXPECT_EQ(1u, log_.Calls("EndDrawing").size());
    EXPECT_TRUE(TraceTexts("ProxySurface.PresentationTimer").empty());

    RunOnDisplayThread([&] {
        drawing->BeginDrawing();
        drawing->EndDrawing();
    });
    EXPECT_EQ(2u, log_.Calls("EndDrawing").size());
    const auto timer = TraceTexts("ProxySurface.PresentationTimer");
    ASSERT_EQ(1u, timer.size());
    std::ostringstream address;
    // The trace prints the address of the ProxySurface object. With several base classes an
    // interface pointer may hold a different address, so it is cast to that class first and then
    // printed as a plain pointer.
    address << static_cast<const void*>(dynamic_cast<VTL::ProxySurface*>(surface.get()));
    EXPECT_TRUE(std::regex_match(timer[0], std::regex("Display: " + address.str() +
                                                      " updated\\. Time since previous update: [0-9.e+-]+ ms\r\n")))
        << timer[0];
}

TEST_F(SurfaceProxyTest, EndingWithoutABegunPictureForwardsNothing)
{
    maker_.SetAnswerEmpty(true);
    const auto surface = MakeProxy(false);
    const auto drawing = Private(surface);
    // The picture begins without a real surface, so its begin cannot be forwarded. The rectangle
    // creates the surface in the middle of the picture, and the end must then be held back too, or
    // the real surface would see an end without a begin. The next picture is forwarded as a normal
    // pair.
    RunOnDisplayThread([&] {
        drawing->EndDrawing(); // unbalanced: must not push the depth below zero
        drawing->BeginDrawing(); // no real surface yet
        maker_.SetAnswerEmpty(false);
        drawing->DrawFilledRectangle(Color(1, 2, 3), Rect(0, 0, 0, 0)); // makes the real surface
        drawing->EndDrawing();
    });
    EXPECT_EQ(1u, log_.Calls("DrawFilledRectangle").size());
    EXPECT_TRUE(log_.Calls("EndDrawing").empty());

    RunOnDisplayThread([&] {
        drawing->BeginDrawing();
        drawing->EndDrawing();
    });
    EXPECT_EQ(1u, log_.Calls("BeginDrawing").size());
    EXPECT_EQ(1u, log_.Calls("EndDrawing").size());
}

// The host and the display thread draw into one proxy with their pictures overlapping: each
// thread's pair reaches the real surface on that thread, whichever ends first.
TEST_F(SurfaceProxyTest, OverlappingPicturesOfTwoThreadsEachForwardTheirOwnPair)
{
    // In the first row the order is host begin, display begin, host end, display end; in the
    // second the last two change places. A single depth shared by both threads would swallow the
    // second begin and send the last end from whichever thread came last, so both orders are
    // needed.
    const struct {
        const char* name;
        int hostBegin, hostEnd, displayBegin, displayEnd; // turns, in the order they are taken
    } cases[] = {
        {"host ends first", 0, 2, 1, 3},
        {"display ends first", 0, 3, 1, 2},
    };
    const auto surface = MakeProxy(true);
    const auto drawing = Private(surface);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        std::atomic<int> turn{0};
        // Both threads share this limit, so if one gets stuck the other stops waiting for its turn
        // and the test can fail instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Runs step at its turn; a turn that never comes (a thread stuck in a real surface) gives up.
        const auto takeTurn = [&](int mine, void (VTL::ISurfacePrivate::*step)()) {
            while (turn.load() != mine && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ((*drawing).*step)();
            ++turn;
        };
        auto displayDone = std::make_shared<qivcore::threads::Gate>();
        VTL::GetDisplayExecutor()->Post([&, displayDone] {
            // A shared pointer runs its deleter even when it holds null, so the gate opens when
            // the task leaves its scope, also by an exception.
            const std::shared_ptr<void> open(nullptr, [displayDone](void*) { displayDone->Open(); });
            takeTurn(c.displayBegin, &VTL::ISurfacePrivate::BeginDrawing);
            takeTurn(c.displayEnd, &VTL::ISurfacePrivate::EndDrawing);
        });
        std::thread host([&] {
            takeTurn(c.hostBegin, &VTL::ISurfacePrivate::BeginDrawing);
            takeTurn(c.hostEnd, &VTL::ISurfacePrivate::EndDrawing);
        });
        host.join();
        // The posted task uses the turn counter and the lambda by reference, so the loop body must
        // not end before the task does. The log is complete from here on as well.
        ASSERT_TRUE(displayDone->PassThroughFor(std::chrono::seconds(30)));
        // The log is split by thread because the order between the threads differs from row to
        // row, while within one thread it has to be one begin followed by one end.
        for (bool onDisplayThread : {false, true}) {
            SCOPED_TRACE(onDisplayThread ? "display thread" : "host thread");
            std::vector<std::string> operations;
            for (const RecordedCall& call : log_.Calls())
                if (call.onDisplayThread == onDisplayThread &&
                    (call.operation == "BeginDrawing" || call.operation == "EndDrawing"))
                    operations.push_back(call.operation);
            EXPECT_EQ((std::vector<std::string>{"BeginDrawing", "EndDrawing"}), operations);
        }
    }
}

TEST_F(SurfaceProxyTest, ThrowingCreatorInBeginDrawingLeavesTheDepthBalanced)
{
    maker_.SetAnswerEmpty(true);
    const auto surface = MakeProxy(false);
    const auto drawing = Private(surface);
    DrainDisplayThread();
    maker_.SetAnswerEmpty(false);
    maker_.ThrowNext();
    // Had the failed begin left a depth of 1 behind, the next begin would look nested and would
    // not be forwarded. Had the end after it gone below zero, the next begin would not count as an
    // outermost one. One forwarded pair rules out both.
    RunOnDisplayThread([&] {
        EXPECT_THROW(drawing->BeginDrawing(), std::runtime_error);
        drawing->EndDrawing(); // the caller ends what it began
        drawing->BeginDrawing();
        drawing->EndDrawing();
    });
    EXPECT_EQ(1u, log_.Calls("BeginDrawing").size());
    EXPECT_EQ(1u, log_.Calls("EndDrawing").size());
    EXPECT_LT(log_.IndexOf("BeginDrawing", 1), log_.IndexOf("EndDrawing", 1));
}

TEST_F(SurfaceProxyTest, EmptyFrameFillsTheFrameAreaBlackAndItsSurroundingsInTheBackground)
{
    const Color background(10, 20, 30);
    const Color black(0, 0, 0);
    struct Row {
        FloatRect destination;
        std::vector<std::pair<Rect, Color>> fills;
    };
    // The view is 100 x 100, so 0.25 and 0.5 become 25 and 50. The strips above and below take the
    // full width, and those at the sides just the height of the frame, so no pixel is filled
    // twice. Strips without area are left out. A frame that covers the view exactly gives one
    // black fill with an empty rectangle.
    const Row rows[] = {
        {FloatRect(0.25f, 0.25f, 0.5f, 0.5f),
         {{Rect(0, 0, 100, 25), background},
          {Rect(0, 75, 100, 25), background},
          {Rect(0, 25, 25, 50), background},
          {Rect(75, 25, 25, 50), background},
          {Rect(25, 25, 50, 50), black}}},
        {FloatRect(0.0f, 0.0f, 1.0f, 1.0f), {{Rect(0, 0, 0, 0), black}}},
        {FloatRect(0.0f, 0.0f, 0.5f, 1.0f), {{Rect(50, 0, 50, 100), background}, {Rect(0, 0, 50, 100), black}}},
        {FloatRect(0.5f, 0.5f, 1.0f, 1.0f), {{Rect(0, 0, 100, 100), black}}}, // reaches outside the view
    };
    const auto surface = MakeProxy(true);
    for (const Row& row : rows) {
        log_.Clear();
        Private(surface)->DrawVideoFrame({}, false, FloatRect(0, 0, 1, 1), VTL::FieldDisplay(2), 1, row.destination,
                                         background, nullptr, {});
        const auto fills = log_.Calls("DrawFilledRectangle");
        // Stops the test when the counts differ, because the loop below indexes both lists by the
        // same number.
        ASSERT_EQ(row.fills.size(), fills.size()) << row.destination.left << "," << row.destination.width;
        for (std::size_t i = 0; i < fills.size(); ++i) {
            EXPECT_EQ(row.fills[i].first, fills[i].rectangle) << i;
            EXPECT_EQ(row.fills[i].second, fills[i].color) << i;
        }
        EXPECT_TRUE(log_.Calls("DrawVideoFrame").empty());
    }
}

TEST_F(SurfaceProxyTest, FrameIsForwardedWithBlackBackgroundWhileFullScreenIsShown)
{
    MakeFullScreenWindows();
    window_ = fullScreenWindows_[0];
    const auto surface = MakeProxy(true, 0);
    const InterfaceRef<MVN::IVideoFrame> frame(qivcore::allocator::MakeShared<StubFrame>(0, 16, 9));
    const Color background(10, 20, 30);
    // Both calls pass the same background, so the change to black in the second one comes from the
    // full-screen state alone.
    auto draw = [&] {
        Private(surface)->DrawVideoFrame(frame, true, FloatRect(0, 0, 1, 1), VTL::FieldDisplay(2), 1,
                                         FloatRect(0, 0, 1, 1), background, nullptr, {});
    };
    draw();
    InterfaceRef<VTL::IFullScreenSurface>(surface)->Show(true);
    draw();
    const auto frames = log_.Calls("DrawVideoFrame");
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(background, frames[0].color);
    EXPECT_EQ(Color(0, 0, 0), frames[1].color);
    // Show and Hide with true act on the window within the call, so it is hidden again before the
    // fixture goes.
    InterfaceRef<VTL::IFullScreenSurface>(surface)->Hide(true);
}

TEST_F(SurfaceProxyTest, ExplicitDestroyThenReleaseDestroysTheRealSurfaceTwice)
{
    auto surface = MakeProxy(true);
    // An explicit destroy from this thread is posted, and the proxy keeps its reference to the
    // real surface afterwards. That is why the debug text still arrives and why the release
    // destroys a second time: a real surface behind the proxy has to accept a repeated
    // DestroySurface. The second round traces PendingDestory but not another Destroyed.
    Private(surface)->DestroySurface();
    DrainDisplayThread();
    auto destroys = log_.Calls("DestroySurface");
    ASSERT_EQ(1u, destroys.size());
    EXPECT_TRUE(destroys[0].onDisplayThread);
    // Later calls still reach the destroyed real surface.
    Private(surface)->DrawDebugText("after", Rect(0, 0, 10, 10));
    EXPECT_EQ(1u, log_.Calls("DrawDebugText").size());

    surface.reset(); // released off the display thread: destroyed there
    DrainDisplayThread();
    destroys = log_.Calls("DestroySurface");
    ASSERT_EQ(2u, destroys.size());
    EXPECT_TRUE(destroys[1].onDisplayThread);
    EXPECT_EQ((std::vector<std::string>{"PendingCreation", "Created", "PendingDestory", "Destroyed", "PendingDestory"}),
              StateTraces());
    EXPECT_TRUE(std::regex_match(TraceTexts("Vistrel").back(), std::regex("<Info> pp_sfc\\(.{9}\\) destructed\\.\r\n")));
}

TEST_F(SurfaceProxyTest, ProxyBeingDestroyedMakesNoRealSurface)
{
    maker_.SetAnswerEmpty(true);
    auto surface = MakeProxy(false);
    DrainDisplayThread();
    maker_.SetAnswerEmpty(false);
    Private(surface)->DestroySurface();
    DrainDisplayThread();
    // An ensure call on the display thread would normally try the creation again, and the maker is
    // ready to deliver. The proxy has left PendingCreation, so it answers with the empty rectangle
    // and makes nothing.
    RunOnDisplayThread([&] { EXPECT_EQ(Rect(0, 0, 0, 0), surface->GetViewBounds(true)); });
    EXPECT_EQ(0, maker_.Made());
    RunOnDisplayThread([&] { surface.reset(); }); // released on the display thread
    EXPECT_EQ((std::vector<std::string>{"PendingCreation", "PendingDestory", "Destroyed", "PendingDestory"}),
              StateTraces());
}

TEST_F(SurfaceProxyTest, RealSurfaceReleasedOnTheDisplayThreadIsDestroyedAtOnce)
{
    auto surface = MakeProxy(true);
    // The check stands inside the task, straight after the release. A destroy that was posted
    // instead of run in place would still be queued behind this task, and the count would be 0.
    RunOnDisplayThread([&] {
        surface.reset();
        EXPECT_EQ(1u, log_.Calls("DestroySurface").size());
    });
    EXPECT_EQ((std::vector<std::string>{"PendingCreation", "Created", "PendingDestory", "Destroyed"}), StateTraces());
}

TEST_F(SurfaceProxyTest, FullScreenShownBeforeCreationIsShownAgainAndUpdatedAfter)
{
    MakeFullScreenWindows();
    window_ = fullScreenWindows_[1];
    InterfaceRef<VTL::ISurface> surface;
    {
        DisplayThreadHold hold;
        surface = MakeProxy(false, 1);
        // The window can be shown without a real surface, so it is visible while creation is still
        // held. The real surface missed that moment, and the creation makes up for it with one
        // UpdateMonitor on the display thread.
        InterfaceRef<VTL::IFullScreenSurface>(surface)->Show(true);
        EXPECT_TRUE(IsWindowVisible(window_));
    }
    DrainDisplayThread();
    const auto updates = log_.Calls("UpdateMonitor");
    ASSERT_EQ(1u, updates.size());
    EXPECT_TRUE(updates[0].onDisplayThread);
    EXPECT_TRUE(IsWindowVisible(window_));
    InterfaceRef<VTL::IFullScreenSurface>(surface)->Hide(false); // on the display thread
    DrainDisplayThread();
    EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(SurfaceProxyTest, FullScreenShowAfterADisplayChangeHidTheWindowShowsItAgain)
{
    MakeFullScreenWindows();
    window_ = fullScreenWindows_[0];
    const auto surface = MakeProxy(true, 0);
    const InterfaceRef<VTL::IFullScreenSurface> fullScreen(surface);
    fullScreen->Show(true);
    DrainDisplayThread();
    ASSERT_TRUE(IsWindowVisible(window_));
    ASSERT_EQ(1u, log_.Calls("UpdateMonitor").size());

    // A refresh down to one monitor hides every full-screen window.
    ::ShowWindow(window_, SW_HIDE);
    // The proxy must go by whether the window is really visible, not by what it was last asked
    // for. The window was hidden behind its back, so this request shows it and updates the monitor
    // a second time; the repeated request below finds it visible and leaves the count at 2.
    fullScreen->Show(true);
    DrainDisplayThread();
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_EQ(2u, log_.Calls("UpdateMonitor").size());

    // Asked as it already is: nothing happens.
    fullScreen->Show(true);
    DrainDisplayThread();
    EXPECT_EQ(2u, log_.Calls("UpdateMonitor").size());
    fullScreen->Hide(true);
    EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(SurfaceProxyTest, FullScreenOperationsOnAMonitorIndexOutOfRangeDoNothing)
{
    MakeFullScreenWindows();
    window_ = fullScreenWindows_[0];
    // The windows checked below belong to indexes 0 and 1, so 2 lies just past them. Neither may
    // appear, although the proxy was given a valid window of its own.
    const auto surface = MakeProxy(true, 2);
    InterfaceRef<VTL::IFullScreenSurface>(surface)->Show(true);
    EXPECT_FALSE(IsWindowVisible(fullScreenWindows_[0]));
    EXPECT_FALSE(IsWindowVisible(fullScreenWindows_[1]));
    EXPECT_TRUE(log_.Calls("UpdateMonitor").empty());
}

TEST_F(SurfaceProxyTest, UpdateMonitorAndNoOperationReachTheRealSurface)
{
    const auto surface = MakeProxy(true);
    // Both calls come from the test thread but take different ways: UpdateMonitor is handed to the
    // display thread, while NoOperation is forwarded directly on the caller's thread. The drain is
    // needed for the first.
    surface->UpdateMonitor();
    surface->NoOperation(7);
    DrainDisplayThread();
    const auto updates = log_.Calls("UpdateMonitor");
    ASSERT_EQ(1u, updates.size());
    EXPECT_TRUE(updates[0].onDisplayThread);
    const auto noOps = log_.Calls("NoOperation");
    ASSERT_EQ(1u, noOps.size());
    EXPECT_FALSE(noOps[0].onDisplayThread);
}

} // namespace
} // namespace VTLTest

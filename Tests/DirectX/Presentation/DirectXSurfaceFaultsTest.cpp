// A real DirectX surface through device removal, the recovery of the shared context, failed
// presents, display-change handlers held on other threads and force-update requests at its
// destruction: it drops or rebuilds its frame display, draws again afterwards, and no thread
// waits on another for good.
#include "SurfaceTestFrames.h"

#include "ContextTestSupport.h"

#include "DisplayThread.h"

#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXContextStartup.h"
#include "DirectX/Device/DirectXContextMessages.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"
#include "DirectX/Presentation/DirectXSwapChain.h"

#include "Hoxa/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivcore/TestControls.h"
#include "Vistrel/FullScreenDisplays.h"
#include "qivcore/messaging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace VTLTest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);
constexpr HRESULT kDeviceReset = static_cast<HRESULT>(0x887A0007);
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const qivcore::geom::RectT<int> kPlaceholderBounds{0, 0, 8, 8};

// The adapter-maker answer of the force-update workaround for a scope.
class ForceUpdateAdapter {
public:
    explicit ForceUpdateAdapter(bool makerAdapter) { VTL::DirectXContext::SetForceUpdateAdapterForTesting(makerAdapter); }
    ~ForceUpdateAdapter() { VTL::DirectXContext::SetForceUpdateAdapterForTesting(std::nullopt); }
    ForceUpdateAdapter(const ForceUpdateAdapter&) = delete;
    ForceUpdateAdapter& operator=(const ForceUpdateAdapter&) = delete;
};

void BroadcastDisplayChange()
{
    qivcore::messaging::BroadcastMessage(VTL::GetDisplayConfigurationChangedStationID(),
                                         VTL::DisplayConfigurationChanged());
}

FrameRef Solid(const Rgb& colour)
{
    return MakeBGRAFrame(64, 36, false, [colour](int, int) { return colour; });
}

VTL::DirectXFrameDisplay* DisplayOf(const SurfaceReference& surface)
{
    return static_cast<VTL::DirectXSurface*>(DirectXSurfaceTest::Private(surface).get())->GetFrameDisplayForTesting();
}

// The queue waits on the GPU for a fence that only End (or the limit, so that a failing test
// cannot hang) signals: a GPU that stops answering without reporting a removal.
class GpuStall {
public:
    GpuStall(VTL::DirectXCommandQueue& queue, std::chrono::seconds limit)
    {
        const Microsoft::WRL::ComPtr<ID3D12CommandQueue> d3dQueue = queue.GetD3D12CommandQueue();
        Microsoft::WRL::ComPtr<ID3D12Device> device;
        EXPECT_HRESULT_SUCCEEDED(d3dQueue->GetDevice(IID_PPV_ARGS(&device)));
        EXPECT_HRESULT_SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence_)));
        EXPECT_HRESULT_SUCCEEDED(d3dQueue->Wait(fence_.Get(), 1));
        watchdog_ = std::thread([this, until = Clock::now() + limit] {
            while (!ended_ && Clock::now() < until)
                std::this_thread::sleep_for(20ms);
            fence_->Signal(1);
        });
    }
    ~GpuStall() { End(); }
    GpuStall(const GpuStall&) = delete;
    GpuStall& operator=(const GpuStall&) = delete;

    void End()
    {
        ended_ = true;
        if (watchdog_.joinable())
            watchdog_.join();
    }
    bool Ended() const { return fence_->GetCompletedValue() >= 1; }

private:
    Microsoft::WRL::ComPtr<ID3D12Fence> fence_;
    std::atomic<bool> ended_{false};
    std::thread watchdog_;
};

// Runs onRelease when the Direct3D object lets go of the private data it holds, that is, when the
// object itself is destroyed.
bool WatchFinalRelease(ID3D12Object* object, std::function<void()> onRelease)
{
    class ReleaseWatch final : public IUnknown {
    public:
        explicit ReleaseWatch(std::function<void()> onRelease) : onRelease_(std::move(onRelease)) {}
        virtual ~ReleaseWatch() = default;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
        {
            if (riid != __uuidof(IUnknown)) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            const ULONG left = --references_;
            if (left == 0) {
                onRelease_();
                delete this;
            }
            return left;
        }

    private:
        std::atomic<ULONG> references_{1};
        std::function<void()> onRelease_;
    };
    // {5B0E7C1A-3F2D-4C8B-9A61-2E7D4F0B8C35}
    static const GUID kWatchGuid = {0x5b0e7c1a, 0x3f2d, 0x4c8b, {0x9a, 0x61, 0x2e, 0x7d, 0x4f, 0x0b, 0x8c, 0x35}};
    if (!object)
        return false;
    auto* watch = new ReleaseWatch(std::move(onRelease));
    const HRESULT hr = object->SetPrivateDataInterface(kWatchGuid, watch);
    watch->Release();
    return SUCCEEDED(hr);
}

class DirectXSurfaceFaults : public DirectXSurfaceTest {
protected:
    // A surface for the window that has shown a red picture; empty when it could not.
    SurfaceReference MakeShownSurface(const RegisteredPopup& window)
    {
        SurfaceReference surface = MakeSurface(window.Handle());
        if (!surface)
            return {};
        DrawPicture(surface, Solid(kRed));
        EXPECT_EQ(ScreenAt(160, 90, kRed), kRed);
        return surface;
    }
    // The shared context's direct queue; empty without a context.
    static std::shared_ptr<VTL::DirectXCommandQueue> DirectQueue()
    {
        const auto context = VTL::DirectXContext::GetInstance(false);
        return context ? context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT) : nullptr;
    }
    // The next picture is drawn by a working frame display and shows on the screen.
    static void ExpectTheNextPictureShows(const SurfaceReference& surface)
    {
        DrawPicture(surface, Solid(kGreen));
        ASSERT_NE(DisplayOf(surface), nullptr);
        EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Idle);
        EXPECT_EQ(ScreenAt(160, 90, kGreen), kGreen);
    }
};

TEST_F(DirectXSurfaceFaults, ARemovedDeviceAtFrameStartDropsTheDisplayRecoversTheContextAndTheNextFrameDraws)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);

    VTL::DirectXContext::GetInstance(false)->InjectDeviceRemovalForTesting(kDeviceRemoved);
    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(DisplayOf(surface), nullptr);
    EXPECT_EQ(surface->GetViewBounds(true), kPlaceholderBounds);
    const auto context = VTL::DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->IsDeviceValid()) << "the context was not recovered";

    ExpectTheNextPictureShows(surface);
    Private(surface)->DestroySurface();
}

// The frame that meets the removal is drawn by a host thread: its recovery waits for this
// thread, the main thread, to deliver the context change, which breaks the surface's display
// under the surface lock while the host thread holds the device's exclusive access.
TEST_F(DirectXSurfaceFaults, ARemovedDeviceMetByAHostThreadRecoversOnceTheMainThreadDeliversTheContextChange)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);
    VTLTest::MessageRecorder messages;

    VTL::DirectXContext::GetInstance(false)->InjectDeviceRemovalForTesting(kDeviceRemoved);
    Worker host([&] { DrawPicture(surface, Solid(kGreen)); });
    EXPECT_TRUE(PumpUntil([&] { return host.Done(); }, 30s)) << "the recovery did not end";
    host.Join();
    EXPECT_EQ(messages.Count(VTL::DirectXContextChanged::StaticMessageID()), 1);
    for (const auto& m : messages.Messages())
        EXPECT_TRUE(m.onMainThread);
    EXPECT_EQ(DisplayOf(surface), nullptr);
    const auto context = VTL::DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->IsDeviceValid()) << "the context was not recovered";

    Worker next([&] { DrawPicture(surface, Solid(kGreen)); });
    EXPECT_TRUE(PumpUntil([&] { return next.Done(); }, 30s));
    next.Join();
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(ScreenAt(160, 90, kGreen), kGreen);
    Private(surface)->DestroySurface();
}

TEST_F(DirectXSurfaceFaults, AContextRecoveryElsewhereBreaksTheDisplayTheNextFrameDropsItAndTheOneAfterDraws)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);

    const auto context = VTL::DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    Tallyon::testing::ClearAnalyticsCalls();
    context->InjectDeviceRemovalForTesting(kDeviceRemoved);
    context->HandleDeviceRemoval();
    const auto trails = [] { return Tallyon::testing::GetAnalyticsCalls("LeaveTrailForCurrentSurface"); };
    ASSERT_EQ(trails().size(), 1u) << "the surface's handler leaves one trail";
    ASSERT_EQ(trails()[0].values.size(), 3u);
    EXPECT_EQ(trails()[0].values[0], Tallyon::testing::AnalyticsValue(std::string("DirectX")));
    EXPECT_EQ(trails()[0].values[1], Tallyon::testing::AnalyticsValue(Private(surface)->GetGPUVendorName()));
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Broken);
    EXPECT_EQ(surface->GetViewBounds(true), kPlaceholderBounds);

    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to update surface, reset the surface for retry.\r\n"), 1);
    EXPECT_EQ(DisplayOf(surface), nullptr);

    ExpectTheNextPictureShows(surface);

    // No handler runs for a destroyed surface: a later recovery leaves no trail of it.
    Private(surface)->DestroySurface();
    context->InjectDeviceRemovalForTesting(kDeviceRemoved);
    VTL::DirectXContext::GetInstance(false)->HandleDeviceRemoval();
    EXPECT_EQ(trails().size(), 1u);
    EXPECT_EQ(DisplayOf(surface), nullptr);
    Private(surface)->DestroySurface(); // twice is harmless
}

TEST_F(DirectXSurfaceFaults, AFailedPresentDropsOrBreaksTheDisplayAndALaterFrameDrawsAgain)
{
    const struct {
        HRESULT answer;
        bool deviceLoss;
    } cases[] = {{kDeviceRemoved, true}, {kDeviceReset, true}, {E_FAIL, false}};
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.answer);
        DrawPicture(surface, Solid(kRed));
        ASSERT_EQ(ScreenAt(160, 90, kRed), kRed);

        VTL::DirectXSwapChain::InjectPresentFailureForTesting(c.answer);
        DrawPicture(surface, Solid(kGreen));
        EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: swap chain failed to present: "), ++failures);
        EXPECT_EQ(surface->GetViewBounds(true), kPlaceholderBounds);
        if (c.deviceLoss) {
            EXPECT_EQ(DisplayOf(surface), nullptr) << "a device loss drops the display at once";
        } else {
            ASSERT_NE(DisplayOf(surface), nullptr);
            EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Broken);
            DrawPicture(surface, Solid(kGreen));
            EXPECT_EQ(DisplayOf(surface), nullptr) << "the next frame drops a broken display";
        }

        ExpectTheNextPictureShows(surface);
    }
    Private(surface)->DestroySurface();
}

// The direct queue stops on the GPU (it waits for a fence nobody signals) without any removal
// being reported, until the test lets it go again.
TEST_F(DirectXSurfaceFaults, AGpuThatStopsAnsweringTimesOutThePresentBreaksTheDisplayAndItIsRebuiltOnceTheGpuAnswers)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);

    const auto context = VTL::DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    Microsoft::WRL::ComPtr<ID3D12Fence> stall;
    ASSERT_HRESULT_SUCCEEDED(context->GetD3D12Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&stall)));
    ASSERT_HRESULT_SUCCEEDED(
        context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT)->GetD3D12CommandQueue()->Wait(stall.Get(), 1));
    const Clock::time_point stalled = Clock::now();
    Worker answerAgain([stall] {
        std::this_thread::sleep_for(8s);
        stall->Signal(1);
    });

    // Each present waits for the buffer presented before the last one: within a few frames one
    // of them was queued behind the stall.
    for (int i = 0; i < 4 && DisplayOf(surface) && DisplayOf(surface)->GetState() != VTL::FrameDisplayState::Broken;
         ++i)
        DrawPicture(surface, {}, 2, [](VTL::ISurfacePrivate& drawing) { drawing.DrawFilledRectangle({0, 255, 0}, {}); });
    answerAgain.Join();
    EXPECT_EQ(CountTraces("[DirectX] Error: failed to wait for next back buffer to be ready.\r\n"), 1);
    EXPECT_NE(FindTrace("[DirectX] Error: wait for fence value ").find("timed out after 5000 ms"), std::string::npos);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stalled).count(), 20.0);
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Broken);
    EXPECT_EQ(surface->GetViewBounds(true), kPlaceholderBounds);
    EXPECT_TRUE(context->IsDeviceValid()) << "a stall is not a removal";

    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to update surface, reset the surface for retry.\r\n"), 1);
    EXPECT_EQ(DisplayOf(surface), nullptr);
    ExpectTheNextPictureShows(surface);
    Private(surface)->DestroySurface();
}

// The direct queue stops on the GPU for longer than any surface call may take; the test lets it
// go at its end, so that what the GPU still holds is released before the window goes.
TEST_F(DirectXSurfaceFaults, AGpuThatStopsAnsweringForLongerThanTheBoundHoldsNoSurfaceCallPastIt)
{
    RegisteredPopup window(0, 0, 320, 180);
    SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);
    const std::shared_ptr<VTL::DirectXCommandQueue> queue = DirectQueue();
    ASSERT_TRUE(queue);
    GpuStall stall(*queue, 40s);

    const auto withinBound = [](const char* what, const std::function<void()>& call) {
        const Clock::time_point start = Clock::now();
        call();
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 15.0) << what;
    };
    const auto frame = [&surface] {
        DrawPicture(surface, {}, 2, [](VTL::ISurfacePrivate& drawing) { drawing.DrawFilledRectangle({0, 255, 0}, {}); });
    };
    for (int i = 0; i < 4 && DisplayOf(surface) && DisplayOf(surface)->GetState() != VTL::FrameDisplayState::Broken;
         ++i)
        withinBound("a frame until the present gives up", frame);
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Broken);
    withinBound("the frame that drops the broken display", frame);
    EXPECT_EQ(DisplayOf(surface), nullptr);
    for (int i = 0; i < 4; ++i)
        withinBound("a frame of a display made on the stopped GPU", frame);
    withinBound("WaitForGPU", [&] { Private(surface)->WaitForGPU(); });
    withinBound("DestroySurface", [&] { Private(surface)->DestroySurface(); });
    withinBound("the last release", [&] { surface = nullptr; });

    EXPECT_FALSE(stall.Ended()) << "the calls outlasted the stall, which proves nothing";
    EXPECT_GT(queue->GetDeferredCount(), 0u) << "nothing the stopped GPU may still read was kept";
    stall.End();
    EXPECT_TRUE(PumpUntil([&] { return queue->GetDeferredCount() == 0; }, 20s))
        << "what was kept is not released once the GPU answers";
}

// After shut-down has released the context, a surface that still exists finds none: it ends
// without making a new one.
TEST_F(DirectXSurfaceFaults, AfterShutDownSurfaceCallsEndWithoutMakingAContext)
{
    const struct {
        const char* calls;
        bool draw;
        bool waitForGpu;
    } cases[] = {{"destroy", false, false}, {"draw, destroy", true, false}, {"wait for the GPU, destroy", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        RegisteredPopup window(0, 0, 320, 180);
        SurfaceReference surface = MakeShownSurface(window);
        ASSERT_TRUE(surface);
        VTL::ReleaseDirectXContextForShutdown();
        qivcore::testing::ClearTraces();

        if (c.draw) {
            DrawPicture(surface, Solid(kGreen));
            EXPECT_EQ(DisplayOf(surface), nullptr) << "a surface without a context keeps no display";
        }
        if (c.waitForGpu)
            Private(surface)->WaitForGPU();
        Private(surface)->DestroySurface();
        surface = nullptr;
        EXPECT_EQ(CountTraces("[DirectX] Initializing DirectXContext...\r\n"), 0);
        EXPECT_FALSE(VTL::DirectXContext::GetInstance(false)) << "a context was left that nothing releases";
    }
}

// A display broken by a context change on one thread while the frame another thread drew is still
// on the GPU: its pipeline goes only once the GPU has finished that frame.
TEST_F(DirectXSurfaceFaults, ADisplayBrokenWhileAnotherThreadsFrameIsOnTheGpuReleasesItsPipelineAfterThatFrame)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);
    const std::shared_ptr<VTL::DirectXCommandQueue> queue = DirectQueue();
    ASSERT_TRUE(queue);
    ASSERT_NE(DisplayOf(surface), nullptr);
    ASSERT_NE(DisplayOf(surface)->GetPipeline(), nullptr);

    std::atomic<bool> released{false};
    std::atomic<std::uint64_t> completedAtRelease{0};
    ASSERT_TRUE(WatchFinalRelease(DisplayOf(surface)->GetPipeline()->GetSolidRootSignatureForTesting(), [&] {
        completedAtRelease = queue->GetCompletedFenceValue();
        released = true;
    }));

    GpuStall stall(*queue, 40s);
    Worker host([&] {
        DrawPicture(surface, {}, 2, [](VTL::ISurfacePrivate& drawing) { drawing.DrawFilledRectangle({0, 0, 255}, {}); });
    });
    host.Join();
    const std::uint64_t frameValue = queue->GetLastSignalledValue();
    ASSERT_LT(queue->GetCompletedFenceValue(), frameValue) << "the host thread's frame is not on the GPU";
    ASSERT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Idle);

    const Clock::time_point start = Clock::now();
    VTL::DirectXContext::PublishDirectXContextChanged();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 15.0);
    EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Broken);
    EXPECT_FALSE(released.load()) << "the pipeline went while the GPU still ran the frame";

    stall.End();
    ASSERT_TRUE(PumpUntil([&] { return released.load(); }, 20s)) << "the pipeline was never released";
    EXPECT_GE(completedAtRelease.load(), frameValue);

    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(DisplayOf(surface), nullptr);
    ExpectTheNextPictureShows(surface);
    Private(surface)->DestroySurface();
}

TEST_F(DirectXSurfaceFaults, DestructionWaitsForADisplayChangeHandlerHeldOnAnotherThreadAndNoHandlerRunsAfter)
{
    // No force-update request at the destruction, which would wait for this (main) thread.
    ForceUpdateAdapter otherMaker(false);
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeShownSurface(window);
    ASSERT_TRUE(surface);
    Tallyon::testing::ClearAnalyticsCalls();

    std::promise<void> entered;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> handlerCalls{0};
    std::atomic<bool> handlerDone{false};
    // The surface's display-change handler reports the display profile last, under the surface
    // lock: the hook holds it there.
    Tallyon::testing::SetDisplayProfileHook([&](bool, bool) {
        if (++handlerCalls != 1)
            return;
        entered.set_value();
        released.wait();
        std::this_thread::sleep_for(50ms);
        handlerDone = true;
    });
    Worker changes(&BroadcastDisplayChange);
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    std::atomic<bool> destroyed{false};
    Worker display([&] {
        Private(surface)->DestroySurface();
        EXPECT_TRUE(handlerDone.load()) << "the destruction returned while its handler still ran";
        destroyed = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(destroyed.load()) << "the destruction did not wait for the running handler";
    release.set_value();
    display.Join();
    changes.Join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(DisplayOf(surface), nullptr);

    BroadcastDisplayChange();
    Worker later(&BroadcastDisplayChange);
    later.Join();
    EXPECT_EQ(handlerCalls.load(), 1) << "a handler of the destroyed surface ran";
    EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogDisplayProfile").size(), 1u);
    Tallyon::testing::SetDisplayProfileHook(nullptr);
}

// The surface is destroyed on the display thread while this thread, the main thread, waits for
// it: the force-update request of its swap chain waits for the main thread at most 2 s, and a
// wait that runs queued main-thread calls lets it through at once.
TEST_F(DirectXSurfaceFaults, WithTheForceUpdateWorkaroundOnAMainThreadWaitingForTheDestructionIsHeldAtMostTheBound)
{
    enum class Wait { OnTheMainThreadItself, WithoutRunningMainThreadCalls, RunningMainThreadCalls };
    const struct {
        int applicationType;
        Wait wait;
        double minSeconds;
        double maxSeconds;
        int requestsBeforeReturn;
        int requests;
    } cases[] = {
        {0, Wait::OnTheMainThreadItself, 0.0, 1.5, 1, 1},
        {0, Wait::WithoutRunningMainThreadCalls, 1.9, 4.0, 0, 1},
        {0, Wait::RunningMainThreadCalls, 0.0, 1.5, 1, 1},
        {1, Wait::WithoutRunningMainThreadCalls, 0.0, 1.5, 0, 0},
    };
    const std::uint32_t kForceUpdate = VTL::SurfaceForceUpdateRequested::StaticMessageID();
    ForceUpdateAdapter maker(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.applicationType << ", wait " << static_cast<int>(c.wait));
        Hoxa::testing::SetApplicationType(c.applicationType);
        RegisteredPopup window(0, 0, 320, 180);
        SurfaceReference surface = MakeSurface(window.Handle());
        ASSERT_TRUE(surface);
        DrawPicture(surface, Solid(kRed));
        PumpWaitingMessages();
        MessageRecorder messages;

        const Clock::time_point start = Clock::now();
        if (c.wait == Wait::OnTheMainThreadItself) {
            Private(surface)->DestroySurface();
            surface = nullptr;
        } else {
            VTL::AcquireDisplayThread(true);
            const auto executor = VTL::GetDisplayExecutor();
            ASSERT_TRUE(executor);
            // The display thread holds the last reference, so the surface also ends there.
            executor->Post([held = std::make_shared<SurfaceReference>(std::move(surface))] {
                Private(*held)->DestroySurface();
                *held = nullptr;
            });
            if (c.wait == Wait::WithoutRunningMainThreadCalls) {
                EXPECT_TRUE(executor->WaitFor(30s));
            }
            VTL::ReleaseDisplayThread(); // its wait runs the main-thread calls
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LT(seconds, c.maxSeconds);
        EXPECT_EQ(messages.Count(kForceUpdate), c.requestsBeforeReturn);
        // A request that gave up waiting is still broadcast once the main thread gets to it.
        PumpUntil([&] { return messages.Count(kForceUpdate) >= c.requests; }, 5s);
        EXPECT_EQ(messages.Count(kForceUpdate), c.requests);
        for (const auto& m : messages.Messages())
            EXPECT_TRUE(m.onMainThread);
    }
    Hoxa::testing::ResetApplicationInfo();
}

} // namespace
} // namespace VTLTest

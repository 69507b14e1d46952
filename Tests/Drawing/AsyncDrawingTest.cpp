/*
 * Checks how frames, clears and reblits sent to a surface from any thread are merged and then
 * carried out on its display thread. Most tests follow one pattern: Hold the display thread, post
 * requests, Release it, Drain it, then compare what the RecordingSurface noted. While the thread
 * is held nothing can be drawn, so the merging does not depend on timing. Frames carry serial
 * numbers to show which of them survived, and TestFrame::liveCount shows whether the others were
 * let go.
 */
#include "DrawingTestSupport.h"

#include "AsyncDrawing.h"
#include "ProxySurface.h"
#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/DrawingSession.h"

#include "qivcore/nullptrexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace VTLTest {
namespace {

// Stands in for the display thread's executor and counts the tasks queued on it.
class CountingExecutor final : public qivcore::threads::IAsyncExecutor {
public:
    explicit CountingExecutor(std::shared_ptr<qivcore::threads::IAsyncExecutor> inner) : inner_(std::move(inner)) {}

    // Counts the task before passing it on, so a task that starts at once cannot bring queued_
    // below zero.
    void Post(std::function<void()> fn, int flags) override
    {
        const int now = ++queued_;
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends as
        // soon as another thread has stored a value at least as large: with now at 3 and seen at 2
        // it tries to store 3, but gives up if it then finds 4.
        for (int seen = maxQueued_.load(); now > seen && !maxQueued_.compare_exchange_weak(seen, now);) {
        }
        ++posted_;
        // The task captures this, so the executor has to outlive whatever is queued on it.
        inner_->Post(
            [this, fn] {
                // Lowered before fn runs, so queued_ means waiting tasks and leaves out the
                // running one. A task the inner executor drops never gets here and stays counted.
                --queued_;
                fn();
            },
            flags);
    }
    void Stop() override { inner_->Stop(); }
    void Wait() override { inner_->Wait(); }
    bool WaitFor(std::chrono::milliseconds timeout) override { return inner_->WaitFor(timeout); }
    bool IsCurrentThread() const override { return inner_->IsCurrentThread(); }
    bool IsStopped() const override { return inner_->IsStopped(); }
    std::string GetName() const override { return inner_->GetName(); }
    unsigned GetThreadCount() const override { return inner_->GetThreadCount(); }
    qivcore::threads::ThreadPriority GetPriority() const override { return inner_->GetPriority(); }

    // The highest number of tasks that waited at the same moment, not the current number.
    int MaxQueued() const { return maxQueued_; }
    // Includes tasks that the inner executor refused or dropped, because the count is taken on the
    // way in.
    int Posted() const { return posted_; }

private:
    std::shared_ptr<qivcore::threads::IAsyncExecutor> inner_;
    std::atomic<int> queued_{0};
    std::atomic<int> maxQueued_{0};
    std::atomic<int> posted_{0};
};

// 1000 x 1000 view, frames of the same shape: nothing around the frame is filled, so the
// surfaces record only the session and the frame.
class AsyncDrawingTest : public ::testing::Test {
protected:
    // Uses the fixture's display thread unless a test passes an executor, such as a
    // CountingExecutor around it. The surface is also kept in surfaces_, so it lives until
    // TearDown.
    std::shared_ptr<RecordingSurface> Surface(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor = nullptr)
    {
        SurfaceSetup setup;
        setup.executor = executor ? std::move(executor) : display_.Executor();
        auto surface = MakeSurface(setup);
        surfaces_.push_back(surface);
        return surface;
    }

    // Sends a 1000 x 1000 frame with fixed settings, so that tests differ only in serial and
    // source. The first test checks that conversion, quality 2 and the grey colour arrive at the
    // surface.
    static void Post(const std::shared_ptr<RecordingSurface>& surface, int serial,
                     FloatRect source = VTL::kUnityView)
    {
        VTL::DrawVideoFrameAsync(SurfaceRef(surface), MakeFrame(1000, 1000, 0, serial), true, source,
                                 VTL::FieldDisplay(0), 2, VTL::kUnityView, kGrey, nullptr);
    }

    // The serials in drawing order, which shows both the frames that were skipped and the order of
    // the rest.
    static std::vector<int> DrawnSerials(const RecordingSurface& surface)
    {
        std::vector<int> out;
        for (const SurfaceCall& call : surface.Calls("DrawVideoFrame"))
            out.push_back(call.frameSerial);
        return out;
    }

    // Release comes first, because a test that stopped at a failed ASSERT may have left the thread
    // held, and Drain waits for that thread. Pending frames and surfaces are dropped next, and
    // only then can a live count of zero be expected.
    void TearDown() override
    {
        display_.Release();
        display_.Drain();
        VTL::ReleasePendingFrames();
        surfaces_.clear();
        EXPECT_EQ(TestFrame::liveCount.load(), 0);
    }

    // Declared before surfaces_, so it is destroyed after them: members go in reverse order.
    DisplayThread display_;
    std::vector<std::shared_ptr<RecordingSurface>> surfaces_;
};

TEST_F(AsyncDrawingTest, FramesPostedWhileTheDisplayThreadIsBusyCoalesceIntoTheNewest)
{
    auto surface = Surface();
    display_.Hold();
    for (int serial = 1; serial <= 3; ++serial)
        Post(surface, serial);
    // With the thread held, an empty record shows that the posting thread did not draw anything
    // itself.
    EXPECT_TRUE(surface->Calls().empty());
    display_.Release();
    ASSERT_TRUE(display_.Drain());

    EXPECT_EQ(surface->Calls("BeginDrawing").size(), 1u);
    EXPECT_EQ(surface->Calls("EndDrawing").size(), 1u);
    // Serials 1 and 2 were replaced while waiting, so one session draws 3 alone.
    EXPECT_EQ(DrawnSerials(*surface), std::vector<int>({3}));
    const SurfaceCall drawn = surface->Calls("DrawVideoFrame").at(0);
    EXPECT_TRUE(drawn.onOwnerThread);
    EXPECT_TRUE(drawn.convertToDisplay);
    EXPECT_EQ(drawn.quality, 2);
    EXPECT_EQ(drawn.color, kGrey);
}

TEST_F(AsyncDrawingTest, TheWorkerClearsAroundTheFrameBeforeDrawingIt)
{
    // A 1920 x 1080 frame in a 1000 x 1000 view is 562.5 high, with 218.75 left above and below.
    // In whole pixels the upper bar covers 0 to 218, the picture 218 to 781 and the lower bar 781
    // to 1000, so the heights 218 + 563 + 219 fill the view without a gap. The picture's own area
    // is filled black before the frame goes on top.
    auto surface = Surface();
    // Run executes the call on the display thread, where the drawing happens inside the call, so
    // the record can be read without a Drain.
    display_.Run([&] {
        VTL::DrawVideoFrameAsync(SurfaceRef(surface), MakeFrame(1920, 1080, 0, 1), false, VTL::kUnityView,
                                 VTL::FieldDisplay(0), 2, VTL::kUnityView, kGrey, nullptr);
    });
    SurfaceCall frame = Op("DrawVideoFrame");
    frame.color = kGrey;
    EXPECT_EQ(surface->Calls(), std::vector<SurfaceCall>({Op("BeginDrawing"), Fill(kGrey, {0, 0, 1000, 218}),
                                                          Fill(kGrey, {0, 781, 1000, 219}),
                                                          Fill(kBlack, {0, 218, 1000, 563}), frame, Op("EndDrawing")}));
}

TEST_F(AsyncDrawingTest, EachSurfaceKeepsItsOwnPendingFrame)
{
    auto first = Surface();
    auto second = Surface();
    display_.Hold();
    Post(first, 1);
    Post(second, 2);
    // Replaces frame 1 although a frame for the other surface came in between: merging goes by
    // surface, not by position in the queue.
    Post(first, 3);
    display_.Release();
    ASSERT_TRUE(display_.Drain());
    EXPECT_EQ(DrawnSerials(*first), std::vector<int>({3}));
    EXPECT_EQ(DrawnSerials(*second), std::vector<int>({2}));
}

TEST_F(AsyncDrawingTest, ACallOnTheDisplayThreadDrawsAndPresentsBeforeItReturns)
{
    auto surface = Surface();
    // Filled inside the task, right after Post returns. Looking only after Run could not tell a
    // direct drawing from one queued behind the task.
    std::vector<std::string> seenOnReturn;
    display_.Run([&] {
        Post(surface, 7);
        for (const SurfaceCall& call : surface->Calls())
            seenOnReturn.push_back(call.operation);
    });
    EXPECT_EQ(seenOnReturn, std::vector<std::string>({"BeginDrawing", "DrawVideoFrame", "EndDrawing"}));
}

TEST_F(AsyncDrawingTest, ASourceWithoutPositiveFiniteSizeIsIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero and negative sizes, NaN and infinity in turn. NaN is worth its own cases because every
    // ordered comparison with it is false, so a check written as "size <= 0" would let it pass.
    const FloatRect sources[] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}, {0, 0, 1, -0.5f},
                                 {0, 0, nan, 1}, {0, 0, 1, nan}, {0, 0, inf, 1}};
    auto surface = Surface();
    for (const FloatRect& source : sources)
        Post(surface, 1, source);
    // Nothing was stored: the frames are already gone, and no task draws anything.
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
    ASSERT_TRUE(display_.Drain());
    EXPECT_TRUE(surface->Calls().empty());
}

TEST_F(AsyncDrawingTest, ClearAndReblitLeaveAWaitingFrameToItsOwnTask)
{
    auto surface = Surface();
    display_.Hold();
    Post(surface, 5);
    // The clear and the reblit arrive while frame 5 still waits. They neither discard it nor
    // overtake it.
    VTL::ClearSurfaceAsync(SurfaceRef(surface), kGrey);
    VTL::ReblitSurfaceAsync(SurfaceRef(surface));
    display_.Release();
    ASSERT_TRUE(display_.Drain());

    std::vector<std::string> operations;
    for (const SurfaceCall& call : surface->Calls())
        operations.push_back(call.operation);
    // The frame and the clear each get a session of their own, while the reblit runs without one.
    EXPECT_EQ(operations, std::vector<std::string>({"BeginDrawing", "DrawVideoFrame", "EndDrawing", "BeginDrawing",
                                                    "DrawFilledRectangle", "EndDrawing", "Reblit"}));
    // A clear is recorded as a fill with the rectangle 0, 0, 0, 0.
    EXPECT_EQ(Fills(*surface).at(0), Fill(kGrey, Rect(0, 0, 0, 0)));
    EXPECT_EQ(DrawnSerials(*surface), std::vector<int>({5}));
}

// Requests of each kind made while the display thread is busy wait as one (a clear keeps the
// newest colour) on one queued task, which runs them in the order of their newest requests: the
// last picture asked for is the one left, however many calls came.
TEST_F(AsyncDrawingTest, ClearsAndReblitsWaitAsOneEachInTheOrderOfTheirNewestRequests)
{
    const Color kRed(255, 0, 0);
    const Color kBlue(0, 0, 255);
    enum Kind { kFrame, kClear, kReblit };
    struct Request {
        Kind kind;
        int value; // the frame's serial; for clears 0 red, 1 blue
        int times;
    };
    // Each case lists the requests and what should remain of them. In the first, red clears are
    // followed by reblits and then blue clears: the newest clear came after the newest reblit, so
    // the reblit runs first, then a single blue clear. In the second, frame 2 replaces frame 1 and
    // moves behind the red clear, so the clear runs before the frame.
    const struct {
        const char* name;
        std::vector<Request> requests;
        std::vector<std::string> operations;
        std::vector<int> drawn;
        std::vector<Color> fills;
    } cases[] = {
        {"many clears and reblits",
         {{kClear, 0, 5000}, {kReblit, 0, 5000}, {kClear, 1, 5000}},
         {"Reblit", "BeginDrawing", "DrawFilledRectangle", "EndDrawing"},
         {},
         {kBlue}},
        {"a clear between two frames",
         {{kFrame, 1, 1}, {kClear, 0, 1}, {kFrame, 2, 1}},
         {"BeginDrawing", "DrawFilledRectangle", "EndDrawing", "BeginDrawing", "DrawVideoFrame", "EndDrawing"},
         {2},
         {kRed}},
        {"a frame between two clears",
         {{kClear, 0, 1}, {kFrame, 3, 1}, {kClear, 1, 1}},
         {"BeginDrawing", "DrawVideoFrame", "EndDrawing", "BeginDrawing", "DrawFilledRectangle", "EndDrawing"},
         {3},
         {kBlue}},
        {"a reblit after a frame after clears",
         {{kClear, 0, 100}, {kFrame, 4, 100}, {kReblit, 0, 1}},
         {"BeginDrawing", "DrawFilledRectangle", "EndDrawing", "BeginDrawing", "DrawVideoFrame", "EndDrawing",
          "Reblit"},
         {4},
         {kRed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter and a new surface for each case, so neither Posted nor the recorded calls
        // carry over from the one before.
        const auto counting = std::make_shared<CountingExecutor>(display_.Executor());
        auto surface = Surface(counting);
        display_.Hold();
        for (const Request& request : c.requests)
            for (int i = 0; i < request.times; ++i) {
                if (request.kind == kFrame)
                    Post(surface, request.value);
                else if (request.kind == kClear)
                    VTL::ClearSurfaceAsync(SurfaceRef(surface), request.value ? kBlue : kRed);
                else
                    VTL::ReblitSurfaceAsync(SurfaceRef(surface));
            }
        // Read while the thread is still held: up to 15000 requests have led to one task.
        EXPECT_EQ(counting->Posted(), 1);
        display_.Release();
        ASSERT_TRUE(display_.Drain());
        std::vector<std::string> operations;
        for (const SurfaceCall& call : surface->Calls())
            operations.push_back(call.operation);
        EXPECT_EQ(operations, c.operations);
        EXPECT_EQ(DrawnSerials(*surface), c.drawn);
        std::vector<Color> fills;
        for (const SurfaceCall& fill : Fills(*surface)) {
            EXPECT_EQ(fill.rectangle, Rect(0, 0, 0, 0));
            fills.push_back(fill.color);
        }
        EXPECT_EQ(fills, c.fills);
    }
}

// On the display thread a clear or reblit is done before the call returns, after what was waiting.
TEST_F(AsyncDrawingTest, AClearOnTheDisplayThreadRunsAfterTheWaitingFrameBeforeItReturns)
{
    auto surface = Surface();
    std::vector<std::string> seenOnReturn;
    // The task occupies the display thread, so what another thread posts meanwhile can only wait.
    display_.Run([&] {
        // A host thread's frame, whose task is queued behind this one.
        std::thread host([&] { Post(surface, 6); });
        // Joining here does not deadlock, because a post from another thread returns without
        // waiting for the display thread. It also makes sure that frame 6 is pending before the
        // clear is asked for.
        host.join();
        // Has to carry out the waiting frame first. Otherwise frame 6 would be drawn later and
        // cover the newer clear.
        VTL::ClearSurfaceAsync(SurfaceRef(surface), kGrey);
        VTL::ReblitSurfaceAsync(SurfaceRef(surface));
        for (const SurfaceCall& call : surface->Calls())
            seenOnReturn.push_back(call.operation);
    });
    ASSERT_TRUE(display_.Drain());
    EXPECT_EQ(seenOnReturn, std::vector<std::string>({"BeginDrawing", "DrawVideoFrame", "EndDrawing", "BeginDrawing",
                                                      "DrawFilledRectangle", "EndDrawing", "Reblit"}));
    // The task posted for frame 6 still runs during the Drain. An unchanged number of calls shows
    // that the frame was not drawn twice.
    EXPECT_EQ(surface->Calls().size(), seenOnReturn.size()) << "the waiting frame's task found nothing";
}

TEST_F(AsyncDrawingTest, AnEmptySurfaceThrowsAndKeepsNoFrame)
{
    // The frame is a temporary, so once the exception has left the call nothing should own it any
    // more; the live count below confirms that.
    EXPECT_THROW(VTL::DrawVideoFrameAsync(InterfaceRef<VTL::ISurface>(), MakeFrame(10, 10), false, VTL::kUnityView,
                                          VTL::FieldDisplay(0), 2, VTL::kUnityView, kGrey, nullptr),
                 qivcore::NullPtrException);
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
    EXPECT_THROW(VTL::ClearSurfaceAsync(InterfaceRef<VTL::ISurface>(), kGrey), qivcore::NullPtrException);
    EXPECT_THROW(VTL::ReblitSurfaceAsync(InterfaceRef<VTL::ISurface>()), qivcore::NullPtrException);
}

TEST_F(AsyncDrawingTest, ReleasingPendingFramesDropsFramesAndSurfacesBeforeTheirTasksRun)
{
    auto surface = Surface();
    display_.Hold();
    Post(surface, 1);
    EXPECT_EQ(TestFrame::liveCount.load(), 1);
    // Taken while the frame waits, when the pending entry holds the surface too. The check after
    // the release asks only for fewer references, so it does not depend on how many an entry
    // holds.
    const long referencesWhilePending = surface.use_count();

    // Called with the thread still held, so the frame is let go by this call and not by the task
    // that was to draw it.
    VTL::ReleasePendingFrames();
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
    EXPECT_LT(surface.use_count(), referencesWhilePending);

    display_.Release();
    ASSERT_TRUE(display_.Drain());
    EXPECT_TRUE(surface->Calls().empty()) << "the posted task found no frame and opened no session";
}

TEST_F(AsyncDrawingTest, AFrameForASurfaceWhoseDisplayThreadStoppedIsNotKept)
{
    SurfaceSetup setup;
    // A thread of its own, so that stopping it leaves the fixture's display_ in working order.
    setup.executor = qivcore::threads::CreateAsyncThreadedExecutor("Display Thread", 1,
                                                                   qivcore::threads::ThreadPriority(5), {}, {}, {});
    setup.executor->Stop();
    // Waits until the thread has finished, so Post meets an executor that is fully stopped and not
    // one still running its last tasks.
    setup.executor->Wait();
    auto surface = MakeSurface(setup);
    const long references = surface.use_count();
    Post(surface, 1);
    EXPECT_EQ(TestFrame::liveCount.load(), 0) << "nothing will ever draw it";
    // The same count as before the post means that no pending entry was left holding the surface.
    EXPECT_EQ(surface.use_count(), references);
    EXPECT_TRUE(surface->Calls().empty());
}

// The same through the proxy that hosts hold: its executor decides the thread, and the real
// surface behind it receives one session for the newest frame.
TEST_F(AsyncDrawingTest, ThroughAProxyTheRealSurfaceDrawsOnlyTheNewestFrame)
{
    auto real = Surface();
    VTL::SurfaceCreationInfo info;
    info.framework = VTL::DisplayFramework::DirectX;
    // The proxy gets the display executor and a function that returns the recording surface, so
    // the calls it passes on can be read from real.
    const InterfaceRef<VTL::ISurface> proxy = VTL::ProxySurface::Create(
        display_.Executor(), nullptr, nullptr, -1, [real] { return SurfaceRef(real); }, info, false);
    display_.Hold();
    for (int serial = 1; serial <= 3; ++serial)
        VTL::DrawVideoFrameAsync(proxy, MakeFrame(1000, 1000, 0, serial), false, VTL::kUnityView,
                                 VTL::FieldDisplay(0), 2, VTL::kUnityView, kGrey, nullptr);
    display_.Release();
    ASSERT_TRUE(display_.Drain());
    EXPECT_EQ(real->Calls("BeginDrawing").size(), 1u);
    EXPECT_EQ(real->Calls("EndDrawing").size(), 1u);
    EXPECT_EQ(DrawnSerials(*real), std::vector<int>({3}));
    EXPECT_TRUE(real->Calls("DrawVideoFrame").at(0).onOwnerThread);
}

// Many host threads race frames onto a few surfaces: nothing deadlocks, each surface ends on the
// newest frame posted to it, frames from one thread are never drawn out of order, and every
// frame is released.
TEST_F(AsyncDrawingTest, ManyHostThreadsPostingToFewSurfaces)
{
    constexpr int kThreads = 8;
    constexpr int kSurfaces = 4;
    constexpr int kMaxFramesPerThread = 20000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);

    std::vector<std::shared_ptr<RecordingSurface>> surfaces;
    for (int i = 0; i < kSurfaces; ++i)
        surfaces.push_back(Surface());

    // serial = thread * kMaxFramesPerThread + count, so serials of one thread increase.
    std::vector<std::thread> threads;
    std::atomic<int> posted{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kMaxFramesPerThread && std::chrono::steady_clock::now() < deadline; ++n) {
                // The offset t + n sends each thread round the surfaces in turn, so several
                // threads compete for each one. Serials never repeat: thread 0 uses 1 to 20000,
                // thread 1 begins at 20001.
                Post(surfaces[(t + n) % kSurfaces], t * kMaxFramesPerThread + n + 1);
                ++posted;
            }
        });
    }
    // All racing posts have returned after the joins, so the final frames below are certain to be
    // the newest.
    for (std::thread& thread : threads)
        thread.join();

    // A last frame per surface, posted after every racing one.
    constexpr int kLastSerial = kThreads * kMaxFramesPerThread + 1;
    for (int i = 0; i < kSurfaces; ++i)
        Post(surfaces[i], kLastSerial + i);
    ASSERT_TRUE(display_.Drain()) << "the display thread did not finish";

    // Makes sure that the threads really did post in the time they had, so the checks below are
    // not met by a nearly idle run.
    EXPECT_GT(posted.load(), kThreads);
    for (int i = 0; i < kSurfaces; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> serials = DrawnSerials(*surfaces[i]);
        ASSERT_FALSE(serials.empty());
        EXPECT_EQ(serials.back(), kLastSerial + i);
        // One opened and one closed session for each frame drawn, so no task opened a session in
        // vain.
        EXPECT_EQ(surfaces[i]->Calls("BeginDrawing").size(), serials.size());
        EXPECT_EQ(surfaces[i]->Calls("EndDrawing").size(), serials.size());
        std::map<int, int> lastOfThread;
        for (int serial : serials) {
            // Undoes the numbering. Subtracting 1 first keeps the last serial of a thread with it:
            // 20000 gives 19999 / 20000 = 0, while 20001 gives 1.
            const int thread = (serial - 1) / kMaxFramesPerThread;
            auto found = lastOfThread.find(thread);
            if (found != lastOfThread.end()) {
                // Strictly greater, so a frame drawn twice fails as well as one drawn out of
                // order. Gaps are fine, since replaced frames are never drawn.
                EXPECT_GT(serial, found->second) << "frames of thread " << thread << " drawn out of order";
            }
            lastOfThread[thread] = serial;
        }
    }
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
}

// An unthrottled host against a display thread that draws nothing meanwhile: each surface keeps
// one queued task however many frames arrive, so memory and the shut-down that drains the queue
// stay bounded; when the thread runs again each surface draws once, its newest frame.
TEST_F(AsyncDrawingTest, AnUnthrottledHostQueuesOneTaskPerSurfaceAndTheDrainIsShort)
{
    constexpr int kThreads = 8;
    constexpr int kSurfaces = 4;
    constexpr int kMaxFramesPerThread = 20000;
    const auto counting = std::make_shared<CountingExecutor>(display_.Executor());
    std::vector<std::shared_ptr<RecordingSurface>> surfaces;
    for (int i = 0; i < kSurfaces; ++i)
        surfaces.push_back(Surface(counting));

    // Held for the whole posting phase, so no task can finish and make room for another. That
    // makes the exact task count below predictable.
    display_.Hold();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kMaxFramesPerThread && std::chrono::steady_clock::now() < deadline; ++n) {
                // Serials may repeat between threads here, because only the final frames are ever
                // drawn. Those start at 1000000, far above the highest racing serial of 20000.
                Post(surfaces[(t + n) % kSurfaces], n + 1);
                ++posted;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The newest frame of each surface, posted after every racing one.
    for (int i = 0; i < kSurfaces; ++i)
        Post(surfaces[i], 1000000 + i);

    EXPECT_GT(posted.load(), 100 * kSurfaces);
    EXPECT_LE(counting->MaxQueued(), kSurfaces);
    // Four surfaces, four tasks, however many hundreds of frames were posted.
    EXPECT_EQ(counting->Posted(), kSurfaces);
    EXPECT_EQ(TestFrame::liveCount.load(), kSurfaces) << "only the waiting frames are held";

    // The clock starts before the release, so the two seconds cover the stop and the whole drain.
    const auto released = std::chrono::steady_clock::now();
    display_.Release();
    display_.Executor()->Stop(); // as shut-down does: stop, then wait for what is queued
    ASSERT_TRUE(display_.Drain());
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));
    for (int i = 0; i < kSurfaces; ++i)
        EXPECT_EQ(DrawnSerials(*surfaces[i]), std::vector<int>({1000000 + i})) << "surface " << i;
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
}

// A task the stopped display thread drops still takes its frame out: a frame posted in the window
// between a check of the thread and the post is not kept either.
TEST_F(AsyncDrawingTest, AFrameWhoseTaskTheStoppedThreadDropsIsReleased)
{
    const auto counting = std::make_shared<CountingExecutor>(display_.Executor());
    auto surface = Surface(counting);
    // Stopped and drained before the post, while the surface still goes through counting, which
    // notes each post before the stopped executor gets to refuse it.
    display_.Executor()->Stop();
    ASSERT_TRUE(display_.Drain());
    const long references = surface.use_count();
    Post(surface, 1);
    // The task was handed over, so it is the dropping of the task that has to free the frame and
    // the surface reference.
    EXPECT_EQ(counting->Posted(), 1);
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
    EXPECT_EQ(surface.use_count(), references);
    Post(surface, 2); // a new entry gets a task of its own
    // A second task shows that the first entry is gone: a frame that found an entry still waiting
    // would have replaced its frame without posting.
    EXPECT_EQ(counting->Posted(), 2);
    EXPECT_EQ(TestFrame::liveCount.load(), 0);
    EXPECT_TRUE(surface->Calls().empty());
}

} // namespace
} // namespace VTLTest

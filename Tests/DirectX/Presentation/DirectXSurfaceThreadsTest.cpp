// One real DirectX surface used by several threads at once: host threads drawing pictures side
// by side, and purges and destruction arriving while a picture is under way. Each picture waits
// for the one before it, reaches the screen whole, and no call gives up on the surface lock.
#include "SurfaceTestFrames.h"

#include "DirectX/Device/DirectXContextMessages.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"

#include "qivcore/TestControls.h"
#include "qivcore/messaging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace VTLTest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const char kLockTimedOut[] = "[DirectX] Error: surface lock timed out, call skipped.\r\n";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

VTL::DirectXFrameDisplay* DisplayOf(const SurfaceReference& surface)
{
    return static_cast<VTL::DirectXSurface*>(DirectXSurfaceTest::Private(surface).get())->GetFrameDisplayForTesting();
}

void Fill(VTL::ISurfacePrivate& drawing, const Rgb& colour)
{
    drawing.DrawFilledRectangle({static_cast<unsigned char>(colour.r), static_cast<unsigned char>(colour.g),
                                 static_cast<unsigned char>(colour.b)},
                                {});
}

using DirectXSurfaceThreads = DirectXSurfaceTest;

// A second thread begins its picture while the first one's is open: it waits for the first one's
// end, and both pictures are presented, one after the other.
TEST_F(DirectXSurfaceThreads, ASecondThreadsPictureWaitsForTheFirstAndBothReachTheScreenInOrder)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    DrawPicture(surface, nullptr, 2, [](VTL::ISurfacePrivate& d) { Fill(d, {0, 0, 0}); });
    const auto drawing = Private(surface);

    std::atomic<int> step{0};
    std::atomic<int> firstEnded{0};
    std::atomic<int> secondBegan{0};
    std::promise<void> secondGoOn;
    const std::shared_future<void> goOn = secondGoOn.get_future().share();
    drawing->BeginDrawing();
    Worker second([&] {
        drawing->BeginDrawing();
        secondBegan = ++step;
        goOn.wait();
        Fill(*drawing, kBlue);
        drawing->EndDrawing();
    });
    // Long enough for the second thread to be inside its BeginDrawing.
    std::this_thread::sleep_for(300ms);
    const Clock::time_point firstGoesOn = Clock::now();
    Fill(*drawing, kRed);
    drawing->EndDrawing();
    firstEnded = ++step;
    EXPECT_LT(SecondsSince(firstGoesOn), 15.0) << "the first picture was held by the second thread";
    EXPECT_EQ(ScreenAt(160, 90, kRed), kRed) << "the first picture did not reach the screen";

    ASSERT_TRUE(PumpUntil([&] { return secondBegan.load() != 0; }, 15s)) << "the second picture never began";
    EXPECT_GT(secondBegan.load(), firstEnded.load()) << "the second picture began inside the first";
    secondGoOn.set_value();
    second.Join();
    EXPECT_EQ(ScreenAt(160, 90, kBlue), kBlue) << "the second picture did not reach the screen";
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Idle);
    EXPECT_EQ(CountTraces(kLockTimedOut), 0);
    drawing->DestroySurface();
}

// A purge or the destruction arrives on another thread while a host thread's BeginDrawing builds
// a new frame display: it must not use the new frame display inside that picture, nor hold the
// surface lock while it waits for the picture's end.
TEST_F(DirectXSurfaceThreads, APurgeOrDestructionMeetingANewFrameDisplayWaitsForThePictureUnderWay)
{
    const struct {
        const char* name;
        bool destroy;
    } cases[] = {
        {"purge", false},
        {"destruction", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qivcore::testing::ClearTraces();
        RegisteredPopup window(0, 0, 320, 180);
        const SurfaceReference surface = MakeSurface(window.Handle());
        ASSERT_TRUE(surface);
        const auto drawing = Private(surface);
        DrawPicture(surface, nullptr, 2, [](VTL::ISurfacePrivate& d) { Fill(d, {0, 0, 0}); });
        // Broken by a context change, and dropped by the next picture: the one after builds a
        // new frame display.
        ASSERT_NE(DisplayOf(surface), nullptr);
        qivcore::messaging::BroadcastMessage(VTL::GetDirectXMessageStationID(), VTL::DirectXContextChanged());
        DrawPicture(surface, nullptr);
        ASSERT_EQ(DisplayOf(surface), nullptr);

        // The host thread's BeginDrawing is held where it is about to make the new frame display.
        std::promise<void> held;
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<DWORD> hostThread{0};
        auto* real = static_cast<VTL::DirectXSurface*>(drawing.get());
        real->SetFrameDisplayHookForTesting([&] {
            if (GetCurrentThreadId() == hostThread.load()) {
                held.set_value();
                released.wait();
            }
        });
        std::atomic<bool> pictureEnding{false};
        std::atomic<bool> callReturned{false};
        std::atomic<bool> returnedInsidePicture{false};
        double endSeconds = 0;
        Worker host([&] {
            hostThread = GetCurrentThreadId();
            drawing->BeginDrawing();
            std::this_thread::sleep_for(300ms);
            returnedInsidePicture = callReturned.load();
            Fill(*drawing, kRed);
            const Clock::time_point end = Clock::now();
            pictureEnding = true;
            drawing->EndDrawing();
            endSeconds = SecondsSince(end);
        });
        ASSERT_EQ(held.get_future().wait_for(15s), std::future_status::ready) << "no new frame display was made";
        Worker other([&] {
            if (c.destroy)
                drawing->DestroySurface();
            else
                drawing->PurgeMemory(~std::uint64_t(0));
            EXPECT_TRUE(pictureEnding.load()) << "the call returned inside the picture";
            callReturned = true;
        });
        // Long enough for the other thread to be waiting for the surface.
        std::this_thread::sleep_for(200ms);
        release.set_value();
        host.Join();
        other.Join();
        real->SetFrameDisplayHookForTesting(nullptr);
        EXPECT_FALSE(returnedInsidePicture.load());
        EXPECT_LT(endSeconds, 15.0) << "the picture's end waited for the other thread";
        if (!c.destroy) {
            EXPECT_EQ(ScreenAt(160, 90, kRed), kRed) << "the picture did not reach the screen";
            drawing->DestroySurface();
        }
        EXPECT_EQ(DisplayOf(surface), nullptr);
        EXPECT_EQ(CountTraces(kLockTimedOut), 0);
    }
}

} // namespace
} // namespace VTLTest

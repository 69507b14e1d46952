/*
 * Tests how work posted from any thread reaches the registered main thread. A posted call waits in
 * a queue until the main thread runs it, either from its Windows message pump or through
 * RunPendingMainThreadCalls. Most tests use a fixture that makes the test's own thread the main
 * one, so that thread has to pump while a worker waits. The last two tests register nobody, or
 * another thread.
 */
#include "qivcore/threads.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace threads = qivcore::threads;
namespace testing_ = qivcore::testing;

class QivMainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { threads::RegisterMainThread(); }
    void TearDown() override { threads::UnregisterMainThread(); }
};

TEST_F(QivMainThreadTest, PosterWaitsOnAGateWhileThePumpRunsTheCall)
{
    EXPECT_TRUE(threads::CurrentThreadIsMainThread());
    const DWORD mainID = GetCurrentThreadId();
    DWORD ranOn = 0;
    std::atomic<bool> posterPassed{false};
    // Starts as true so that the check at the end passes only if the poster really asked and got
    // false.
    std::atomic<bool> posterSawMain{true};
    std::thread poster([&] {
        posterSawMain = threads::CurrentThreadIsMainThread();
        // Shared between the poster and the posted call, so the gate lasts until both have
        // finished with it, whichever ends first.
        auto gate = std::make_shared<threads::OpenOnceGate>();
        EXPECT_TRUE(threads::AsyncCallFromMainThread([gate, &ranOn] {
            ranOn = GetCurrentThreadId();
            gate->Open();
        }, 0));
        // The deadline is far away, so in practice only the opened gate ends this wait.
        posterPassed = gate->PassThroughUntil(std::chrono::steady_clock::now() + 24h);
    });
    // An ordinary message pump on the main thread runs the call.
    EXPECT_TRUE(testing_::PumpMessagesUntil([&] { return posterPassed.load(); }, 10s));
    poster.join();
    EXPECT_FALSE(posterSawMain);
    EXPECT_EQ(ranOn, mainID);
}

TEST_F(QivMainThreadTest, CallsRunInPostingOrderThroughEveryRoute)
{
    std::vector<int> order;
    auto main = threads::GetRegisteredMainThread();
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->IsCurrentThread());
    std::thread([&] {
        for (int i = 0; i < 5; ++i) {
            // Odd numbers go through the executor and even ones through the free function. The
            // order 0 to 4 holds only if both routes feed one queue.
            if (i % 2)
                main->Post([&order, i] { order.push_back(i); }, 0);
            else
                threads::AsyncCallFromMainThread([&order, i] { order.push_back(i); });
        }
    }).join();
    // RunPendingMainThreadCalls runs all five at once, in order.
    threads::RunPendingMainThreadCalls();
    EXPECT_EQ(order.size(), 5u);
    testing_::PumpMessagesFor(50ms); // the messages of calls already run find nothing to do
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    threads::AsyncCallFromMainThread([&order] { order.push_back(5); });
    threads::AsyncCallFromMainThread([&order] { order.push_back(6); });
    // Nothing runs the pending calls by hand this time; the pump alone has to bring the size from
    // 5 to 7.
    EXPECT_TRUE(testing_::PumpMessagesUntil([&] { return order.size() == 7; }, 5s));
    EXPECT_EQ(order.back(), 6);
}

TEST_F(QivMainThreadTest, RunPendingRunsOnlyOnTheMainThreadAndOnlyWhatWasQueued)
{
    int ran = 0;
    threads::AsyncCallFromMainThread([&] {
        ++ran;
        // Posted by a call: waits for the next round.
        threads::AsyncCallFromMainThread([&] { ran += 10; });
    });
    // Returns without running anything, and the call stays queued for the main thread.
    std::thread([] { threads::RunPendingMainThreadCalls(); }).join();
    EXPECT_EQ(ran, 0) << "another thread cannot run main-thread calls";
    // The first round runs only the outer call, giving 1. The call it posts waits for the second
    // round, which adds 10 and gives 11.
    threads::RunPendingMainThreadCalls();
    EXPECT_EQ(ran, 1);
    threads::RunPendingMainThreadCalls();
    EXPECT_EQ(ran, 11);
}

TEST_F(QivMainThreadTest, WorkerWaitOnTheMainThreadExecutorEndsWhenThePumpHasRunIt)
{
    auto main = threads::GetRegisteredMainThread();
    std::atomic<bool> waited{false};
    std::atomic<int> ran{0};
    std::thread worker([&] {
        main->Post([&] { ++ran; }, 0);
        // The wait ends only if the main thread runs the queue meanwhile, so the test pumps before
        // it joins the worker. Joining first would leave the two threads waiting for each other.
        waited = main->WaitFor(10s);
    });
    EXPECT_TRUE(testing_::PumpMessagesUntil([&] { return waited.load(); }, 10s));
    worker.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(QivMainThreadTest, ACallThatThrowsDoesNotStopThePump)
{
    int after = 0;
    // The exception has to be contained around this one call, or it would leave the pump and the
    // next call would not run.
    threads::AsyncCallFromMainThread([] { throw std::runtime_error("boom"); });
    threads::AsyncCallFromMainThread([&] { ++after; });
    EXPECT_TRUE(testing_::PumpMessagesUntil([&] { return after == 1; }, 5s));
}

TEST(QivMainThreadRegistration, WithoutAMainThreadCallsAreRefused)
{
    // No fixture is used here, so the test makes sure for itself that no main thread is
    // registered.
    threads::UnregisterMainThread();
    EXPECT_FALSE(threads::CurrentThreadIsMainThread());
    EXPECT_FALSE(threads::GetRegisteredMainThread());
    bool ran = false;
    // A refused call is dropped and not kept for later: running the pending calls afterwards still
    // doesn't set the flag.
    EXPECT_FALSE(threads::AsyncCallFromMainThread([&] { ran = true; }));
    threads::RunPendingMainThreadCalls();
    EXPECT_FALSE(ran);
}

TEST(QivMainThreadRegistration, AnotherThreadCanBeTheMainThread)
{
    std::atomic<bool> registered{false}, stop{false};
    std::atomic<DWORD> mainID{0};
    std::thread host([&] {
        threads::RegisterMainThread();
        mainID = GetCurrentThreadId();
        // Set last, so that once the loop below sees it, the registration is done and mainID is
        // filled in.
        registered = true;
        // The registering thread has to do the pumping, since posted calls run there. It goes on
        // until stop is set, then unregisters on the same thread.
        testing_::PumpMessagesUntil([&] { return stop.load(); }, 20s);
        threads::UnregisterMainThread();
    });
    while (!registered)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(threads::CurrentThreadIsMainThread());
    auto gate = std::make_shared<threads::OpenOnceGate>();
    DWORD ranOn = 0;
    threads::AsyncCallFromMainThread([gate, &ranOn] {
        ranOn = GetCurrentThreadId();
        gate->Open();
    });
    EXPECT_TRUE(gate->PassThroughFor(10s));
    stop = true;
    // Once the host is joined, its write to the plain variable ranOn is complete and can be read
    // here without a lock.
    host.join();
    EXPECT_EQ(ranOn, mainID.load());
}

#include "qivcore/threads.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace threads = qivcore::threads;
namespace testing_ = qivcore::testing;

namespace {

// Several threads appending to one vector.
struct Log {
    std::mutex mutex;
    std::vector<int> items;
    void Add(int i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(i);
    }
};

} // namespace

TEST(QivExecutor, RunsPostedWorkInOrderOnItsOwnNamedThread)
{
    auto executor = threads::CreateAsyncThreadedExecutor("Display Thread", 1, threads::ThreadPriority(5));
    ASSERT_TRUE(executor);
    Log log;
    std::set<DWORD> threadIDs;
    std::atomic<bool> onThread{true};
    for (int i = 0; i < 200; ++i)
        executor->Post([&, i] {
            log.Add(i);
            threadIDs.insert(GetCurrentThreadId());
            onThread = onThread && executor->IsCurrentThread();
        }, 0);
    executor->Wait();
    ASSERT_EQ(log.items.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(log.items[i], i);
    ASSERT_EQ(threadIDs.size(), 1u);
    EXPECT_NE(*threadIDs.begin(), GetCurrentThreadId());
    EXPECT_TRUE(onThread);
    EXPECT_FALSE(executor->IsCurrentThread());

    const DWORD tid = *threadIDs.begin();
    EXPECT_EQ(testing_::GetThreadName(tid), "Display Thread");
    EXPECT_EQ(testing_::GetThreadOSPriority(tid), THREAD_PRIORITY_HIGHEST);
    bool listed = false;
    for (const auto& info : testing_::GetLiveExecutors())
        if (info.name == "Display Thread") {
            listed = true;
            EXPECT_EQ(info.threadCount, 1u);
            EXPECT_EQ(info.priority, 5);
            EXPECT_EQ(info.threadIDs, std::vector<std::uint32_t>{tid});
        }
    EXPECT_TRUE(listed);
}

TEST(QivExecutor, WaitCoversOnlyWorkPostedBeforeIt)
{
    auto executor = threads::CreateAsyncThreadedExecutor("WaitTest", 1, threads::kThreadPriorityNormal);
    threads::Gate release;
    std::atomic<int> ran{0};
    executor->Post([&] { release.PassThroughFor(10s); ++ran; }, 0);
    EXPECT_FALSE(executor->WaitFor(50ms)) << "the first task is still blocked";
    release.Open();
    EXPECT_TRUE(executor->WaitFor(5s));
    EXPECT_EQ(ran.load(), 1);
}

TEST(QivExecutor, StopRunsWorkAlreadyPostedAndDropsLaterWork)
{
    std::atomic<int> started{0}, ended{0};
    DWORD startThread = 0, endThread = 0;
    auto executor = threads::CreateAsyncThreadedExecutor(
        "StopTest", 1, threads::kThreadPriorityNormal, [&] { ++started; startThread = GetCurrentThreadId(); },
        [&] { ++ended; endThread = GetCurrentThreadId(); });
    threads::Gate release;
    std::atomic<int> ran{0};
    executor->Post([&] { release.PassThroughFor(10s); ++ran; }, 0);
    for (int i = 0; i < 10; ++i)
        executor->Post([&] { ++ran; }, 0);
    executor->Stop();
    executor->Post([&] { ran += 100; }, 0);
    EXPECT_TRUE(executor->IsStopped());
    release.Open();
    executor->Wait();
    EXPECT_EQ(ran.load(), 11);
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(ended.load(), 1);
    EXPECT_EQ(startThread, endThread);
    EXPECT_NE(startThread, GetCurrentThreadId());
}

TEST(QivExecutor, WaitOnItsOwnThreadDoesNotDeadlock)
{
    auto executor = threads::CreateAsyncThreadedExecutor("SelfWait", 1, threads::kThreadPriorityNormal);
    threads::OpenOnceGate done;
    executor->Post([&] {
        executor->Post([] {}, 0);
        executor->Wait();
        done.Open();
    }, 0);
    EXPECT_TRUE(done.PassThroughFor(5s));
}

TEST(QivExecutor, ReleasedByItsOwnTaskEndsCleanly)
{
    auto executor = std::make_shared<std::shared_ptr<threads::IAsyncExecutor>>(
        threads::CreateAsyncThreadedExecutor("SelfRelease", 1, threads::kThreadPriorityNormal));
    threads::OpenOnceGate done;
    (*executor)->Post([executor, &done] {
        executor->reset(); // the last reference goes on the executor's own thread
        done.Open();
    }, 0);
    executor.reset();
    EXPECT_TRUE(done.PassThroughFor(5s));
}

TEST(QivExecutor, SeveralThreadsRunTasksConcurrently)
{
    auto executor = threads::CreateAsyncThreadedExecutor("Pool", 3, threads::kThreadPriorityNormal);
    EXPECT_EQ(executor->GetThreadCount(), 3u);
    // Three tasks that each wait for the others: only concurrent threads get them all through.
    std::atomic<int> arrived{0};
    std::atomic<int> passed{0};
    for (int i = 0; i < 3; ++i)
        executor->Post([&] {
            ++arrived;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (arrived.load() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            if (arrived.load() == 3)
                ++passed;
        }, 0);
    executor->Wait();
    EXPECT_EQ(passed.load(), 3);
}

TEST(QivExecutor, SubExecutorRunsOneAtATimeOnItsParentsThreads)
{
    auto parent = threads::CreateCPUBoundExecutor();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent, threads::CreateCPUBoundExecutor()) << "one CPU-bound executor per process";
    auto sub = threads::CreateSubExecutor(parent, 1);
    ASSERT_TRUE(sub);
    Log log;
    std::atomic<int> concurrent{0}, maxConcurrent{0};
    std::atomic<bool> subSaysCurrent{true}, parentSaysCurrent{true};
    for (int i = 0; i < 50; ++i)
        sub->Post([&, i] {
            const int now = ++concurrent;
            maxConcurrent = std::max(maxConcurrent.load(), now);
            subSaysCurrent = subSaysCurrent && sub->IsCurrentThread();
            parentSaysCurrent = parentSaysCurrent && parent->IsCurrentThread();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            log.Add(i);
            --concurrent;
        }, 0);
    sub->Wait();
    ASSERT_EQ(log.items.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(log.items[i], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
    EXPECT_TRUE(subSaysCurrent);
    EXPECT_TRUE(parentSaysCurrent);
    EXPECT_FALSE(sub->IsCurrentThread());

    auto wide = threads::CreateSubExecutor(parent, -1);
    EXPECT_EQ(wide->GetThreadCount(), parent->GetThreadCount());
}

TEST(QivExecutor, PreTerminationExecutorRunsCallAsync)
{
    auto executor = threads::CreatePreTerminationExecutor();
    ASSERT_TRUE(executor);
    threads::OpenOnceGate done;
    threads::CallAsync(executor, [&] { done.Open(); });
    EXPECT_TRUE(done.PassThroughFor(5s));
}

TEST(QivGate, TimesOutWhileClosedAndPassesOnceOpened)
{
    threads::Gate gate;
    EXPECT_FALSE(gate.IsOpen());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.PassThroughUntil(start + 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        gate.Open();
    });
    // A 24-hour deadline, as the library uses: must not overflow and must return on opening.
    EXPECT_TRUE(gate.PassThroughUntil(std::chrono::steady_clock::now() + 24h));
    opener.join();
    EXPECT_TRUE(gate.PassThroughUntil(std::chrono::steady_clock::now())) << "an open gate passes at once";
    gate.Close();
    EXPECT_FALSE(gate.PassThroughFor(10ms));
}

TEST(QivGate, OpenOnceGateOverASharedGateReleasesEveryWaiter)
{
    auto inner = std::make_shared<threads::Gate>();
    auto gate = std::make_shared<threads::OpenOnceGate>(inner);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, gate] {
            if (gate->PassThroughUntil(std::chrono::steady_clock::now() + 10s))
                ++passed;
        });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(passed.load(), 0);
    gate->Open();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 4);
    EXPECT_TRUE(inner->IsOpen());
}

class QivRecursiveMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_::ClearTraces();
        testing_::SetLockTimeoutHook(nullptr);
    }
    void TearDown() override
    {
        testing_::SetLockTimeoutHook(nullptr);
        testing_::SetDefaultLockTimeoutOverride(0);
    }
};

TEST_F(QivRecursiveMutexTest, ReentersOnOneThreadAndExcludesOthers)
{
    threads::RecursiveMutex mutex;
    threads::ScopedLock outer(mutex);
    ASSERT_TRUE(outer.IsLocked());
    {
        threads::ScopedLock inner(mutex);
        EXPECT_TRUE(inner.IsLocked());
    }
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] {
        threads::ScopedLock lock(mutex, nullptr, 50);
        otherGotIt = lock.IsLocked();
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
}

TEST_F(QivRecursiveMutexTest, TimeOutIsTracedAndReportedToTheOwner)
{
    threads::RecursiveMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    std::vector<std::pair<std::string, unsigned>> hooked;
    testing_::SetLockTimeoutHook([&](const char* name, unsigned ms) { hooked.emplace_back(name ? name : "", ms); });
    const unsigned before = testing_::GetLockTimeoutCount();
    bool ownerTold = false;
    bool locked = true;
    std::thread other([&] {
        threads::ScopedLock lock(mutex, "SurfaceLock", 60, [&] { ownerTold = true; });
        locked = lock.IsLocked();
    });
    other.join();
    mutex.Unlock();
    EXPECT_FALSE(locked);
    EXPECT_TRUE(ownerTold);
    EXPECT_EQ(testing_::GetLockTimeoutCount(), before + 1);
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(hooked[0].first, "SurfaceLock");
    EXPECT_EQ(hooked[0].second, 60u);
    bool traced = false;
    for (const auto& t : testing_::GetTraces())
        if (t.category == "qivcore" && t.level == 1 && t.text.find("SurfaceLock") != std::string::npos &&
            t.text.find("timed out") != std::string::npos)
            traced = true;
    EXPECT_TRUE(traced);
}

TEST_F(QivRecursiveMutexTest, DefaultTimeOutCanBeShortenedForTests)
{
    threads::RecursiveMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    testing_::SetDefaultLockTimeoutOverride(30);
    const auto start = std::chrono::steady_clock::now();
    bool locked = true;
    std::thread other([&] { locked = threads::ScopedLock(mutex).IsLocked(); });
    other.join();
    mutex.Unlock();
    EXPECT_FALSE(locked);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(QivRecursiveMutexTest, FatalTimeOutAbortsTheProcess)
{
    // Run in a child process (gtest death test): the time-out must kill it loudly.
    EXPECT_DEATH(
        {
            testing_::SetLockTimeoutsFatal(true);
            threads::RecursiveMutex mutex;
            threads::Gate locked;
            std::thread([&] {
                mutex.Lock();
                locked.Open();
                std::this_thread::sleep_for(10s);
            }).detach();
            locked.PassThroughFor(5s);
            mutex.Lock("Held", 20);
        },
        "FATAL.*Held.*timed out");
}

TEST(QivMultiTenantRecursiveMutex, ReadersShareWritersExclude)
{
    threads::MultiTenantRecursiveMutex mutex;
    ASSERT_TRUE(mutex.LockRead());
    ASSERT_TRUE(mutex.LockRead()) << "read locks nest";
    bool otherRead = false, otherWrite = true, otherUpgrade = false;
    std::thread([&] {
        otherRead = mutex.LockRead(50);
        if (otherRead)
            mutex.UnlockRead();
        otherWrite = mutex.LockWrite(50);
        otherUpgrade = mutex.LockUpgrade(50);
        if (otherUpgrade)
            mutex.UnlockUpgrade();
    }).join();
    EXPECT_TRUE(otherRead);
    EXPECT_FALSE(otherWrite) << "a reader holds the lock";
    EXPECT_TRUE(otherUpgrade) << "the upgrade lock goes beside readers";
    mutex.UnlockRead();
    mutex.UnlockRead();

    ASSERT_TRUE(mutex.LockUpgrade());
    ASSERT_TRUE(mutex.LockWrite()) << "the upgrade holder turns it into the write lock";
    ASSERT_TRUE(mutex.LockRead()) << "the writer may read";
    bool readDuringWrite = true;
    std::thread([&] {
        readDuringWrite = mutex.LockRead(50);
        if (readDuringWrite)
            mutex.UnlockRead();
    }).join();
    EXPECT_FALSE(readDuringWrite);
    mutex.UnlockRead();
    mutex.UnlockWrite();
    mutex.UnlockUpgrade();
    bool writeAfter = false;
    std::thread([&] {
        writeAfter = mutex.LockWrite(1000);
        if (writeAfter)
            mutex.UnlockWrite();
    }).join();
    EXPECT_TRUE(writeAfter);
}

TEST(QivThreadSafeQueue, PopsInOrderAndWaitsForAPush)
{
    threads::ThreadSafeQueue<int> queue;
    int value = -1;
    EXPECT_FALSE(queue.Pop(value, 0ms));
    queue.Push(1);
    queue.Push(2);
    EXPECT_EQ(queue.Size(), 2u);
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, 2);
    std::thread producer([&] {
        std::this_thread::sleep_for(30ms);
        queue.Push(3);
    });
    EXPECT_TRUE(queue.Pop(value, 5000ms));
    EXPECT_EQ(value, 3);
    producer.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.Pop(value, 40ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 35ms);
}

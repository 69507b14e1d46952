#include "ScopedExclusiveAccess.h"

#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace VTL {
namespace {

// Devices without a native context: their exclusive access works as any device's.
std::shared_ptr<KSM::Device> MakeDevice() { return KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA); }

TEST(ScopedExclusiveAccessTest, ASecondDeviceLeavesTheFirstHeldAsDeeplyAsBeforeInEitherOrder)
{
    const auto a = MakeDevice();
    const auto b = MakeDevice();
    for (const bool heldFirst : {true, false}) {
        SCOPED_TRACE(heldFirst ? "held device first" : "other device first");
        // Which of the two sorts first is the devices' business; both orders are taken.
        const auto& held = heldFirst ? a : b;
        const auto& other = heldFirst ? b : a;
        {
            ScopedExclusiveAccess outer(held, "outer");
            ScopedExclusiveAccess inner(held, "inner");
            {
                ScopedSecondExclusiveAccess second(held, other, "second");
                EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*held), 2);
                EXPECT_EQ(KSM::testing::GetExclusiveAccessLabel(*held), "outer");
                EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*other), 1);
            }
            EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*held), 2);
            EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*other), 0);
        }
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*held), 0);
    }
    {
        ScopedExclusiveAccess outer(a, "outer");
        ScopedSecondExclusiveAccess same(a, a, "same");
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*a), 2);
        ScopedSecondExclusiveAccess none(a, nullptr, "none");
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*a), 2);
    }
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*a), 0);
}

TEST(ScopedExclusiveAccessTest, TwoThreadsEachHoldingTheDeviceTheOtherWantsBothGoOn)
{
    const auto a = MakeDevice();
    const auto b = MakeDevice();
    std::atomic<int> holding{0};
    std::atomic<int> finished{0};
    const auto body = [&](std::shared_ptr<KSM::Device> held, std::shared_ptr<KSM::Device> other) {
        ScopedExclusiveAccess first(held, "first");
        ++holding;
        while (holding.load() < 2)
            std::this_thread::yield();
        ScopedSecondExclusiveAccess second(held, other, "second");
        ++finished;
    };
    std::thread one(body, a, b);
    std::thread two(body, b, a);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (finished.load() < 2) {
        // The threads cannot be joined: end the process rather than hang the run.
        ADD_FAILURE() << "the two threads wait on each other";
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    one.join();
    two.join();
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*a), 0);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*b), 0);
}

// What a thread keeps of its acquisitions goes with the thread without touching memory it gave
// back: other threads take the small heap blocks freed at that moment at once and write into them
// a value that is no heap address (as a frame's plane layout does with its row bytes).
TEST(ScopedExclusiveAccessTest, ThreadsThatTookDevicesExitCleanlyWhileOthersReuseTheHeap)
{
    const auto a = MakeDevice();
    const auto b = MakeDevice();
    std::atomic<bool> stop{false};
    std::vector<std::thread> scribblers;
    for (int i = 0; i < 2; ++i)
        scribblers.emplace_back([&stop] {
            void* blocks[64];
            while (!stop.load()) {
                for (int j = 0; j < 64; ++j) {
                    const std::size_t words = 3 + j % 4;
                    blocks[j] = std::malloc(words * sizeof(std::uintptr_t));
                    if (blocks[j])
                        std::fill_n(static_cast<std::uintptr_t*>(blocks[j]), words, std::uintptr_t(0x1000));
                }
                for (void* block : blocks)
                    std::free(block);
            }
        });
    // Nested deeper than the few acquisitions a thread keeps in place, so that what holds the
    // rest comes and goes with every thread too.
    constexpr int kDepth = 12;
    std::atomic<int> wrongDepths{0};
    const auto body = [&wrongDepths](std::shared_ptr<KSM::Device> held, std::shared_ptr<KSM::Device> other) {
        std::vector<std::unique_ptr<ScopedExclusiveAccess>> nested;
        for (int i = 0; i < kDepth; ++i)
            nested.push_back(std::make_unique<ScopedExclusiveAccess>(held, "nested"));
        ScopedSecondExclusiveAccess second(held, other, "second");
        if (KSM::testing::GetExclusiveAccessDepth(*held) != kDepth || KSM::testing::GetExclusiveAccessDepth(*other) != 1)
            ++wrongDepths;
    };
    for (int round = 0; round < 1500; ++round) {
        std::thread one(body, a, b);
        std::thread two(body, b, a);
        one.join();
        two.join();
    }
    stop = true;
    for (std::thread& scribbler : scribblers)
        scribbler.join();
    EXPECT_EQ(wrongDepths.load(), 0);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*a), 0);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*b), 0);
}

} // namespace
} // namespace VTL

#include "DisplayThread.h"

#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"
#include "qivcore/TestControls.h"
#include "qivcore/threads.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;

bool OffscreenGLClassRegistered()
{
    WNDCLASSEXW wc = {sizeof wc};
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"VTL::OffscreenOpenGLWindow", &wc) != 0;
}

TEST(DisplayThread, CountedAcquireCreatesOneExecutorAndTheLastReleaseStopsIt)
{
    VTL::AcquireDisplayThread(true);
    const auto first = VTL::GetDisplayExecutor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetName(), "Display Thread");
    EXPECT_EQ(first->GetThreadCount(), 1u);
    VTL::AcquireDisplayThread(true);
    EXPECT_EQ(VTL::GetDisplayExecutor(), first);
    VTL::ReleaseDisplayThread();
    EXPECT_FALSE(first->IsStopped());
    VTL::ReleaseDisplayThread();
    EXPECT_TRUE(first->IsStopped());
    EXPECT_FALSE(VTL::GetDisplayExecutor());
}

TEST(DisplayThread, ReleaseWithoutAcquireDoesNothing)
{
    VTL::ReleaseDisplayThread();
    VTL::AcquireDisplayThread(true);
    EXPECT_TRUE(VTL::GetDisplayExecutor()); // the count did not wrap around
    VTL::ReleaseDisplayThread();
    EXPECT_FALSE(VTL::GetDisplayExecutor());
}

TEST(DisplayThread, ReleaseRunsTheWorkAlreadyPosted)
{
    VTL::AcquireDisplayThread(true);
    std::atomic<int> ran{0};
    const auto executor = VTL::GetDisplayExecutor();
    for (int i = 0; i < 50; ++i)
        executor->Post([&ran] {
            Sleep(1);
            ++ran;
        }, 0);
    VTL::ReleaseDisplayThread();
    EXPECT_EQ(ran.load(), 50);
}

TEST(DisplayThread, GlewStartUpIsPostedOnlyWhenAsked)
{
    VTL::AcquireDisplayThread(true);
    VTL::GetDisplayExecutor()->Wait();
    EXPECT_FALSE(OffscreenGLClassRegistered());
    VTL::ReleaseDisplayThread();

    VTL::AcquireDisplayThread(false);
    VTL::GetDisplayExecutor()->Wait();
    EXPECT_TRUE(OffscreenGLClassRegistered());
    VTL::ReleaseDisplayThread();
}

TEST(DisplayThread, PrimaryDevicesRunOnTheDisplayExecutor)
{
    MVN::testing::SetGPUAccelerationAvailable(true);
    ASSERT_TRUE(KSM::Initialize(false, true, false, false, true, KSM::KernelLoadAction(2), nullptr, nullptr, nullptr));
    VTL::AcquireDisplayThread(true);
    const auto executor = VTL::GetDisplayExecutor();
    int bound = 0;
    for (auto framework : {KSM::DeviceFramework::OpenCL, KSM::DeviceFramework::DirectX}) {
        const auto device = VTL::GetPrimaryComputeDevice(framework);
        if (!device)
            continue;
        EXPECT_EQ(KSM::testing::GetExecutor(*device), executor);
        ++bound;
    }
    EXPECT_GT(bound, 0) << "Wine offers OpenCL (PoCL) and Direct3D 12 devices";
    VTL::ReleaseDisplayThread();
    KSM::Terminate();

    MVN::testing::SetGPUAccelerationAvailable(false);
    EXPECT_FALSE(VTL::GetPrimaryComputeDevice(KSM::DeviceFramework::OpenCL));
}

TEST(DisplayThread, ReleaseOnTheMainThreadDoesNotDeadlockWithDisplayWorkWaitingForIt)
{
    qivcore::threads::RegisterMainThread();
    VTL::AcquireDisplayThread(true);
    std::atomic<bool> mainThreadCallRan{false};
    std::atomic<bool> displayWorkPassed{false};
    VTL::GetDisplayExecutor()->Post([&] {
        auto gate = std::make_shared<qivcore::threads::OpenOnceGate>();
        qivcore::threads::AsyncCallFromMainThread([&, gate] {
            mainThreadCallRan = true;
            gate->Open();
        });
        displayWorkPassed = gate->PassThroughFor(10s);
    }, 0);
    Sleep(50); // let the display work start waiting for the main thread
    VTL::ReleaseDisplayThread();
    EXPECT_TRUE(mainThreadCallRan.load());
    EXPECT_TRUE(displayWorkPassed.load());
    qivcore::threads::UnregisterMainThread();
}

} // namespace

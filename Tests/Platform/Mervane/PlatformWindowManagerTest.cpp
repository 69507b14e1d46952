// The registry of windows that media may be drawn into, and the GPU-acceleration switch.
#include <gtest/gtest.h>

#include <windows.h>

#include "Mervane/Mervane.h"
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/TestControls.h"

namespace {

// STATIC is a class Windows predefines, so no window class has to be registered. Without
// WS_VISIBLE the window stays hidden.
HWND MakeWindow()
{
    return CreateWindowExW(0, L"STATIC", L"MervaneTest", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The registry is reached through static calls and outlives a test, so it is cleared on both
// sides. Each test gets one live, unregistered window.
class MervaneWindowRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        MVN::testing::ClearWindowRegistry();
        window_ = MakeWindow();
        // A failure here skips the test body but not TearDown, which is why TearDown checks
        // window_ for null.
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        if (window_)
            DestroyWindow(window_);
        MVN::testing::ClearWindowRegistry();
    }
    HWND window_ = nullptr;
};

TEST_F(MervaneWindowRegistry, RegisteredWindowIsKnownUntilUnregistered)
{
    EXPECT_FALSE(MVN::PlatformWindowManager::IsRegistered(window_));
    MVN::PlatformWindowManager::Register(window_);
    MVN::PlatformWindowManager::Register(window_); // twice is once
    EXPECT_TRUE(MVN::PlatformWindowManager::IsRegistered(window_));
    // One Unregister undoes both Register calls: registration is a state, not a count.
    MVN::PlatformWindowManager::Unregister(window_);
    EXPECT_FALSE(MVN::PlatformWindowManager::IsRegistered(window_));
}

TEST_F(MervaneWindowRegistry, DestroyedWindowIsNoLongerRegistered)
{
    MVN::PlatformWindowManager::Register(window_);
    // Unregister is not called, so the registry itself has to notice that the window is gone.
    DestroyWindow(window_);
    EXPECT_FALSE(MVN::PlatformWindowManager::IsRegistered(window_));
    // Keeps TearDown from destroying the same handle again.
    window_ = nullptr;
}

TEST_F(MervaneWindowRegistry, DependenciesAreCountedAndNeverGoBelowZero)
{
    MVN::PlatformWindowManager::Register(window_);
    EXPECT_TRUE(MVN::PlatformWindowManager::AddDependency(window_));
    EXPECT_TRUE(MVN::PlatformWindowManager::AddDependency(window_));
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window_), 2);
    MVN::PlatformWindowManager::RemoveDependency(window_);
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window_), 1);
    MVN::PlatformWindowManager::RemoveDependency(window_);
    // One removal more than was added; the count has to stay at 0 instead of reaching -1.
    MVN::PlatformWindowManager::RemoveDependency(window_);
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window_), 0);
    EXPECT_TRUE(MVN::PlatformWindowManager::IsRegistered(window_)); // dependencies do not register
}

// Registration and dependencies end separately: a user of the window can still give back its
// dependency after the window was unregistered.
TEST_F(MervaneWindowRegistry, UnregisteringKeepsDependenciesStillHeld)
{
    MVN::PlatformWindowManager::Register(window_);
    EXPECT_TRUE(MVN::PlatformWindowManager::AddDependency(window_));
    MVN::PlatformWindowManager::Unregister(window_);
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window_), 1);
    EXPECT_FALSE(MVN::PlatformWindowManager::IsRegistered(window_));
    MVN::PlatformWindowManager::RemoveDependency(window_);
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window_), 0);
}

// A dependency is taken only on a live registered window; the answer says whether it was.
TEST_F(MervaneWindowRegistry, AddDependencyRefusesWindowsItCannotTake)
{
    const struct {
        const char* name;
        bool registered;
        bool destroyed;
    } cases[] = {{"unregistered", false, false}, {"registered, then destroyed", true, true}};
    // Each case makes its own window, since one of them is destroyed before the call under test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = CreateWindowExW(0, L"STATIC", L"registry test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (c.registered)
            MVN::PlatformWindowManager::Register(window);
        if (c.destroyed)
            DestroyWindow(window);
        EXPECT_FALSE(MVN::PlatformWindowManager::AddDependency(window));
        // A refused call must also leave no count behind.
        EXPECT_EQ(MVN::testing::GetWindowDependencyCount(window), 0);
        // The other case has already destroyed its window.
        if (!c.destroyed)
            DestroyWindow(window);
    }
    EXPECT_FALSE(MVN::PlatformWindowManager::AddDependency(nullptr));
}

// The calls that change the registry must accept null and leave no entry or count under it.
TEST_F(MervaneWindowRegistry, NullWindowIsIgnored)
{
    MVN::PlatformWindowManager::Register(nullptr);
    MVN::PlatformWindowManager::AddDependency(nullptr);
    MVN::PlatformWindowManager::RemoveDependency(nullptr);
    MVN::PlatformWindowManager::Unregister(nullptr);
    EXPECT_FALSE(MVN::PlatformWindowManager::IsRegistered(nullptr));
    EXPECT_EQ(MVN::testing::GetWindowDependencyCount(nullptr), 0);
}

// Runs without the fixture because it needs no window. The checks do not stop the test on failure,
// so the switch is turned on again for later tests either way.
TEST(MervaneGPUAcceleration, AvailableUntilSwitchedOff)
{
    EXPECT_TRUE(MVN::IsGPUAccelerationAvailable());
    MVN::testing::SetGPUAccelerationAvailable(false);
    EXPECT_FALSE(MVN::IsGPUAccelerationAvailable());
    MVN::testing::SetGPUAccelerationAvailable(true);
    EXPECT_TRUE(MVN::IsGPUAccelerationAvailable());
}

} // namespace

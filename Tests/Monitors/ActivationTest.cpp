// Activation is shared by every process on the desktop, so this runs alone.
#include "MonitorTestSupport.h"
#include "WindowUtils.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using VTLTest::TestWindow;

class MonitorActivation : public ::testing::Test {
protected:
    void SetUp() override { VTLTest::RegisterTestMainThread(); }
    void TearDown() override
    {
        // The pump afterwards lets messages left over from the shut-down run before the next test.
        VTL::TerminateWindowUtils();
        qivcore::testing::PumpMessagesFor(50ms);
    }
};

TEST_F(MonitorActivation, AFullScreenWindowDoesNotTakeActivationFromTheHost)
{
    VTL::InitializeWindowUtils();
    HWND window = VTL::GetFullScreenWindow(0);
    ASSERT_NE(window, nullptr);
    // WM_MOUSEACTIVATE carries the hit-test code in the low word and the mouse message in the high
    // word.
    const LPARAM click = MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN);
    {
        // The block ends the host's life: its destructor runs at the closing brace, which leads to
        // the second half of the test.
        TestWindow host(100, 100, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetForegroundWindow(host.get());
        SetActiveWindow(host.get());
        ASSERT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return GetActiveWindow() == host.get(); }, 2000ms));
        EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window), click), MA_NOACTIVATE);
    }
    ASSERT_TRUE(qivcore::testing::PumpMessagesUntil([] { return GetActiveWindow() == nullptr; }, 2000ms));
    // With no active window left in this thread, there is nothing to take activation from, so the
    // same click may activate.
    EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window), click), MA_ACTIVATE);
}

} // namespace

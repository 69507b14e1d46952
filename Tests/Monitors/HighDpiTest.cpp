// Runs in a Wine prefix of its own whose desktop is set to 144 DPI (150 %), by run-high-dpi.sh.
#include "MonitorTestSupport.h"
#include "WindowUtils.h"

#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "Hoxa/TestControls.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using VTL::FullScreenMouseMessage;
using VTLTest::MessageRecorder;

// Every test gets a freshly initialised window layer, display 0's full-screen window and a
// recorder on that window's station. Stopping the recorder comes before the window layer is
// terminated.
class MonitorHighDpi : public ::testing::Test {
protected:
    void SetUp() override
    {
        VTLTest::RegisterTestMainThread();
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        // A fatal failure here skips the test body but not TearDown, so recorder can still be null
        // there.
        ASSERT_EQ(dpi, 144) << "run by run-high-dpi.sh, in a prefix set to LogPixels 144";
        VTL::InitializeWindowUtils();
        window = VTL::GetFullScreenWindow(0);
        ASSERT_NE(window, nullptr);
        recorder = MessageRecorder::Listen(VTL::GetFullScreenWindowStationID());
    }
    void TearDown() override
    {
        if (recorder)
            recorder->Stop();
        // Undoes the application type a test may have set, so the next test starts from the
        // default scaling.
        Hoxa::testing::ResetApplicationInfo();
        VTL::TerminateWindowUtils();
        qivcore::testing::PumpMessagesFor(50ms);
    }

    // The copy held in the member keeps the returned reference valid until the next call. The cast
    // is unchecked, so the station must have carried only mouse messages; an index past the end
    // throws.
    const FullScreenMouseMessage& Message(std::size_t i)
    {
        messages = recorder->Messages();
        return static_cast<const FullScreenMouseMessage&>(*messages.at(i).message);
    }

    HWND window = nullptr;
    std::shared_ptr<MessageRecorder> recorder;
    std::vector<VTLTest::RecordedMessage> messages;
};

TEST_F(MonitorHighDpi, MouseCoordinatesAreDividedByTheScaleFactor)
{
    EXPECT_FLOAT_EQ(VTL::GetViewScaleFactor(window), 1.5f);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(301, 151));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(301, 151));
    // 301 / 1.5 is 200.67 and gives 200; -301 gives -200, where rounding down would give -201. The
    // negative x also has to survive as a signed 16-bit half of the LPARAM.
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(-301, 2));
    ASSERT_EQ(recorder->Count(), 3u);
    const struct {
        std::uint32_t kind;
        std::int32_t x, y;
    } expected[] = {{1, 200, 100}, {2, 200, 100}, {3, -200, 1}}; // truncated toward zero
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Message(i).kind, expected[i].kind);
        EXPECT_EQ(Message(i).window, window);
        EXPECT_EQ(Message(i).x, expected[i].x);
        EXPECT_EQ(Message(i).y, expected[i].y);
    }
}

TEST_F(MonitorHighDpi, ApplicationType4IsNotScaled)
{
    Hoxa::testing::SetApplicationType(4);
    EXPECT_FLOAT_EQ(VTL::GetViewScaleFactor(window), 1.0f);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(301, 151));
    ASSERT_EQ(recorder->Count(), 1u);
    EXPECT_EQ(Message(0).x, 301);
    EXPECT_EQ(Message(0).y, 151);
    // The same window is scaled again at once, so the factor follows the current application type
    // and is not fixed when the window is created.
    Hoxa::testing::SetApplicationType(5);
    EXPECT_FLOAT_EQ(VTL::GetViewScaleFactor(window), 1.5f);
}

} // namespace

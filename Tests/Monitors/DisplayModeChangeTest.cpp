// Real mode changes of the test X server's first monitor, made and undone through Windows; run
// alone, since every process on the server sees them.
#include "DisplayModeChange.h"
#include "MonitorTestSupport.h"
#include "WindowUtils.h"

#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qivcore::geom::RectT;
using VTLTest::MessageRecorder;

RectT<int> RectOf(HWND window)
{
    const RECT r = VTLTest::WindowRect(window);
    // RECT holds edges while RectT holds a position and a size: edges 1280 to 2304 become x 1280,
    // width 1024.
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

class MonitorDisplayModeChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        VTLTest::RegisterTestMainThread();
        VTL::InitializeWindowUtils();
        // The tests compare against fixed coordinates, so any other layout stops them here.
        ASSERT_EQ(VTL::MonitorCount(), 2);
        ASSERT_EQ(VTL::GetMonitorSize(0), RectT<int>(0, 0, 1280, 1024)) << "the test server's layout";
        ASSERT_EQ(VTL::GetMonitorSize(1), RectT<int>(1280, 0, 1024, 768));
        recorder = MessageRecorder::Listen(VTL::GetDisplayConfigurationChangedStationID());
    }
    void TearDown() override
    {
        // Restored first, while the window utilities still run, so that the pump can deal with the
        // resulting change before they are shut down. A test may have restored the mode already,
        // so a second call must do no harm.
        mode.Restore();
        qivcore::testing::PumpMessagesFor(200ms);
        recorder->Stop();
        VTL::TerminateWindowUtils();
        qivcore::testing::PumpMessagesFor(50ms);
    }

    VTLTest::DisplayModeChange mode;
    std::shared_ptr<MessageRecorder> recorder;
};

TEST_F(MonitorDisplayModeChange, OneMessagePerChangeAndTheTableAndWindowsFollow)
{
    // Needed for changes to be noticed at all; the other test leaves it out and sees no message.
    VTL::EnableFullScreenDisplays();
    HWND first = VTL::GetFullScreenWindow(0);
    HWND second = VTL::GetFullScreenWindow(1);
    ASSERT_TRUE(first && second);

    ASSERT_EQ(mode.To(1024, 768), DISP_CHANGE_SUCCESSFUL);
    ASSERT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return recorder->Count() > 0; }, 5000ms));
    // The first message ends the wait above; this extra half second gives a duplicate time to
    // arrive and spoil the count.
    qivcore::testing::PumpMessagesFor(500ms);
    EXPECT_EQ(recorder->Count(), 1u);
    EXPECT_EQ(recorder->Messages()[0].id, VTL::DisplayConfigurationChanged::ID());

    ASSERT_EQ(VTL::MonitorCount(), 2);
    EXPECT_EQ(VTL::GetMonitorSize(0), RectT<int>(0, 0, 1024, 768));
    EXPECT_EQ(VTL::GetMonitorSize(1), RectT<int>(1024, 0, 1024, 768)) << "the second monitor moves left";
    // The handles must survive the change: the windows are moved and resized, not made again.
    EXPECT_EQ(VTL::GetFullScreenWindow(0), first);
    EXPECT_EQ(VTL::GetFullScreenWindow(1), second);
    EXPECT_EQ(RectOf(first), RectT<int>(0, 0, 1024, 768));
    EXPECT_EQ(RectOf(second), RectT<int>(1024, 0, 1024, 768));
    EXPECT_FALSE(IsWindowVisible(first));
    EXPECT_FALSE(IsWindowVisible(second));

    mode.Restore();
    // The recorder keeps the first message, so the count has to pass 1 to show a new one.
    ASSERT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return recorder->Count() > 1; }, 5000ms));
    qivcore::testing::PumpMessagesFor(500ms);
    EXPECT_EQ(recorder->Count(), 2u);
    EXPECT_EQ(VTL::GetMonitorSize(0), RectT<int>(0, 0, 1280, 1024));
    EXPECT_EQ(VTL::GetMonitorSize(1), RectT<int>(1280, 0, 1024, 768));
    EXPECT_EQ(RectOf(second), RectT<int>(1280, 0, 1024, 768));
}

TEST_F(MonitorDisplayModeChange, NothingIsPublishedWithoutEnablingFullScreenDisplays)
{
    ASSERT_EQ(mode.To(1024, 768), DISP_CHANGE_SUCCESSFUL);
    // There is no event to wait for when nothing should happen, so a fixed time is given for a
    // stray message to show up.
    qivcore::testing::PumpMessagesFor(700ms);
    EXPECT_EQ(recorder->Count(), 0u);
    EXPECT_EQ(VTL::GetMonitorSize(0), RectT<int>(0, 0, 1280, 1024)) << "no refresh either";
}

} // namespace

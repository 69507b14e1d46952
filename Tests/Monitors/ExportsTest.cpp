// The monitor and window functions as a host reaches them: through Vistrel.dll's exports.
#include "MonitorTestSupport.h"

#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"

#include <gtest/gtest.h>

namespace {

using qivcore::geom::RectT;

TEST(MonitorExports, AnswerBeforeStartUp)
{
    // InitializeWindowUtils is not called in this test, so each query must give its "no monitor"
    // answer: a count of 0, an empty rectangle, the longest frame duration or a null ID.
    EXPECT_EQ(VTL::MonitorCount(), 0);
    EXPECT_EQ(VTL::GetMonitorSize(0), RectT<int>());
    EXPECT_EQ(VTL::GetMonitorFrameRate(0).Ticks(), INT64_MAX);
    EXPECT_EQ(VTL::GetMonitorID(-1), nullptr);

    VTLTest::TestWindow window(1400, 100, 200, 100);
    // Even a real window has no nearest monitor while none are counted.
    EXPECT_EQ(VTL::FindNearestMonitorIndex(window.get()), -1);
    EXPECT_EQ(VTL::FindNearestMonitorIndexForWindow(window.get()), -1);
    EXPECT_FALSE(VTL::GetViewEnablesHDR(window.get()));
    std::shared_ptr<KrelProfile*> profile;
    std::shared_ptr<qivmediatypes::color::ColorSpace> colorSpace;
    // No monitor, no profile: nothing is made, and (nothing matching) the answer is "changed".
    bool changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceForWindow(window.get(), profile, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(profile);
    EXPECT_FALSE(colorSpace);
    // Cleared so that the second call has to set the flag itself.
    changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceByID(nullptr, profile, colorSpace, &changed);
    EXPECT_TRUE(changed);

    // These work on the window itself and need no monitor table. The rectangle is x, y, width and
    // height, and the three getters must agree on it.
    VTL::SetWindowSize(window.get(), RectT<int>(10, 20, 300, 200));
    EXPECT_EQ(VTL::GetWindowSize(window.get()), RectT<int>(10, 20, 300, 200));
    EXPECT_EQ(VTL::GetViewSize(window.get()), RectT<int>(10, 20, 300, 200));
    EXPECT_EQ(VTL::GetTrackedWindowSize(window.get()), RectT<int>(10, 20, 300, 200));
    EXPECT_FLOAT_EQ(VTL::GetViewScaleFactor(window.get()), 1.0f);
    EXPECT_TRUE(VTL::IsValidView(window.get()));
    EXPECT_FALSE(VTL::IsViewShown(window.get()));
    // Nothing is checked after these two; the point is that they can be called before start-up.
    VTL::ShowWindow(window.get());
    VTL::HideWindow(window.get());

    VTL::EnableFullScreenDisplays();
    EXPECT_NE(VTL::GetDisplayConfigurationChangedStationID(), VTL::GetFullScreenWindowStationID());
    const VTL::FullScreenMouseMessage mouse(1, window.get(), 2, 3);
    // A clone must keep its message type, since receivers tell messages apart by this ID.
    EXPECT_EQ(mouse.Clone()->GetMessageID(), VTL::FullScreenMouseMessage::ID());
    EXPECT_EQ(VTL::DisplayConfigurationChanged().GetMessageID(), VTL::DisplayConfigurationChanged::ID());
}

} // namespace

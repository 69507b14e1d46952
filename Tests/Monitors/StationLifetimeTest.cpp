// In a process of its own: the stations are made once per process, so what happens at the end
// state can only be seen where nothing asked for them before.
#include "DisplayChangeMessages.h"
#include "FullScreenWindowManager.h"
#include "WindowUtils.h"

#include "Vistrel/FullScreenDisplays.h"

#include "qivcore/TestControls.h"
#include "qivcore/appstatemanager.h"
#include "qivcore/messaging.h"
#include "qivcore/nullptrexception.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitorStations, EndWithTheApplicationAndCannotBeMadeAfterIt)
{
    const auto mouse = VTL::GetFullScreenWindowStationID();
    ASSERT_TRUE(qivcore::messaging::IsStationRegistered(mouse));

    qivcore::testing::DriveAppStateTo(qivcore::appstatemanager::kAppStateTerminated);
    EXPECT_FALSE(qivcore::messaging::IsStationRegistered(mouse));
    EXPECT_EQ(VTL::GetFullScreenWindowStationID(), mouse) << "the identifier stays readable";

    // First asked after the end: there is no station, and asking says so every time.
    for (int i = 0; i < 2; ++i) {
        try {
            VTL::GetDisplayConfigurationChangedStationID();
            ADD_FAILURE() << "no exception";
        } catch (const qivcore::NullPtrException& e) {
            EXPECT_NE(e.TypeName().find("ManagedStation"), std::string::npos) << e.TypeName();
        }
    }
}

// After the end state a station getter throws; the window procedures that publish on the
// stations must not let that exception into the system's message dispatch.
TEST(MonitorStations, WindowProceduresContainAnEndedStationsException)
{
    qivcore::testing::DriveAppStateTo(qivcore::appstatemanager::kAppStateTerminated);
    VTL::InitializeWindowUtils();
    HWND window = CreateWindowExW(0, L"STATIC", L"station test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    LRESULT result = -1;
    EXPECT_NO_THROW(result = VTL::DisplayChangeListenerWindowProc(window, WM_DISPLAYCHANGE, 32, 0));
    EXPECT_EQ(result, 0);
    for (const UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
        result = -1;
        EXPECT_NO_THROW(result = VTL::FullScreenWindowProc(window, message, 0, MAKELPARAM(4, 5)));
        EXPECT_EQ(result, 0);
    }
    DestroyWindow(window);
    VTL::TerminateWindowUtils();
}

} // namespace

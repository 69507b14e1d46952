// In a process of its own: the stations are made once per process, so what happens at the end
// state can only be seen where nothing asked for them before.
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

} // namespace

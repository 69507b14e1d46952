/*
 * Checks that Hoxa's application type and headless flag start at 0 and false, hold what the test
 * controls set, and return to those defaults on reset.
 */
#include "Hoxa/Hoxa.h"
#include "Hoxa/TestControls.h"

#include <gtest/gtest.h>

namespace {

class HoxaApplicationInfo : public ::testing::Test {
protected:
    // The settings outlive a single test, so each test ends with a reset, even after a failed
    // expectation.
    void TearDown() override { Hoxa::testing::ResetApplicationInfo(); }
};

TEST_F(HoxaApplicationInfo, ProcessDefaultsAreTypeZeroOnAnInteractiveDesktop)
{
    EXPECT_EQ(Hoxa::GetApplicationType(), 0);
    // The tests run on a visible window station (Wine's desktop on the X server).
    EXPECT_FALSE(Hoxa::GetIsHeadless());
}

TEST_F(HoxaApplicationInfo, SettingsHoldUntilReset)
{
    for (int type : {1, 4, 5, 8}) {
        Hoxa::testing::SetApplicationType(type);
        EXPECT_EQ(Hoxa::GetApplicationType(), type);
    }
    Hoxa::testing::SetIsHeadless(true);
    EXPECT_TRUE(Hoxa::GetIsHeadless());
    Hoxa::testing::SetIsHeadless(false);
    EXPECT_FALSE(Hoxa::GetIsHeadless());

    // Both settings leave their defaults first, so the reset has to restore both.
    Hoxa::testing::SetIsHeadless(true);
    Hoxa::testing::SetApplicationType(5);
    Hoxa::testing::ResetApplicationInfo();
    EXPECT_EQ(Hoxa::GetApplicationType(), 0);
    EXPECT_FALSE(Hoxa::GetIsHeadless());
}

} // namespace

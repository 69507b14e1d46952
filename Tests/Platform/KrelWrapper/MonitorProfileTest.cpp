/*
 * Checks how a display name leads to a colour profile, and how the test controls change that
 * lookup. Profiles are compared with each other and turned into colour spaces to see which one a
 * monitor got. Overrides, the failure switch and the call count outlast a single test, so the
 * fixture resets them on both sides.
 */
#include "IccProfileBuilder.h"

#include "KrelWrapper/KrelWrapper.h"
#include "KrelWrapper/TestControls.h"

#include <gtest/gtest.h>

namespace {

using qivmediatypes::color::TransferFunction;

// The escapes spell \\.\DISPLAY1, the form in which Windows names a display device.
char kDisplay1[] = "\\\\.\\DISPLAY1";
char kDisplay2[] = "\\\\.\\DISPLAY2";

class MonitorProfiles : public ::testing::Test {
protected:
    void SetUp() override { KrelW::testing::ResetMonitorProfiles(); }
    void TearDown() override { KrelW::testing::ResetMonitorProfiles(); }
};

TEST_F(MonitorProfiles, EachMonitorGivesItsICMProfile)
{
    // Wine associates its sRGB profile with every monitor.
    const auto first = KrelW::CreateMonitorKrelProfileN(kDisplay1);
    const auto second = KrelW::CreateMonitorKrelProfileN(kDisplay2);
    ASSERT_NE(first, nullptr);
    // The shared pointer and the handle it holds can each be null, so both are checked.
    ASSERT_NE(*first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(KrelW::KrelProfilesMatch(first, second));
    EXPECT_TRUE(KrelW::KrelProfilesMatch(first, KrelW::CreateMonitorKrelProfileN(kDisplay1)));

    const auto space = KrelW::KrelProfileToColorSpace(first);
    ASSERT_NE(space, nullptr);
    constexpr double kTolerance = 1e-3;
    EXPECT_NEAR(space->GetRed().x, kSRGB.rx, kTolerance);
    EXPECT_NEAR(space->GetRed().y, kSRGB.ry, kTolerance);
    EXPECT_NEAR(space->GetGreen().x, kSRGB.gx, kTolerance);
    EXPECT_NEAR(space->GetGreen().y, kSRGB.gy, kTolerance);
    EXPECT_NEAR(space->GetBlue().x, kSRGB.bx, kTolerance);
    EXPECT_NEAR(space->GetBlue().y, kSRGB.by, kTolerance);
    EXPECT_NEAR(space->GetWhite().x, kSRGB.wx, kTolerance);
    EXPECT_NEAR(space->GetWhite().y, kSRGB.wy, kTolerance);
    EXPECT_EQ(space->GetTransferFunction(), TransferFunction::SRGB);
}

// Both failures give a null shared pointer, not a pointer that holds a null profile.
TEST_F(MonitorProfiles, NoIdentifierOrAnUnknownMonitorGivesNoProfile)
{
    char unknown[] = "\\\\.\\DISPLAY9";
    EXPECT_EQ(KrelW::CreateMonitorKrelProfileN(nullptr), nullptr);
    EXPECT_EQ(KrelW::CreateMonitorKrelProfileN(unknown), nullptr);
}

TEST_F(MonitorProfiles, TestControlsReplaceOneMonitorFailAllAndCountCalls)
{
    IccProfileBuilder p3;
    AddPrimaries(p3, kDisplayP3).CurvesGamma(2.2);
    KrelW::testing::SetMonitorProfileOverride(kDisplay2, p3.Build());
    const auto first = KrelW::CreateMonitorKrelProfileN(kDisplay1);
    const auto second = KrelW::CreateMonitorKrelProfileN(kDisplay2);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(KrelW::KrelProfilesMatch(first, second));
    // Exact on purpose: the curve stores 563/256 = 2.19921875, so the reader has to bring it back
    // to 2.2.
    EXPECT_EQ(KrelW::KrelProfileToColorSpace(second)->GetGamma(), 2.2);

    // The failure switch also wins over the override still set for the second display.
    KrelW::testing::SetMonitorProfileFailure(true);
    EXPECT_EQ(KrelW::CreateMonitorKrelProfileN(kDisplay1), nullptr);
    EXPECT_EQ(KrelW::CreateMonitorKrelProfileN(kDisplay2), nullptr);
    // Two calls that gave a profile and two that failed: failures count as well.
    EXPECT_EQ(KrelW::testing::GetCreateMonitorProfileCallCount(), 4u);

    KrelW::testing::ResetMonitorProfiles();
    EXPECT_EQ(KrelW::testing::GetCreateMonitorProfileCallCount(), 0u);
    // Has to follow the count check, since it makes another call. The second display is back to
    // its usual profile, and the one fetched before the reset can still be compared.
    EXPECT_TRUE(KrelW::KrelProfilesMatch(first, KrelW::CreateMonitorKrelProfileN(kDisplay2)));
}

} // namespace

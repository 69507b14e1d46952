/*
 * Drives the identity getters through one round: empty answers first, then the values handed to
 * the test controls, then empty answers again. The user record, the feature values and the session
 * ID are process-wide state, so the test resets them before it starts and again at the end.
 */
#include "qivappsupport/QRZAdvancedAnalyticsLibraryAPI.h"
#include "qivappsupport/TestControls.h"
#include "qivappsupport/UserRecord.h"

#include <gtest/gtest.h>

namespace {

using qivappsupport::analytics::QRZAdvancedAnalyticsLibraryAPI;
using qivappsupport::user::UserRecord;
namespace controls = qivappsupport::testing;

TEST(QivIdentity, AnswersTheIdentitySetAndNothingBefore)
{
    controls::ResetIdentity();
    EXPECT_EQ(qivappsupport::user::GetUserRecord().userID, "");
    EXPECT_EQ(qivappsupport::user::GetUserFeatureValue(""), 0);
    EXPECT_EQ(QRZAdvancedAnalyticsLibraryAPI::GetSessionID(), "");

    // The user ID ends in a two-byte UTF-8 character, so the comparison below fails if its bytes
    // are altered on the way through.
    controls::SetUserRecord(UserRecord{"user-\xC3\xA9", "cohort", "client 7"});
    controls::SetUserFeatureValue("cohort", -3);
    controls::SetSessionID("session-42");
    const UserRecord record = qivappsupport::user::GetUserRecord();
    EXPECT_EQ(record.userID, "user-\xC3\xA9");
    EXPECT_EQ(record.featureKey, "cohort");
    EXPECT_EQ(record.clientID, "client 7");
    EXPECT_EQ(qivappsupport::user::GetUserFeatureValue(record.featureKey), -3);
    // An unknown key answers 0, so a feature set to 0 looks the same as one not set.
    EXPECT_EQ(qivappsupport::user::GetUserFeatureValue("other"), 0);
    EXPECT_EQ(QRZAdvancedAnalyticsLibraryAPI::GetSessionID(), "session-42");

    controls::ResetIdentity();
    EXPECT_EQ(qivappsupport::user::GetUserRecord().clientID, "");
    EXPECT_EQ(qivappsupport::user::GetUserFeatureValue("cohort"), 0);
    EXPECT_EQ(QRZAdvancedAnalyticsLibraryAPI::GetSessionID(), "");
}

} // namespace

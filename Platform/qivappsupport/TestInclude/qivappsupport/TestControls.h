#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qivappsupport {
namespace user {
struct UserRecord;
}

namespace testing {

struct RegisteredBetaFeature {
    std::string name;
    int stage = 0;
    std::string titleKey;
    std::string descriptionKey;
    std::string trackerKey;
    int visibility = 0;
    int enablementChanges = 0;
    int defaultEnablement = 0;
};

std::vector<RegisteredBetaFeature> GetRegisteredBetaFeatures();
void SetFeatureEnabled(const std::string& name, bool enabled);
void ResetFeatureOverrides();

// The identity the library answers: the user record, per-user feature values by key and the
// analytics session identifier. ResetIdentity empties all three.
void SetUserRecord(const user::UserRecord& record);
void SetUserFeatureValue(const std::string& key, std::int32_t value);
void SetSessionID(const std::string& sessionID);
void ResetIdentity();

} // namespace testing
} // namespace qivappsupport

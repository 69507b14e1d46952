#pragma once
#include <string>
#include <vector>

namespace qivappsupport {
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

} // namespace testing
} // namespace qivappsupport

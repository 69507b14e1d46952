#pragma once
#include <string>

namespace qivappsupport {
namespace feature {

// Values only; their meaning belongs to the application.
enum class FeatureStage : int {};
enum class VisibilityInAllClientApps : int {};
enum class EnablementChanges : int {};
enum class DefaultEnablement : int {};

// A feature under trial, registered for its whole lifetime (one static object each).
class BetaFeature {
public:
    BetaFeature(const char* name, FeatureStage stage, const char* titleKey, const char* descriptionKey,
                const char* trackerKey, VisibilityInAllClientApps visibility, EnablementChanges changes,
                DefaultEnablement defaultEnablement);
    ~BetaFeature();
    BetaFeature(const BetaFeature&) = delete;
    BetaFeature& operator=(const BetaFeature&) = delete;

    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

// Asked afresh on every call: the user may switch a feature at any time.
bool IsFeatureEnabled(const char* name);

} // namespace feature
} // namespace qivappsupport

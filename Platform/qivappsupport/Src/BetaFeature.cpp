/*
 * Keeps a process-wide registry of beta features and answers whether one is enabled. Each
 * BetaFeature enters itself on construction and leaves on destruction, while test overrides sit in
 * a map of their own under the same mutex. An override can therefore be set before its feature
 * exists and outlasts it.
 */
#include "qivappsupport/BetaFeature.h"
#include "qivappsupport/TestControls.h"

#include <map>
#include <mutex>

namespace qivappsupport {
namespace feature {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, testing::RegisteredBetaFeature> features;
    std::map<std::string, bool> overrides;
};

// A BetaFeature's constructor calls this, so the registry is complete before any static feature
// is, and is destroyed after it. The feature's destructor can thus still use it at exit.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

BetaFeature::BetaFeature(const char* name, FeatureStage stage, const char* titleKey, const char* descriptionKey,
                         const char* trackerKey, VisibilityInAllClientApps visibility, EnablementChanges changes,
                         DefaultEnablement defaultEnablement)
    : name_(name ? name : "")
{
    // Null texts become empty strings, because building a std::string from a null pointer is
    // undefined.
    testing::RegisteredBetaFeature f;
    f.name = name_;
    f.stage = static_cast<int>(stage);
    f.titleKey = titleKey ? titleKey : "";
    f.descriptionKey = descriptionKey ? descriptionKey : "";
    f.trackerKey = trackerKey ? trackerKey : "";
    f.visibility = static_cast<int>(visibility);
    f.enablementChanges = static_cast<int>(changes);
    f.defaultEnablement = static_cast<int>(defaultEnablement);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The name is the key, so registering a name again replaces the earlier entry.
    r.features[name_] = f;
}

BetaFeature::~BetaFeature()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.features.erase(name_);
}

bool IsFeatureEnabled(const char* name)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string key = name ? name : "";
    auto o = r.overrides.find(key);
    // An override wins over the default, even for a name that was never registered.
    if (o != r.overrides.end())
        return o->second;
    auto f = r.features.find(key);
    // Any non-zero default counts as enabled; an unknown feature is disabled.
    return f != r.features.end() && f->second.defaultEnablement != 0;
}

} // namespace feature

namespace testing {

std::vector<RegisteredBetaFeature> GetRegisteredBetaFeatures()
{
    auto& r = feature::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<RegisteredBetaFeature> out;
    // The map yields the features sorted by name, not in order of registration.
    for (const auto& kv : r.features)
        out.push_back(kv.second);
    return out;
}

void SetFeatureEnabled(const std::string& name, bool enabled)
{
    auto& r = feature::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.overrides[name] = enabled;
}

void ResetFeatureOverrides()
{
    auto& r = feature::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.overrides.clear();
}

} // namespace testing
} // namespace qivappsupport

/*
 * Checks that a beta feature is registered for as long as its object lives, and that its
 * enablement comes from its default until a switch overrides it. Registered features and overrides
 * are process-wide, so tests use distinct names and the fixture resets the overrides.
 */
#include "qivappsupport/BetaFeature.h"
#include "qivappsupport/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace qivappsupport::feature;
namespace controls = qivappsupport::testing;

// Only the name and default vary; the fixed values are repeated in the lifetime test and must be
// changed in both places. The caller owns the feature, and letting go of it ends the registration.
std::unique_ptr<BetaFeature> MakeFeature(const char* name, int defaultEnablement)
{
    return std::make_unique<BetaFeature>(name, FeatureStage(2), "$$$/Title=T", "$$$/Desc=D", "QIVAP-1",
                                         VisibilityInAllClientApps(1), EnablementChanges(1),
                                         DefaultEnablement(defaultEnablement));
}

bool IsRegistered(const std::string& name)
{
    const auto all = controls::GetRegisteredBetaFeatures();
    return std::any_of(all.begin(), all.end(), [&](const auto& f) { return f.name == name; });
}

class BetaFeatures : public ::testing::Test {
protected:
    void TearDown() override { controls::ResetFeatureOverrides(); }
};

TEST_F(BetaFeatures, RegisteredForTheFeatureObjectsLifetimeWithItsValues)
{
    {
        auto feature = MakeFeature("TestFeatureLifetime", 0);
        const auto all = controls::GetRegisteredBetaFeatures();
        const auto it = std::find_if(all.begin(), all.end(), [](const auto& f) { return f.name == "TestFeatureLifetime"; });
        // Guards the reads through the iterator below.
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->stage, 2);
        EXPECT_EQ(it->titleKey, "$$$/Title=T");
        EXPECT_EQ(it->descriptionKey, "$$$/Desc=D");
        EXPECT_EQ(it->trackerKey, "QIVAP-1");
        EXPECT_EQ(it->visibility, 1);
        EXPECT_EQ(it->enablementChanges, 1);
        EXPECT_EQ(it->defaultEnablement, 0);
    }
    // The feature was destroyed at the end of the scope above, so its name is now unknown and
    // counts as disabled.
    EXPECT_FALSE(IsRegistered("TestFeatureLifetime"));
    EXPECT_FALSE(IsFeatureEnabled("TestFeatureLifetime"));
}

TEST_F(BetaFeatures, EnablementFollowsDefaultThenTheUsersSwitchAskedAfreshEachTime)
{
    auto off = MakeFeature("TestFeatureOff", 0);
    auto on = MakeFeature("TestFeatureOn", 1);
    EXPECT_FALSE(IsFeatureEnabled("TestFeatureOff"));
    EXPECT_TRUE(IsFeatureEnabled("TestFeatureOn"));
    // Unknown and null names are answered with false, so callers need no check of their own.
    EXPECT_FALSE(IsFeatureEnabled("NoSuchFeature"));
    EXPECT_FALSE(IsFeatureEnabled(nullptr));

    controls::SetFeatureEnabled("TestFeatureOff", true);
    EXPECT_TRUE(IsFeatureEnabled("TestFeatureOff"));
    controls::SetFeatureEnabled("TestFeatureOff", false);
    EXPECT_FALSE(IsFeatureEnabled("TestFeatureOff"));
    // A switch works against the default in both directions: it can turn off a feature that is on
    // by default.
    controls::SetFeatureEnabled("TestFeatureOn", false);
    EXPECT_FALSE(IsFeatureEnabled("TestFeatureOn"));

    // Dropping the overrides brings back the defaults, 0 and 1, while both features stay
    // registered.
    controls::ResetFeatureOverrides();
    EXPECT_FALSE(IsFeatureEnabled("TestFeatureOff"));
    EXPECT_TRUE(IsFeatureEnabled("TestFeatureOn"));
}

} // namespace

#include "BetaFeatures.h"
#include "ConsoleCommandTexts.h"

#include "qivappsupport/TestControls.h"
#include "qivcore/TestControls.h"
#include "qivcore/config.h"
#include "qivsystemcompatibilityreport/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const qivappsupport::testing::RegisteredBetaFeature* Find(
    const std::vector<qivappsupport::testing::RegisteredBetaFeature>& all, const std::string& name)
{
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.name == name; });
    return it == all.end() ? nullptr : &*it;
}

TEST(LoadTimeRegistrations, BetaFeaturesCarryTheirStageKeysAndEnablement)
{
    const struct {
        const char* name;
        int stage, visibility;
        const char* tracker;
        const char* titleKey;
    } expected[] = {
        {"VTLSurfaceManagerTracking", 0, 1, "QIVAP-1939",
         "$$$/private/Stravon/Vistrel/BetaFeature/VTLSurfaceManagerTracking/Title=Use new surface tracking system"},
        {"VTLEnableDirectXCompute", 0, 0, "QIVAP-15",
         "$$$/private/Stravon/Vistrel/BetaFeature/EnableDirectXCompute/Title=DirectX Compute"},
        {"VTLEnableDirectXHDR", 2, 1, "QIVAP-704",
         "$$$/Stravon/Vistrel/BetaFeature/EnableDirectXHDR/Title2=Enable DirectX HDR for display on Windows"},
        {"VTLForcePreDownComputeScaleAMD", 0, 1, "QIVAP-1746",
         "$$$/private/Stravon/Vistrel/BetaFeature/ForcePreDownComputeScaleAMD/Title=Force PreDown compute scale on AMD"},
        {"VTLPresentSyncMode", 3, 1, "QIVAP-1487",
         "$$$/private/Stravon/Vistrel/BetaFeature/PresentSyncMode/Title=Add support for different present sync modes"},
    };
    const auto all = qivappsupport::testing::GetRegisteredBetaFeatures();
    for (const auto& e : expected) {
        const auto* f = Find(all, e.name);
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(f->stage, e.stage) << e.name;
        EXPECT_EQ(f->visibility, e.visibility) << e.name;
        EXPECT_EQ(f->enablementChanges, 1) << e.name;
        EXPECT_EQ(f->defaultEnablement, 0) << e.name;
        EXPECT_EQ(f->trackerKey, e.tracker) << e.name;
        EXPECT_EQ(f->titleKey, e.titleKey) << e.name;
    }
    const auto* hdr = Find(all, "VTLEnableDirectXHDR");
    ASSERT_NE(hdr, nullptr);
    EXPECT_NE(hdr->descriptionKey.find("switch on \"Play HDR games and apps\". A DirectX 12"), std::string::npos);
    EXPECT_EQ(hdr->descriptionKey.rfind("$$$/Stravon/Vistrel/BetaFeature/EnableDirectXHDR/Desc2=", 0), 0u);
}

TEST(LoadTimeRegistrations, ConsoleHelpTextsStartWithTheirCommandNames)
{
    EXPECT_EQ(VTL::GravnikTestCommandName(), L"Gravnik.test");
    EXPECT_EQ(VTL::GravnikLaunchCommandName(), L"Gravnik.launch");
    EXPECT_EQ(VTL::GPUExtensionsCommandName(), L"GPUExtensions");
    EXPECT_EQ(VTL::GravnikTestCommandHelp(), L"Gravnik.test [test] - run Gravnik to get information about the system's GPUs");
    EXPECT_EQ(VTL::GravnikLaunchCommandHelp(), L"Gravnik.launch [additional launch args] - launch Gravnik app");
    EXPECT_EQ(VTL::GPUExtensionsCommandHelp(), L"GPUExtensions - Information about available extensions");
}

TEST(LoadTimeRegistrations, InitializersRunInDependencyOrder)
{
    const auto registered = qivcore::testing::GetRegisteredInitializers();
    auto find = [&](const std::string& name) {
        return std::find_if(registered.begin(), registered.end(), [&](const auto& r) { return r.name == name; });
    };
    const auto ksm = find("Vistrel::SetKSMConfiguration");
    const auto gravnik = find("Vistrel::GravnikHost");
    ASSERT_NE(ksm, registered.end());
    ASSERT_NE(gravnik, registered.end());
    EXPECT_EQ(ksm->contextFlags, 4u);
    EXPECT_TRUE(ksm->dependencies.empty());
    EXPECT_EQ(gravnik->contextFlags, 4u);
    EXPECT_EQ(gravnik->dependencies,
              std::vector<std::string>{"qivsystemcompatibilityreport::SystemCompatilityReportRegistrar"});

    qivcore::config::RunRegisteredInitializers();
    EXPECT_NE(qivcore::config::GetConfigurationForModule("Kestrum::BackupInit"), nullptr);
    // The probe's log section went to the compatibility report's registry.
    EXPECT_EQ(qivsystemcompatibilityreport::testing::GetLogSectionFlags(), std::vector<std::uint32_t>{0x1100});
    EXPECT_NE(qivsystemcompatibilityreport::testing::WriteReport().find(L"Gravnik Log:\n"), std::wstring::npos);
}

} // namespace

#include "qivsystemcompatibilityreport/Report.h"
#include "qivsystemcompatibilityreport/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivcore/config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CompatibilityReport, SectionsAreWrittenInRegistrationOrderWhenTheReportIsMade)
{
    int written = 0;
    qivsystemcompatibilityreport::RegisterReportSection(L"First:", [&](std::wostream& out) {
        ++written;
        out << L"one";
    });
    qivsystemcompatibilityreport::RegisterReportSection(L"Second:", [&](std::wostream& out) {
        ++written;
        out << L"two";
    });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(qivsystemcompatibilityreport::ListReportSections(), L"First:\nSecond:\n");
    EXPECT_EQ(qivsystemcompatibilityreport::testing::WriteReport(), L"First:\none\nSecond:\ntwo\n");
    EXPECT_EQ(written, 2);
}

TEST(CompatibilityReport, RegistrarInitializerIsRegisteredWithoutDependencies)
{
    const auto registered = qivcore::testing::GetRegisteredInitializers();
    const auto it = std::find_if(registered.begin(), registered.end(), [](const auto& r) {
        return r.name == "qivsystemcompatibilityreport::SystemCompatilityReportRegistrar";
    });
    ASSERT_NE(it, registered.end());
    EXPECT_TRUE(it->dependencies.empty());
}

} // namespace

#include "qivsystemcompatibilityreport/LogSectionRegistry.h"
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

TEST(CompatibilityReport, LogSectionsRegisteredThroughTheClassFactoryAreWrittenWithTheReport)
{
    using qivsystemcompatibilityreport::ILogSectionRegistry;
    qivcore::classref::InterfaceRef<ILogSectionRegistry> registry;
    ASSERT_GE(qivcore::classref::ClassFactory::CreateInstanceRef(ILogSectionRegistry::kInterfaceID, registry), 0);
    ASSERT_TRUE(registry);
    qivsystemcompatibilityreport::RegisterReportSection(L"Titled:", [](std::wostream& out) { out << L"body"; });

    int calls = 0;
    registry->RegisterLogSection(
        [&](qivcore::UTF8StringStream& out, qivcore::filesupport::File&) {
            ++calls;
            out << "Gravnik Log:\n" << "caf\xC3\xA9\n";
        },
        0x1100);
    // A second instance feeds the same report.
    qivcore::classref::InterfaceRef<ILogSectionRegistry> another;
    ASSERT_GE(qivcore::classref::ClassFactory::CreateInstanceRef(ILogSectionRegistry::kInterfaceID, another), 0);
    another->RegisterLogSection([](qivcore::UTF8StringStream& out, qivcore::filesupport::File&) { out << "last"; },
                                0x1);
    EXPECT_EQ(calls, 0) << "kept, not called, until the report is written";
    EXPECT_EQ(qivsystemcompatibilityreport::testing::GetLogSectionFlags(), (std::vector<std::uint32_t>{0x1100, 0x1}));

    const std::wstring report = L"Titled:\nbody\nGravnik Log:\ncaf\u00E9\nlast";
    EXPECT_EQ(qivsystemcompatibilityreport::testing::WriteReport(), report);
    EXPECT_EQ(qivsystemcompatibilityreport::testing::WriteReport(), report);
    EXPECT_EQ(calls, 2) << "called each time the report is written";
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

#include "qivsystemcompatibilityreport/LogSectionRegistry.h"
#include "qivsystemcompatibilityreport/Report.h"
#include "qivsystemcompatibilityreport/SCRRule.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(CompatibilityReportDelayLoad, BoundOnFirstCallAndEveryEntryPointResolves)
{
    EXPECT_EQ(GetModuleHandleW(L"qivsystemcompatibilityreport.dll"), nullptr);
    const auto rule = qivsystemcompatibilityreport::CreateSCRRule(
        1, "^.*\\bNVIDIA\\b.*$", {{0, 0, 4, 4100}, {0, 0, 4, 5176}, {0, 0, 65535, 65535}, {0, 0, 10, 65535}}, "",
        "", {}, 0);
    EXPECT_NE(GetModuleHandleW(L"qivsystemcompatibilityreport.dll"), nullptr);
    ASSERT_NE(rule, nullptr);
    const qivcore::utility::OSComponentRegistry registry({{1, "NVIDIA GeForce GTX 470", {27, 21, 14, 4500}, ""}});
    EXPECT_EQ(rule->FindMatchingOSComponents(registry).size(), 1u);

    qivsystemcompatibilityreport::RegisterReportSection(L"Delay:", [](std::wostream&) {});
    EXPECT_EQ(qivsystemcompatibilityreport::ListReportSections(), L"Delay:\n");

    // Loading the library registered its log-section class with the core library's factory.
    qivcore::classref::InterfaceRef<qivsystemcompatibilityreport::ILogSectionRegistry> sections;
    EXPECT_GE(qivcore::classref::ClassFactory::CreateInstanceRef(
                  qivsystemcompatibilityreport::ILogSectionRegistry::kInterfaceID, sections),
              0);
    ASSERT_TRUE(sections);
    sections->RegisterLogSection([](qivcore::UTF8StringStream&, qivcore::filesupport::File&) {}, 0x1100);
}

} // namespace

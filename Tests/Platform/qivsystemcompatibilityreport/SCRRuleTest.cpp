#include "qivsystemcompatibilityreport/SCRRule.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

namespace {

using qivcore::utility::OSComponent;
using qivcore::utility::OSComponentRegistry;
using qivcore::utility::OSComponentVersion;
using qivsystemcompatibilityreport::CreateSCRRule;
using qivsystemcompatibilityreport::SCRRule;

constexpr char kNvidiaPattern[] = "^.*\\bNVIDIA\\b.*$";

// The display library's driver rule: NVIDIA drivers 441.00 to 451.76, read from the last five
// digits of the Windows driver version.
std::shared_ptr<SCRRule> NvidiaDriverRule(std::vector<std::shared_ptr<SCRRule>> subRules = {})
{
    return CreateSCRRule(1, kNvidiaPattern,
                         {{0, 0, 4, 4100}, {0, 0, 4, 5176}, {0, 0, 65535, 65535}, {0, 0, 10, 65535}}, "", "",
                         subRules, 0);
}

std::vector<std::string> MatchingNames(const SCRRule& rule, const std::vector<OSComponent>& components)
{
    std::vector<std::string> names;
    for (const auto& c : rule.FindMatchingOSComponents(OSComponentRegistry(components)))
        names.push_back(c.name + " " + c.version.ToString());
    return names;
}

TEST(SCRRuleMatching, DriverRuleMatchesNvidiaDriversInItsRangeOnly)
{
    const struct {
        int type;
        const char* name;
        OSComponentVersion version;
        bool matches;
    } cases[] = {
        {1, "NVIDIA GeForce GTX 470", {27, 21, 14, 4412}, true},
        {1, "NVIDIA GeForce GTX 470", {26, 21, 14, 4100}, true},  // lower end included
        {1, "NVIDIA GeForce GTX 470", {27, 21, 14, 5176}, true},  // upper end included
        {1, "NVIDIA GeForce GTX 470", {26, 21, 14, 4099}, false},
        {1, "NVIDIA GeForce GTX 470", {27, 21, 14, 5177}, false},
        {1, "NVIDIA GeForce GTX 470", {31, 0, 15, 4412}, false},  // 15 reads as 5: driver 544.12
        {1, "NVIDIA GeForce GTX 470", {27, 21, 24, 4412}, true},  // only the last digit of part 3 counts
        {1, "Quadro by NVIDIA", {27, 21, 14, 4412}, true},
        {1, "NVIDIAGeForce", {27, 21, 14, 4412}, false},          // not the word NVIDIA
        {1, "nvidia GeForce", {27, 21, 14, 4412}, false},         // case counts
        {1, "AMD Radeon RX 580", {27, 21, 14, 4412}, false},
        {0, "NVIDIA GeForce GTX 470", {27, 21, 14, 4412}, false}, // not a display driver
    };
    const auto rule = NvidiaDriverRule();
    for (const auto& c : cases) {
        OSComponent component;
        component.type = c.type;
        component.name = c.name;
        component.version = c.version;
        EXPECT_EQ(rule->FindMatchingOSComponents(OSComponentRegistry({component})).size(), c.matches ? 1u : 0u)
            << c.type << " " << c.name << " " << c.version.ToString();
    }
}

TEST(SCRRuleMatching, AllMatchesComeBackInRegistryOrder)
{
    const std::vector<OSComponent> components = {
        {1, "NVIDIA A", {27, 21, 14, 4500}, ""},
        {1, "Intel UHD", {27, 21, 14, 4500}, ""},
        {1, "NVIDIA B", {27, 21, 14, 4200}, ""},
    };
    EXPECT_EQ(MatchingNames(*NvidiaDriverRule(), components),
              (std::vector<std::string>{"NVIDIA A 27.21.14.4500", "NVIDIA B 27.21.14.4200"}));
    EXPECT_TRUE(NvidiaDriverRule()->FindMatchingOSComponents(OSComponentRegistry({})).empty());
}

TEST(SCRRuleMatching, SubRulesNarrowTheRule)
{
    const std::vector<OSComponent> components = {
        {1, "NVIDIA GeForce GTX 470", {27, 21, 14, 4500}, ""},
        {1, "NVIDIA Quadro P4000", {27, 21, 14, 4500}, ""},
    };
    // No versions: any version of a matching name.
    const auto quadro = CreateSCRRule(1, "Quadro", {}, "", "", {}, 0);
    EXPECT_EQ(MatchingNames(*NvidiaDriverRule({quadro}), components),
              (std::vector<std::string>{"NVIDIA Quadro P4000 27.21.14.4500"}));
}

TEST(SCRRuleMatching, InvalidPatternMatchesNothingAndKeepsItsTexts)
{
    const auto rule = CreateSCRRule(1, "([unclosed", {}, "message", "resolution", {}, 3);
    EXPECT_TRUE(rule->FindMatchingOSComponents(OSComponentRegistry({{1, "([unclosed", {}, ""}})).empty());
    EXPECT_EQ(rule->GetIssueText(), "message");
    EXPECT_EQ(rule->GetResolutionText(), "resolution");
    EXPECT_EQ(rule->GetErrorLevel(), 3);
}

TEST(SCRRuleMatching, RunsOverTheProcessRegistry)
{
    qivcore::testing::SetOSComponentRegistry({{1, "NVIDIA GeForce GTX 470", {27, 21, 14, 4500}, "NVIDIA"}});
    const auto registry = OSComponentRegistry::Get(false);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(NvidiaDriverRule()->FindMatchingOSComponents(*registry).size(), 1u);
    qivcore::testing::ResetOSComponentRegistry();
    EXPECT_EQ(OSComponentRegistry::Get(false), nullptr);
}

} // namespace

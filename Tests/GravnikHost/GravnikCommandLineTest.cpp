/*
 * Checks the argument list built for launching the probe tool: how extra text is split, which
 * switches are added or replaced, what the log line shows, and where the tool and its shared
 * memory name come from. The tests read the list, the log line and the name returned by
 * BuildGravnikCommandLine and start no process. Identity, usage logger and debug entries are state
 * shared by the whole program, so the fixture resets them around each test. The launch counter is
 * passed by reference and belongs to each test.
 */
#include "GravnikCommandLine.h"

#include "qivappsupport/TestControls.h"
#include "qivappsupport/UserRecord.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::wstring>;

class GravnikCommandLineTest : public ::testing::Test {
protected:
    // With no identity and the logger off, the lists hold none of the identity switches, which the
    // exact comparisons below count on.
    void SetUp() override
    {
        qivappsupport::testing::ResetIdentity();
        qivcore::testing::SetUsageLoggerEnabled(false);
        qivcore::testing::ClearDebugDatabase();
    }
    void TearDown() override
    {
        qivappsupport::testing::ResetIdentity();
        // The logger is left on for later tests in the program, unlike the state SetUp makes.
        qivcore::testing::SetUsageLoggerEnabled(true);
        qivcore::testing::ClearDebugDatabase();
    }

    // The list without the library's "-A" (the test program's own name) and "-H" (a fresh name).
    static Args WithoutVaryingSwitches(const Args& list)
    {
        Args out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Drops the switch together with its value: -T 2 -A name -i 0 becomes -T 2 -i 0. A
            // switch at the very end has no value to skip and is kept.
            if ((list[i] == L"-A" || list[i] == L"-H") && i + 1 < list.size()) {
                ++i;
                continue;
            }
            out.push_back(list[i]);
        }
        return out;
    }
};

TEST_F(GravnikCommandLineTest, TokensSplitAtBlanksWithRunsSkipped)
{
    // Blanks at the end add no token and an empty text gives none, but a leading blank does give
    // an empty first token.
    struct Case {
        const wchar_t* text;
        Args tokens;
    } cases[] = {
        {L"-T 16 -x", {L"-T", L"16", L"-x"}},
        {L"-a   -b 2   ", {L"-a", L"-b", L"2"}},
        {L" -a 1", {L"", L"-a", L"1"}},
        {L"single", {L"single"}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        VTL::ArgumentTokenizer tokens(c.text);
        Args got;
        // A position of npos marks the end of the text. Asking again after that must give an empty
        // token, as checked after the loop.
        while (tokens.position != std::wstring::npos)
            got.push_back(VTL::NextArgumentToken(tokens));
        EXPECT_EQ(got, c.tokens) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(VTL::NextArgumentToken(tokens), L"");
    }
}

TEST_F(GravnikCommandLineTest, ExtraArgumentsComeFirstAndOverrideTheLibrarysSwitches)
{
    // Extra switches go in front, and the library adds only those not yet given. With -T 16 the
    // mask 526 is left out, and of -a 1 -a 2 only the first pair stays. By default -i carries the
    // counter before the launch, and -s is 1 for counter 0 and 0 for counter 1.
    struct Case {
        const char* name;
        const wchar_t* extra;
        std::uint32_t launchesBefore;
        Args expected; // without -A and -H
    } cases[] = {
        {"no extra, first launch", L"", 0, {L"-T", L"526", L"-i", L"0", L"-s", L"1"}},
        {"no extra, second launch", L"", 1, {L"-T", L"526", L"-i", L"1", L"-s", L"0"}},
        {"mask given", L"-T 16 -x", 0, {L"-T", L"16", L"-x", L"-i", L"0", L"-s", L"1"}},
        {"value that looks like a switch", L"-a -b 2", 0, {L"-a", L"-b", L"2", L"-T", L"526", L"-i", L"0", L"-s", L"1"}},
        {"first occurrence wins", L"-a 1 -a 2", 0, {L"-a", L"1", L"-T", L"526", L"-i", L"0", L"-s", L"1"}},
        {"counter and sentry given", L"-i 9 -s 0", 0, {L"-i", L"9", L"-s", L"0", L"-T", L"526"}},
    };
    for (const Case& c : cases) {
        std::uint32_t counter = c.launchesBefore;
        const VTL::GravnikCommandLine line = VTL::BuildGravnikCommandLine(526, c.extra, counter);
        EXPECT_EQ(WithoutVaryingSwitches(line.arguments), c.expected) << c.name;
        // The counter goes up by one even when the extra text sets -i itself.
        EXPECT_EQ(counter, c.launchesBefore + 1) << c.name;
    }
}

TEST_F(GravnikCommandLineTest, ALaterLaunchUsesTheSentryWhenTheKeySaysSo)
{
    // Counter 4 is past the first launch, where -s would be 0; this entry turns it into 1.
    // TearDown clears it again.
    qivcore::testing::SetDebugEntry("VTL.GravnikAlwaysUseSentry", "true");
    std::uint32_t counter = 4;
    const Args list = WithoutVaryingSwitches(VTL::BuildGravnikCommandLine(2, L"", counter).arguments);
    EXPECT_EQ(list, (Args{L"-T", L"2", L"-i", L"4", L"-s", L"1"}));
}

TEST_F(GravnikCommandLineTest, TheRecordIsNamedLastAndAGivenNameReplacesIt)
{
    std::uint32_t counter = 0;
    const VTL::GravnikCommandLine own = VTL::BuildGravnikCommandLine(14, L"", counter);
    ASSERT_GE(own.arguments.size(), 2u);
    EXPECT_EQ(own.arguments[own.arguments.size() - 2], L"-H");
    // Widening character by character is enough, since the name consists of digits.
    EXPECT_EQ(own.arguments.back(), std::wstring(own.sharedMemoryName.begin(), own.sharedMemoryName.end()));
    // The record's name is left out of the log line altogether, not just withheld.
    EXPECT_EQ(own.logLine.find("-H"), std::string::npos);

    // A given -H moves to the front with the other extra text, and the library then adds none of
    // its own.
    const VTL::GravnikCommandLine given = VTL::BuildGravnikCommandLine(14, L"-H other", counter);
    const Args& list = given.arguments;
    EXPECT_EQ(std::count(list.begin(), list.end(), L"-H"), 1);
    EXPECT_EQ(list[0], L"-H");
    EXPECT_EQ(list[1], L"other");
}

TEST_F(GravnikCommandLineTest, IdentitySwitchesCarryTheUsersValuesButTheLogWithholdsThem)
{
    qivappsupport::user::UserRecord user;
    // Quotes, blanks and something that looks like a switch: the whole text must stay one argument
    // and not bring in a second -H.
    user.userID = "user \"one\" -H evil";
    user.featureKey = "flags";
    user.clientID = "client-7";
    qivappsupport::testing::SetUserRecord(user);
    // The value is stored under the user's featureKey, which is how -3 ends up behind -E.
    qivappsupport::testing::SetUserFeatureValue("flags", -3);
    qivappsupport::testing::SetSessionID("session 42");
    qivcore::testing::SetUsageLoggerEnabled(true);

    std::uint32_t counter = 0;
    const VTL::GravnikCommandLine line = VTL::BuildGravnikCommandLine(14, L"", counter);
    const Args list = WithoutVaryingSwitches(line.arguments);
    // Guards the fixed positions up to list[11] read below.
    ASSERT_GE(list.size(), 12u);
    EXPECT_EQ(Args(list.begin(), list.begin() + 10),
              (Args{L"-T", L"14", L"-E", L"-3", L"-U", L"user \"one\" -H evil", L"-C", L"client-7", L"-S", L"session 42"}));
    // The value of -D is not known beforehand, so only its place and that it is not empty are
    // checked.
    EXPECT_EQ(list[10], L"-D");
    EXPECT_FALSE(list[11].empty());

    // The blank after -3 makes it match a whole logged value. The next loop makes sure the
    // switches themselves are still named.
    for (const char* secret : {"user", "-3 ", "client-7", "session 42"})
        EXPECT_EQ(line.logLine.find(secret), std::string::npos) << secret << " in " << line.logLine;
    for (const char* name : {"-E (withheld) ", "-U (withheld) ", "-C (withheld) ", "-S (withheld) ", "-D (withheld) "})
        EXPECT_NE(line.logLine.find(name), std::string::npos) << name << " missing in " << line.logLine;
    EXPECT_EQ(line.logLine.rfind("Gravnik command line arguments: -T 14 ", 0), 0u) << line.logLine;
    EXPECT_EQ(line.logLine.back(), '\n');
}

TEST_F(GravnikCommandLineTest, TheApplicationNameIsOneBareArgument)
{
    std::uint32_t counter = 0;
    const Args list = VTL::BuildGravnikCommandLine(14, L"", counter).arguments;
    const auto a = std::find(list.begin(), list.end(), L"-A");
    ASSERT_NE(a, list.end());
    ASSERT_NE(a + 1, list.end());
    // The bare program name, with no folder, extension or quotes.
    EXPECT_EQ(a[1], L"GravnikHostTests");
}

TEST_F(GravnikCommandLineTest, TheToolLiesBesideTheLibrary)
{
    const std::wstring path = VTL::GravnikToolPath();
    // 12 is the length of \Gravnik.exe. A longer path leaves room for a folder and keeps the index
    // arithmetic below in range.
    ASSERT_GT(path.size(), 12u);
    EXPECT_EQ(path.substr(path.size() - 12), L"\\Gravnik.exe");
    // A colon in second place means a full path with a drive letter, not one that depends on the
    // current folder.
    EXPECT_EQ(path[1], L':');
}

TEST_F(GravnikCommandLineTest, TheSharedMemoryNameIsTheTimestampThenTheProcessId)
{
    const std::string name = VTL::MakeSharedMemoryName();
    const std::string pid = std::to_string(GetCurrentProcessId());
    ASSERT_GT(name.size(), pid.size());
    EXPECT_EQ(name.substr(name.size() - pid.size()), pid);
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    // The process id is the same for both calls, so the timestamp in front has to differ even
    // between calls made right after each other.
    EXPECT_NE(VTL::MakeSharedMemoryName(), name);
}

} // namespace

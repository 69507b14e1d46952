/*
 * Drives one probe launch at a time, mostly against a child process told how to behave, and checks
 * what the host makes of it: answer, status, time-out count, checkpoints, failure reports, traces
 * and log text. A test chooses the child's behaviour and the deadlines, launches, then reads what
 * the launch left behind. Traces, trails, analytics calls, the launch count and the log outlive a
 * launch, so tests clear them or compare against a reading taken beforehand. Two tests call the
 * exported GravnikLaunch instead and examine the text it writes to a stream.
 */
#include "GravnikTestSupport.h"
#include "PeakMemoryGrowth.h"

#include "Gravnik.h"
#include "GravnikLog.h"
#include "GravnikRunData.h"

#include "Vistrel/Gravnik.h"

#include "qivappsupport/UserRecord.h"
#include "qivcore/appstatemanager.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include <windows.h>

namespace {

using namespace GravnikTesting;

// What one launch hands back. The time-out count goes in as well as out, so it holds the caller's
// earlier count plus whatever this launch added.
struct LaunchOutcome {
    std::uint32_t result = 0;
    std::uint32_t timeouts = 0;
    std::int32_t status = 0;
};

// Makes a single launch, without the fallback launches and the cached answer that VTL::Gravnik
// adds. timeoutsBefore plays the part of earlier time-outs of the same probe: with 2 going in, a
// launch that times out gives 3.
LaunchOutcome Launch(std::uint32_t mask, std::uint32_t timeoutsBefore = 0, const std::wstring& extra = L"")
{
    // Lives until the return, so it spans the whole launch call and not just its start.
    VTL::ProbeLock lock("test");
    LaunchOutcome outcome;
    outcome.timeouts = timeoutsBefore;
    outcome.result = VTL::LaunchGravnik(mask, outcome.timeouts, outcome.status, extra);
    return outcome;
}

// Reads the number after the prefix; strtod stops at the first character that cannot belong to it,
// so text behind the number does no harm. An empty trace gives -1, which fails the lower bounds it
// is compared with. The prefix is not compared, so the trace passed in must already start with it.
double MillisecondsIn(const std::string& trace, const std::string& prefix)
{
    return trace.size() > prefix.size() ? std::strtod(trace.c_str() + prefix.size(), nullptr) : -1;
}

using GravnikLaunchTest = GravnikFixture;

// Every outcome of one launch: what it answers, the status it hands back, what it counts as a
// time-out, its checkpoint and the failure it reports.
TEST_F(GravnikLaunchTest, EachOutcomeIsClassified)
{
    // The lists are compared whole, so an extra checkpoint or failure fails a row too. Status 0
    // alone does not mean success: a version mismatch and a crash both give result 0 with status
    // 0, and only the checkpoint and the failure tell them apart. A launch deadline of 0 times out
    // even with a child that would answer.
    struct Case {
        const char* name;
        const wchar_t* behaviour;
        int launchMs, executionMs;
        std::uint32_t result;
        std::int32_t status;
        std::uint32_t timeouts;
        std::vector<std::string> checkpoints;
        std::vector<std::string> failures;
        const char* trace;
    } cases[] = {
        {"answers", L"answer:0x22E", 20000, 5000, 0x22E, 0, 0, {"gravnik.execComplete"}, {}, "Gravnik result: 558"},
        {"answers 1", L"answer:1", 20000, 5000, 1, 0, 0, {"gravnik.execComplete"}, {}, "Gravnik result: 1"},
        {"never starts", L"never-start", 300, 300, 0, -4, 1, {"gravnik.launchTimeout"}, {"LaunchTimeout"},
         "Gravnik launch timed out after "},
        {"no launch time", L"answer:0x2E", 0, 300, 0, -4, 1, {"gravnik.launchTimeout"}, {"LaunchTimeout"},
         "Gravnik launch timed out after "},
        {"hangs", L"hang", 3000, 400, 0, -2, 1, {"gravnik.execHang"}, {"ExecTimeout"},
         "Gravnik hung during execution after "},
        {"version mismatch", L"mismatch", 20000, 5000, 0, 0, 0, {"gravnik.versMismatch"}, {"VersionMismatch"},
         "GravnikRunData version mismatch detected"},
        {"crashes", L"crash", 20000, 5000, 0, 0, 0, {"gravnik.crashed"}, {"Crash"}, "GravnikRunData crashed detected"},
        {"exits without status", L"no-status", 20000, 5000, 0, -7, 0, {"gravnik.sharedMemoryError"},
         {"SharedMemoryError"}, "GravnikRunData crashed detected"},
        {"spoils the record", L"scribble", 20000, 5000, 0, -7, 0, {"gravnik.sharedMemoryError"},
         {"SharedMemoryError"}, "GravnikRunData crashed detected"},
        {"exits without finishing", L"no-finish:0x22E", 20000, 5000, 0x22E, 0, 0, {"gravnik.execComplete"}, {},
         "Gravnik result: 558"},
        {"answer too big", L"answer:0x33F", 20000, 5000, 0, -12, 0, {"gravnik.execComplete", "gravnik.invalidResult"},
         {"InvalidResult"}, "Gravnik result: 831"},
        {"CPU path with shaders", L"answer:3", 20000, 5000, 0, -12, 0, {"gravnik.execComplete", "gravnik.invalidResult"},
         {"InvalidResult"}, "Gravnik result: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFaultChild(c.behaviour);
        SetDeadlines(c.launchMs, c.executionMs);
        // Several rows expect the same trace, such as "GravnikRunData crashed detected", so one
        // left over from an earlier row could satisfy a later one.
        qivcore::testing::ClearTraces();
        qivcore::testing::ClearTrails();
        Tallyon::testing::ClearAnalyticsCalls();
        const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();

        const LaunchOutcome outcome = Launch(0x22E);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.timeouts, c.timeouts);
        EXPECT_EQ(CheckpointNames(), c.checkpoints);
        EXPECT_EQ(FailureStatuses(), c.failures);
        EXPECT_FALSE(TraceStartingWith(c.trace).empty()) << c.trace;
        EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore + 1);
        const auto trails = qivcore::testing::GetTrails();
        ASSERT_FALSE(trails.empty());
        // The trail names the mask that was asked for, in decimal (0x22E is 558), whatever the
        // child answered.
        EXPECT_EQ(TrailText(trails[0], "Test"), "558");
        EXPECT_EQ(TrailText(trails[0], "checkpoint_level"), "debug");
        // The third value of a failure report is the number of its launch, counting on from the
        // launches before this row. Rows without a failure pass through here with nothing to
        // compare.
        for (const auto& call : Tallyon::testing::GetAnalyticsCalls("LogGravnikFailure"))
            EXPECT_EQ(std::get<std::int64_t>(call.values.at(2)), static_cast<std::int64_t>(launchesBefore + 1));
    }
}

// A tool that writes to both streams without end costs the host a bounded amount of memory, and its
// launch is still an execution hang.
TEST_F(GravnikLaunchTest, AToolFloodingItsOutputCostsBoundedMemory)
{
    UseFaultChild(L"flood");
    SetDeadlines(3000, 2000);
    const std::size_t logBefore = VTL::GetGravnikLog().size();
    // Has to exist before the launch, since growth is measured from here to Stop().
    VtlTesting::PeakMemoryGrowth growth;

    const LaunchOutcome outcome = Launch(0x2E);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.status, -2);
    EXPECT_EQ(outcome.timeouts, 1u);
    EXPECT_EQ(CheckpointNames(), std::vector<std::string>{"gravnik.execHang"});
    // The child-run task reads on until its own time-out, then writes what it kept to the log.
    std::string added;
    // The launch returns at its own deadline, before this text is sure to be in the log, so poll
    // for up to 300 waits of 50 ms, about 15 seconds.
    for (int i = 0; i < 300 && added.find("Gravnik Error Output: \n") == std::string::npos; ++i) {
        Sleep(50);
        added = VTL::GetGravnikLog().substr(logBefore);
    }
    // Stopped only after the wait, so that memory used for reading on after the launch returned is
    // counted too.
    const std::uint64_t grown = growth.Stop();
    ASSERT_NE(added.find("Gravnik Error Output: \n"), std::string::npos) << added.substr(0, 2000);
    EXPECT_NE(added.find("bytes truncated"), std::string::npos);
    // 4u << 20 is 4 MiB, or 4,194,304 bytes, for the text kept; the looser 64 MiB below is for the
    // growth of the whole process.
    EXPECT_LT(added.size(), 4u << 20);
    EXPECT_LT(grown, 64u << 20) << "private bytes grew by " << (grown >> 20) << " MiB";
}

// Each time-out of the same probe makes the next launch's deadlines half as long again.
TEST_F(GravnikLaunchTest, DeadlinesGrowWithTheProbesTimeOuts)
{
    // The lower bounds are the base deadline plus half of it per earlier time-out: 400, 600 and
    // 800 ms from a base of 400, and 1000 ms for the hang from a base of 500 with two time-outs
    // before it. The upper bounds leave room for scheduling delays.
    struct Case {
        const wchar_t* behaviour;
        std::uint32_t timeoutsBefore;
        const char* trace;
        double atLeastMs, belowMs;
    } cases[] = {
        {L"never-start", 0, "Gravnik launch timed out after ", 400, 1200},
        {L"never-start", 1, "Gravnik launch timed out after ", 600, 1500},
        {L"never-start", 2, "Gravnik launch timed out after ", 800, 1700},
        {L"hang", 2, "Gravnik hung during execution after ", 1000, 20000},
    };
    SetDeadlines(400, 500);
    for (const Case& c : cases) {
        UseFaultChild(c.behaviour);
        qivcore::testing::ClearTraces();
        // A hang is recognised only once the child has started, so this row gets longer to start;
        // otherwise it could end as one more launch time-out. It is the last row, so the change
        // reaches no other.
        if (std::wstring(c.behaviour) == L"hang")
            SetDeadlines(3000, 500);
        const LaunchOutcome outcome = Launch(0x0E, c.timeoutsBefore);
        EXPECT_EQ(outcome.timeouts, c.timeoutsBefore + 1);
        const double ms = MillisecondsIn(TraceStartingWith(c.trace), c.trace);
        EXPECT_GE(ms, c.atLeastMs) << c.trace << c.timeoutsBefore;
        EXPECT_LT(ms, c.belowMs) << c.trace << c.timeoutsBefore;
    }
}

// Two ways to get an answer with no child started. The override is read as a decimal mask, so
// "526" comes back as 0x20E; an application that is terminating gets 0x0E. The child is set to
// answer 0x2E, so neither value can have come from it.
TEST_F(GravnikLaunchTest, AnOverrideOrAnEndingApplicationLaunchesNothing)
{
    UseFaultChild(L"answer:0x2E");
    const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();
    qivcore::testing::SetDebugEntry("VTL.GravnikOverride", "526");
    const LaunchOutcome forced = Launch(0x22E);
    EXPECT_EQ(forced.result, 0x20Eu);
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore);
    EXPECT_TRUE(qivcore::testing::GetTrails().empty());
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls().empty());

    // Removed first, or it could answer the second launch as well.
    qivcore::testing::ClearDebugEntry("VTL.GravnikOverride");
    qivcore::testing::DriveAppStateTo(qivcore::appstatemanager::kAppStateTerminating);
    const LaunchOutcome ending = Launch(0x22E);
    qivcore::testing::ResetAppState();
    EXPECT_EQ(ending.result, 0x0Eu);
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore);
    EXPECT_FALSE(TraceStartingWith("Abandoning Gravnik run due to app shutdown").empty());
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls().empty());
}

TEST_F(GravnikLaunchTest, ARecordNameSomeoneElseHoldsIsRefused)
{
    UseFaultChild(L"answer:0x2E");
    const std::string name = "VistrelTakenRecord" + std::to_string(GetCurrentProcessId());
    // As large as a real record, 627944 bytes, so the refusal is down to the name being in use and
    // not to a size that does not fit.
    HANDLE taken = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 627944, name.c_str());
    ASSERT_TRUE(taken);
    VTL::SetGravnikRecordNameForTesting(name);
    const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();

    const LaunchOutcome outcome = Launch(0x2E);
    // Closed only after the launch, because the name exists just as long as something holds the
    // mapping open.
    CloseHandle(taken);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.status, -8);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore + 1);
    const auto failures = Tallyon::testing::GetAnalyticsCalls("LogGravnikFailure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(std::get<std::string>(failures[0].values.at(0)), "HostSharedMemoryError");
    EXPECT_EQ(std::get<std::string>(failures[0].values.at(1)), "NotStarted");
    EXPECT_TRUE(qivcore::testing::GetTrails().empty());
}

// Values with blanks, quotes and switch-like text reach the child as one argument each, and the
// child is pointed at the record the run watches.
TEST_F(GravnikLaunchTest, HostileValuesStayOneArgumentEach)
{
    qivappsupport::user::UserRecord user;
    // The user ID carries quotes and a switch, and the client ID ends in a backslash, which would
    // escape a closing quote placed right after it. The session ID looks like a second -T switch.
    user.userID = "user \"one\" -H evil";
    user.clientID = "C:\\path with\\ trailing\\";
    qivappsupport::testing::SetUserRecord(user);
    qivappsupport::testing::SetSessionID("-T 1");
    UseFaultChild(L"argv");
    SetDeadlines(20000, 5000);

    std::ostringstream out;
    const std::uint32_t result = VTL::GravnikLaunch(out, 0x2E, L"-x \"quoted\" -y a\\\"b");
    EXPECT_EQ(result, 0x2Eu) << out.str();
    const std::string text = out.str();
    std::vector<std::string> argv;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the line feed; a carriage return left behind would become part of
        // the argument.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("argv: ", 0) == 0)
            argv.push_back(line.substr(6));
    }
    // The extra switches come first, split at blanks, with their quotes and backslashes kept as
    // plain characters. The mask follows in decimal, 0x2E as 46.
    const std::vector<std::string> expectedStart = {"-x", "\"quoted\"", "-y", "a\\\"b", "-T", "46", "-U",
                                                    "user \"one\" -H evil", "-C", "C:\\path with\\ trailing\\"};
    ASSERT_GE(argv.size(), expectedStart.size()) << text;
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + expectedStart.size()), expectedStart);
    // The one -H and the one -T are the host's own switches; a second would mean that the user ID
    // or the session ID had been split.
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "-H"), 1) << text;
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "-T"), 1) << text;
    EXPECT_NE(std::find(argv.begin(), argv.end(), "GravnikHostTests"), argv.end()) << "the bare application name";
    // The log shows the switches, never the identity values.
    EXPECT_NE(text.find("Gravnik command line arguments: -x \"quoted\" -y a\\\"b -T 46 -U (withheld) -C (withheld) "
                        "-A GravnikHostTests -S (withheld) "),
              std::string::npos)
        << text;
    // 6 is the length of "argv: ", so the first mention of the user must be the child's own echo.
    // If the user appeared nowhere, the left side would be npos and the right side 5, which fails
    // too.
    EXPECT_EQ(text.find("user \"one\""), text.find("argv: user \"one\"") + 6) << "only the child names the user";
}

// The export hands back what this launch added to the probe log: the child's output included,
// nothing of earlier launches.
TEST_F(GravnikLaunchTest, TheLaunchExportReturnsThisLaunchsLog)
{
    UseFaultChild(L"phases");
    SetDeadlines(20000, 8000);
    std::ostringstream first;
    EXPECT_EQ(VTL::GravnikLaunch(first, 0x0E, L""), 0x0Eu);
    std::ostringstream second;
    EXPECT_EQ(VTL::GravnikLaunch(second, 0x2E, L""), 0x2Eu);

    for (const std::string& text : {first.str(), second.str()}) {
        EXPECT_EQ(text.find("Gravnik launching with test mask "), 0u) << text;
        EXPECT_EQ(text.find("Gravnik launching with test mask ", 1), std::string::npos) << text;
        EXPECT_NE(text.find("Gravnik Output: \n"), std::string::npos) << text;
        std::size_t at = 0;
        for (const char* phase : {"NotStarted", "KSMInitialize", "TestGPUComputation", "TestDXDisplay", "TestGLDisplay"}) {
            // Each search starts where the last phase was found, so this checks order as well as
            // presence. The order is not that of the phase numbers: TestGPUComputation is 4, yet
            // comes before TestDXDisplay, which is 2.
            at = text.find(std::string("GPU test phase ") + phase + " took ", at);
            EXPECT_NE(at, std::string::npos) << phase << " in " << text;
        }
    }
    EXPECT_NE(first.str().find("Gravnik result: 14\n\n"), std::string::npos);
    EXPECT_NE(second.str().find("Gravnik result: 46\n\n"), std::string::npos);
}

} // namespace

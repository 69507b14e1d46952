/*
 * Exercises the whole probe as start-up uses it: VTL::Gravnik launches a tool, falls back to
 * narrower masks when that fails, and keeps the answer, and VTL::Initialize succeeds only if the
 * answer is not zero. Because the answer is kept, the fixture and the table loops reset the probe
 * so that each case really runs one. Most tests put a scripted child in the tool's place, with a
 * comma-separated list giving one behaviour per launch and the last one repeating. Outcomes are
 * read from the analytics report, the trails, the log and the launch count.
 */
#include "GravnikTestSupport.h"

#include "DirectXContextStartup.h"
#include "Gravnik.h"
#include "GravnikLog.h"
#include "Startup.h"

#include "Vistrel/Gravnik.h"
#include "Vistrel/Lifecycle.h"
#include "Vistrel/SurfaceCreation.h"

#include "Mervane/PlatformWindowManager.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace GravnikTesting;

// Marks a table row that expects whatever GravnikRequestMask gives, which is known only at run
// time.
constexpr std::uint32_t kWholeRequest = 0xFFFFFFFF;

// Gives each test a probe with no answer kept from before, and replaces the DirectX context
// start-up with one that just returns a default result. Both are undone before the base fixture is
// torn down.
class GravnikProbeTest : public GravnikFixture {
protected:
    void SetUp() override
    {
        GravnikFixture::SetUp();
        VTL::ResetGravnikForTesting();
        VTL::SetDirectXContextStartupForTesting([] { return VTL::DirectXContextStartupResult(); });
    }
    void TearDown() override
    {
        VTL::ResetGravnikForTesting();
        VTL::SetDirectXContextStartupForTesting(nullptr);
        GravnikFixture::TearDown();
    }

    struct Summary {
        std::int64_t result = -1, runs = -1, timeouts = -1;
    };
    // The probe's analytics report; runs -1 when there was none.
    static Summary Reported()
    {
        const auto calls = Tallyon::testing::GetAnalyticsCalls("LogGravnik");
        // Two reports are treated like none: a probe has to report exactly once, so a second
        // report leaves -1 in each field and fails the caller's comparisons.
        if (calls.size() != 1)
            return {};
        return {std::get<std::int64_t>(calls[0].values.at(0)), std::get<std::int64_t>(calls[0].values.at(1)),
                std::get<std::int64_t>(calls[0].values.at(2))};
    }

    // Level, run count and time-out count of the first gravnik.failure checkpoint, as text. An
    // empty list means that the probe did not end in total failure.
    static std::vector<std::string> FailureCheckpoint()
    {
        for (const auto& record : qivcore::testing::GetTrails())
            if (TrailText(record, qivcore::debug::murlo::kCheckpointName) == "gravnik.failure")
                return {TrailText(record, "checkpoint_level"), TrailText(record, "Run"), TrailText(record, "Timeouts")};
        return {};
    }
};

// The built probe tool answers through the record and its exit code; the answer is cached.
TEST_F(GravnikProbeTest, TheProbeToolAnswersOnceAndStartUpUsesIt)
{
    SetDeadlines(20000, 20000);
    const std::uint32_t request = VTL::GravnikRequestMask();
    const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();
    ASSERT_TRUE(VTL::Initialize());
    // Initialize has already run the probe, so this reads the kept answer. What the real tool
    // answers depends on the machine, so the checks compare it with the request, the log and the
    // report instead of a fixed value.
    const std::uint32_t answer = VTL::Gravnik();
    EXPECT_NE(answer, 0u);
    // Only what was asked for, and OpenGL without shader programs once DirectX display passed.
    EXPECT_EQ(answer & ~(request | VTL::kGravnikOpenGLWithoutShaders), 0u);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore + 1);
    const std::string log = VTL::GetGravnikLog();
    EXPECT_NE(log.find("Gravnik launching with test mask " + std::to_string(request) + "\n"), std::string::npos);
    EXPECT_NE(log.find("Gravnik result: " + std::to_string(answer) + "\n\n"), std::string::npos) << log;
    EXPECT_EQ(CheckpointNames(), std::vector<std::string>{"gravnik.execComplete"});
    const Summary reported = Reported();
    EXPECT_EQ(reported.result, answer);
    EXPECT_EQ(reported.runs, 1);
    EXPECT_EQ(reported.timeouts, 0);
    VTL::Terminate();

    // The answer outlives Terminate, so shutting down and asking again costs no launch.
    EXPECT_EQ(VTL::Gravnik(), answer);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore + 1) << "the second call launches nothing";
}

// A console launch of the tool that hangs to its deadline while the host, on another thread, shuts
// the library down, once after making a surface (its creator asks for the cached answer under the
// library mutex, its OpenGL context on the display thread asks again): nothing waits for the launch.
TEST_F(GravnikProbeTest, ASurfaceAndShutDownGoOnWhileALaunchHangs)
{
    using std::chrono::milliseconds;
    for (const bool makeSurface : {true, false}) {
        SCOPED_TRACE(makeSurface ? "surface, then shut-down" : "shut-down");
        // A preset answer lets Initialize finish without a probe run, which leaves the hanging
        // child below as the only one.
        VTL::SetGravnikRunResultForTesting(0x2E); // OpenGL display
        ASSERT_TRUE(VTL::Initialize());
        UseFaultChild(L"hang");
        SetDeadlines(20000, 8000);
        qivcore::testing::ClearTraces();
        const std::size_t logBefore = VTL::GetGravnikLog().size();
        std::thread launch([] {
            std::ostringstream out;
            VTL::GravnikLaunch(out, 0x2E, L"");
        });
        // Waits up to about 5 seconds for the launch to log its command line. Searching from
        // logBefore skips the same line from earlier launches.
        for (int i = 0;
             i < 500 && VTL::GetGravnikLog().find("Gravnik command line arguments: ", logBefore) == std::string::npos; ++i)
            Sleep(10);
        Sleep(500); // the child reports its start

        const HWND window = CreateWindowExW(0, L"STATIC", L"host view", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                            nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window);
        MVN::PlatformWindowManager::Register(window);
        auto start = std::chrono::steady_clock::now();
        if (makeSurface) {
            // The reference ends with this block, so the surface is let go before Terminate is
            // called.
            qivcore::classref::InterfaceRef<VTL::ISurface> surface = VTL::CreateVistrel(window, nullptr, false);
            EXPECT_TRUE(surface);
        }
        const auto created = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        VTL::Terminate();
        const auto ended = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        MVN::PlatformWindowManager::Unregister(window);
        DestroyWindow(window);
        launch.join();

        // The child hangs for 8000 ms, so waiting for it would show. Even after the 500 ms sleep
        // and a creation of nearly 3000 ms, some 4500 ms would be left, more than the 4000 allowed
        // for the shut-down.
        EXPECT_LT(created.count(), 3000) << "the creation waited for the launch";
        EXPECT_LT(ended.count(), 4000) << "shut-down waited for the launch";
        EXPECT_FALSE(TraceStartingWith("Gravnik hung during execution after ").empty())
            << "the launch itself ran to its deadline";
        // Drops the preset answer, so the next pass starts afresh.
        VTL::ResetGravnikForTesting();
    }
}

// A first launch that fails in each way, and what the whole probe then answers start-up.
TEST_F(GravnikProbeTest, EachFailureOfTheFullMaskFallsBackAndStartUpSurvives)
{
    // When the full mask fails, 0x20 and 0x0E are launched next and their answers joined:
    // "hang,echo" gives 0x2E in three runs. With "crash,echo,crash" 0x20 answers and 0x0E crashes,
    // which leaves 0x20. Only if both fail do 0x02 and then 0x01 follow, making five runs. A
    // launch time-out is the one failure here that gets the full mask again, so "never-start,echo"
    // still gives the whole request, in two runs.
    struct Case {
        const char* name;
        const wchar_t* behaviours;
        int launchMs, executionMs;
        std::uint32_t answer; // kWholeRequest: what was asked for
        std::int64_t runs, timeouts;
        const char* firstCheckpoint;
        std::vector<std::string> failures;
    } cases[] = {
        {"answers", L"echo", 20000, 5000, kWholeRequest, 1, 0, "gravnik.execComplete", {}},
        {"launch time-out, then answers", L"never-start,echo", 1500, 300, kWholeRequest, 2, 1, "gravnik.launchTimeout",
         {"LaunchTimeout"}},
        {"hangs", L"hang,echo", 3000, 300, 0x2E, 3, 1, "gravnik.execHang", {"ExecTimeout"}},
        {"version mismatch", L"mismatch,echo", 20000, 5000, 0x2E, 3, 0, "gravnik.versMismatch", {"VersionMismatch"}},
        {"crashes", L"crash,echo", 20000, 5000, 0x2E, 3, 0, "gravnik.crashed", {"Crash"}},
        {"exits without status", L"no-status,echo", 20000, 5000, 0x2E, 3, 0, "gravnik.sharedMemoryError",
         {"SharedMemoryError"}},
        {"invalid answer", L"answer:0x33F,echo", 20000, 5000, 0x2E, 3, 0, "gravnik.execComplete", {"InvalidResult"}},
        {"CPU path with shaders", L"answer:3,echo", 20000, 5000, 0x2E, 3, 0, "gravnik.execComplete", {"InvalidResult"}},
        {"OpenCL alone survives", L"crash,echo,crash", 20000, 5000, 0x20, 3, 0, "gravnik.crashed", {"Crash", "Crash"}},
        {"only the CPU path", L"crash,crash,crash,crash,echo", 20000, 5000, 0x1, 5, 0, "gravnik.crashed",
         {"Crash", "Crash", "Crash", "Crash"}},
        {"everything crashes", L"crash", 20000, 5000, 0x0, 5, 0, "gravnik.crashed",
         {"Crash", "Crash", "Crash", "Crash", "Crash"}},
        {"everything hangs", L"hang", 3000, 300, 0x0, 5, 5, "gravnik.execHang",
         {"ExecTimeout", "ExecTimeout", "ExecTimeout", "ExecTimeout", "ExecTimeout"}},
    };
    const std::uint32_t request = VTL::GravnikRequestMask();
    // The fallback rows expect 0x2E, which holds only if those bits were asked for in the first
    // place, so any other request stops the test here.
    ASSERT_EQ(request & 0xFF, 0x2Eu) << "OpenCL and the shader tests are asked for";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, each row after the first would be answered with the result of the row
        // before.
        VTL::ResetGravnikForTesting();
        qivcore::testing::ClearTrails();
        Tallyon::testing::ClearAnalyticsCalls();
        UseFaultChild(c.behaviours);
        SetDeadlines(c.launchMs, c.executionMs);
        const std::uint32_t expected = c.answer == kWholeRequest ? request : c.answer;

        const auto began = std::chrono::steady_clock::now();
        const bool started = VTL::Initialize();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(started, expected != 0);
        // Initialize has run the probe, so this must not start another; a second one would add a
        // report, and Reported() would then give -1.
        EXPECT_EQ(VTL::Gravnik(), expected);
        EXPECT_LT(took, std::chrono::seconds(30));
        const Summary reported = Reported();
        EXPECT_EQ(reported.result, expected);
        EXPECT_EQ(reported.runs, c.runs);
        EXPECT_EQ(reported.timeouts, c.timeouts);
        const auto names = CheckpointNames();
        ASSERT_FALSE(names.empty());
        // Only the first checkpoint belongs to the full mask; the later ones come from the
        // fallback launches. The failures below are those of all launches together.
        EXPECT_EQ(names[0], c.firstCheckpoint);
        EXPECT_EQ(FailureStatuses(), c.failures);
        // An answer reached by falling back, even the CPU path alone (0x1), is not a total failure
        // and leaves no such checkpoint.
        if (expected == 0)
            EXPECT_EQ(FailureCheckpoint(), (std::vector<std::string>{"error", std::to_string(c.runs),
                                                                     std::to_string(c.timeouts)}));
        else
            EXPECT_TRUE(FailureCheckpoint().empty());
        VTL::Terminate();
    }
}

// A tool that is not there fails at once, one that never starts times out: both end in a total
// failure after every fallback, at most seven launches.
TEST_F(GravnikProbeTest, AToolThatNeverAnswersEndsInTotalFailure)
{
    // The full mask and the fallbacks 16, 32, 14, 2 and 1 make six launches. A launch time-out
    // earns the full mask a second try, hence seven, each of them timing out.
    struct Case {
        const char* name;
        bool missing;
        std::int64_t runs, timeouts;
    } cases[] = {
        {"missing", true, 6, 0},
        {"never starts", false, 7, 7},
    };
    // With both frameworks supported, mask 16 joins the fallbacks, so a failing probe takes six
    // launches where the table of the test above has five.
    SupportFrameworks(true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTL::ResetGravnikForTesting();
        qivcore::testing::ClearTrails();
        Tallyon::testing::ClearAnalyticsCalls();
        if (c.missing)
            VTL::SetGravnikToolForTesting(BinDir() + L"NoSuchProbeTool.exe");
        else
            UseFaultChild(L"never-start");
        // Kept short because the second case waits out seven launch deadlines, which grow with
        // each time-out.
        SetDeadlines(200, 200);
        const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();

        EXPECT_FALSE(VTL::Initialize());
        EXPECT_EQ(VTL::Gravnik(), 0u);
        EXPECT_EQ(VTL::GravnikLaunchCount() - launchesBefore, static_cast<std::uint32_t>(c.runs));
        const Summary reported = Reported();
        EXPECT_EQ(reported.result, 0);
        EXPECT_EQ(reported.runs, c.runs);
        EXPECT_EQ(reported.timeouts, c.timeouts);
        EXPECT_EQ(FailureCheckpoint(),
                  (std::vector<std::string>{"error", std::to_string(c.runs), std::to_string(c.timeouts)}));
        EXPECT_EQ(qivcore::testing::GetTrailMarkers()["GravnikResult"], "kTotalGPUFailure");
        VTL::Terminate();
    }
    const std::string log = VTL::GetGravnikLog();
    // The line end is part of the search, or mask 1 would be found in 14 and 16.
    for (const char* mask : {"16\n", "32\n", "14\n", "2\n", "1\n"})
        EXPECT_NE(log.find(std::string("Gravnik launching with test mask ") + mask), std::string::npos) << mask;
}

// The switches that answer without a probe run, and the one that takes shader programs away.
TEST_F(GravnikProbeTest, SwitchesThatForceOrNarrowTheAnswer)
{
    // launches tells whether a child runs at all, cached whether the answer outlasts the switch.
    // Disabling shaders takes the 0x0E bits from the child's answer: 0x2E becomes 0x20, while 0x0E
    // has nothing left and becomes the CPU path, 0x1.
    struct Case {
        const char* name;
        const char* key;
        const wchar_t* behaviour;
        std::uint32_t answer;
        bool launches, cached;
    } cases[] = {
        {"total failure forced", "VTL.ForceTotalFailure", L"echo", 0, false, false},
        {"CPU only forced", "VTL.ForceCPUOnly", L"echo", 1, false, false},
        {"shaders disabled", "VTL.DisablePixelFormatShaders", L"answer:0x2E", 0x20, true, true},
        {"shaders disabled, nothing else", "VTL.DisablePixelFormatShaders", L"answer:0x0E", 0x1, true, true},
    };
    SetDeadlines(20000, 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTL::ResetGravnikForTesting();
        qivcore::testing::ClearTrails();
        UseFaultChild(c.behaviour);
        qivcore::testing::SetDebugEntry(c.key, "true");
        const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();
        EXPECT_EQ(VTL::Gravnik(), c.answer);
        EXPECT_EQ(VTL::GravnikLaunchCount() != launchesBefore, c.launches);
        EXPECT_TRUE(FailureCheckpoint().empty());
        qivcore::testing::ClearDebugEntry(c.key);
        // The switch is gone and the child now answers something else, so the next call tells a
        // kept answer from a new one.
        UseFaultChild(L"answer:0x22E");
        EXPECT_EQ(VTL::Gravnik(), c.cached ? c.answer : 0x22Eu);
    }

    VTL::ResetGravnikForTesting();
    Tallyon::testing::ClearAnalyticsCalls();
    const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();
    VTL::DisableGravnik();
    EXPECT_EQ(VTL::Gravnik(), 1u);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore);
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogGravnik").empty());
}

// A second caller waits for a running probe, however long it takes, and gets its answer.
TEST_F(GravnikProbeTest, ACallerDuringARunWaitsForItsAnswer)
{
    UseFaultChild(L"phases");
    SetDeadlines(20000, 8000);
    // Far shorter than the run, so the second caller's wait passes the lock time-out, and a caller
    // that gave up there would come back without the first one's answer.
    qivcore::testing::SetDefaultLockTimeoutOverride(100);
    const std::uint32_t launchesBefore = VTL::GravnikLaunchCount();
    const std::size_t logBefore = VTL::GetGravnikLog().size();
    const unsigned lockTimeoutsBefore = qivcore::testing::GetLockTimeoutCount();
    std::uint32_t first = 0;
    std::thread running([&first] { first = VTL::Gravnik(); });
    // The log grows once the thread is inside the probe, so the call below meets a run in progress
    // and does not start its own.
    while (VTL::GetGravnikLog().size() == logBefore)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(VTL::IsGravnikEnabled());
    const std::uint32_t second = VTL::Gravnik();
    // first is written by the other thread and may be read only after the join.
    running.join();
    qivcore::testing::SetDefaultLockTimeoutOverride(0);
    EXPECT_EQ(second, first);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(VTL::GravnikLaunchCount(), launchesBefore + 1);
    EXPECT_GT(qivcore::testing::GetLockTimeoutCount(), lockTimeoutsBefore) << "the waits outlasted the lock time-out";
}

} // namespace

/*
 * Checks that Tallyon's reporting calls land in a process-wide log, in order and with their
 * values, and that the log is bounded and can be written from several threads. The fixture empties
 * that log around each of its tests, which then report something and read it back through
 * GetAnalyticsCalls. Start and stop counting and the availability initialiser are checked without
 * the fixture, through qivcore's own records. The hook test holds one reporting thread in place to
 * show that others can still report.
 */
#include "Tallyon/Tallyon.h"
#include "Tallyon/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivcore/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Tallyon::testing::AnalyticsCall;
using Tallyon::testing::AnalyticsValue;
using Values = std::vector<AnalyticsValue>;

// AnalyticsValue holds one of several types, among them bool, 64-bit integer, double and string.
// Naming the type here keeps an int from being ambiguous and a string literal from turning into a
// bool.
AnalyticsValue I(std::int64_t v) { return AnalyticsValue(v); }
AnalyticsValue S(const char* v) { return AnalyticsValue(std::string(v)); }

// The log outlives a test, so it is cleared before, to drop what earlier tests reported, and
// after, to leave nothing for tests outside this fixture.
class TallyonRecording : public ::testing::Test {
protected:
    void SetUp() override { Tallyon::testing::ClearAnalyticsCalls(); }
    void TearDown() override { Tallyon::testing::ClearAnalyticsCalls(); }
};

TEST_F(TallyonRecording, EveryCallIsRecordedWithItsValuesInOrder)
{
    Tallyon::LogInitializeDisplayFrameworkSuccess("DirectX", true, false);
    Tallyon::LogInitializeDisplayFrameworkFailure("DirectX", "DX_DEVICE_FAILED", "VTL Initialize");
    // The rectangle is recorded as four separate integers, so this call of six arguments yields
    // nine values.
    Tallyon::LogMonitorDetected("FHD", {1280, 0, 1920, 1080}, 60, false, true, 1);
    Tallyon::LogSurface("Proxy Only", {0, 0, 640, 480}, 1.5f);
    Tallyon::LeaveTrailForCurrentSurface("DirectX", "NVIDIA", true);
    Tallyon::LogTimeInBucket(16.25);
    Tallyon::LogSessionValue(Tallyon::SessionLogKey::DrawingSessionTime, 16.25);
    // 0x887A0005 does not fit a signed 32-bit integer and becomes -2005270523. The expected entry
    // makes the same cast before widening; without it, the comparison would be with +2289696773.
    Tallyon::LogTDREvent(static_cast<std::int32_t>(0x887A0005), "Error 2289696773: removed");
    Tallyon::LogTDRRecovery(-1598816154, "KSM_DEVICE_FAILED");
    Tallyon::FlushTimeBucketLogging();
    Tallyon::FlushInteropLogging("OpenGL", "Software");
    Tallyon::LogDisplayProfile(true, false);
    Tallyon::LogSurfaceInterop(Tallyon::SurfaceRendererInteropResult::HostRouteValidationFailed);
    Tallyon::LogSurfaceInterop(Tallyon::SurfaceRendererInteropResult::UploadFailed);
    Tallyon::LogGravnik(0x20E, 3, 2, 12500.5f, 0.0f);
    Tallyon::LogGravnikFailure("HostSharedMemoryError", "NotStarted", 1);

    // Enumerators are recorded as their numbers and floats as doubles. The floats used, such as
    // 1.5 and 12500.5, are exact in binary, so widening them does not upset equality.
    const std::vector<std::pair<std::string, Values>> expected = {
        {"LogInitializeDisplayFrameworkSuccess", {S("DirectX"), true, false}},
        {"LogInitializeDisplayFrameworkFailure", {S("DirectX"), S("DX_DEVICE_FAILED"), S("VTL Initialize")}},
        {"LogMonitorDetected", {S("FHD"), I(1280), I(0), I(1920), I(1080), I(60), false, true, I(1)}},
        {"LogSurface", {S("Proxy Only"), I(0), I(0), I(640), I(480), 1.5}},
        {"LeaveTrailForCurrentSurface", {S("DirectX"), S("NVIDIA"), true}},
        {"LogTimeInBucket", {16.25}},
        {"LogSessionValue", {I(0), 16.25}},
        {"LogTDREvent", {I(static_cast<std::int32_t>(0x887A0005)), S("Error 2289696773: removed")}},
        {"LogTDRRecovery", {I(-1598816154), S("KSM_DEVICE_FAILED")}},
        {"FlushTimeBucketLogging", {}},
        {"FlushInteropLogging", {S("OpenGL"), S("Software")}},
        {"LogDisplayProfile", {true, false}},
        {"LogSurfaceInterop", {I(4)}},
        {"LogSurfaceInterop", {I(5)}},
        {"LogGravnik", {I(0x20E), I(3), I(2), 12500.5, 0.0}},
        {"LogGravnikFailure", {S("HostSharedMemoryError"), S("NotStarted"), I(1)}},
    };
    const auto calls = Tallyon::testing::GetAnalyticsCalls();
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].function, expected[i].first);
        EXPECT_EQ(calls[i].values, expected[i].second) << calls[i].function;
    }
    ASSERT_EQ(Tallyon::testing::GetAnalyticsCalls("LogTimeInBucket").size(), 1u);

    Tallyon::testing::ClearAnalyticsCalls();
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls().empty());
}

TEST_F(TallyonRecording, CallsFromManyThreadsAreAllKept)
{
    // 2000 calls in total, well under the 10000 the log keeps; going past that would drop calls
    // and break the counts.
    constexpr int kThreads = 4, kCallsEach = 500;
    std::vector<std::thread> threads;
    // t is captured by value, as the loop variable changes while the threads run. It is also the
    // first value reported, which lets the calls be told apart by thread later.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kCallsEach; ++i)
                Tallyon::LogTDREvent(t, "reason");
        });
    // Joining before the log is read makes sure every call has finished.
    for (auto& thread : threads)
        thread.join();
    const auto calls = Tallyon::testing::GetAnalyticsCalls("LogTDREvent");
    ASSERT_EQ(calls.size(), std::size_t(kThreads * kCallsEach));
    int perThread[kThreads] = {};
    // std::get throws if the value was not recorded as a 64-bit integer.
    for (const auto& call : calls)
        ++perThread[std::get<std::int64_t>(call.values.at(0))];
    for (int count : perThread)
        EXPECT_EQ(count, kCallsEach);
}

TEST_F(TallyonRecording, AHostReportingEveryFrameKeepsOnlyTheNewestCalls)
{
    // The log keeps 10000 calls and drops the oldest: of the values 0 to 10024, the first 25 go,
    // leaving 25 at the front and 10024 at the back.
    constexpr int kCalls = 10000 + 25;
    for (int i = 0; i < kCalls; ++i)
        Tallyon::LogTimeInBucket(i);
    const auto calls = Tallyon::testing::GetAnalyticsCalls();
    ASSERT_EQ(calls.size(), 10000u);
    EXPECT_EQ(calls.front().values, Values{25.0});
    EXPECT_EQ(calls.back().values, Values{double(kCalls - 1)});
}

TEST(TallyonLifecycle, StartsAndStopsAreCountedAndLogged)
{
    qivcore::testing::ClearLifecycleCalls();
    // Counts are compared with this starting value, because the counter belongs to the process and
    // not to the test.
    const int before = Tallyon::testing::GetInitializeCount();
    EXPECT_TRUE(Tallyon::Initialize());
    EXPECT_TRUE(Tallyon::Initialize());
    EXPECT_EQ(Tallyon::testing::GetInitializeCount(), before + 2);
    Tallyon::Terminate();
    Tallyon::Terminate();
    EXPECT_EQ(Tallyon::testing::GetInitializeCount(), before);
    // A stop without a start (analytics became available after start-up) is harmless.
    Tallyon::Terminate();
    // The count stops at zero and does not go negative, yet the extra stop still appears in the
    // lifecycle log below.
    EXPECT_EQ(Tallyon::testing::GetInitializeCount(), 0);
    EXPECT_EQ(qivcore::testing::GetLifecycleCalls(),
              (std::vector<std::string>{"Tallyon::Initialize", "Tallyon::Initialize", "Tallyon::Terminate",
                                        "Tallyon::Terminate", "Tallyon::Terminate"}));
}

TEST(TallyonAvailability, AvailableOnceTheRegistrarHasRunItsInitializer)
{
    const auto registered = qivcore::testing::GetRegisteredInitializers();
    const auto it = std::find_if(registered.begin(), registered.end(),
                                 [](const auto& r) { return r.name == "Tallyon::Available"; });
    ASSERT_NE(it, registered.end());
    EXPECT_TRUE(it->dependencies.empty());

    // Asks whether the initialiser has completed by seeing if the callback runs before the call
    // returns. A callback that is kept for later outlives the flag, so it holds a weak pointer and
    // then does nothing; a captured reference would dangle.
    auto ask = [] {
        auto flag = std::make_shared<bool>(false);
        std::weak_ptr<bool> weak = flag;
        qivcore::config::ExecuteOnInitializationCompleted(
            "Tallyon::Available", [weak] { if (auto f = weak.lock()) *f = true; }, {});
        return *flag;
    };
    // This needs a process in which the registered initialisers have not yet run; running them
    // earlier would make the first answer true.
    EXPECT_FALSE(ask());
    qivcore::config::RunRegisteredInitializers();
    EXPECT_TRUE(ask());
}

} // namespace

TEST_F(TallyonRecording, ADisplayProfileHookHoldsOnlyItsOwnCaller)
{
    std::mutex gate;
    // Locked before the hook is installed, so the hook is certain to block when it reaches the
    // gate.
    std::unique_lock<std::mutex> closed(gate);
    std::atomic<bool> entered{false};
    // The hook refers to this test's locals, so it has to be removed before they go out of scope.
    Tallyon::testing::SetDisplayProfileHook([&](bool hdr, bool atStartup) {
        EXPECT_TRUE(hdr);
        EXPECT_FALSE(atStartup);
        entered = true;
        std::lock_guard<std::mutex> wait(gate);
    });
    std::thread reporter([] { Tallyon::LogDisplayProfile(true, false); });
    // Waits until the reporter is inside the hook; checking sooner could find the call not yet
    // recorded.
    while (!entered)
        std::this_thread::yield();

    // While the reporter is held, the call is already recorded and others still report.
    EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogDisplayProfile").size(), 1u);
    // Would never return if the hook ran while the log's lock was held.
    Tallyon::LogSurfaceInterop(Tallyon::SurfaceRendererInteropResult::Shared);
    EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogSurfaceInterop").size(), 1u);

    // The order matters: joining first would wait for a thread that is itself waiting for the
    // gate.
    closed.unlock();
    reporter.join();
    // Also needed for the next call, whose arguments are the opposite of what the hook expects.
    Tallyon::testing::SetDisplayProfileHook(nullptr);
    Tallyon::LogDisplayProfile(false, true);
    EXPECT_EQ(Tallyon::testing::GetAnalyticsCalls("LogDisplayProfile").size(), 2u) << "no hook, still recorded";
}

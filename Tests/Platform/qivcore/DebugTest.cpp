/*
 * Tests the diagnostic services: trace levels and their sink, debug trails, the hang monitor,
 * readable type names, the debug database and assertions. The pattern is to clear a process-wide
 * record through the test controls, call the service, then take the record back and compare it.
 * The hang test also depends on real time, because it blocks an executor and waits for the monitor
 * to notice.
 */
#include "qivcore/debug.h"
#include "qivcore/threads.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
namespace debug = qivcore::debug;
namespace murlo = qivcore::debug::murlo;
namespace testing_ = qivcore::testing;
using qivcore::utility::Dictionary;
using qivcore::utility::DictionaryValue;

// Levels and stored traces outlast a single test, so both are cleared before each one. The levels
// are reset afterwards as well, so that no category stays enabled for tests elsewhere.
class QivTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_::ResetTraceLevels();
        testing_::ClearTraces();
    }
    void TearDown() override { testing_::ResetTraceLevels(); }
};

TEST_F(QivTraceTest, CategoriesAreEnabledUpToTheirLevel)
{
    struct Case {
        const char* category;
        int level;
        bool enabled;
    };
    testing_::SetTraceLevel("Vistrel", 6);
    // With Vistrel at 6, levels 5 and 6 pass and 7 does not. VTL has no level set, so even 1 is
    // refused, and the lower-case name shows that categories are matched by exact case.
    const Case cases[] = {
        {"Vistrel", 5, true}, {"Vistrel", 6, true}, {"Vistrel", 7, false}, {"VTL", 1, false}, {"vistrel", 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug::TraceEnabled(c.category, c.level), c.enabled) << c.category << " " << c.level;
    // A negative level switches the category off: 5 passed a moment ago and is now refused.
    testing_::SetTraceLevel("Vistrel", -1);
    EXPECT_FALSE(debug::TraceEnabled("Vistrel", 5));
}

TEST_F(QivTraceTest, ChangeCountMovesWithEveryConfigurationChange)
{
    // A call site caches its answer until the count moves.
    const std::uint32_t first = debug::TraceChangeCount();
    EXPECT_EQ(debug::TraceChangeCount(), first);
    testing_::SetTraceLevel("VTL", 9);
    const std::uint32_t second = debug::TraceChangeCount();
    EXPECT_NE(second, first);
    debug::Trace(5, "VTL", "emitting does not change the configuration\r\n");
    EXPECT_EQ(debug::TraceChangeCount(), second);
    // A reset has to move the count too, or call sites would go on using answers cached from the
    // old levels.
    testing_::ResetTraceLevels();
    EXPECT_NE(debug::TraceChangeCount(), second);
}

TEST_F(QivTraceTest, SinkKeepsMessagesFromEveryThreadInOrderPerThread)
{
    // No level is raised in this test and yet the messages are stored. Trace does not filter by
    // level, so callers ask TraceEnabled first.
    debug::Trace(5, "Vistrel", "[DirectX] Error: one\r\n");
    // The thread is joined at once, so its lines all follow the first message: 1 + 100 entries,
    // with line i at index 1 + i.
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            debug::Trace(9, "WindowUtils", "line " + std::to_string(i));
    }).join();
    const auto traces = testing_::GetTraces();
    ASSERT_EQ(traces.size(), 101u);
    EXPECT_EQ(traces[0].level, 5);
    EXPECT_EQ(traces[0].category, "Vistrel");
    EXPECT_EQ(traces[0].text, "[DirectX] Error: one\r\n");
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(traces[1 + i].text, "line " + std::to_string(i));
    testing_::ClearTraces();
    EXPECT_TRUE(testing_::GetTraces().empty());
}

TEST(QivTrails, TrailsAndMarkersAreRecordedAsLeft)
{
    testing_::ClearTrails();
    Dictionary trail = debug::CreateDebugDictionary("VTL::DirectXContext::LogTDREvent", 42, "Src/DirectX/Context.cpp");
    trail.Set(murlo::kCheckpointLevel, murlo::kCheckpointLevel_Debug);
    trail.Set(murlo::kCheckpointName, "GPU Timeout");
    trail.Set("reason", std::string("DXGI_ERROR_DEVICE_HUNG"));
    trail.Set("deviceValid", false);
    // The argument's type picks the stored kind, so the cast makes this zero Unsigned. The kind is
    // checked below.
    trail.Set("iterIndex", std::uint64_t(0));
    trail.Set("bestIntersectArea", -1.0);
    murlo::LeaveTrail(trail);
    murlo::TrailMarker("gpu-tdr", "detected");
    // Leaving a marker again under the same name replaces its current value, while the history
    // keeps both entries.
    murlo::TrailMarker("gpu-tdr", "recovered");

    const auto trails = testing_::GetTrails();
    ASSERT_EQ(trails.size(), 1u);
    const Dictionary& d = trails[0].trail;
    EXPECT_TRUE(trails[0].tags.empty());
    // Find gives null for a missing key, so the test stops here before looking into the result.
    ASSERT_TRUE(d.Find("function"));
    EXPECT_EQ(d.Find("function")->GetString(), "VTL::DirectXContext::LogTDREvent");
    EXPECT_EQ(d.Find("line")->GetSigned(), 42);
    EXPECT_EQ(d.Find("file")->GetString(), "Src/DirectX/Context.cpp");
    EXPECT_EQ(*d.Find(murlo::kCheckpointLevel), DictionaryValue("debug"));
    EXPECT_EQ(d.Find(murlo::kCheckpointName)->GetString(), "GPU Timeout");
    EXPECT_EQ(d.Find("deviceValid")->GetKind(), DictionaryValue::Kind::Bool);
    EXPECT_EQ(d.Find("iterIndex")->GetKind(), DictionaryValue::Kind::Unsigned);
    EXPECT_EQ(d.Find("bestIntersectArea")->GetDouble(), -1.0);
    EXPECT_EQ(testing_::GetTrailMarkers().at("gpu-tdr"), "recovered");
    EXPECT_EQ(testing_::GetTrailMarkerHistory().size(), 2u);
}

TEST(QivTrails, DictionaryKeepsFirstInsertionOrderAndReplacesValues)
{
    Dictionary d{{"b", std::int64_t(-1)}, {"a", "x"}};
    // Replaces the signed -1 with an unsigned 7. The key keeps its first place, so the order stays
    // b, a.
    d.Set("b", std::uint64_t(7));
    std::vector<std::string> keys;
    for (const auto& e : d)
        keys.push_back(e.first.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(d.Find("b")->ToString(), "7");
    EXPECT_EQ(d.Find("missing"), nullptr);
    // Wide text is stored as UTF-8: the single character U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(DictionaryValue(std::wstring(L"caf\u00e9")).GetString(), "caf\xc3\xa9");
}

TEST(QivHangMonitor, ReportsAnExecutorThatStopsRunningWork)
{
    testing_::ClearTraces();
    testing_::ClearTrails();
    // One thread only, so a single blocked task is enough to stop the executor from running
    // anything else.
    auto executor = qivcore::threads::CreateAsyncThreadedExecutor("HangWatched", 1, qivcore::threads::kThreadPriorityNormal);
    auto monitor = debug::CreateHangMonitor(executor, 100ms, debug::GetDefaultCallstackDepth());
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->GetExpectedLatency(), 100ms);
    // Three times the expected latency passes with nothing queued, which shows that the monitor
    // tells idle from stuck.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(monitor->GetHangCount(), 0u) << "an idle executor is not hung";

    qivcore::threads::Gate release;
    // Blocks the only thread until the gate opens. The ten-second limit lets the executor finish
    // even if the gate is not opened.
    executor->Post([&] { release.PassThroughFor(10s); }, 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The monitor works on its own schedule, so the test polls up to a deadline; a fixed sleep
    // would be too short on a slow machine or waste time on a fast one.
    while (!monitor->IsHung() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(monitor->IsHung());
    EXPECT_EQ(monitor->GetHangCount(), 1u);
    release.Open();
    // The task uses the gate by reference, so it has to finish before the gate goes out of scope.
    // The monitor notices the recovery a little later, hence the second polling loop.
    executor->Wait();
    const auto recovered = std::chrono::steady_clock::now() + 5s;
    while (monitor->IsHung() && std::chrono::steady_clock::now() < recovered)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(monitor->IsHung());

    bool traced = false;
    for (const auto& t : testing_::GetTraces())
        traced = traced || (t.category == "qivcore.HangMonitor" && t.text.find("HangWatched") != std::string::npos);
    EXPECT_TRUE(traced);
    EXPECT_FALSE(testing_::GetTrails().empty());
    EXPECT_GT(debug::GetDefaultExpectedLatency().count(), 0);
}

namespace SomeNamespace {
struct SomeType {};
} // namespace SomeNamespace

TEST(QivDebug, TypeNamesAreReadable)
{
    EXPECT_EQ(debug::GetTypeName<SomeNamespace::SomeType>(), "SomeNamespace::SomeType");
    EXPECT_EQ(debug::GetTypeName<int>(), "int");
}

TEST(QivDebug, DatabaseAnswersEntriesAndDefaults)
{
    testing_::ClearDebugDatabase();
    auto& db = debug::DebugDatabase::Instance();
    // The second argument is only the answer for a missing entry. Once an entry is set, it wins
    // over the default.
    EXPECT_EQ(db.GetEntry("VTL.ForceCPUOnly", "false"), "false");
    testing_::SetDebugEntry("VTL.ForceCPUOnly", "true");
    EXPECT_EQ(db.GetEntry("VTL.ForceCPUOnly", "false"), "true");
    EXPECT_TRUE(db.HasEntry("VTL.ForceCPUOnly"));
    testing_::ClearDebugEntry("VTL.ForceCPUOnly");
    EXPECT_FALSE(db.HasEntry("VTL.ForceCPUOnly"));
}

TEST(QivDebug, AssertionsAreRecordedAndAnswerAsConfigured)
{
    testing_::ClearAssertions();
    // The assertion returns the configured answer and doesn't stop the program. It is recorded
    // whichever answer is given, so two entries are expected below.
    EXPECT_FALSE(debug::DoSimpleAssert("a.cpp", 7, "VTL::F", "false", "message"));
    testing_::SetAssertAnswer(true);
    EXPECT_TRUE(debug::DoSimpleAssert("a.cpp", 8, "VTL::F", "false", "second"));
    // The answer is process-wide, so it is put back for later tests.
    testing_::SetAssertAnswer(false);
    const auto asserts = testing_::GetAssertions();
    ASSERT_EQ(asserts.size(), 2u);
    EXPECT_EQ(asserts[0].function, "VTL::F");
    EXPECT_EQ(asserts[1].message, "second");
    EXPECT_EQ(asserts[1].line, 8);
}

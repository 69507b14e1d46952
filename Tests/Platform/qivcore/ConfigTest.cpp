/*
 * Covers start-up and configuration services: named initialisers and the functions waiting for
 * them, configuration kept per module, the exception barrier for top-level functions, and the
 * usage logger. An initialiser's outcome is stored under its name, so a query made afterwards is
 * answered at once and an earlier one waits for completion. These services keep process-wide
 * state, so tests clear it, put it back or choose fresh names.
 */
#include "qivcore/config.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace config = qivcore::config;
namespace testing_ = qivcore::testing;

TEST(QivInitializationCompleted, DoneRunsAtOnceWhenAlreadyCompleted)
{
    testing_::CompleteInitializer("Tallyon::Available");
    int done = 0, error = 0;
    // True means the initialiser had already completed, and the done function has run before the
    // call returns.
    EXPECT_TRUE(config::ExecuteOnInitializationCompleted("Tallyon::Available", [&] { ++done; }, [&] { ++error; }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(error, 0);
}

TEST(QivInitializationCompleted, DoneRunsLaterWhenCompletedAfterTheFirstQuery)
{
    // The test above completes the same name in the same process. Without this reset the query
    // below would be answered at once and nothing would wait.
    testing_::ResetInitializerOutcome("Tallyon::Available");
    // As the analytics-availability test asks: a flag held weakly, set by the done function.
    auto flag = std::make_shared<bool>(false);
    // The waiting function outlives this statement, so it holds the flag weakly and does nothing
    // if the flag has gone by the time it runs.
    std::weak_ptr<bool> weak = flag;
    EXPECT_FALSE(config::ExecuteOnInitializationCompleted(
        "Tallyon::Available", [weak] { if (auto f = weak.lock()) *f = true; }, {}));
    EXPECT_FALSE(*flag) << "not completed at the time of the query";
    testing_::CompleteInitializer("Tallyon::Available");
    EXPECT_TRUE(*flag) << "the waiting done function ran on completion";
}

TEST(QivInitializationCompleted, FailureRunsTheErrorFunction)
{
    testing_::ResetInitializerOutcome("Broken::Init");
    int done = 0, error = 0;
    config::ExecuteOnInitializationCompleted("Broken::Init", [&] { ++done; }, [&] { ++error; });
    testing_::CompleteInitializer("Broken::Init", false);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(error, 1);
    // The failure is remembered like a success: this query comes after it and runs its error
    // function at once, taking the count from 1 to 2.
    config::ExecuteOnInitializationCompleted("Broken::Init", [&] { ++done; }, [&] { ++error; });
    EXPECT_EQ(error, 2);
}

namespace {

std::vector<std::string> g_order;
bool InitA() { g_order.push_back("A"); return true; }
bool InitB() { g_order.push_back("B"); return true; }
// Logs before it fails, so C appears in the run order although it counts as failed.
bool InitC() { g_order.push_back("C"); return false; }
bool InitD() { g_order.push_back("D"); return true; }

} // namespace

TEST(QivInitializerRegistrar, RunsInitialisersAfterTheirDependencies)
{
    // Names of their own each time, so that the test can run again in one process.
    static int run = 0;
    // The first run gives names such as Test1::A and the second Test2::A. The registrars receive
    // pointers into these strings, which stay alive until the test ends.
    const std::string p = "Test" + std::to_string(++run) + "::";
    const std::string nA = p + "A", nB = p + "B", nC = p + "C", nD = p + "D";
    g_order.clear();
    using Deps = config::InitializerDependency[config::kInitializerDependencyCount];
    // B depends on A and is registered first; D depends on C, which fails, so D never runs.
    const Deps onA = {{0, nA.c_str()}};
    const Deps none = {};
    const Deps onC = {{0, nC.c_str()}};
    // Registered as B, A, C, D but run as A, B, C. B has to wait for A, and D is skipped because C
    // returned false.
    config::InitializerRegistrar b(nB.c_str(), 4, &InitB, nullptr, nullptr, onA);
    config::InitializerRegistrar a(nA.c_str(), 4, &InitA, nullptr, nullptr, none);
    config::InitializerRegistrar c(nC.c_str(), 4, &InitC, nullptr, nullptr, none);
    config::InitializerRegistrar d(nD.c_str(), 4, &InitD, nullptr, nullptr, onC);
    bool bDone = false;
    // Asked before the run, so this function waits and is called when B completes.
    config::ExecuteOnInitializationCompleted(nB.c_str(), [&] { bDone = true; }, {});
    config::RunRegisteredInitializers();
    EXPECT_EQ(g_order, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(bDone);
    bool cFailed = false;
    // Asked after the run, so the stored failure is answered inside this call.
    config::ExecuteOnInitializationCompleted(nC.c_str(), {}, [&] { cFailed = true; });
    EXPECT_TRUE(cFailed);

    bool listed = false;
    // The list may hold initialisers from elsewhere in the process, so the entry is looked up by
    // name and not by position.
    for (const auto& r : testing_::GetRegisteredInitializers())
        if (r.name == nB) {
            listed = true;
            EXPECT_EQ(r.contextFlags, 4u);
            EXPECT_EQ(r.dependencies, std::vector<std::string>{nA});
        }
    EXPECT_TRUE(listed);
}

TEST(QivModuleConfiguration, IsKeptPerModule)
{
    // A lambda without captures can still reach a static variable. Being static it keeps its value
    // between runs, which is why it is set to 0 below.
    static int called;
    called = 0;
    config::SetConfigurationForModule("Kestrum::BackupInit", [] { ++called; });
    auto fn = config::GetConfigurationForModule("Kestrum::BackupInit");
    ASSERT_NE(fn, nullptr);
    fn();
    EXPECT_EQ(called, 1);
    EXPECT_EQ(config::GetConfigurationForModule("Other"), nullptr);
}

TEST(QivTopLevelFunction, ContainsEveryExceptionAndTracesIt)
{
    testing_::ClearTraces();
    int after = 0;
    EXPECT_TRUE(config::ExecuteTopLevelFunction([&] { ++after; }));
    EXPECT_FALSE(config::ExecuteTopLevelFunction([] { config::DoThrowNullPtrException("VTL::ISurfacePrivate"); }));
    // An int is no std::exception, so the barrier has to catch everything. With no message to
    // report, the trace is recognised by the name passed as the second argument.
    EXPECT_FALSE(config::ExecuteTopLevelFunction([] { throw 42; }, "DrawingSession"));
    EXPECT_EQ(after, 1);
    const auto traces = testing_::GetTraces();
    // One trace for each contained exception. The call that returned normally left none.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_NE(traces[0].text.find("VTL::ISurfacePrivate"), std::string::npos);
    EXPECT_NE(traces[1].text.find("DrawingSession"), std::string::npos);
}

TEST(QivNullPtrException, NamesTheType)
{
    try {
        config::DoThrowNullPtrException("qivcore::messaging::ManagedStation");
        FAIL() << "did not throw";
    } catch (const qivcore::NullPtrException& e) {
        EXPECT_EQ(e.TypeName(), "qivcore::messaging::ManagedStation");
        EXPECT_NE(std::string(e.what()).find("ManagedStation"), std::string::npos);
    }
}

TEST(QivBetaPrime, FollowsTheTestControl)
{
    EXPECT_FALSE(config::IsBetaPrime());
    testing_::SetBetaPrime(true);
    EXPECT_TRUE(config::IsBetaPrime());
    // The setting is process-wide and would otherwise stay on for later tests.
    testing_::SetBetaPrime(false);
}

TEST(QivUsageLogger, GroupsKeepTheirValuesInOrder)
{
    testing_::ClearUsageGroups();
    auto logger = config::UsageLogger::Get();
    ASSERT_TRUE(logger);
    EXPECT_FALSE(logger->GetIdentifier().empty());
    auto group = logger->CreateGroup("CrashDiagnostics", "QIVAP-1045");
    ASSERT_TRUE(group);
    group->AddValue("commandListType", "Direct");
    group->AddValue("HResult", "0x887A0005");
    const auto groups = testing_::GetUsageGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "CrashDiagnostics");
    EXPECT_EQ(groups[0].key, "QIVAP-1045");
    EXPECT_EQ(groups[0].values, (std::vector<std::pair<std::string, std::string>>{
                                    {"commandListType", "Direct"}, {"HResult", "0x887A0005"}}));
    // While disabled, Get answers an empty logger, so callers have to test the result before using
    // it. The logger is enabled again below for the tests that follow.
    testing_::SetUsageLoggerEnabled(false);
    EXPECT_FALSE(config::UsageLogger::Get());
    testing_::SetUsageLoggerEnabled(true);
    testing_::ClearUsageGroups();
    EXPECT_TRUE(testing_::GetUsageGroups().empty());
}

TEST(QivApplicationName, IsTheExecutablesName)
{
    // The expected name has neither a path nor a file extension, and it ties this test to the
    // executable it is built into.
    EXPECT_EQ(config::GetApplicationName(), "QivcoreTests");
}

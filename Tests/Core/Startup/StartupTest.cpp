/*
 * Runs VTL::Initialize and VTL::Terminate against controllable libraries and checks the calls,
 * traces, analytics reports and crash annotations they leave behind. A test first fixes the
 * probe's answer, a bit mask, and sometimes the DirectX context outcome, then starts up, reads the
 * recorded effects and shuts down. The order matters, because start-up reads these settings and
 * the probe and analytics answers are remembered once asked for. The library counts its starts, so
 * a test has to balance them or the next one finds it running. Later tests use real threads and
 * windows to check GLEW loading, COM balance, lock timeouts and the length of shut-down.
 */
#include "DirectXContextStartup.h"
#include "DisplayThread.h"
#include "GravnikHost/Gravnik.h"
#include "LibraryState.h"
#include "Startup.h"
#include "StubVideoFrame.h"

#include "Vistrel/Gravnik.h"
#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/Lifecycle.h"
#include "Vistrel/SurfaceCreation.h"
#include "Vistrel/ViewGeometry.h"
#include "Vistrel/DrawingSession.h"

#include "Kestrum/TestControls.h"
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/VideoFrame.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"
#include "qivcore/TestControls.h"
#include "qivcore/allocator.h"
#include "qivcore/threads.h"
#include "qivcrashreporter/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <windows.h>
#include <objbase.h>

namespace {

using qivcore::testing::GetLifecycleCalls;

// Settings live in process-wide state, so whatever a test changes lasts until this fixture undoes
// it. SetUp restores overrides and empties the records; TearDown drops the debug entries.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::SetTraceLevel("Vistrel", 10);
        qivcore::testing::SetTraceLevel("VTL", 10);
        // Two tests switch acceleration off and leave it off, so it has to be switched on again
        // here.
        MVN::testing::SetGPUAccelerationAvailable(true);
        // Tests share one process: the probe, the analytics answer and the platform overrides
        // start as at load.
        VTL::ResetGravnikForTesting();
        // Two memories are involved: the answer VTL keeps after first asking, and the
        // initializer's own outcome. With only one of them reset, an earlier test that made
        // analytics available could still decide the result.
        VTL::ResetAnalyticsAvailabilityForTesting();
        qivcore::testing::ResetInitializerOutcome("Tallyon::Available");
        for (auto framework : {KSM::DeviceFramework::CUDA, KSM::DeviceFramework::OpenCL, KSM::DeviceFramework::Metal,
                               KSM::DeviceFramework::Vulkan, KSM::DeviceFramework::DirectX})
            KSM::testing::SetFrameworkSupportOverride(framework, std::nullopt);
        VTL::SetDirectXContextStartupForTesting(nullptr);
        // The records are emptied after the resets above, so a test reads only what its own calls
        // caused.
        qivcore::testing::ClearLifecycleCalls();
        qivcore::testing::ClearTraces();
        qivcore::testing::ClearTrails();
        Tallyon::testing::ClearAnalyticsCalls();
        qivcrashreporter::testing::ClearAnnotations();
    }
    void TearDown() override
    {
        VTL::SetDirectXContextStartupForTesting(nullptr);
        VTL::ResetGravnikForTesting();
        // Several tests end with a switch still set, such as VTL.ForceCPUOnly or
        // VTL.ForceTotalFailure. Without this the next test's probe would give the forced answer.
        qivcore::testing::ClearDebugDatabase();
    }

    // Has to be called before the first Initialize of a test: an answer of "not available" is kept
    // from then on.
    static void MakeAnalyticsAvailable() { qivcore::testing::CompleteInitializer("Tallyon::Available"); }

    // Fixes the outcome that start-up gets for the DirectX context. The lambda captures by value,
    // so it stays valid after this function has returned and can answer any number of start-ups.
    static void ContextAnswers(VTL::ResultCode status, bool tearing = false, bool vsync = false)
    {
        VTL::SetDirectXContextStartupForTesting([=] {
            VTL::DirectXContextStartupResult r;
            r.status = status;
            r.tearingSupported = tearing;
            r.vsyncForced = vsync;
            return r;
        });
    }

    // Compares whole texts, so the expected string must include the trailing "\r\n"; a partial
    // match does not count.
    static bool HasTrace(const std::string& text)
    {
        // Held in a local so that begin and end below belong to the same container.
        const auto traces = qivcore::testing::GetTraces();
        return std::any_of(traces.begin(), traces.end(), [&](const auto& t) { return t.text == text; });
    }

    // The stand-ins' start and stop calls, without those of anything else.
    static std::vector<std::string> LifecycleCalls() { return GetLifecycleCalls(); }
};

// The mask 0x22E is 0x200 for DirectX display, 0x20 for OpenCL and 0x0E for the three shader
// tests.
TEST_F(StartupTest, StartsAndStopsTheLibrariesInOrder)
{
    // Without this Tallyon::Initialize and Tallyon::Terminate would be absent from the two lists
    // below.
    MakeAnalyticsAvailable();
    VTL::SetGravnikRunResultForTesting(0x22E);
    ContextAnswers(VTL::SUCCESS, true, false);

    ASSERT_TRUE(VTL::Initialize());
    // The vectors are compared whole, so an extra call, a missing one or a changed order fails the
    // test.
    const std::vector<std::string> started = {"Tarsel::Foundation::Initialize", "PKR_Initialize", "FWY::Initialize",
                                              "KSM::Initialize", "Tallyon::Initialize", "SPX::Initialize"};
    EXPECT_EQ(LifecycleCalls(), started);
    auto display = VTL::GetDisplayExecutor();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->GetName(), "Display Thread");
    EXPECT_EQ(display->GetPriority(), qivcore::threads::ThreadPriority(5));
    const auto commands = qivcore::testing::GetRegisteredCommandNames();
    for (const wchar_t* name : {L"Gravnik.test", L"Gravnik.launch", L"GPUExtensions"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end());

    // Drops the start calls, so that the next comparison sees the stop calls alone.
    qivcore::testing::ClearLifecycleCalls();
    VTL::Terminate();
    // Not the plain reverse of the start order: KSM stops before Tallyon, although it also started
    // before it.
    const std::vector<std::string> stopped = {"SPX::Terminate", "KSM::Terminate", "Tallyon::Terminate",
                                              "FWY::Shutdown", "PKR_Terminate", "Tarsel::Foundation::Terminate"};
    EXPECT_EQ(LifecycleCalls(), stopped);
    EXPECT_FALSE(VTL::GetDisplayExecutor());
    // The executor fetched before Terminate is asked directly: it must be stopped, not merely no
    // longer handed out.
    EXPECT_TRUE(display->IsStopped());
    EXPECT_TRUE(qivcore::testing::GetRegisteredCommandNames().empty());
}

// Each row pairs a probe mask with what start-up must pass to KSM::Initialize. The rows show 0x10
// as CUDA, 0x20 as OpenCL, 0x40 and 0x80 together as Metal and Vulkan, 0x100 as DirectX compute
// and 0x200 as DirectX display. For example, 0x12E is 0x100 + 0x20 + 0x0E: OpenCL and DirectX
// compute, but OpenGL for display. The IgnoreGravnik row has no 0x100 bit and still expects
// DirectX compute, because the debug key overrides the mask.
TEST_F(StartupTest, MaskChoosesTheFoundationFrameworksAndTheDisplayFramework)
{
    const struct {
        const char* name;
        std::uint32_t mask;
        bool ignoreGravnikKey;
        bool cuda, openCL, metal, vulkan, directXCompute;
        const char* frameworkTrace;
    } cases[] = {
        {"OpenCL", 0x2E, false, false, true, false, false, false, "OpenGL: Enabled, DirectX: Disabled. \r\n"},
        {"CUDA and OpenCL", 0x3E, false, true, true, false, false, false, "OpenGL: Enabled, DirectX: Disabled. \r\n"},
        {"Metal and Vulkan", 0xCE, false, false, false, true, true, false, "OpenGL: Enabled, DirectX: Disabled. \r\n"},
        {"DirectX compute", 0x12E, false, false, true, false, false, true, "OpenGL: Enabled, DirectX: Disabled. \r\n"},
        {"DirectX display", 0x22E, false, false, true, false, false, false, "OpenGL: Disabled, DirectX: Enabled\r\n"},
        {"everything", 0x3FE, false, true, true, true, true, true, "OpenGL: Disabled, DirectX: Enabled\r\n"},
        {"IgnoreGravnik key", 0x0E, true, false, false, false, false, true, "OpenGL: Enabled, DirectX: Disabled. \r\n"},
        {"CPU only", 1, false, false, false, false, false, false, "OpenGL: Enabled, DirectX: Disabled. \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTL::SetGravnikRunResultForTesting(c.mask);
        // Set or cleared in each round, since the key would otherwise stay on for the CPU-only row
        // that follows the one using it.
        if (c.ignoreGravnikKey)
            qivcore::testing::SetDebugEntry("KSM.DirectX.IgnoreGravnik", "true");
        else
            qivcore::testing::ClearDebugEntry("KSM.DirectX.IgnoreGravnik");
        ContextAnswers(VTL::SUCCESS);
        // Most rows expect the same OpenGL trace, so one left from the previous round would
        // satisfy the check by itself.
        qivcore::testing::ClearTraces();

        ASSERT_TRUE(VTL::Initialize());
        // Even the CPU-only mask must lead to a KSM::Initialize call, with every framework off.
        // Arguments left over from the row before it would have DirectX compute on and fail.
        const auto args = KSM::testing::GetLastInitializeArguments();
        ASSERT_TRUE(args.has_value());
        EXPECT_EQ(args->cuda, c.cuda);
        EXPECT_EQ(args->openCL, c.openCL);
        EXPECT_EQ(args->metal, c.metal);
        EXPECT_EQ(args->vulkan, c.vulkan);
        EXPECT_EQ(args->directXCompute, c.directXCompute);
        EXPECT_EQ(args->kernelLoadAction, 2);
        EXPECT_TRUE(HasTrace(c.frameworkTrace));
        // Brings the start count back to zero, so that the next round is a full start-up that
        // reads its own mask.
        VTL::Terminate();
    }
}

// The order of the steps is the test. Both forced answers, 0 for total failure and 1 for CPU only,
// are asked for before the first unforced one; had either been cached, 0x2E could not appear
// afterwards.
TEST_F(StartupTest, ForcedAnswersOfTheProbeAreNotCached)
{
    VTL::SetGravnikRunResultForTesting(0x2E);
    qivcore::testing::SetDebugEntry("VTL.ForceTotalFailure", "true");
    EXPECT_EQ(VTL::Gravnik(), 0u);
    EXPECT_TRUE(HasTrace("Gravnik creation failed intentionally by debugflag 'VTL.ForceTotalFailure'\r\n"));
    qivcore::testing::ClearDebugEntry("VTL.ForceTotalFailure");
    qivcore::testing::SetDebugEntry("VTL.ForceCPUOnly", "true");
    EXPECT_EQ(VTL::Gravnik(), 1u);
    qivcore::testing::ClearDebugEntry("VTL.ForceCPUOnly");
    EXPECT_EQ(VTL::Gravnik(), 0x2Eu);
    // Once cached, the switches no longer change the answer.
    qivcore::testing::SetDebugEntry("VTL.ForceCPUOnly", "true");
    EXPECT_EQ(VTL::Gravnik(), 0x2Eu);
}

// A disabled probe gives the same answer as a CPU-only machine, 1, which is not a failure, so
// start-up still succeeds. The command list stays empty, whereas an ordinary start-up registers
// Gravnik.test, Gravnik.launch and GPUExtensions.
TEST_F(StartupTest, DisabledProbeAnswersOneAndRegistersNoCommands)
{
    VTL::DisableGravnik();
    EXPECT_FALSE(VTL::IsGravnikEnabled());
    ASSERT_TRUE(VTL::Initialize());
    EXPECT_EQ(VTL::Gravnik(), 1u);
    EXPECT_TRUE(qivcore::testing::GetRegisteredCommandNames().empty());
    VTL::Terminate();
}

TEST_F(StartupTest, TheProbesRequestFollowsWhatThePlatformSupports)
{
    // Fixed support answers keep this machine's own CUDA, OpenCL and DirectX support out of the
    // result. The sum is then 0x200 + 0x20 + 0x0E = 0x22E; DirectX support adds the display bit
    // but not 0x100 for compute.
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::CUDA, false);
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::OpenCL, true);
    KSM::testing::SetFrameworkSupportOverride(KSM::DeviceFramework::DirectX, true);
    EXPECT_EQ(VTL::GravnikRequestMask(), 0x22Eu); // OpenCL, the three shader tests, DirectX display
    // The overrides still report OpenCL and DirectX as supported, so this shows that missing
    // acceleration outweighs them.
    MVN::testing::SetGPUAccelerationAvailable(false);
    EXPECT_EQ(VTL::GravnikRequestMask(), 0x0Eu); // without GPU acceleration only the shader tests are asked for
}

// A probe answer of 0 makes Initialize return false, yet some libraries have been started by then
// and the call has been counted. The caller therefore still owes one Terminate for each failed
// Initialize.
TEST_F(StartupTest, TotalGpuFailureStartsOnlyTheFoundationsAndImmersiveVideo)
{
    MakeAnalyticsAvailable();
    qivcore::testing::SetDebugEntry("VTL.ForceTotalFailure", "true");
    EXPECT_FALSE(VTL::Initialize());
    EXPECT_FALSE(VTL::Initialize()); // later calls answer like the first, without probing again
    // Each name appears once despite two Initialize calls, and KSM::Initialize is absent although
    // analytics and acceleration are available.
    const std::vector<std::string> started = {"Tarsel::Foundation::Initialize", "PKR_Initialize", "FWY::Initialize",
                                              "SPX::Initialize"};
    EXPECT_EQ(LifecycleCalls(), started);
    EXPECT_EQ(qivcore::testing::GetTrailMarkers()["GravnikResult"], "kTotalGPUFailure");
    EXPECT_TRUE(HasTrace("Gravnik() encountered total GPU Failure.\r\n"));
    EXPECT_FALSE(VTL::GetDisplayExecutor());
    EXPECT_FALSE(VTL::HasStartupSucceeded());

    qivcore::testing::ClearLifecycleCalls();
    // Two failed starts were counted, so this call only takes the count from 2 to 1; the next one
    // reaches zero and stops the libraries.
    VTL::Terminate();
    EXPECT_TRUE(LifecycleCalls().empty());
    VTL::Terminate();
    const std::vector<std::string> stopped = {"SPX::Terminate", "Tallyon::Terminate", "FWY::Shutdown", "PKR_Terminate",
                                              "Tarsel::Foundation::Terminate"};
    EXPECT_EQ(LifecycleCalls(), stopped);
}

// Two starts need two stops: the first Terminate leaves the display executor running, the second
// removes it.
TEST_F(StartupTest, OnlyTheLastTerminateStops)
{
    VTL::SetGravnikRunResultForTesting(0x2E);
    ASSERT_TRUE(VTL::Initialize());
    ASSERT_TRUE(VTL::Initialize());
    qivcore::testing::ClearLifecycleCalls();
    VTL::Terminate();
    EXPECT_TRUE(LifecycleCalls().empty());
    EXPECT_TRUE(VTL::GetDisplayExecutor());
    VTL::Terminate();
    EXPECT_FALSE(LifecycleCalls().empty());
    EXPECT_FALSE(VTL::GetDisplayExecutor());
    // An unbalanced Terminate stops nothing and does not stop the next start from working.
    qivcore::testing::ClearLifecycleCalls();
    // The count must not drop below zero. At -1, the Initialize that follows would bring it only
    // to 0 and would not be seen as a first start.
    VTL::Terminate();
    EXPECT_TRUE(LifecycleCalls().empty());
    ASSERT_TRUE(VTL::Initialize());
    EXPECT_TRUE(VTL::GetDisplayExecutor());
    VTL::Terminate();
}

// The rows cover each combination of DirectX chosen or not by the mask (bit 0x200) and context
// made or not. Success is reported only when it was both chosen and made. The other three report a
// failure, and its description says "does not match" when choice and outcome disagree. Start-up
// itself succeeds in all four rows, since a failed context is only reported.
// MakeAnalyticsAvailable is not called, so these reports do not depend on it, unlike the monitor
// survey.
TEST_F(StartupTest, DirectXOutcomeIsReportedAsTheFrameworkChoiceExpects)
{
    const struct {
        const char* name;
        std::uint32_t mask;
        VTL::ResultCode status;
        const char* failureDescription; // null: success reported
        const char* errorName;
    } cases[] = {
        {"chosen, context failed", 0x22E, VTL::GENERIC_NOT_SUPPORTED, "VTL Initialize, gravnik result does not match.",
         "Unrecognized error (-1609629684)"},
        {"not chosen, context failed", 0x2E, VTL::ADAPTER_NOT_FOUND, "VTL Initialize", "ADAPTER_NOT_FOUND"},
        {"not chosen, context made", 0x2E, VTL::SUCCESS, "VTL Initialize, gravnik result does not match.", "SUCCESS"},
        {"chosen, context made", 0x22E, VTL::SUCCESS, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTL::SetGravnikRunResultForTesting(c.mask);
        // Tearing and vsync get different values on purpose: with equal ones, a report that
        // swapped the two arguments would pass unnoticed.
        ContextAnswers(c.status, true, false);
        // The checks below expect exactly one report, so those of the previous round have to go
        // first.
        Tallyon::testing::ClearAnalyticsCalls();
        qivcrashreporter::testing::ClearAnnotations();
        qivcore::testing::ClearTraces();
        ASSERT_TRUE(VTL::Initialize());

        const auto failures = Tallyon::testing::GetAnalyticsCalls("LogInitializeDisplayFrameworkFailure");
        const auto successes = Tallyon::testing::GetAnalyticsCalls("LogInitializeDisplayFrameworkSuccess");
        const auto annotations = qivcrashreporter::testing::GetAnnotations();
        if (c.failureDescription) {
            // An ASSERT, because the lines after it index the first element and must not run on an
            // empty list.
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(std::get<std::string>(failures[0].values[0]), "DirectX");
            EXPECT_EQ(std::get<std::string>(failures[0].values[1]), c.errorName);
            EXPECT_EQ(std::get<std::string>(failures[0].values[2]), c.failureDescription);
            EXPECT_TRUE(successes.empty());
            ASSERT_EQ(annotations.count("Vistrel.init_framework_failure"), 1u);
            // For the second row the text is "Error: ADAPTER_NOT_FOUND", "Framework: DirectX" and
            // "Description: VTL Initialize", joined by newlines. In the third row the error name
            // is SUCCESS, since the context was made but not wanted.
            EXPECT_EQ(annotations.at("Vistrel.init_framework_failure"),
                      std::string("Error: ") + c.errorName + "\nFramework: DirectX\nDescription: " + c.failureDescription);
        } else {
            EXPECT_TRUE(failures.empty());
            ASSERT_EQ(successes.size(), 1u);
            EXPECT_EQ(std::get<std::string>(successes[0].values[0]), "DirectX");
            EXPECT_EQ(std::get<bool>(successes[0].values[1]), false); // vsync forced first
            EXPECT_EQ(std::get<bool>(successes[0].values[2]), true);  // tearing second
            EXPECT_EQ(annotations.count("Vistrel.init_framework_failure"), 0u);
        }
        // Failure codes are negative. The trace is expected for a failed context even when the
        // mask did not choose DirectX.
        if (c.status < 0)
            EXPECT_TRUE(HasTrace("directx display init failed with error: " + std::to_string(c.status) + "\r\n"));
        VTL::Terminate();
    }
}

// The mask asks for OpenCL and DirectX display, but without acceleration neither KSM nor a
// framework report may follow from it. The display thread is still needed and must exist.
TEST_F(StartupTest, WithoutGpuAccelerationNoFoundationAndNoFrameworkReport)
{
    MVN::testing::SetGPUAccelerationAvailable(false);
    VTL::SetGravnikRunResultForTesting(0x22E);
    ASSERT_TRUE(VTL::Initialize());
    // LifecycleCalls returns a new vector each time, so one copy is kept for both iterators.
    const auto calls = LifecycleCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KSM::Initialize"), 0);
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogInitializeDisplayFrameworkFailure").empty());
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogInitializeDisplayFrameworkSuccess").empty());
    EXPECT_TRUE(VTL::GetDisplayExecutor());
    qivcore::testing::ClearLifecycleCalls();
    VTL::Terminate();
    const auto stopped = LifecycleCalls();
    EXPECT_EQ(std::count(stopped.begin(), stopped.end(), "KSM::Terminate"), 0);
}

// Analytics has to be available before Initialize, because the survey runs during start-up. The
// reports are copied before Terminate and checked afterwards, so a failed ASSERT cannot leave the
// library running.
TEST_F(StartupTest, MonitorSurveyReportsEachMonitorWhenAnalyticsIsAvailable)
{
    MakeAnalyticsAvailable();
    VTL::SetGravnikRunResultForTesting(0x2E);
    ASSERT_TRUE(VTL::Initialize());
    const auto monitors = Tallyon::testing::GetAnalyticsCalls("LogMonitorDetected");
    VTL::Terminate();
    // The dummy X server's two monitors: 1280x1024 at 85 Hz, then 1024x768 at 60 Hz to its right.
    ASSERT_EQ(monitors.size(), 2u);
    // category, left, top, width, height, refresh, enabled, supported, index
    EXPECT_EQ(std::get<std::int64_t>(monitors[0].values[3]), 1280);
    EXPECT_EQ(std::get<std::int64_t>(monitors[0].values[5]), 85);
    EXPECT_EQ(std::get<std::int64_t>(monitors[0].values.back()), 0);
    // The second monitor's left edge equals the first one's width, 1280, as they stand side by
    // side.
    EXPECT_EQ(std::get<std::int64_t>(monitors[1].values[1]), 1280);
    EXPECT_EQ(std::get<std::int64_t>(monitors[1].values[5]), 60);
    EXPECT_EQ(std::get<std::int64_t>(monitors[1].values.back()), 1);
}

// The first Initialize asks while the initializer is incomplete and keeps that answer. Completing
// it later changes neither the following Terminate nor the second start and stop, so the counts
// over both rounds are zero.
TEST_F(StartupTest, AnalyticsThatBecomesAvailableLateStaysUnavailable)
{
    VTL::SetGravnikRunResultForTesting(0x2E);
    ASSERT_TRUE(VTL::Initialize()); // first asked here: not completed yet
    MakeAnalyticsAvailable();
    VTL::Terminate();
    ASSERT_TRUE(VTL::Initialize());
    VTL::Terminate();
    const auto calls = LifecycleCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Tallyon::Initialize"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Tallyon::Terminate"), 0);
    EXPECT_TRUE(Tallyon::testing::GetAnalyticsCalls("LogMonitorDetected").empty());
}

// A host that disables DirectX display makes its first surface at once on its own thread (a
// synchronous creation), whose shader programs call GLEW's entry points: start-up must have loaded
// them by the time it returns. Each start-up here begins with the entry points unloaded, as in a
// new process, and ends with a picture presented on such a surface.
TEST_F(StartupTest, OpenGLStartUpReturnsWithGlewLoadedForASurfaceMadeAtOnce)
{
    // Forces OpenGL for display whatever this machine supports, matching the mask below, which has
    // no 0x200 bit.
    qivcore::testing::SetDebugEntry("VTL.DisableDirectXDisplay", "true");
    VTL::SetGravnikRunResultForTesting(0x2E); // OpenCL and the OpenGL shader tests: OpenGL display
    HWND window = CreateWindowExW(0, L"STATIC", L"start-up test", WS_POPUP | WS_VISIBLE, 0, 0, 64, 36, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    MVN::PlatformWindowManager::Register(window);
    // Repeated many times, because a start-up that returned without waiting for the loading could
    // still win the race now and then. The deadline ends the loop early on a slow machine, and the
    // count check after the loop then fails.
    constexpr int kStartUps = 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int finished = 0;
    for (; finished < kStartUps && std::chrono::steady_clock::now() < deadline; ++finished) {
        // Entry points the shader programs call after they found glCreateProgram loaded.
        __glewShaderSource = nullptr;
        __glewLinkProgram = nullptr;
        __glewUseProgram = nullptr;
        ASSERT_TRUE(VTL::Initialize()) << "start-up " << finished;
        // Read straight after Initialize, before any other call could load the entry points and
        // hide a late start-up.
        const bool loaded = __glewShaderSource && __glewLinkProgram && __glewUseProgram;
        // Drawing with a null entry point would crash the process, so the result is only noted
        // here and asserted after Terminate. An ASSERT at this point would return with the library
        // still started.
        if (loaded) {
            auto surface = VTL::CreateVistrel(window, nullptr, true);
            EXPECT_TRUE(surface);
            // Declared after the surface, so it is destroyed first, and both are gone before
            // Terminate runs.
            VTL::DrawingSession session(surface);
            session.DrawFilledRectangle({0, 0, 255}, {0, 0, 0, 0});
        }
        VTL::Terminate();
        ASSERT_TRUE(loaded) << "start-up " << finished << " returned before GLEW was loaded";
    }
    EXPECT_EQ(finished, kStartUps) << "the start-ups did not all finish in time";
    MVN::PlatformWindowManager::Unregister(window);
    DestroyWindow(window);
}

// The early run must begin before Initialize. CUDA arriving in the arguments shows that its answer
// 0x3E, which contains 0x10, was the one used.
TEST_F(StartupTest, EarlyProbeRunIsWaitedForAndItsAnswerUsed)
{
    VTL::SetGravnikRunResultForTesting(0x3E);
    VTL::ExecuteGravnikAsync();
    ASSERT_TRUE(VTL::Initialize());
    EXPECT_FALSE(VTL::TakeEarlyProbeExecutor()); // taken and waited for by start-up
    const auto args = KSM::testing::GetLastInitializeArguments();
    ASSERT_TRUE(args.has_value());
    EXPECT_TRUE(args->cuda);
    VTL::Terminate();
}

// Shut-down balances the COM initialisation of start-up, and that of an early probe run that
// start-up waited for instead: afterwards the thread has COM uninitialised again.
TEST_F(StartupTest, ShutDownBalancesTheComInitialisationOfStartUpOrOfTheEarlyProbe)
{
    // COM is initialised per thread, so each round gets a new thread with no COM state from the
    // test runner or the round before.
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "early probe" : "start-up's own");
        VTL::SetGravnikRunResultForTesting(0x2E);
        // Stays E_FAIL if Initialize fails and the lambda returns early, so the check after the
        // join reports that case too.
        HRESULT afterShutDown = E_FAIL;
        std::thread host([&] {
            if (early)
                VTL::ExecuteGravnikAsync();
            if (!VTL::Initialize())
                return;
            VTL::Terminate();
            // Used as a probe: CoInitializeEx answers S_OK on a thread where COM is not
            // initialised and S_FALSE where it still is. Both count as successes and need a
            // matching CoUninitialize.
            afterShutDown = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(afterShutDown))
                CoUninitialize();
        });
        // The lambda writes through a reference to a local, so the join must come before the value
        // is read and before the local goes out of scope.
        host.join();
        EXPECT_EQ(S_OK, afterShutDown) << "COM was left initialised (S_FALSE) on the thread";
    }
}

// A library lock that times out is never taken as held: start-up and shut-down trace it and do
// nothing, and the count they keep is left as it was.
TEST_F(StartupTest, ALibraryLockThatTimesOutIsTracedAndRefused)
{
    VTL::SetGravnikRunResultForTesting(0x2E);
    auto held = std::make_shared<qivcore::threads::Gate>();
    auto release = std::make_shared<qivcore::threads::Gate>();
    // Runs on a second thread, which both locks and unlocks the mutex while the test thread tries
    // to enter. The wait is limited to 30 seconds, so a test that fails before opening the gate
    // does not leave the lock held for good.
    auto holdLibraryMutex = [held, release] {
        VTL::LibraryMutex().Lock();
        held->Open();
        release->PassThroughFor(std::chrono::seconds(30));
        VTL::LibraryMutex().Unlock();
    };
    qivcore::testing::SetDefaultLockTimeoutOverride(50);

    std::thread holder(holdLibraryMutex);
    // Waits until the lock is really held; otherwise Initialize could get it first and succeed.
    ASSERT_TRUE(held->PassThroughFor(std::chrono::seconds(10)));
    EXPECT_FALSE(VTL::Initialize());
    EXPECT_TRUE(LifecycleCalls().empty());
    EXPECT_TRUE(HasTrace("Error: VTL::Initialize: a lock timed out; the call is refused.\r\n"));
    release->Open();
    // After the join the mutex is free again, so the next Initialize cannot time out.
    holder.join();

    ASSERT_TRUE(VTL::Initialize()); // the refused call counted nothing
    // Both gates are still open from the first round. Left so, the test would go on before the
    // lock was taken, and the holder would release it at once.
    held->Close();
    release->Close();
    holder = std::thread(holdLibraryMutex);
    ASSERT_TRUE(held->PassThroughFor(std::chrono::seconds(10)));
    VTL::Terminate();
    EXPECT_TRUE(HasTrace("Error: VTL::Terminate: a lock timed out; the call is refused.\r\n"));
    EXPECT_TRUE(VTL::GetDisplayExecutor()) << "nothing was stopped";
    release->Open();
    holder.join();
    qivcore::testing::SetDefaultLockTimeoutOverride(0);

    // The refused Terminate did not lower the count, so it is still 1 and this call is the one
    // that stops the library.
    VTL::Terminate();
    EXPECT_FALSE(VTL::GetDisplayExecutor());
}

// A host that posts frames as fast as it can from several threads, then shuts down: the display
// thread's queue holds at most one drawing task per surface, so shut-down stays short.
TEST_F(StartupTest, ShutDownAfterAnUnthrottledFrameLoadIsShort)
{
    VTL::SetGravnikRunResultForTesting(0x2E);
    ASSERT_TRUE(VTL::Initialize());
    HWND window = CreateWindowExW(0, L"STATIC", L"load test", WS_POPUP, 0, 0, 64, 36, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    MVN::PlatformWindowManager::Register(window);
    auto surface = VTL::CreateVistrel(window, nullptr, false);
    ASSERT_TRUE(surface);
    const qivcore::classref::InterfaceRef<MVN::IVideoFrame> frame(qivcore::allocator::MakeShared<VTLTest::StubFrame>(0, 64, 36));

    // The display thread is kept busy meanwhile, as a slow present would: whatever is posted waits.
    auto release = std::make_shared<qivcore::threads::Gate>();
    // Blocks the display thread until the load is over, so nothing is drained meanwhile and an
    // unbounded queue would reach its full length.
    VTL::GetDisplayExecutor()->Post([release] { release->PassThroughFor(std::chrono::seconds(30)); }, 0);

    constexpr int kThreads = 8;
    // Caps the load at 8 x 200000 = 1.6 million calls; the two-second deadline ends it sooner on
    // slower machines.
    constexpr int kMaxCallsPerThread = 200000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::atomic<long> calls{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&] {
            for (int n = 0; n < kMaxCallsPerThread && std::chrono::steady_clock::now() < deadline; ++n) {
                VTL::DrawVideoFrameAsync(surface, frame, false, VTL::kUnityView, VTL::FieldDisplay(0), 2,
                                         VTL::kUnityView, Tarsel::ParamColor<unsigned char>(0, 0, 0), nullptr);
                ++calls;
            }
        });
    }
    // The threads capture locals by reference, so all must be joined before the surface is dropped
    // and the count is read.
    for (std::thread& host : hosts)
        host.join();
    surface.reset();

    // Taken before the gate opens, so the time covers draining the queue as well as stopping the
    // thread.
    const auto start = std::chrono::steady_clock::now();
    release->Open();
    VTL::Terminate();
    const auto took = std::chrono::steady_clock::now() - start;
    // Guards against an empty proof: with few calls, even a queue that kept every frame would
    // drain within the limit.
    EXPECT_GT(calls.load(), 10000);
    EXPECT_LT(took, std::chrono::seconds(1)) << calls.load() << " calls; shut-down took "
                                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                             << " ms";
    EXPECT_FALSE(VTL::GetDisplayExecutor());
    MVN::PlatformWindowManager::Unregister(window);
    DestroyWindow(window);
}

// Terminate waits for the display thread, whose task waits for a call on the main thread. It
// passes only if Terminate lets queued main-thread calls run while it waits; otherwise the task
// gives up after 10 seconds and the flag stays false.
TEST_F(StartupTest, TerminateOnTheMainThreadDoesNotDeadlockWithDisplayWorkWaitingForIt)
{
    // Makes this thread the one that AsyncCallFromMainThread targets.
    qivcore::threads::RegisterMainThread();
    VTL::SetGravnikRunResultForTesting(0x2E);
    ASSERT_TRUE(VTL::Initialize());
    std::atomic<bool> displayWorkPassed{false};
    VTL::GetDisplayExecutor()->Post([&] {
        // Shared ownership keeps the gate alive if the main-thread call runs only after the task
        // has stopped waiting.
        auto gate = std::make_shared<qivcore::threads::OpenOnceGate>();
        qivcore::threads::AsyncCallFromMainThread([gate] { gate->Open(); });
        displayWorkPassed = gate->PassThroughFor(std::chrono::seconds(10));
    }, 0);
    Sleep(50); // the display work is now waiting for the main thread
    VTL::Terminate();
    EXPECT_TRUE(displayWorkPassed.load());
    qivcore::threads::UnregisterMainThread();
}

} // namespace

/*
 * Starts and stops the library as a counted pair: the first Initialize and the Terminate that
 * balances it do the work, both under LibraryMutex. Start-up brings up the base libraries and COM,
 * runs the Gravnik probe and, unless its mask is zero, chooses display frameworks, starts GPU
 * compute and acquires the display thread. Shut-down uses the stored failure flag to skip steps
 * that a failed probe never reached. Framework failures are reported from here too, and the answer
 * on analytics availability is kept under a mutex of its own.
 */
#include "Startup.h"

#include "AsyncDrawing.h"
#include "ConsoleCommandTexts.h"
#include "CudaDriverApi.h"
#include "DebugFlag.h"
#include "DirectXContextStartup.h"
#include "DisplayFrameworkChoice.h"
#include "DisplayThread.h"
#include "FullScreenWindowManager.h"
#include "GravnikHost/Gravnik.h"
#include "GravnikMain/GravnikConsoleCommands.h"
#include "LibraryState.h"
#include "MonitorTable.h"
#include "ResultCodeNames.h"
#include "SurfaceFactory.h"
#include "TracedLock.h"
#include "WindowUtils.h"

#include "Vistrel/Lifecycle.h"

#include "Framewyn/Framewyn.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "Pictrel/Pictrel.h"
#include "Spherion/Spherion.h"
#include "Tallyon/Tallyon.h"
#include "TarselFoundation/Foundation.h"
#include "qivcore/config.h"
#include "qivcore/console.h"
#include "qivcore/debug.h"
#include "qivcrashreporter/CrashReporter.h"

#include <objbase.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace VTL {
namespace {

// Initialize calls not yet balanced by Terminate, including those that returned false because the
// probe failed. Guarded by LibraryMutex.
int g_initializeCount = 0;
// Outcome of the latest real start-up. Nested Initialize calls return it without probing again.
bool g_initializeFailed = false;
// COM initialisations that shut-down balances: start-up's own, or those of an early probe run
// that start-up took over; only on the thread that made them.
int g_comInitializations = 0;
DWORD g_comThread = 0;

void TraceText(const char* category, int level, const std::string& text)
{
    if (qivcore::debug::TraceEnabled(category, level))
        qivcore::debug::Trace(level, category, text + "\r\n");
}

void InitializeCom()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE, for a thread that already has COM, counts as success and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE is a failure and must not be balanced, hence 0.
    g_comInitializations = SUCCEEDED(hr) ? 1 : 0;
    g_comThread = GetCurrentThreadId();
    // COM security can be set once per process. The result is ignored, so a host that has set it
    // already keeps its settings and start-up goes on.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
}

// COM initialisation belongs to a thread, so CoUninitialize is called just on the recorded one. On
// another thread the count is cleared without any call.
void UninitializeCom()
{
    if (g_comThread == GetCurrentThreadId())
        for (; g_comInitializations > 0; --g_comInitializations)
            CoUninitialize();
    g_comInitializations = 0;
}

// Tries the DirectX context when the status allows it, then compares the outcome with the
// framework choice. A success that was not chosen is also reported as a failure, because the two
// disagree: status SUCCESS with useDirectX false sends "SUCCESS" as the error name.
void ReportDirectXOutcome(bool useDirectX)
{
    ResultCode status = GetDirectXDisplayStatus();
    bool tearing = false;
    bool vsyncForced = false;
    if (status >= 0) {
        const DirectXContextStartupResult context = CreateDirectXContextForStartup();
        status = context.status;
        tearing = context.tearingSupported;
        vsyncForced = context.vsyncForced;
    }
    if (status < 0) {
        std::string description = "VTL Initialize";
        if (useDirectX)
            description += ", gravnik result does not match.";
        ReportInitFrameworkFailure("DirectX", ErrorCodeToString(status), description);
        std::ostringstream text;
        text << "directx display init failed with error: " << status;
        TraceText("Vistrel", 5, text.str());
    } else if (useDirectX) {
        Tallyon::LogInitializeDisplayFrameworkSuccess("DirectX", vsyncForced, tearing);
    } else {
        ReportInitFrameworkFailure("DirectX", ErrorCodeToString(status), "VTL Initialize, gravnik result does not match.");
    }
}

void SurveyMonitors()
{
    const auto manager = CurrentWindowManager();
    if (!manager)
        return;
    const int count = manager->MonitorCount();
    for (int i = 0; i < count; ++i) {
        MonitorRecord record;
        // A monitor that cannot be read is skipped, but the later ones keep their own index in the
        // log.
        if (!manager->GetMonitor(i, record))
            continue;
        const int refresh = RefreshRateFromFrameDuration(record.frameDuration);
        Tallyon::LogMonitorDetected(ResolutionCategory(record.bounds), record.bounds, refresh,
                                    record.advancedColorEnabled, record.advancedColorSupported, i);
    }
}

void RegisterConsoleCommands()
{
    using qivcore::console::CommandRegistry;
    CommandRegistry::RegisterCommandFunction(GravnikTestCommandName(), GravnikTestCommandHelp(), &RunGravnikTestCommand);
    CommandRegistry::RegisterCommandFunction(GravnikLaunchCommandName(), GravnikLaunchCommandHelp(),
                                             &RunGravnikLaunchCommand);
    CommandRegistry::RegisterCommandFunction(GPUExtensionsCommandName(), GPUExtensionsCommandHelp(),
                                             &RunGPUExtensionsCommand);
}

void UnregisterConsoleCommands()
{
    using qivcore::console::CommandRegistry;
    CommandRegistry::UnregisterCommand(GravnikTestCommandName());
    CommandRegistry::UnregisterCommand(GravnikLaunchCommandName());
    CommandRegistry::UnregisterCommand(GPUExtensionsCommandName());
}

} // namespace

bool HasStartupSucceeded()
{
    // The flag is also false before the first start-up, so the count has to be tested as well.
    return g_initializeCount >= 1 && !g_initializeFailed;
}

void ReportInitFrameworkFailure(const std::string& framework, const std::string& errorName,
                                const std::string& description)
{
    Tallyon::LogInitializeDisplayFrameworkFailure(framework, errorName, description);
    const std::string text = "Error: " + errorName + "\nFramework: " + framework + "\nDescription: " + description;
    qivcrashreporter::CrashReporter::GetInstance().AddAnnotation("Vistrel.init_framework_failure", text);
}

// Reads the flag right after handing over the callback, so the answer is true only if the callback
// ran during that call. One that runs later finds the weak pointer expired, since flag dies on
// return, and writes nothing.
bool QueryAnalyticsAvailable()
{
    auto flag = std::make_shared<bool>(false);
    std::weak_ptr<bool> weak = flag;
    qivcore::config::ExecuteOnInitializationCompleted(
        "Tallyon::Available",
        [weak] {
            if (auto f = weak.lock())
                *f = true;
        },
        {});
    return *flag;
}

namespace {

std::mutex g_analyticsMutex;
bool g_analyticsAsked = false;
bool g_analyticsAvailable = false;

} // namespace

bool IsAnalyticsAvailable()
{
    // Held during the query too, so that threads asking first at the same time cause one query.
    // Start-up and shut-down then see the same answer even if analytics becomes ready between
    // them.
    std::lock_guard<std::mutex> lock(g_analyticsMutex);
    if (!g_analyticsAsked) {
        g_analyticsAvailable = QueryAnalyticsAvailable();
        g_analyticsAsked = true;
    }
    return g_analyticsAvailable;
}

void ResetAnalyticsAvailabilityForTesting()
{
    std::lock_guard<std::mutex> lock(g_analyticsMutex);
    // The old answer may stay, as it is not read again before the next query overwrites it.
    g_analyticsAsked = false;
}

bool Initialize()
{
    TracedLock lock(LibraryMutex(), "VTL::Initialize");
    if (!lock)
        return false;
    // Counted before the outcome is known, so a start-up with a failed probe still needs its
    // Terminate.
    if (++g_initializeCount != 1)
        return !g_initializeFailed;

    Tarsel::Foundation::Initialize();
    PKR_Initialize();
    FWY::Initialize();

    // An early probe has set up COM itself. Its executor is waited for first, then its count and
    // thread are taken over in place of a new initialisation, so that UninitializeCom can balance
    // them.
    if (auto early = TakeEarlyProbeExecutor()) {
        early->Wait();
        const EarlyProbeCom com = TakeEarlyProbeCom();
        g_comInitializations = com.initializations;
        g_comThread = com.thread;
    } else {
        InitializeCom();
    }

    // An empty mask is a total GPU failure. The base libraries, COM and SPX are started all the
    // same, and Terminate stops them.
    const GravnikTestMask mask = Gravnik();
    g_initializeFailed = mask == 0;
    if (g_initializeFailed) {
        qivcore::debug::murlo::TrailMarker("GravnikResult", "kTotalGPUFailure");
        TraceText("VTL", 0, "Gravnik() encountered total GPU Failure.");
    } else {
        bool useOpenGL = false;
        bool useDirectX = false;
        SelectDisplayFrameworks(&useOpenGL, &useDirectX);
        TraceText("Vistrel", 6,
                  std::string("OpenGL: ") + (useOpenGL ? "Enabled" : "Disabled") + ", DirectX: " +
                      (useDirectX ? "Enabled" : "Disabled. "));

        if (MVN::IsGPUAccelerationAvailable()) {
            // The debug flag can add DirectX compute but not remove it: it is read just when the
            // mask bit is clear.
            const bool directXCompute =
                (mask & kGravnikDirectXCompute) != 0 ||
                GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "KSM.DirectX.IgnoreGravnik", false);
            KSM::Initialize((mask & kGravnikCUDA) != 0, (mask & kGravnikOpenCL) != 0, (mask & kGravnikMetal) != 0,
                            (mask & kGravnikVulkan) != 0, directXCompute, KSM::KernelLoadAction(2), nullptr, nullptr,
                            nullptr);
            if (MVN::IsGPUAccelerationAvailable() && KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::CUDA))
                InitCudaDriverApi(0, kCudaInterfaceVersion);
            ReportDirectXOutcome(useDirectX);
        }

        if (IsAnalyticsAvailable())
            Tallyon::Initialize();
        InitializeWindowUtils();
        if (IsAnalyticsAvailable())
            SurveyMonitors();
        // Must follow KSM::Initialize, because the first acquire looks up the primary GPU devices
        // and gives them its executor. The argument means skip GLEW, hence the negation: with
        // OpenGL chosen, this call may wait for GLEW.
        AcquireDisplayThread(!useOpenGL);
    }

    SPX::Initialize();
    if (IsGravnikEnabled())
        RegisterConsoleCommands();
    return !g_initializeFailed;
}

void Terminate()
{
    TracedLock lock(LibraryMutex(), "VTL::Terminate");
    if (!lock)
        return;
    if (g_initializeCount == 0)
        return; // an unbalanced Terminate stops nothing
    if (--g_initializeCount != 0)
        return;

    // Pending frames belong to libraries stopped below; they go first.
    ReleasePendingFrames();
    PurgeExpiredSurfaces(lock.Guard());
    if (IsGravnikEnabled())
        UnregisterConsoleCommands();
    SPX::Terminate();
    // Asked before anything is stopped, for the KSM::Terminate decision further down.
    const bool gpu = MVN::IsGPUAccelerationAvailable();
    if (!g_initializeFailed) {
        // Goes before the window utilities, DirectX and KSM: the last release waits for work
        // already posted, which may still use them.
        ReleaseDisplayThread();
        TerminateWindowUtils();
        if (GetDirectXDisplayStatus() >= 0)
            ReleaseDirectXContextForShutdown();
        if (gpu)
            KSM::Terminate();
    }
    UninitializeCom();
    if (IsAnalyticsAvailable())
        Tallyon::Terminate();
    // The base libraries stop in the reverse of their start-up order.
    FWY::Shutdown();
    PKR_Terminate();
    Tarsel::Foundation::Terminate();
}

} // namespace VTL

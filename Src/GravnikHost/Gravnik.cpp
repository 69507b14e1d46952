/*
 * Finds out what the GPU and display side of this machine can do by launching an external test
 * tool, and keeps the answer as a bit mask for the process. Gravnik() takes the probe mutex,
 * returns the cached mask if there is one, and otherwise builds the request, runs the launches and
 * caches their result. The enabled switch and the test override are read under the same mutex, so
 * they count only until an answer is cached. ExecuteGravnikAsync starts the same call early on an
 * executor; that executor and the COM count are handed out once through the Take functions.
 */
#include "Gravnik.h"

#include "BetaFeatures.h"
#include "DebugFlag.h"
#include "DisplayFrameworkChoice.h"
#include "GravnikLaunch.h"
#include "GravnikRunData.h"

#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "Tallyon/Tallyon.h"
#include "qivappsupport/BetaFeature.h"
#include "qivcore/debug.h"
#include "qivcore/utility.h"

#include <sstream>

#include <objbase.h>

namespace VTL {
namespace {

// Held through a whole probe run, so a second caller of Gravnik() waits and then finds the cached
// answer instead of launching the tool again.
qivcore::threads::RecursiveMutex g_probeMutex;
bool g_enabled = true;
bool g_done = false;
GravnikTestMask g_cachedResult = 0;

std::optional<GravnikTestMask> g_runResultForTesting;

// Separate from the probe mutex, so that the early executor and the COM count can be taken while
// an early run still holds the probe mutex.
std::mutex g_earlyExecutorMutex;
std::shared_ptr<qivcore::threads::IAsyncExecutor> g_earlyProbeExecutor;
EarlyProbeCom g_earlyProbeCom;

// The masks retried alone, in this order, when the full mask failed.
constexpr GravnikTestMask kFallbackMasks[] = {kGravnikCUDA, kGravnikOpenCL, kGravnikShaderTests};
constexpr std::uint32_t kMaxFullMaskRuns = 2;

bool Flag(const char* key)
{
    return GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), key, false);
}

void TraceProbe(const std::string& text)
{
    if (qivcore::debug::TraceEnabled("VTL", 6))
        qivcore::debug::Trace(6, "VTL", text + "\r\n");
}

struct ProbeRun {
    GravnikTestMask result = 0;
    std::uint32_t runs = 0;
    std::uint32_t timeouts = 0;
};

// The launches of one probe: the full mask (again only after a launch time-out), then the
// fallbacks when it answered 0.
ProbeRun RunProbeLaunches(GravnikTestMask request)
{
    ProbeRun run;
    std::int32_t status = kGravnikNotStarted;
    for (;;) {
        run.result = LaunchGravnik(request, run.timeouts, status, std::wstring());
        ++run.runs;
        // A launch time-out is the one status that repeats the full mask. LaunchGravnik has by
        // then raised run.timeouts, so the second attempt gets longer deadlines: 45000 ms instead
        // of 30000 for the default launch deadline.
        if (status != kGravnikLaunchTimeout)
            break;
        std::ostringstream text;
        text << "Gravnik Launch Timeout Runs: " << run.runs << " Gravnik timeouts: " << run.timeouts;
        TraceProbe(text.str());
        if (run.runs >= kMaxFullMaskRuns)
            break;
    }
    if (run.result != 0)
        return run;
    // Each fallback runs alone and the answers are joined. A request of 0x3E that answered 0 is
    // retried as 0x10, 0x20 and 0xE; answers of 0x10, 0 and 0xE then give 0x1E.
    for (const GravnikTestMask fallback : kFallbackMasks) {
        if (!(request & fallback))
            continue;
        run.result |= LaunchGravnik(fallback, run.timeouts, status, std::wstring());
        ++run.runs;
    }
    // These two run whatever the request held, and stop at the first answer that is not 0. A probe
    // therefore makes at most 2 + 3 + 2 = 7 launches.
    for (const GravnikTestMask last : {kGravnikShader444, kGravnikOpenGLWithoutShaders}) {
        if (run.result != 0)
            break;
        run.result = LaunchGravnik(last, run.timeouts, status, std::wstring());
        ++run.runs;
    }
    return run;
}

void LeaveFailureCheckpoint(const ProbeRun& run)
{
    namespace murlo = qivcore::debug::murlo;
    using qivcore::utility::ImmutableString;
    qivcore::utility::Dictionary trail = qivcore::debug::CreateDebugDictionary("VTL::Gravnik", __LINE__, "Src/GravnikHost");
    trail.Set(ImmutableString::Create(murlo::kCheckpointLevel), murlo::kCheckpointLevel_Error);
    trail.Set(ImmutableString::Create(murlo::kCheckpointName), "gravnik.failure");
    trail.Set(ImmutableString::Create("Run"), static_cast<std::uint64_t>(run.runs));
    trail.Set(ImmutableString::Create("Timeouts"), static_cast<std::uint64_t>(run.timeouts));
    murlo::LeaveTrail(trail, {});
}

} // namespace

ProbeLock::ProbeLock(const char* where)
{
    while (!g_probeMutex.Lock(where, qivcore::threads::RecursiveMutex::kDefaultTimeoutMs)) {
    }
}

ProbeLock::~ProbeLock()
{
    g_probeMutex.Unlock();
}

GravnikTestMask GravnikRequestMask()
{
    GravnikTestMask mask = 0;
    if (MVN::IsGPUAccelerationAvailable()) {
        // The framework numbers follow the order of the mask bits: 0x10 << 0 is CUDA and 0x10 << 3
        // is 0x80, Vulkan. Reordering either side breaks this shift. Framework 4 is handled apart
        // because it also needs its beta feature.
        for (std::uint32_t framework = 0; framework < 4; ++framework)
            if (IsComputeFrameworkSupported(framework))
                mask |= kGravnikCUDA << framework;
        if (IsComputeFrameworkSupported(4) && qivappsupport::feature::IsFeatureEnabled(kEnableDirectXComputeFeature))
            mask |= kGravnikDirectXCompute;
    }
    mask |= kGravnikShaderTests;
    if (GetDirectXDisplayStatus() >= 0)
        mask |= kGravnikDirectXDisplay;
    return mask;
}

bool IsComputeFrameworkSupported(std::uint32_t framework)
{
    // The range test comes first, so that no number above 4 is cast to the enumeration.
    return framework <= 4 && MVN::IsGPUAccelerationAvailable() &&
           KSM::Detail::IsFrameworkSupported(static_cast<KSM::DeviceFramework>(framework));
}

GravnikTestMask Gravnik()
{
    qivcore::utility::Timer timer;
    timer.Start();
    ProbeLock lock("VTL::Gravnik");
    // Comes before the debug flags, so a flag set after an answer was cached no longer changes it.
    if (g_done)
        return g_cachedResult;
    if (Flag("VTL.ForceTotalFailure")) {
        TraceProbe("Gravnik creation failed intentionally by debugflag 'VTL.ForceTotalFailure'");
        return 0;
    }
    if (Flag("VTL.ForceCPUOnly"))
        return kGravnikOpenGLWithoutShaders;
    if (!g_enabled) {
        g_cachedResult = kGravnikOpenGLWithoutShaders;
        g_done = true;
        return g_cachedResult;
    }
    if (g_runResultForTesting) {
        g_cachedResult = *g_runResultForTesting;
        g_done = true;
        return g_cachedResult;
    }

    const ProbeRun run = RunProbeLaunches(GravnikRequestMask());
    g_cachedResult = run.result;
    if (Flag("VTL.DisablePixelFormatShaders")) {
        // Clears bits 0x2, 0x4 and 0x8 and leaves the compute and display bits: 0x1E becomes 0x10.
        g_cachedResult &= ~kGravnikShaderTests;
        // Without the shader programs OpenGL still draws: an answer that held only them keeps
        // the CPU path instead of turning into a total failure.
        if (run.result == kGravnikShaderTests)
            g_cachedResult = kGravnikOpenGLWithoutShaders;
    }
    g_done = true;

    // The timer was started before the lock was taken, so this total includes any wait for the
    // probe mutex.
    const float totalMs = static_cast<float>(static_cast<double>(timer.NanosecondsSinceStart()) / 1e6);
    std::ostringstream summary;
    summary << "Gravnik Runs: " << run.runs << " Gravnik timeouts: " << run.timeouts
            << " Gravnik total execution time: " << totalMs << " Gravnik max execution time: " << 0;
    TraceProbe(summary.str());
    if (MVN::IsGPUAccelerationAvailable())
        Tallyon::LogGravnik(g_cachedResult, run.runs, run.timeouts, totalMs, 0.0f);
    if (g_cachedResult == 0)
        LeaveFailureCheckpoint(run);
    return g_cachedResult;
}

bool IsGravnikEnabled()
{
    ProbeLock lock("IsGravnikEnabled");
    return g_enabled;
}

void DisableGravnik()
{
    // Must come before the first run to have an effect on the mask: an answer that is already
    // cached stays.
    ProbeLock lock("VTL::DisableGravnik");
    g_enabled = false;
}

void ExecuteGravnikAsync()
{
    // This check takes the probe mutex, so the call waits here if a run is already in progress on
    // another thread.
    if (!IsGravnikEnabled())
        return;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(com)) {
        std::lock_guard<std::mutex> lock(g_earlyExecutorMutex);
        const DWORD thread = GetCurrentThreadId();
        if (g_earlyProbeCom.initializations == 0)
            g_earlyProbeCom.thread = thread;
        if (g_earlyProbeCom.thread == thread)
            ++g_earlyProbeCom.initializations;
    }
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
    auto executor = qivcore::threads::CreateSubExecutor(qivcore::threads::CreateCPUBoundExecutor(), -1);
    {
        std::lock_guard<std::mutex> lock(g_earlyExecutorMutex);
        g_earlyProbeExecutor = executor;
    }
    executor->Post([] { Gravnik(); }, 0);
}

std::shared_ptr<qivcore::threads::IAsyncExecutor> TakeEarlyProbeExecutor()
{
    std::lock_guard<std::mutex> lock(g_earlyExecutorMutex);
    // Moving from the shared pointer leaves it null, so a second call returns null until another
    // early run is started.
    return std::move(g_earlyProbeExecutor);
}

void ResetGravnikForTesting()
{
    {
        ProbeLock lock("ResetGravnikForTesting");
        g_enabled = true;
        g_runResultForTesting.reset();
        g_done = false;
        g_cachedResult = 0;
    }
    if (const auto early = TakeEarlyProbeExecutor())
        early->Wait();
    TakeEarlyProbeCom();
}

EarlyProbeCom TakeEarlyProbeCom()
{
    std::lock_guard<std::mutex> lock(g_earlyExecutorMutex);
    const EarlyProbeCom taken = g_earlyProbeCom;
    g_earlyProbeCom = EarlyProbeCom();
    return taken;
}

void SetGravnikRunResultForTesting(std::optional<GravnikTestMask> mask)
{
    ProbeLock lock("SetGravnikRunResultForTesting");
    g_runResultForTesting = mask;
    g_done = false;
    g_cachedResult = 0;
}

} // namespace VTL

#include "Gravnik.h"

#include "BetaFeatures.h"
#include "DebugFlag.h"
#include "DisplayFrameworkChoice.h"
#include "TracedLock.h"

#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "qivappsupport/BetaFeature.h"
#include "qivcore/debug.h"

#include <objbase.h>

namespace VTL {
namespace {

qivcore::threads::RecursiveMutex g_probeMutex;
bool g_enabled = true;
bool g_done = false;
GravnikTestMask g_cachedResult = 0;

std::optional<GravnikTestMask> g_runResultForTesting;

std::mutex g_earlyExecutorMutex;
std::shared_ptr<qivcore::threads::IAsyncExecutor> g_earlyProbeExecutor;
EarlyProbeCom g_earlyProbeCom;

bool Flag(const char* key)
{
    return GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), key, false);
}

// What the probe would ask its tool to test: until the tool exists, the answer.
GravnikTestMask BuildRequestMask()
{
    GravnikTestMask mask = 0;
    if (MVN::IsGPUAccelerationAvailable()) {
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

} // namespace

bool IsComputeFrameworkSupported(std::uint32_t framework)
{
    return framework <= 4 && MVN::IsGPUAccelerationAvailable() &&
           KSM::Detail::IsFrameworkSupported(static_cast<KSM::DeviceFramework>(framework));
}

GravnikTestMask Gravnik()
{
    TracedLock lock(g_probeMutex, "VTL::Gravnik");
    // Another run holds the probe: the least the platform offers, not cached.
    if (!lock)
        return kGravnikOpenGLWithoutShaders;
    if (g_done)
        return g_cachedResult;
    if (Flag("VTL.ForceTotalFailure")) {
        if (qivcore::debug::TraceEnabled("VTL", 6))
            qivcore::debug::Trace(6, "VTL", "Gravnik creation failed intentionally by debugflag 'VTL.ForceTotalFailure'\r\n");
        return 0;
    }
    if (Flag("VTL.ForceCPUOnly"))
        return kGravnikOpenGLWithoutShaders;
    if (!g_enabled) {
        g_cachedResult = kGravnikOpenGLWithoutShaders;
        g_done = true;
        return g_cachedResult;
    }
    g_cachedResult = g_runResultForTesting ? *g_runResultForTesting : BuildRequestMask();
    g_done = true;
    return g_cachedResult;
}

qivcore::threads::RecursiveMutex& GravnikProbeMutex()
{
    return g_probeMutex;
}

bool IsGravnikEnabled()
{
    TracedLock lock(g_probeMutex, "IsGravnikEnabled");
    return lock && g_enabled;
}

void DisableGravnik()
{
    TracedLock lock(g_probeMutex, "VTL::DisableGravnik");
    if (lock)
        g_enabled = false;
}

void ExecuteGravnikAsync()
{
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
    return std::move(g_earlyProbeExecutor);
}

void ResetGravnikForTesting()
{
    {
        TracedLock lock(g_probeMutex, "ResetGravnikForTesting");
        if (lock) {
            g_enabled = true;
            g_runResultForTesting.reset();
            g_done = false;
            g_cachedResult = 0;
        }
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
    TracedLock lock(g_probeMutex, "SetGravnikRunResultForTesting");
    if (!lock)
        return;
    g_runResultForTesting = mask;
    g_done = false;
    g_cachedResult = 0;
}

} // namespace VTL

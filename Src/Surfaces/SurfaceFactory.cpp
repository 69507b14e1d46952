#include "SurfaceFactory.h"

#include "BetaFeatures.h"
#include "DebugFlag.h"
#include "TraceSite.h"
#include "DisplayFeatures.h"
#include "DisplayThread.h"
#include "LibraryState.h"
#include "SurfaceDependencies.h"
#include "SurfaceTrackingManager.h"
#include "TracedLock.h"

#include "Mervane/PlatformWindowManager.h"
#include "qivappsupport/BetaFeature.h"
#include "qivcore/debug.h"

#include <boost/bind/bind.hpp>

#include <map>

namespace VTL {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::classref::WeakReference;

constexpr std::uint32_t kDirectXDisplayBit = 0x200;

// Window to its surface, for the legacy path; guarded by LibraryMutex.
std::map<HWND, WeakReference> g_legacySurfaceMap;

bool IsTrackingEnabled()
{
    return qivappsupport::feature::IsFeatureEnabled(kSurfaceManagerTrackingFeature);
}

} // namespace

SurfaceCreator MakeSurfaceCreator(HWND window, const std::shared_ptr<KSM::Device>& device, SurfaceCreationInfo& info)
{
    if (!MVN::PlatformWindowManager::IsRegistered(window)) {
        VTL_TRACE("Vistrel", 5, "Warning: attempt to create surface with an unregistered view.");
        return SurfaceCreator();
    }
    const bool statusOk = SurfaceDependency::GetDirectXDisplayStatus() >= 0;
    const bool openGlAllowed = GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTLEnableOpenGL", true);

    if (statusOk && (SurfaceDependency::Gravnik() & kDirectXDisplayBit) != 0) {
        if (SurfaceDependency::AcquireDirectXContext()) {
            info.framework = DisplayFramework::DirectX;
            info.configurableFeatures = CopyDirectXDefaultDisplayFeatures();
            return boost::bind(&SurfaceDependency::MakeDirectXSurface, window, device);
        }
        // Without GLEW started on the display thread an OpenGL surface could not draw, so no
        // surface is made.
        VTL_TRACE("Vistrel", 6, "[DirectX] Info: cannot find DirectXContext, fall back to use OpenGL.");
        return SurfaceCreator();
    }
    if (openGlAllowed) {
        info.framework = DisplayFramework::OpenGL;
        info.configurableFeatures.clear();
        return boost::bind(&SurfaceDependency::MakeOpenGLSurface, window, device);
    }
    return SurfaceCreator();
}

InterfaceRef<ISurface> CreateProxySurface(HWND window, int monitorIndex, const std::shared_ptr<KSM::Device>& device,
                                          bool synchronous)
{
    SurfaceCreationInfo info;
    SurfaceCreator creator = MakeSurfaceCreator(window, device, info);
    if (creator.empty())
        return InterfaceRef<ISurface>();
    auto executor = GetDisplayExecutor();
    if (!executor)
        return InterfaceRef<ISurface>();
    // With tracking, a synchronous creation may have to wait for the display thread to destroy the
    // window's old real surfaces; CreateSurfaceCore finishes it once the library mutex is released.
    if (synchronous && IsTrackingEnabled())
        return ProxySurface::CreateDeferred(std::move(executor), window, device, monitorIndex, std::move(creator),
                                            info);
    return ProxySurface::Create(std::move(executor), window, device, monitorIndex, std::move(creator), info,
                                synchronous);
}

void PurgeExpiredSurfaces(const qivcore::threads::ScopedLock&)
{
    for (auto entry = g_legacySurfaceMap.begin(); entry != g_legacySurfaceMap.end();) {
        if (InterfaceRef<ISurface>(entry->second))
            ++entry;
        else
            entry = g_legacySurfaceMap.erase(entry);
    }
}

namespace {

InterfaceRef<ISurface> CreateSurfaceUnderLibraryMutex(HWND window, int monitorIndex,
                                                      const std::shared_ptr<KSM::Device>& device, bool synchronous)
{
    TracedLock lock(LibraryMutex(), "VTL::CreateVistrel");
    if (!lock)
        return InterfaceRef<ISurface>();
    if (!SurfaceDependency::HasStartupSucceeded()) {
        VTL_TRACE("Vistrel", 5, "error: failed to create surface, vtl not initialized.");
        return InterfaceRef<ISurface>();
    }
    if (IsTrackingEnabled())
        return SurfaceManager::GetOrCreateSurface(window, monitorIndex, device, synchronous);

    InterfaceRef<ISurface> result;
    const auto entry = g_legacySurfaceMap.find(window);
    if (entry != g_legacySurfaceMap.end()) {
        InterfaceRef<ISurface> existing(entry->second);
        // Another device: the old surface is only forgotten; it lives on while the host holds it.
        if (existing && existing->GetComputeDevice().get() == device.get()) {
            existing->UpdateMonitor();
            result = existing;
        }
    }
    if (!result) {
        result = CreateProxySurface(window, monitorIndex, device, synchronous);
        if (result)
            g_legacySurfaceMap[window] = result.GetWeakReference();
    }
    PurgeExpiredSurfaces(lock.Guard());
    return result;
}

} // namespace

InterfaceRef<ISurface> CreateSurfaceCore(HWND window, int monitorIndex, const std::shared_ptr<KSM::Device>& device,
                                         bool synchronous)
{
    InterfaceRef<ISurface> result = CreateSurfaceUnderLibraryMutex(window, monitorIndex, device, synchronous);
    if (synchronous)
        if (const InterfaceRef<ProxySurface> proxy{result})
            proxy->FinishDeferredCreation();
    return result;
}

InterfaceRef<ISurface> CreateVistrel(HWND window, const std::shared_ptr<KSM::Device>& device, bool synchronous)
{
    return CreateSurfaceCore(window, -1, device, synchronous);
}

InterfaceRef<ISurface> CreateFullScreenVistrel(int monitorIndex, const std::shared_ptr<KSM::Device>& device)
{
    return CreateSurfaceCore(SurfaceDependency::GetFullScreenWindow(monitorIndex), monitorIndex, device, false);
}

InterfaceRef<ISurface> CreateFullScreenVistrel(int monitorIndex, const std::shared_ptr<KSM::Device>& device,
                                               HWND& window)
{
    window = SurfaceDependency::GetFullScreenWindow(monitorIndex);
    return CreateSurfaceCore(window, monitorIndex, device, false);
}

InterfaceRef<ISurface> CreateFullScreenVistrelOnSameDisplayAsView(const HWND& view,
                                                                  const std::shared_ptr<KSM::Device>& device,
                                                                  HWND& window)
{
    const int monitorIndex = SurfaceDependency::FindNearestMonitorIndex(view);
    window = SurfaceDependency::GetFullScreenWindow(monitorIndex);
    return CreateSurfaceCore(window, monitorIndex, device, false);
}

std::uint64_t GetNonexpiredSurfaceCount()
{
    if (IsTrackingEnabled())
        return SurfaceManager::GetCount();
    TracedLock lock(LibraryMutex(), "VTL::GetNonexpiredSurfaceCount");
    if (!lock)
        return 0;
    PurgeExpiredSurfaces(lock.Guard());
    return g_legacySurfaceMap.size();
}

} // namespace VTL

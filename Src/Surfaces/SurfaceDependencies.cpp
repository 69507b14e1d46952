#include "SurfaceDependencies.h"

#include "DirectX/Device/DirectXContext.h"
#include "DisplayFrameworkChoice.h"
#include "GravnikHost/Gravnik.h"
#include "OpenGLSurface.h"
#include "Startup.h"
#include "WindowUtils.h"

#include "DirectX/Presentation/DirectXSurface.h"
#include "Vistrel/MonitorsAndWindows.h"

namespace VTL {
namespace {

SurfaceDependencies g_testDependencies;

} // namespace

void SetSurfaceDependenciesForTesting(const SurfaceDependencies& dependencies)
{
    g_testDependencies = dependencies;
}

void ResetSurfaceDependenciesForTesting()
{
    g_testDependencies = SurfaceDependencies();
}

namespace SurfaceDependency {

// Until the DirectX presentation exists, no real DirectX surface is made.

bool HasStartupSucceeded()
{
    return g_testDependencies.hasStartupSucceeded ? g_testDependencies.hasStartupSucceeded() : VTL::HasStartupSucceeded();
}

std::uint32_t Gravnik()
{
    return g_testDependencies.gravnik ? g_testDependencies.gravnik() : VTL::Gravnik();
}

bool IsAnalyticsAvailable()
{
    return g_testDependencies.isAnalyticsAvailable ? g_testDependencies.isAnalyticsAvailable() : VTL::IsAnalyticsAvailable();
}

ResultCode GetDirectXDisplayStatus()
{
    return g_testDependencies.directXDisplayStatus ? g_testDependencies.directXDisplayStatus() : VTL::GetDirectXDisplayStatus();
}

bool AcquireDirectXContext()
{
    return g_testDependencies.directXContextAvailable ? g_testDependencies.directXContextAvailable()
                                                       : static_cast<bool>(DirectXContext::GetInstance(true));
}

qivcore::classref::InterfaceRef<ISurface> MakeDirectXSurface(HWND window, const std::shared_ptr<KSM::Device>& device)
{
    if (g_testDependencies.makeDirectXSurface)
        return g_testDependencies.makeDirectXSurface(window, device);
    return DirectXSurface::Create(window, device);
}

qivcore::classref::InterfaceRef<ISurface> MakeOpenGLSurface(HWND window, const std::shared_ptr<KSM::Device>& device)
{
    if (g_testDependencies.makeOpenGLSurface)
        return g_testDependencies.makeOpenGLSurface(window, device);
    return OpenGLSurface::Create(window, device);
}

int MonitorCount()
{
    return g_testDependencies.monitorCount ? g_testDependencies.monitorCount() : VTL::MonitorCount();
}

HWND GetFullScreenWindow(int monitorIndex)
{
    return g_testDependencies.fullScreenWindow ? g_testDependencies.fullScreenWindow(monitorIndex)
                                               : VTL::GetFullScreenWindow(monitorIndex);
}

int FindNearestMonitorIndex(HWND window)
{
    return g_testDependencies.nearestMonitorIndex ? g_testDependencies.nearestMonitorIndex(window)
                                                  : VTL::FindNearestMonitorIndex(window);
}

void ShowWindow(HWND window)
{
    if (g_testDependencies.showWindow)
        g_testDependencies.showWindow(window);
    else
        VTL::ShowWindow(window);
}

void HideWindow(HWND window)
{
    if (g_testDependencies.hideWindow)
        g_testDependencies.hideWindow(window);
    else
        VTL::HideWindow(window);
}

bool IsViewShown(HWND window)
{
    return g_testDependencies.isViewShown ? g_testDependencies.isViewShown(window) : VTL::IsViewShown(window);
}

} // namespace SurfaceDependency
} // namespace VTL

#pragma once
#include "Vistrel/ISurface.h"
#include "Vistrel/ResultCodes.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace VTL {

// What surface creation and the proxy ask of start-up, the probe, the DirectX context, the two
// presentation layers and the window utilities. Each call answers from its owner; tests may
// replace any of them (an empty member keeps the owner's answer).
struct SurfaceDependencies {
    using RealSurfaceMaker =
        std::function<qivcore::classref::InterfaceRef<ISurface>(HWND, const std::shared_ptr<KSM::Device>&)>;

    std::function<bool()> hasStartupSucceeded;
    std::function<std::uint32_t()> gravnik;
    std::function<bool()> isAnalyticsAvailable;
    std::function<ResultCode()> directXDisplayStatus;
    std::function<bool()> directXContextAvailable;
    RealSurfaceMaker makeDirectXSurface;
    RealSurfaceMaker makeOpenGLSurface;
    std::function<int()> monitorCount;
    std::function<HWND(int)> fullScreenWindow;
    std::function<int(HWND)> nearestMonitorIndex;
    std::function<void(HWND)> showWindow;
    std::function<void(HWND)> hideWindow;
    std::function<bool(HWND)> isViewShown;
};

// Replaces the answers for tests; set before any surface is made, reset after the last is gone.
void SetSurfaceDependenciesForTesting(const SurfaceDependencies& dependencies);
void ResetSurfaceDependenciesForTesting();

namespace SurfaceDependency {

// True while the library is started without a total GPU failure; the caller holds LibraryMutex.
bool HasStartupSucceeded();
// The probe's capability mask.
std::uint32_t Gravnik();
bool IsAnalyticsAvailable();
ResultCode GetDirectXDisplayStatus();
// Makes the shared DirectX context when it is gone; false when there is none.
bool AcquireDirectXContext();
// The creators of the real surfaces; an empty answer means no real surface was made.
qivcore::classref::InterfaceRef<ISurface> MakeDirectXSurface(HWND window, const std::shared_ptr<KSM::Device>& device);
qivcore::classref::InterfaceRef<ISurface> MakeOpenGLSurface(HWND window, const std::shared_ptr<KSM::Device>& device);
int MonitorCount();
HWND GetFullScreenWindow(int monitorIndex);
int FindNearestMonitorIndex(HWND window);
void ShowWindow(HWND window);
void HideWindow(HWND window);
bool IsViewShown(HWND window);

} // namespace SurfaceDependency
} // namespace VTL

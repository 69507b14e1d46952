#pragma once
#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace VTL {

// The surface tracking manager, used while the beta feature "VTLSurfaceManagerTracking" is on.
// One process-wide object keeps one surface per window, destroys the old surface at once when a
// window gets a surface on another device, and has real surfaces whose proxy died off the display
// thread destroyed on the display thread, before any new real surface of that window is made
// there. It is destroyed when the application reaches state 9; any use but the count after that
// throws the core library's null-pointer exception.
namespace SurfaceManager {

// The window's live surface on the same device (after its UpdateMonitor), else a new proxy.
// The caller holds LibraryMutex.
qivcore::classref::InterfaceRef<ISurface> GetOrCreateSurface(HWND window, int monitorIndex,
                                                             const std::shared_ptr<KSM::Device>& device,
                                                             bool synchronous);
// Takes over the real surface of a dying proxy and destroys it on its own thread, now or later.
void DestroySurface(const qivcore::classref::InterfaceRef<ISurfacePrivate>& realSurface);
// On the display thread: destroys and forgets the window's real surfaces waiting for destruction.
// Elsewhere it does nothing.
void RemoveFromPendingDestroy(HWND window);
// On any thread: the same, for a window whose display-thread task was dropped because the display
// thread had stopped.
void DestroyParkedSurfacesNow(HWND window);
// Windows in the live map, dead entries not yet erased included; 0 when the manager does not exist.
std::uint64_t GetCount();

// Ends the manager as state 9 does and lets the next use make a new one (after the test has put
// the application state back), so that tests in one process start alike.
void ResetForTesting();

} // namespace SurfaceManager
} // namespace VTL

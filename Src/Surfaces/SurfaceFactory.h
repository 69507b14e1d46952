#pragma once
#include "ProxySurface.h"

#include "Vistrel/SurfaceCreation.h"

#include "qivcore/threads.h"

namespace VTL {

// The routine every create export ends in; takes LibraryMutex.
qivcore::classref::InterfaceRef<ISurface> CreateSurfaceCore(HWND window, int monitorIndex,
                                                            const std::shared_ptr<KSM::Device>& device,
                                                            bool synchronous);
// A new proxy around the creator of the chosen framework's real surface; empty without a creator.
qivcore::classref::InterfaceRef<ISurface> CreateProxySurface(HWND window, int monitorIndex,
                                                             const std::shared_ptr<KSM::Device>& device,
                                                             bool synchronous);
// The creator of the real surface for the window, empty when none can be made; info receives
// what the proxy must know about it.
SurfaceCreator MakeSurfaceCreator(HWND window, const std::shared_ptr<KSM::Device>& device, SurfaceCreationInfo& info);
// Forgets windows whose surface has died. The caller holds LibraryMutex (libraryLock).
void PurgeExpiredSurfaces(const qivcore::threads::ScopedLock& libraryLock);

} // namespace VTL

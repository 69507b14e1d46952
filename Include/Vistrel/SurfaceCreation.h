#pragma once
#include "Vistrel/Export.h"
#include "Vistrel/ISurface.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace VTL {

// Each create answers at once (empty when the library is not started, start-up failed, or the
// window is not registered with the platform window manager). A window that already has a live
// surface on the same device gets that surface again.

// A surface for one of the host's windows. synchronous makes the real surface on the calling
// thread before returning, instead of on the display thread.
VTL_API qivcore::classref::InterfaceRef<ISurface> CreateVistrel(HWND window, const std::shared_ptr<KSM::Device>& device,
                                                                bool synchronous);
// A surface for the full-screen window of a monitor; window receives that window (before the
// surface is made).
VTL_API qivcore::classref::InterfaceRef<ISurface> CreateFullScreenVistrel(int monitorIndex,
                                                                          const std::shared_ptr<KSM::Device>& device);
VTL_API qivcore::classref::InterfaceRef<ISurface> CreateFullScreenVistrel(int monitorIndex,
                                                                          const std::shared_ptr<KSM::Device>& device,
                                                                          HWND& window);
// A surface for the full-screen window of the monitor that shows most of view.
VTL_API qivcore::classref::InterfaceRef<ISurface> CreateFullScreenVistrelOnSameDisplayAsView(
    const HWND& view, const std::shared_ptr<KSM::Device>& device, HWND& window);

// How many surfaces are tracked (see the surface tracking beta feature).
VTL_API std::uint64_t GetNonexpiredSurfaceCount();

} // namespace VTL

#pragma once
#include "Vistrel/Export.h"
#include "Vistrel/ISurface.h"
#include "Vistrel/SurfaceTypes.h"

#include "TarselFoundation/ParamColor.h"
#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivmediatypes/RenderQuality.h"

#include <memory>

namespace MVN {
class IVideoFrame;
}
namespace SPX {
struct VRDrawContext;
}

namespace VTL {

// Drawing from any thread. Each call runs on the surface's own thread: at once when the caller is
// on it (the call then returns after presenting), else posted there, returning at once. An empty
// surface reference throws the core library's null-pointer exception.

// Shows one frame. Only the newest frame not yet drawn is kept per surface, so a host that
// delivers frames faster than they are drawn skips frames. A source rectangle without a positive
// width and height is ignored.
VTL_API void DrawVideoFrameAsync(const qivcore::classref::InterfaceRef<ISurface>& surface,
                                 const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay,
                                 const qivcore::geom::RectT<float>& source, FieldDisplay fieldDisplay,
                                 qivmediatypes::RenderQuality quality, const qivcore::geom::RectT<float>& destination,
                                 Tarsel::ParamColor<unsigned char> background,
                                 const std::shared_ptr<SPX::VRDrawContext>& vrContext);

// Fills the whole surface with the colour and presents. As with frames, one clear waits per surface
// at most (the newest colour) and one reblit; frames, clears and reblits that wait together run in
// the order of their newest requests, so the last picture asked for is the one left on screen.
VTL_API void ClearSurfaceAsync(const qivcore::classref::InterfaceRef<ISurface>& surface,
                               Tarsel::ParamColor<unsigned char> color);

// Presents the last picture again.
VTL_API void ReblitSurfaceAsync(const qivcore::classref::InterfaceRef<ISurface>& surface);

} // namespace VTL

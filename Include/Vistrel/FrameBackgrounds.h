#pragma once
#include "Vistrel/DrawingSession.h"
#include "Vistrel/Export.h"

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

// Drawing aids that work through an open session, in the pixels of the surface's view.

// Fills what the frame will not cover with the background colour (black on full-screen surfaces)
// and, when the frame's own area would show what lies beneath (a frame with alpha, or a whole
// frame letterboxed or pillarboxed), that area too: black, or the transparency checkerboard when
// checkerboard is set. An empty frame reference draws nothing.
VTL_API void ClearSurfaceIfFrameRevealsAlpha(DrawingSession& session,
                                             const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                             bool convertToDisplay, qivcore::geom::RectT<float> source,
                                             qivcore::geom::RectT<float> destination,
                                             Tarsel::ParamColor<unsigned char> background, bool checkerboard,
                                             qivmediatypes::RenderQuality quality, bool ignoreAlpha,
                                             const std::shared_ptr<SPX::VRDrawContext>& vrContext);

// Outlines up to two safe areas (given as the fractions of the picture's width and height they
// leave out) and, over a 16:9 picture, the marks of a 4:3 centre cut. source is the part of the
// picture the view shows, destination where in the view the picture is drawn.
VTL_API void DrawSafeAreas(DrawingSession& session, qivcore::geom::RectT<float> source, bool showFirst,
                           float firstHorizontal, float firstVertical, bool showSecond, float secondHorizontal,
                           float secondVertical, bool showCentreCut, qivcore::geom::RectT<float> destination);

} // namespace VTL

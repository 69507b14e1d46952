#pragma once
#include "Vistrel/DrawingSession.h"

#include "qivcore/geom.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/RenderQuality.h"

namespace VTL {

// Covers area (view pixels) with the transparency checkerboard: as a GPU frame made by the
// "TransparencyGrid" kernel when the surface has a compute device, with OpenGL on an OpenGL
// surface whose 4:2:0 shader test passed, else cell by cell. Cells are 8 pixels times the
// surface's scale factor; the pattern is anchored to the view's origin. Nothing is drawn when a
// cell would be smaller than one pixel.
void DrawTransparencyGrid(DrawingSession& session, const qivmediatypes::color::ColorSpace& colorSpace,
                          const qivcore::geom::RectT<int>& area, qivmediatypes::RenderQuality quality,
                          bool convertToDisplay);

} // namespace VTL

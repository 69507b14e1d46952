#pragma once
#include "TarselFoundation/ParamColor.h"
#include "qivcore/geom.h"

namespace VTL {

// Draws the checkerboard over area at once, in the OpenGL context current on the calling thread,
// with an orthographic projection over the view; cells alternate between the two colours.
void DrawOpenGLTransparencyGrid(const qivcore::geom::RectT<int>& view, const qivcore::geom::RectT<int>& area,
                                int cellWidth, int cellHeight, const Tarsel::ParamColor<unsigned char>& evenColor,
                                const Tarsel::ParamColor<unsigned char>& oddColor);

} // namespace VTL

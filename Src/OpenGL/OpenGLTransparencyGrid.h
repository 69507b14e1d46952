#pragma once
#include "TarselFoundation/ParamColor.h"
#include "qivcore/geom.h"

namespace VTL {

// Draws the checkerboard over the frame rectangle in the OpenGL context current on the calling
// thread, with an orthographic projection over the view; the cell at the frame's top-left corner
// takes the foreground colour.
void DrawOpenGLTransparencyGrid(const qivcore::geom::RectT<int>& view, const qivcore::geom::RectT<int>& frame,
                                int cellWidth, int cellHeight, const Tarsel::ParamColor<unsigned char>& foreground,
                                const Tarsel::ParamColor<unsigned char>& background);

} // namespace VTL

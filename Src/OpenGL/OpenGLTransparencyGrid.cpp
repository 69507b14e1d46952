#include "OpenGLTransparencyGrid.h"

namespace VTL {

// The OpenGL presentation owns the checkerboard program; until it is part of the library the
// OpenGL path draws nothing.
void DrawOpenGLTransparencyGrid(const qivcore::geom::RectT<int>&, const qivcore::geom::RectT<int>&, int, int,
                                const Tarsel::ParamColor<unsigned char>&, const Tarsel::ParamColor<unsigned char>&)
{
}

} // namespace VTL

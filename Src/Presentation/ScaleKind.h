#pragma once
#include "qivcore/geom.h"
#include "qivmediatypes/PixelAspectRatio.h"

namespace VTL {

enum class ScaleKind { Native = 0, Up = 1, Down = 2 };

// Whether a draw shows the frame at its own size (within 2 pixels each way), enlarged (in either
// direction) or reduced. The destination is measured in frame pixels: divided by the drawn part of
// the frame (sourceRect, normalised) and, horizontally, by the pixel aspect ratio.
ScaleKind ClassifyScaleKind(const qivcore::geom::RectT<float>& sourceRect,
                            const qivcore::geom::RectT<int>& frameBounds,
                            const qivmediatypes::PixelAspectRatio& pixelAspectRatio,
                            const qivcore::geom::RectT<int>& destination);

} // namespace VTL

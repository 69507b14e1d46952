#pragma once
#include "Vistrel/Export.h"

#include "qivcore/geom.h"
#include "qivmediatypes/PixelAspectRatio.h"

namespace VTL {

// The whole frame or view as a normalised rectangle.
VTL_API extern const qivcore::geom::RectT<float> kUnityView;

// Maps the normalised rectangle onto the size of rect (in and out), relative to rect's own origin.
VTL_API void ScaleDisplaySizeForDestView(qivcore::geom::RectT<float> normalised, qivcore::geom::RectT<int>& rect);

// Where in the view the frame is drawn when its whole picture is shown (aspect-preserving fit).
VTL_API qivcore::geom::RectT<int> CalculateViewportRect(qivcore::geom::RectT<int> frame,
                                                        qivmediatypes::PixelAspectRatio pixelAspect,
                                                        qivcore::geom::RectT<int> view,
                                                        qivcore::geom::RectT<float> source);

} // namespace VTL

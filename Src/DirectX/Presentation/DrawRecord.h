#pragma once
#include "Vistrel/SurfaceTypes.h"

#include "Mervane/VideoFrame.h"
#include "Spherion/VRDrawContext.h"
#include "TarselFoundation/ParamColor.h"
#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivmediatypes/RenderQuality.h"

#include <memory>

namespace VTL {

// One queued drawing call of a DirectX surface: a frame (with its drawing parameters) or, without
// a frame, a filled rectangle. The frame display draws the records in order.
struct DrawRecord {
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> frame;
    std::shared_ptr<SPX::VRDrawContext> vrContext;
    qivcore::geom::RectT<float> source;
    FieldDisplay fieldDisplay{};
    qivmediatypes::RenderQuality quality{};
    qivcore::geom::RectT<float> destination;
    Tarsel::ParamColor<unsigned char> color{0, 0, 0};
    bool convertToDisplay = false;
    // A frame's: the surface's view bounds when it was queued; a fill's: the rectangle to fill.
    qivcore::geom::RectT<int> rectangle;
};

} // namespace VTL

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

// One frame queued by the OpenGL surface between BeginDrawing and its next flush.
struct LayerRecord {
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> frame; // already in the display's colour space
    std::shared_ptr<SPX::VRDrawContext> vrContext;
    qivcore::geom::RectT<float> source;      // normalised part of the frame, within the unit square
    FieldDisplay fieldDisplay{};
    qivmediatypes::RenderQuality quality = 0;
    qivcore::geom::RectT<float> destination; // normalised part of the surface
    Tarsel::ParamColor<unsigned char> color{0, 0, 0};
    bool convertToDisplay = false;
};

} // namespace VTL

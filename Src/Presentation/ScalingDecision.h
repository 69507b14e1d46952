#pragma once
#include "qivcore/geom.h"
#include "qivmediatypes/PixelAspectRatio.h"
#include "qivmediatypes/RenderQuality.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace KSM {
class Device;
}

namespace VTL {

// The display settings' smoothing choices: 0 draws with point sampling and the lowest quality.
struct ScaleSmoothing {
    std::uint32_t upScale = 0;
    std::uint32_t downScale = 1;
};

// Whether a frame is scaled by a compute copy before it is drawn (true) or by the quad's sampler.
// Also settles the render quality: the lowest at the frame's own size or without smoothing, at
// least 2 with it; the rewritten quality stands whatever the answer. Reads the debug key
// "VTL.DirectX.ForceComputeScale" and, for a reduction on an AMD device, the beta feature
// "VTLForcePreDownComputeScaleAMD" at every call.
bool ShouldUseComputeScale(const std::weak_ptr<KSM::Device>& computeDevice, const ScaleSmoothing& smoothing,
                           const qivcore::geom::RectT<float>& sourceRect,
                           const qivcore::geom::RectT<int>& frameBounds,
                           const qivmediatypes::PixelAspectRatio& pixelAspectRatio,
                           const qivcore::geom::RectT<int>& destination, qivmediatypes::RenderQuality& quality);

// "{ Left: l; Top: t; Width: w; Height: h; }" for the scaling trace.
std::ostream& FormatRect(std::ostream& stream, const qivcore::geom::RectT<int>& rect);

} // namespace VTL

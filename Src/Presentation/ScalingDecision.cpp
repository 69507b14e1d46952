/*
 * Decides between a compute copy and the sampler, and settles the render quality on the way. The
 * scale kind comes first, because both the quality and the device preference depend on it. After
 * that the debug flag, a reduction on a preferring device and the final quality are tried in turn,
 * and the first that applies selects the compute copy.
 */
#include "ScalingDecision.h"

#include "BetaFeatures.h"
#include "DebugFlag.h"
#include "ScaleKind.h"

#include "Kestrum/Kestrum.h"
#include "qivappsupport/BetaFeature.h"
#include "qivcore/debug.h"

#include <algorithm>

namespace VTL {

namespace {

constexpr qivmediatypes::RenderQuality kLowestQuality = 1;
constexpr qivmediatypes::RenderQuality kSmoothedQuality = 2;
constexpr qivmediatypes::RenderQuality kComputeScaleQuality = 3;

qivmediatypes::RenderQuality QualityFor(ScaleKind kind, const ScaleSmoothing& smoothing,
                                        qivmediatypes::RenderQuality quality)
{
    // Native yields 0 whatever the settings, so a draw at the frame's own size drops to the lowest
    // quality.
    const std::uint32_t smoothingValue =
        kind == ScaleKind::Up ? smoothing.upScale : (kind == ScaleKind::Down ? smoothing.downScale : 0);
    if (smoothingValue == 0)
        return kLowestQuality;
    // Raises but never lowers: a requested 1 becomes 2, while 3 stays 3 and later selects the
    // compute copy.
    return std::max(quality, kSmoothedQuality);
}

// Devices whose sampler reductions look worse than a compute copy.
bool PrefersComputeReduction(const KSM::Device& device)
{
    switch (device.GetVendor()) {
    case KSM::DeviceVendor::Intel:
        return true;
    case KSM::DeviceVendor::AMD:
        return qivappsupport::feature::IsFeatureEnabled(kForcePreDownComputeScaleAMDFeature);
    default:
        return false;
    }
}

} // namespace

bool ShouldUseComputeScale(const std::weak_ptr<KSM::Device>& computeDevice, const ScaleSmoothing& smoothing,
                           const qivcore::geom::RectT<float>& sourceRect,
                           const qivcore::geom::RectT<int>& frameBounds,
                           const qivmediatypes::PixelAspectRatio& pixelAspectRatio,
                           const qivcore::geom::RectT<int>& destination, qivmediatypes::RenderQuality& quality)
{
    const ScaleKind kind = ClassifyScaleKind(sourceRect, frameBounds, pixelAspectRatio, destination);
    // Written before any return, so the caller gets the settled quality on every path.
    quality = QualityFor(kind, smoothing, quality);

    if (GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.DirectX.ForceComputeScale", false))
        return true;
    // An expired device only skips the vendor test; the quality can still choose the compute copy.
    const std::shared_ptr<KSM::Device> device = computeDevice.lock();
    if (device && kind == ScaleKind::Down && PrefersComputeReduction(*device))
        return true;
    return quality >= kComputeScaleQuality;
}

std::ostream& FormatRect(std::ostream& stream, const qivcore::geom::RectT<int>& rect)
{
    stream << "{ " << "Left: " << rect.left << "; " << "Top: " << rect.top << "; " << "Width: " << rect.width << "; "
           << "Height: " << rect.height << "; " << "}";
    return stream;
}

} // namespace VTL

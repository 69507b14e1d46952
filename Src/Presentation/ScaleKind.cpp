/*
 * Converts the destination to frame pixels, rounds it and compares it with the frame's size to
 * classify the draw.
 */
#include "ScaleKind.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace VTL {

namespace {

// floor(x + 0.5) as a 32-bit integer; a degenerate source rectangle (zero or NaN size) saturates
// instead of overflowing the conversion.
std::int32_t RoundToPixels(double x)
{
    const double rounded = std::floor(x + 0.5);
    // NaN, as from 0/0, fails both range comparisons below and would reach the cast, so it is
    // caught first.
    if (std::isnan(rounded))
        return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

} // namespace

ScaleKind ClassifyScaleKind(const qivcore::geom::RectT<float>& sourceRect,
                            const qivcore::geom::RectT<int>& frameBounds,
                            const qivmediatypes::PixelAspectRatio& pixelAspectRatio,
                            const qivcore::geom::RectT<int>& destination)
{
    const std::int32_t h = RoundToPixels(static_cast<double>(destination.height) / sourceRect.height);
    const std::int32_t w =
        RoundToPixels(static_cast<double>(destination.width) / (pixelAspectRatio.AsDouble() * sourceRect.width));
    // 64-bit differences, since a saturated size minus the frame's could overflow 32 bits.
    const std::int64_t dw = static_cast<std::int64_t>(w) - frameBounds.width;
    const std::int64_t dh = static_cast<std::int64_t>(h) - frameBounds.height;
    // With a 1920x1080 frame, full source and square pixels, 1922x1080 is Native and 1923x1080 is
    // Up; 800x1200 is also Up, because one enlarged direction is enough.
    if (std::llabs(dw) <= 2 && std::llabs(dh) <= 2)
        return ScaleKind::Native;
    return (dw > 0 || dh > 0) ? ScaleKind::Up : ScaleKind::Down;
}

} // namespace VTL

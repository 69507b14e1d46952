/*
 * Turns computed float and double values into pixel coordinates, remembering any that cannot
 * become one, and tests rectangles for finite fields.
 */
#include "CanvasGeometry.h"

#include "ViewGeometry.h"

#include <cmath>

namespace VTL {

int PixelRounder::operator()(float value)
{
    // Negated so that NaN, for which every ordering test is false, is refused too.
    if (!(std::fabs(value) < kLargestPixelCoordinate)) {
        failed_ = true;
        return 0;
    }
    return RoundHalfUp(value);
}

int PixelRounder::operator()(double value)
{
    if (!(std::fabs(value) < static_cast<double>(kLargestPixelCoordinate))) {
        failed_ = true;
        return 0;
    }
    return RoundHalfUp(value);
}

bool IsFiniteRect(const qivcore::geom::RectT<float>& rect)
{
    return std::isfinite(rect.left) && std::isfinite(rect.top) && std::isfinite(rect.width) &&
           std::isfinite(rect.height);
}

} // namespace VTL

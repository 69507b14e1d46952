/*
 * Recognises BT.2020 primaries by comparing chromaticities within a tolerance; the white point and
 * the transfer function play no part.
 */
#include "Mervane/ColorSpaceUtils.h"

#include <cmath>

namespace MVN {
namespace ColorSpaceUtils {
namespace {

bool Near(const qivmediatypes::color::Chromaticity& c, double x, double y)
{
    // The limit is exclusive: for 0.708, 0.7084 passes and 0.709 does not.
    return std::fabs(c.x - x) < 0.0005 && std::fabs(c.y - y) < 0.0005;
}

} // namespace

bool IsUsing2020ColorPrimaries(const qivmediatypes::color::ColorSpace& colorSpace)
{
    return colorSpace.IsKnown() && Near(colorSpace.GetRed(), 0.708, 0.292) &&
           Near(colorSpace.GetGreen(), 0.170, 0.797) && Near(colorSpace.GetBlue(), 0.131, 0.046);
}

} // namespace ColorSpaceUtils
} // namespace MVN

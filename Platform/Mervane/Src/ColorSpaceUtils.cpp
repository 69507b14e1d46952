#include "Mervane/ColorSpaceUtils.h"

#include "StandardPrimaries.h"

#include <cmath>

namespace MVN {
namespace {

using qivmediatypes::color::Chromaticity;

// Descriptions of a colour space often carry its primaries rounded to three or four decimals.
bool Near(Chromaticity a, Chromaticity b)
{
    constexpr double kTolerance = 0.0005;
    return std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance;
}

} // namespace

bool ColorSpaceUtils::IsUsing2020ColorPrimaries(const qivmediatypes::color::ColorSpace& colorSpace)
{
    using namespace primaries;
    return colorSpace.IsKnown() && Near(colorSpace.GetRed(), k2020Red) && Near(colorSpace.GetGreen(), k2020Green) &&
           Near(colorSpace.GetBlue(), k2020Blue);
}

} // namespace MVN

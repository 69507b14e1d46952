#include "qivmediatypes/PixelAspectRatio.h"

#include <cmath>

namespace qivmediatypes {

qivcore::geom::RectT<int> AdjustPixelAspectRectToSquarePixelRect(const qivcore::geom::RectT<int>& rect,
                                                                 const PixelAspectRatio& par)
{
    qivcore::geom::RectT<int> out = rect;
    if (par.numerator > 0 && par.denominator > 0 && par.numerator != par.denominator)
        out.width = static_cast<int>(std::lround(static_cast<double>(rect.width) * par.numerator / par.denominator));
    return out;
}

} // namespace qivmediatypes

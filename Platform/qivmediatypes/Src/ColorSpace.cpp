#include "qivmediatypes/ColorSpace.h"

#include <utility>

namespace qivmediatypes {
namespace color {

ColorSpace::ColorSpace(std::string name, Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white,
                       TransferFunction transfer, double gamma)
    : known_(true), name_(std::move(name)), red_(red), green_(green), blue_(blue), white_(white), transfer_(transfer),
      gamma_(transfer == TransferFunction::Gamma ? gamma : 0.0)
{
}

bool operator==(const ColorSpace& a, const ColorSpace& b)
{
    if (a.known_ != b.known_)
        return false;
    if (!a.known_)
        return true;
    return a.red_ == b.red_ && a.green_ == b.green_ && a.blue_ == b.blue_ && a.white_ == b.white_ &&
           a.transfer_ == b.transfer_ && a.gamma_ == b.gamma_;
}

} // namespace color
} // namespace qivmediatypes

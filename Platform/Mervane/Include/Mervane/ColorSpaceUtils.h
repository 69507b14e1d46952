#pragma once
#include "qivmediatypes/ColorSpace.h"

namespace MVN {

class ColorSpaceUtils {
public:
    // Whether the colour space has the BT.2020 (BT.2100) primaries, whatever its white point and
    // transfer function; false for an unknown colour space.
    static bool IsUsing2020ColorPrimaries(const qivmediatypes::color::ColorSpace& colorSpace);
};

} // namespace MVN

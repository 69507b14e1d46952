#pragma once
#include "qivmediatypes/ColorSpace.h"

namespace MVN {
namespace ColorSpaceUtils {

// True when the colour space's red, green and blue primaries are those of BT.2020.
bool IsUsing2020ColorPrimaries(const qivmediatypes::color::ColorSpace& colorSpace);

} // namespace ColorSpaceUtils
} // namespace MVN

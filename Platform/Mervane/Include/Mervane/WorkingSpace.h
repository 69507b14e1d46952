#pragma once
#include "qivmediatypes/ColorSpace.h"

namespace MVN {

// The colour spaces that HDR output works in.
class WorkingSpace {
public:
    // Linear light with the BT.709 primaries and the D65 white point (scRGB output).
    static const qivmediatypes::color::ColorSpace& OR709();
    // The BT.2020 primaries, D65 white point and the PQ transfer function (HDR10 output).
    static const qivmediatypes::color::ColorSpace& OR2100PQ();
};

} // namespace MVN

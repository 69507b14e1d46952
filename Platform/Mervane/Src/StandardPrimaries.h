/*
 * Holds the CIE xy chromaticities of the D65 white point and the BT.709 and BT.2020 primaries as
 * compile-time constants.
 */
#pragma once
#include "qivmediatypes/ColorSpace.h"

namespace MVN {
namespace primaries {

using qivmediatypes::color::Chromaticity;

constexpr Chromaticity kD65{0.3127, 0.3290};
constexpr Chromaticity k709Red{0.640, 0.330}, k709Green{0.300, 0.600}, k709Blue{0.150, 0.060};
constexpr Chromaticity k2020Red{0.708, 0.292}, k2020Green{0.170, 0.797}, k2020Blue{0.131, 0.046};

} // namespace primaries
} // namespace MVN

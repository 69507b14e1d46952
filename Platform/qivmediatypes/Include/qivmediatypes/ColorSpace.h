#pragma once
#include "qivcore/utility.h"

#include <string>

namespace qivmediatypes {
namespace color {

// CIE 1931 xy chromaticity.
struct Chromaticity {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Chromaticity& a, const Chromaticity& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const Chromaticity& a, const Chromaticity& b) { return !(a == b); }
};

enum class TransferFunction : int {
    Unknown = 0,
    Linear = 1,
    Gamma = 2, // a pure power law with the colour space's gamma
    SRGB = 3,
    PQ = 4,
    HLG = 5,
};

// An RGB colour space: its primaries, white point and transfer function. A default-constructed
// colour space is unknown (IsKnown false) and equals only other unknown colour spaces.
class ColorSpace {
public:
    ColorSpace() = default;
    ColorSpace(std::string name, Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white,
               TransferFunction transfer, double gamma = 0.0);

    bool IsKnown() const { return known_; }
    const std::string& GetName() const { return name_; }
    Chromaticity GetRed() const { return red_; }
    Chromaticity GetGreen() const { return green_; }
    Chromaticity GetBlue() const { return blue_; }
    Chromaticity GetWhite() const { return white_; }
    TransferFunction GetTransferFunction() const { return transfer_; }
    // The exponent of TransferFunction::Gamma; 0 for the other transfer functions.
    double GetGamma() const { return gamma_; }

    // The colour space's identity: equal for colour spaces that compare equal, different otherwise
    // (barring a hash collision); the null Guid for an unknown colour space.
    qivcore::utility::Guid ToGuid() const;

    // Same primaries, white point and transfer function; the name does not count.
    friend bool operator==(const ColorSpace& a, const ColorSpace& b);
    friend bool operator!=(const ColorSpace& a, const ColorSpace& b) { return !(a == b); }

private:
    bool known_ = false;
    std::string name_;
    Chromaticity red_, green_, blue_, white_;
    TransferFunction transfer_ = TransferFunction::Unknown;
    double gamma_ = 0.0;
};

// How colours of a frame are managed when it is drawn or converted.
struct ColorManagementSettings {
    bool enabled = true;

    friend bool operator==(const ColorManagementSettings& a, const ColorManagementSettings& b)
    {
        return a.enabled == b.enabled;
    }
    friend bool operator!=(const ColorManagementSettings& a, const ColorManagementSettings& b) { return !(a == b); }
};

} // namespace color
} // namespace qivmediatypes

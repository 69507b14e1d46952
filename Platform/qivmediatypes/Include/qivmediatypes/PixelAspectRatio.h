#pragma once
#include "qivcore/geom.h"

namespace qivmediatypes {

// Width of one pixel over its height.
struct PixelAspectRatio {
    int numerator = 1;
    int denominator = 1;

    constexpr PixelAspectRatio() = default;
    constexpr PixelAspectRatio(int n, int d) : numerator(n), denominator(d) {}
    double AsDouble() const { return denominator ? static_cast<double>(numerator) / denominator : 1.0; }

    friend constexpr bool operator==(const PixelAspectRatio& a, const PixelAspectRatio& b)
    {
        return a.numerator == b.numerator && a.denominator == b.denominator;
    }
    friend constexpr bool operator!=(const PixelAspectRatio& a, const PixelAspectRatio& b) { return !(a == b); }
};

constexpr PixelAspectRatio kPixelAspectRatio_Square(1, 1);

// The rectangle in square pixels: its width scaled by the pixel aspect ratio.
qivcore::geom::RectT<int> AdjustPixelAspectRectToSquarePixelRect(const qivcore::geom::RectT<int>& rect,
                                                                 const PixelAspectRatio& par);

} // namespace qivmediatypes

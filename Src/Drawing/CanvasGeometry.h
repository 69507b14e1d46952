#pragma once
#include "qivcore/geom.h"

namespace VTL {

// Largest magnitude accepted as a pixel coordinate; sums of a few such values stay in an int.
constexpr float kLargestPixelCoordinate = 268435456.0f;

// RoundHalfUp for values that become pixel coordinates: remembers a NaN, infinite or out-of-range
// value (answering 0 for it) instead of converting it, so a caller can refuse the whole drawing.
class PixelRounder {
public:
    int operator()(float value);
    int operator()(double value);
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// True when every field is finite.
bool IsFiniteRect(const qivcore::geom::RectT<float>& rect);

} // namespace VTL

#pragma once
#include "Vistrel/ViewGeometry.h"

namespace VTL {

// floor(x + 0.5): 2.5 gives 3, -2.5 gives -2.
int RoundHalfUp(float x);
int RoundHalfUp(double x);

// Relative comparison against the larger magnitude: |hi - lo| < hi * tolerance.
bool NearlyEqual(double a, double b, double tolerance);

// Field-by-field exact comparison with kUnityView; a NaN field never matches.
bool IsUnityView(const qivcore::geom::RectT<float>& rect);

} // namespace VTL

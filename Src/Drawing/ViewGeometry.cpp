#include "ViewGeometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace VTL {

const qivcore::geom::RectT<float> kUnityView{0.0f, 0.0f, 1.0f, 1.0f};

namespace {

bool FitsInt(std::int64_t value)
{
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// floor(x + 0.5) as the float or double sum gives it; |x| below 2^62.
template <typename Real>
std::int64_t RoundHalfUpWide(Real x)
{
    if (x > 0)
        return static_cast<std::int64_t>(x + Real(0.5));
    const std::int64_t truncated = static_cast<std::int64_t>(x + Real(0.5));
    if (static_cast<Real>(truncated) == x + Real(0.5))
        return static_cast<std::int64_t>(x);
    return static_cast<std::int64_t>(x - Real(0.5));
}

// False when x is not finite or its rounded value does not fit a 32-bit int, so that huge finite
// inputs never reach an overflowing conversion.
template <typename Real>
bool RoundHalfUpToInt64(Real x, std::int64_t& out)
{
    if (!(std::fabs(x) < Real(4294967296.0)))
        return false;
    out = RoundHalfUpWide(x);
    return FitsInt(out);
}

bool IsFinite(const qivcore::geom::RectT<float>& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) && std::isfinite(r.height);
}

} // namespace

int RoundHalfUp(float x) { return static_cast<int>(RoundHalfUpWide(x)); }
int RoundHalfUp(double x) { return static_cast<int>(RoundHalfUpWide(x)); }

bool NearlyEqual(double a, double b, double tolerance)
{
    if (a == b)
        return true;
    double hi = a > b ? a : b;
    double lo = a > b ? b : a;
    if (hi < 0) {
        const double negHi = -lo;
        lo = -hi;
        hi = negHi;
    }
    if (tolerance == 0)
        return hi - lo == 0;
    return hi * tolerance > hi - lo;
}

bool IsUnityView(const qivcore::geom::RectT<float>& rect)
{
    return rect.left == kUnityView.left && rect.top == kUnityView.top && rect.width == kUnityView.width &&
           rect.height == kUnityView.height;
}

void ScaleDisplaySizeForDestView(qivcore::geom::RectT<float> n, qivcore::geom::RectT<int>& r)
{
    if (IsUnityView(n))
        return;
    // A non-finite fraction would reach an integer conversion as NaN or infinity.
    if (!IsFinite(n)) {
        r = qivcore::geom::RectT<int>();
        return;
    }
    const float w = static_cast<float>(r.width);
    const float h = static_cast<float>(r.height);
    // Edges are rounded and subtracted in 64 bits; a result that does not fit is refused whole.
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    if (!RoundHalfUpToInt64(n.left * w, left) || !RoundHalfUpToInt64(n.top * h, top) ||
        !RoundHalfUpToInt64((n.left + n.width) * w, right) || !RoundHalfUpToInt64((n.top + n.height) * h, bottom) ||
        !FitsInt(right - left) || !FitsInt(bottom - top)) {
        r = qivcore::geom::RectT<int>();
        return;
    }
    r = qivcore::geom::RectT<int>(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                                  static_cast<int>(bottom - top));
}

qivcore::geom::RectT<int> CalculateViewportRect(qivcore::geom::RectT<int> frame,
                                                qivmediatypes::PixelAspectRatio pixelAspect,
                                                qivcore::geom::RectT<int> view,
                                                qivcore::geom::RectT<float> source)
{
    qivcore::geom::RectT<int> result = view;
    if (!IsUnityView(source))
        return view;
    const qivcore::geom::RectT<int> square =
        qivmediatypes::AdjustPixelAspectRectToSquarePixelRect(frame, pixelAspect);
    // Zero or negative sizes would make the aspect ratios NaN or infinite.
    if (square.width <= 0 || square.height <= 0 || view.width <= 0 || view.height <= 0)
        return qivcore::geom::RectT<int>();
    const double fa = static_cast<double>(square.width) / square.height;
    const double va = static_cast<double>(view.width) / view.height;
    if (fa == va || NearlyEqual(fa, va, 0.01))
        return view;
    const double r = fa / va;
    // The offset into the view is computed in 64 bits: a view near the end of the int range must
    // not wrap into a negative edge.
    std::int64_t size = 0;
    if (r > 1.0) {
        if (!RoundHalfUpToInt64(view.height / r, size))
            return qivcore::geom::RectT<int>();
        const std::int64_t top = std::int64_t(view.top) + (std::int64_t(view.height) - size) / 2;
        if (!FitsInt(top))
            return qivcore::geom::RectT<int>();
        result.height = static_cast<int>(size);
        result.top = static_cast<int>(top);
    } else {
        if (!RoundHalfUpToInt64(view.width * r, size))
            return qivcore::geom::RectT<int>();
        const std::int64_t left = std::int64_t(view.left) + (std::int64_t(view.width) - size) / 2;
        if (!FitsInt(left))
            return qivcore::geom::RectT<int>();
        result.width = static_cast<int>(size);
        result.left = static_cast<int>(left);
    }
    return result;
}

} // namespace VTL

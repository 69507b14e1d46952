#include "ViewGeometry.h"

#include <cmath>

namespace VTL {

const qivcore::geom::RectT<float> kUnityView{0.0f, 0.0f, 1.0f, 1.0f};

namespace {

template <typename Real>
int RoundHalfUpImpl(Real x)
{
    if (x > 0)
        return static_cast<int>(x + Real(0.5));
    const int truncated = static_cast<int>(x + Real(0.5));
    if (static_cast<Real>(truncated) == x + Real(0.5))
        return static_cast<int>(x);
    return static_cast<int>(x - Real(0.5));
}

bool IsFinite(const qivcore::geom::RectT<float>& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) && std::isfinite(r.height);
}

} // namespace

int RoundHalfUp(float x) { return RoundHalfUpImpl(x); }
int RoundHalfUp(double x) { return RoundHalfUpImpl(x); }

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
    const int left = RoundHalfUp(n.left * w);
    const int top = RoundHalfUp(n.top * h);
    const int width = RoundHalfUp((n.left + n.width) * w) - left;
    const int height = RoundHalfUp((n.top + n.height) * h) - top;
    r = qivcore::geom::RectT<int>(left, top, width, height);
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
    if (r > 1.0) {
        const int height = RoundHalfUp(view.height / r);
        result.height = height;
        result.top = view.top + (view.height - height) / 2;
    } else {
        const int width = RoundHalfUp(view.width * r);
        result.width = width;
        result.left = view.left + (view.width - width) / 2;
    }
    return result;
}

} // namespace VTL

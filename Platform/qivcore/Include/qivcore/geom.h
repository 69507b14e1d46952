#pragma once

namespace qivcore {
namespace geom {

// A rectangle as left, top, width, height; right and bottom edges are exclusive.
template <typename T>
struct RectT {
    T left = T();
    T top = T();
    T width = T();
    T height = T();

    constexpr RectT() = default;
    constexpr RectT(T l, T t, T w, T h) : left(l), top(t), width(w), height(h) {}

    constexpr T Right() const { return left + width; }
    constexpr T Bottom() const { return top + height; }
    constexpr bool IsEmpty() const { return !(width > T()) || !(height > T()); }

    friend constexpr bool operator==(const RectT& a, const RectT& b)
    {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    }
    friend constexpr bool operator!=(const RectT& a, const RectT& b) { return !(a == b); }
};

template <typename T>
struct PointT {
    T x = T();
    T y = T();

    constexpr PointT() = default;
    constexpr PointT(T px, T py) : x(px), y(py) {}

    friend constexpr bool operator==(const PointT& a, const PointT& b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const PointT& a, const PointT& b) { return !(a == b); }
};

} // namespace geom
} // namespace qivcore

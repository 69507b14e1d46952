#pragma once

namespace Tarsel {

// A colour as red, green and blue components of type T (bytes for ParamColor<unsigned char>).
template <typename T>
struct ParamColor {
    T red = T();
    T green = T();
    T blue = T();

    constexpr ParamColor() = default;
    constexpr ParamColor(T r, T g, T b) : red(r), green(g), blue(b) {}

    friend constexpr bool operator==(const ParamColor& a, const ParamColor& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    friend constexpr bool operator!=(const ParamColor& a, const ParamColor& b) { return !(a == b); }
};

} // namespace Tarsel

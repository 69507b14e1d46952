#pragma once
#include <cstddef>
#include <cstdint>

namespace VTL {

// The overlay font compiled into the library, in TXF (big-endian, one bit per texel).
struct BuiltInFontData {
    const std::uint8_t* bytes;
    std::size_t size;
};
BuiltInFontData GetBuiltInFont();

} // namespace VTL

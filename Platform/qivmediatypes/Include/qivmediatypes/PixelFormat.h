#pragma once
#include <cstdint>

namespace qivmediatypes {

// A 64-bit pixel-format code: the low word is a four-character tag, the high word a property word.
using PixelFormat = std::uint64_t;

constexpr PixelFormat MakePixelFormat(std::uint32_t highWord, std::uint32_t lowWord)
{
    return (static_cast<PixelFormat>(highWord) << 32) | lowWord;
}
constexpr std::uint32_t PixelFormatHighWord(PixelFormat f) { return static_cast<std::uint32_t>(f >> 32); }
constexpr std::uint32_t PixelFormatLowWord(PixelFormat f) { return static_cast<std::uint32_t>(f); }

} // namespace qivmediatypes

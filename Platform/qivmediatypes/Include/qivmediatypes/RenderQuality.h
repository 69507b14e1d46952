#pragma once
#include <cstdint>

namespace qivmediatypes {

// Rendering quality of a draw: a 32-bit level, higher is better (1 is the lowest). Callers compare
// levels as signed numbers and pass unknown levels through unchanged.
using RenderQuality = std::int32_t;

} // namespace qivmediatypes

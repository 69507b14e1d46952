#pragma once
#include "qivmediatypes/ColorSpace.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace KrelW {
namespace detail {

// True when the bytes start with an ICC header whose declared size fits them.
bool HasIccHeader(const std::vector<std::uint8_t>& icc);

// The colour space of an RGB matrix profile (colourant, white point and tone-curve tags); nothing
// for any other profile or a malformed one.
std::optional<qivmediatypes::color::ColorSpace> ReadIccColorSpace(const std::vector<std::uint8_t>& icc);

} // namespace detail
} // namespace KrelW

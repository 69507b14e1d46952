#pragma once
#include "KrelWrapper/KrelWrapper.h"

#include <cstdint>
#include <memory>
#include <vector>

// The colour engine's profile: the bytes of its ICC file.
struct KrelProfile {
    std::vector<std::uint8_t> icc;
};

namespace KrelW {
namespace detail {

// A holder that owns its profile; empty unless the bytes carry a valid ICC header.
std::shared_ptr<KrelProfile*> MakeProfile(std::vector<std::uint8_t> icc);

} // namespace detail
} // namespace KrelW

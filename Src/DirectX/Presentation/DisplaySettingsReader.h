#pragma once
#include "TarselFoundation/ParamColor.h"

#include <cstdint>

namespace VTL {

// The user's display settings, read afresh at every call from an instance that the core
// library's class factory makes; each value has its default for when none can be made.
namespace DisplaySettingsReader {

struct ScaleSmoothingValues {
    std::uint32_t up = 0;
    std::uint32_t down = 1;
};

bool ReadPrefer10Bit();
bool ReadHDRPreference();
ScaleSmoothingValues ReadScaleSmoothing();
std::int32_t ReadSwapChainScaling();
Tarsel::ParamColor<unsigned char> ReadBackgroundColor();

} // namespace DisplaySettingsReader
} // namespace VTL

#pragma once
#include "Vistrel/SurfaceTypes.h"

#include <string>

namespace VTL {

// "OpenGL", "Metal", "Vulkan", "DirectX"; empty for any other value.
std::string DisplayFrameworkName(DisplayFramework framework);
// The state's name; "Unknown" for any other value.
std::string SurfaceStateName(SurfaceState state);
// "High Dynamic Range" for feature 0; empty for any other value.
std::string DisplayFeatureName(DisplayFeature feature);

} // namespace VTL

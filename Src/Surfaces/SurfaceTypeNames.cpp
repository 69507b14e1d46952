#include "SurfaceTypeNames.h"

namespace VTL {

std::string DisplayFrameworkName(DisplayFramework framework)
{
    switch (framework) {
    case DisplayFramework::OpenGL:
        return "OpenGL";
    case DisplayFramework::Metal:
        return "Metal";
    case DisplayFramework::Vulkan:
        return "Vulkan";
    case DisplayFramework::DirectX:
        return "DirectX";
    }
    return std::string();
}

std::string SurfaceStateName(SurfaceState state)
{
    switch (state) {
    case SurfaceState::Unknown:
        return "Unknown";
    case SurfaceState::PendingCreation:
        return "PendingCreation";
    case SurfaceState::Created:
        return "Created";
    case SurfaceState::PendingDestory:
        return "PendingDestory";
    case SurfaceState::Destroyed:
        return "Destroyed";
    }
    return "Unknown";
}

std::string DisplayFeatureName(DisplayFeature feature)
{
    return feature == DisplayFeature::HighDynamicRange ? "High Dynamic Range" : std::string();
}

} // namespace VTL

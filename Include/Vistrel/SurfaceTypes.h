#pragma once
#include <cstdint>

namespace VTL {

// The graphics interface that draws a surface.
enum class DisplayFramework : std::int32_t {
    OpenGL = 0,
    Metal = 1,
    Vulkan = 2,
    DirectX = 3,
};

// Life cycle of a proxy surface. "PendingDestory" is the name that traces and tools expect.
enum class SurfaceState : std::int32_t {
    Unknown = 0,
    PendingCreation = 1,
    Created = 2,
    PendingDestory = 3,
    Destroyed = 4,
};

// A display feature that a surface may let the host switch; values travel as bool in boost::any.
enum class DisplayFeature : std::int32_t {
    HighDynamicRange = 0,
};

// Which field of an interlaced frame is drawn; passed unchanged to the real surface, which alone
// interprets it.
enum class FieldDisplay : std::uint32_t {};

} // namespace VTL

#pragma once

namespace SPX {

// How a frame of immersive video is projected into a flat view: the content's coverage and the
// direction and width of the view, in degrees.
struct VRDrawContext {
    enum class Coverage : int {
        Sphere360 = 0,
        Hemisphere180 = 1,
    };

    Coverage coverage = Coverage::Sphere360;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float horizontalFieldOfView = 90.0f;
};

} // namespace SPX

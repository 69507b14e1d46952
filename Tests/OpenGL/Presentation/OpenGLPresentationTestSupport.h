#pragma once
// Frames with known pictures, and reading back what an OpenGL surface drew.
#include "OpenGLTestSupport.h"
#include "StubVideoFrame.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace VTLTest {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using VTL::testing::Rgb;

// The picture of a frame: the colour at (x, y), rows counted from the top.
using Painter = std::function<Rgb(int x, int y)>;

inline Painter LeftRedRightBlue(int width)
{
    return [width](int x, int) { return x < width / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; };
}
inline Painter TopRedBottomBlue(int height)
{
    return [height](int, int y) { return y < height / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; };
}

// Starts the libraries frames need (once per process).
void StartFrameLibraries();

// An opaque 8-bit BGRA host frame of the picture; bottomUp stores its rows last first.
FrameRef MakeBgraFrame(int width, int height, const Painter& paint, bool bottomUp = false,
                       MVN::FieldType fieldType = MVN::kFieldType_Progressive);
// The picture converted into another host format.
FrameRef ConvertHostFrame(const FrameRef& frame, qivmediatypes::PixelFormat format);

// RGBA bytes read back, bottom row first, and the colour at (x, y) counted from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    Rgb At(int x, int y) const { return VTL::testing::PixelAt(rgba, width, x, height - 1 - y); }
};

inline ::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected, int tolerance = 2)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ") +-"
                                         << tolerance;
}

} // namespace VTLTest

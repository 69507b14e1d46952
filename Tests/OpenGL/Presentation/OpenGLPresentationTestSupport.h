#pragma once
// Frames with known pictures, and reading back what an OpenGL surface drew.
#include "OpenGLTestSupport.h"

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

// A frame of a format and size with no pixels of its own; subclasses add the memory interfaces
// a test needs (QueryInterface answers only IVideoFrame here).
class StubFrame : public MVN::IVideoFrame {
public:
    StubFrame(qivmediatypes::PixelFormat format, int width, int height)
        : format_(format), width_(width), height_(height)
    {
    }
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == MVN::IVideoFrame::kInterfaceID ? static_cast<MVN::IVideoFrame*>(this) : nullptr;
    }
    qivmediatypes::PixelFormat GetPixelFormat() const override { return format_; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    qivcore::geom::PointT<int> GetOrigin() const override { return {}; }
    qivcore::geom::RectT<int> GetRect() const override { return {0, 0, width_, height_}; }
    qivmediatypes::PixelAspectRatio GetPixelAspectRatio() const override { return {}; }
    MVN::FieldType GetFieldType() const override { return MVN::kFieldType_Progressive; }
    void SetFieldType(MVN::FieldType) override {}
    std::int64_t GetPresentationTime() const override { return 0; }
    void SetPresentationTime(std::int64_t) override {}
    std::int64_t GetDuration() const override { return 0; }
    void SetDuration(std::int64_t) override {}
    const qivmediatypes::color::ColorSpace& GetColorSpace() const override { return colorSpace_; }
    std::int32_t CreateFrameOfSameKind(FrameRef&) const override { return -1; }

private:
    qivmediatypes::PixelFormat format_;
    int width_;
    int height_;
    qivmediatypes::color::ColorSpace colorSpace_;
};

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

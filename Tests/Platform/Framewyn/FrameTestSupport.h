#pragma once
// Frames with known pixels for the manipulator tests, and the textbook formulas they are checked
// against.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

namespace FramewynTests {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivmediatypes::PixelFormat;

// B, G, R, A in [0, 1].
struct Colour {
    double b = 0, g = 0, r = 0, a = 1;
};

inline FrameRef HostFrame(PixelFormat format, int width, int height, bool bottomUp = false,
                          const qivmediatypes::color::ColorSpace& colorSpace = {})
{
    FrameRef frame;
    EXPECT_EQ(FWY::CreateVideoFrame(format, width, height, qivmediatypes::kPixelAspectRatio_Square, colorSpace, true,
                                    bottomUp, frame),
              FWY::kResult_Success);
    return frame;
}

// Plane p's row y, by the frame's (top row, signed pitch) pair.
inline unsigned char* Row(const FrameRef& frame, int plane, int y)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    return static_cast<unsigned char*>(memory->GetPlaneData(plane)) + std::ptrdiff_t(y) * layout->GetPlaneRowBytes(plane);
}

inline int PlaneBytes(const FrameRef& frame, int plane)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    return std::abs(layout->GetPlaneRowBytes(plane));
}

// Fills every stored byte of every plane with a repeatable pseudo-random value.
inline void FillNoise(const FrameRef& frame, std::uint32_t seed)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    for (int p = 0; p < layout->GetPlaneCount(); ++p)
        for (int y = 0; y < layout->GetPlaneHeight(p); ++y) {
            unsigned char* row = Row(frame, p, y);
            for (int i = 0; i < PlaneBytes(frame, p); ++i) {
                seed = seed * 1664525u + 1013904223u;
                row[i] = static_cast<unsigned char>(seed >> 24);
            }
        }
}

inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Y'CbCr to R'G'B' by the luma weights of BT.601 or BT.709.
inline Colour FromYCbCr(int y8, int u8, int v8, bool rec709, bool fullRange, double alpha = 1)
{
    const double kr = rec709 ? 0.2126 : 0.299, kb = rec709 ? 0.0722 : 0.114;
    const double y = fullRange ? y8 / 255.0 : (y8 - 16) / 219.0;
    const double cb = (u8 - 128) / (fullRange ? 255.0 : 224.0), cr = (v8 - 128) / (fullRange ? 255.0 : 224.0);
    const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
    const double g = (y - kr * r - kb * b) / (1 - kr - kb);
    return {Clamp01(b), Clamp01(g), Clamp01(r), alpha};
}

inline float LoadFloat(const unsigned char* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline float LoadHalf(const unsigned char* p)
{
    _Float16 h;
    std::memcpy(&h, p, 2);
    return static_cast<float>(h);
}

// The colour of pixel (x, y) of a frame in one of the interleaved four-channel RGB formats.
inline Colour ReadRGB(const FrameRef& frame, int x, int y)
{
    const PixelFormat f = frame->GetPixelFormat();
    const unsigned char* row = Row(frame, 0, y);
    if (f == qivmediatypes::kPixelFormat_4444_32f) {
        const unsigned char* p = row + x * 16;
        return {LoadFloat(p), LoadFloat(p + 4), LoadFloat(p + 8), LoadFloat(p + 12)};
    }
    if (f == qivmediatypes::kPixelFormat_4444_16f) {
        const unsigned char* p = row + x * 8;
        return {LoadHalf(p), LoadHalf(p + 2), LoadHalf(p + 4), LoadHalf(p + 6)};
    }
    const unsigned char* p = row + x * 4;
    if (f == qivmediatypes::kPixelFormat_ARGB_4444_8u || f == qivmediatypes::kPixelFormat_XRGB_4444_8u)
        return {p[3] / 255.0, p[2] / 255.0, p[1] / 255.0,
                f == qivmediatypes::kPixelFormat_XRGB_4444_8u ? 1.0 : p[0] / 255.0};
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, f == qivmediatypes::kPixelFormat_BGRX_4444_8u ? 1.0 : p[3] / 255.0};
}

// One step of an 8-bit channel, with room for the rounding of the difference itself.
constexpr double kOneStep = 1.0 + 1e-9;

// The largest difference of one channel between the colours, in units of 1/255.
inline double LSBDifference(const Colour& a, const Colour& b)
{
    return 255 * std::max({std::fabs(a.b - b.b), std::fabs(a.g - b.g), std::fabs(a.r - b.r), std::fabs(a.a - b.a)});
}

// Writes a colour into a BGRA 8-bit frame.
inline void PutBGRA(const FrameRef& frame, int x, int y, int b, int g, int r, int a = 255)
{
    unsigned char* p = Row(frame, 0, y) + x * 4;
    p[0] = static_cast<unsigned char>(b);
    p[1] = static_cast<unsigned char>(g);
    p[2] = static_cast<unsigned char>(r);
    p[3] = static_cast<unsigned char>(a);
}

// An OpenCL device of the machine (PoCL), made for the test.
class OpenCLDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        ASSERT_TRUE(device_->IsInitialized());
    }
    std::shared_ptr<KSM::Device> device_;
};

} // namespace FramewynTests

// Flat views of 360- and 180-degree pictures, on the host and through the OpenCL device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Kestrum/TestControls.h"
#include "Spherion/Spherion.h"

namespace {

using namespace qivmediatypes;
using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using Context = SPX::VRDrawContext;

// Four bytes in the memory order of the 8-bit BGRA format, so a pixel can be viewed in place.
// There is no padding between unsigned chars, which is what lets memcmp decide equality.
struct BGRA {
    unsigned char b, g, r, a;
    friend bool operator==(const BGRA& x, const BGRA& y) { return std::memcmp(&x, &y, 4) == 0; }
};

// GoogleTest uses this for failed comparisons. The casts matter: an unsigned char would be
// streamed as a character, not a number.
std::ostream& operator<<(std::ostream& os, const BGRA& c)
{
    return os << "(" << int(c.b) << "," << int(c.g) << "," << int(c.r) << "," << int(c.a) << ")";
}

// Points into the frame's own memory, so the result lasts no longer than the frame. It assumes 4
// bytes to a pixel and does not check x or y. The row offset is signed, so a negative row pitch
// would step backwards correctly.
BGRA* Pixel(const FrameRef& frame, int x, int y)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    return reinterpret_cast<BGRA*>(static_cast<unsigned char*>(memory->GetPixelData()) +
                                   std::ptrdiff_t(y) * layout->GetRowBytes() + x * 4);
}

FrameRef Frame(int width, int height, BGRA fill, bool bottomUp = false)
{
    FrameRef frame;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a frame.
    EXPECT_EQ(FWY::CreateVideoFrame(kPixelFormat_BGRA_4444_8u, width, height, {}, {}, false, bottomUp, frame),
              FWY::kResult_Success);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *Pixel(frame, x, y) = fill;
    return frame;
}

// Indexed from the picture's left edge. In a 360-degree picture each entry spans 90 degrees of
// longitude, with entry 2 covering 0 to 90; in a 180-degree picture each spans 45, with entry 2
// covering 0 to 45.
const BGRA kQuadrant[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {50, 50, 50, 255}};
const BGRA kTop = {9, 99, 199, 255};
const BGRA kMarker = {1, 2, 3, 255};
const Tarsel::ParamColor<unsigned char> kBackground(200, 100, 30); // red, green, blue
// The same colour as kBackground in blue-first order and opaque; the two must be changed together.
const BGRA kBackgroundPixel = {30, 100, 200, 255};

// 64 x 32: the longitude quadrant's colour, the top rows another, a marker at longitude and
// latitude 0.
FrameRef Picture(int width = 64, bool bottomUp = false)
{
    // One row is 180 / 32 = 5.625 degrees of latitude, so the three kTop rows begin about 73
    // degrees up. The marker is written last, over the quadrant colour, in the column and row that
    // start at the picture's middle: 32 and 16 for the default width.
    const FrameRef picture = Frame(width, 32, {}, bottomUp);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < width; ++x)
            *Pixel(picture, x, y) = y < 3 ? kTop : kQuadrant[x * 4 / width];
    *Pixel(picture, width / 2, 16) = kMarker;
    return picture;
}

// Angles are in degrees; positive yaw turns right and positive pitch looks up. Other members of
// the context keep their defaults.
std::shared_ptr<Context> View(Context::Coverage coverage, float yaw, float pitch, float fov)
{
    auto context = std::make_shared<Context>();
    context->coverage = coverage;
    context->yaw = yaw;
    context->pitch = pitch;
    context->horizontalFieldOfView = fov;
    return context;
}

TEST(SpherionContext, OnlyHemisphereContentIsFor180)
{
    // A null context is a legal question here and counts as not 180.
    EXPECT_FALSE(SPX::IsContextForVR180(nullptr));
    EXPECT_FALSE(SPX::IsContextForVR180(View(Context::Coverage::Sphere360, 0, 0, 90)));
    EXPECT_TRUE(SPX::IsContextForVR180(View(Context::Coverage::Hemisphere180, 0, 0, 90)));
}

TEST(SpherionCPUView, ShowsTheDirectionItLooksIn)
{
    struct Case {
        const char* name;
        Context::Coverage coverage;
        float yaw, pitch, fov;
        int width, height;
        BGRA everywhere; // the colour of every pixel of the view
    };
    const auto sphere = Context::Coverage::Sphere360, half = Context::Coverage::Hemisphere180;
    // Each view is narrow enough to stay inside one colour. "ahead right" spans longitudes 15 to
    // 75, within 0 to 90; "180 ahead left" spans -37.5 to -7.5, within -45 to 0. "up" reaches
    // about 14 degrees from the pole at its corners, while kTop covers almost 17. Widening a field
    // of view can bring in a second colour.
    for (const Case& c : {Case{"ahead right", sphere, 45, 0, 60, 16, 8, kQuadrant[2]},
                          Case{"behind left", sphere, -135, 0, 60, 16, 8, kQuadrant[0]},
                          Case{"behind right", sphere, 135, 0, 60, 9, 9, kQuadrant[3]},
                          Case{"up", sphere, 0, 90, 20, 8, 8, kTop},
                          Case{"180 ahead left", half, -22.5f, 0, 30, 16, 8, kQuadrant[1]},
                          Case{"behind a 180 picture", half, 180, 0, 60, 16, 8, kBackgroundPixel}}) {
        SCOPED_TRACE(c.name);
        // The fill is a colour no case expects, so a pixel the renderer leaves unwritten fails the
        // comparison.
        const FrameRef output = Frame(c.width, c.height, {0x12, 0x12, 0x12, 0x12});
        ASSERT_EQ(SPX::RenderVRViewCPU(Picture(), output, kBackground, View(c.coverage, c.yaw, c.pitch, c.fov)),
                  SPX::kResult_Success);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(*Pixel(output, x, y), c.everywhere) << x << "," << y;
    }
}

TEST(SpherionCPUView, CentreSeesTheCentreAndThe180EdgeSplitsTheView)
{
    // An odd view's centre pixel looks straight along the view direction; the picture's rows may be
    // stored either way.
    for (bool bottomUp : {false, true}) {
        // 15x9 has a true centre pixel at (7, 4); an even size would put the view direction
        // between pixels. Exact equality with the marker also rules out any blend with its
        // neighbours.
        const FrameRef output = Frame(15, 9, {});
        ASSERT_EQ(SPX::RenderVRViewCPU(Picture(64, bottomUp), output, kBackground,
                                       View(Context::Coverage::Sphere360, 0, 0, 10)),
                  SPX::kResult_Success);
        EXPECT_EQ(*Pixel(output, 7, 4), kMarker) << "bottomUp " << bottomUp;
    }
    // Looking at the right edge of a 180-degree picture: its left half is covered, its right half
    // is background.
    const FrameRef output = Frame(16, 8, {});
    // The view spans longitudes 45 to 135 and the picture ends at 90, between columns 7 and 8.
    // Column 7 looks at about 86.4 degrees and still sees the last quadrant; column 8 looks at
    // about 93.6 and gets background.
    ASSERT_EQ(SPX::RenderVRViewCPU(Picture(), output, kBackground, View(Context::Coverage::Hemisphere180, 90, 0, 90)),
              SPX::kResult_Success);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(*Pixel(output, 0, y), kQuadrant[3]);
        EXPECT_EQ(*Pixel(output, 7, y), kQuadrant[3]);
        EXPECT_EQ(*Pixel(output, 8, y), kBackgroundPixel);
        EXPECT_EQ(*Pixel(output, 15, y), kBackgroundPixel);
    }
}

TEST(SpherionCPUView, RefusesMissingContextAndOtherFormats)
{
    const FrameRef picture = Picture(), output = Frame(4, 4, {});
    EXPECT_EQ(SPX::RenderVRViewCPU(picture, output, kBackground, nullptr), SPX::kResult_InvalidArgument);
    // An empty output reference is refused like a null context, as an invalid argument.
    EXPECT_EQ(SPX::RenderVRViewCPU(picture, FrameRef(), kBackground, View(Context::Coverage::Sphere360, 0, 0, 90)),
              SPX::kResult_InvalidArgument);
    FrameRef floats;
    ASSERT_EQ(FWY::CreateVideoFrame(kPixelFormat_4444_32f, 4, 4, {}, {}, false, false, floats), FWY::kResult_Success);
    // A real frame in a format the CPU path does not write gets its own result, so callers can
    // tell it from a bad argument.
    EXPECT_EQ(SPX::RenderVRViewCPU(picture, floats, kBackground, View(Context::Coverage::Sphere360, 0, 0, 90)),
              SPX::kResult_NotSupported);
}

// Takes the CPU view as the reference and requires the device to match it byte for byte.
TEST(SpherionGPUView, GivesTheCPUViewOnTheDevice)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device->IsInitialized());
    const FrameRef picture = Picture();
    // Both views cross colour borders. The second spans roughly longitudes 10 to 130 at its
    // middle, so it also passes the 180-degree picture's edge at 90 and includes background.
    for (const auto& context : {View(Context::Coverage::Sphere360, 30, 20, 100),
                                View(Context::Coverage::Hemisphere180, 70, -10, 120)}) {
        const FrameRef expected = Frame(24, 14, {});
        ASSERT_EQ(SPX::RenderVRViewCPU(picture, expected, kBackground, context), SPX::kResult_Success);

        // The device side works on 16-bit float frames while the reference is 8-bit, so the
        // picture is converted on upload and the result converted back before comparing.
        const FrameRef source = FWY::GPUFrameManipulators::UploadFrameImmediate(device, picture, kPixelFormat_4444_16f, 3, {});
        ASSERT_TRUE(source);
        FrameRef output;
        ASSERT_EQ(FWY::CreateGPUVideoFrame(device, kPixelFormat_4444_16f, 24, 14, kPixelAspectRatio_Square,
                                           MVN::kFieldType_Progressive, {0, 0}, {}, 0, 0, 0, nullptr, FrameRef(), false,
                                           output),
                  FWY::kResult_Success);
        ASSERT_EQ(SPX::RenderVRViewGPU(device, source, output, kBackground, context), SPX::kResult_Success);
        const FrameRef back = FWY::GPUFrameManipulators::ReadBackFrame(
            output, kPixelFormat_BGRA_4444_8u, output->GetRect(), kPixelAspectRatio_Square, MVN::kFieldType_Progressive,
            3, false, kPixelFormat_Invalid, {}, {});
        ASSERT_TRUE(back);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(*Pixel(back, x, y), *Pixel(expected, x, y)) << x << "," << y;
    }
    // The frames and context are present, so only the null device can be the cause of the refusal.
    EXPECT_EQ(SPX::RenderVRViewGPU(nullptr, picture, picture, kBackground, View(Context::Coverage::Sphere360, 0, 0, 90)),
              SPX::kResult_InvalidArgument);
}

} // namespace

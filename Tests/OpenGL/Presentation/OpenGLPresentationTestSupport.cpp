/*
 * Starts the libraries once and builds host frames whose pixels the tests can predict.
 * MakeBgraFrame starts the libraries itself and then asks the painter for each pixel;
 * ConvertHostFrame takes such a frame, keeps its size, colour space and field type, and copies it
 * into a new top-down frame of another format. Both report a failed creation as a test failure and
 * return an empty frame, which callers can test for.
 */
#include "OpenGLPresentationTestSupport.h"

#include "Pictrel/Pictrel.h"
#include "Spherion/Spherion.h"

#include <mutex>

namespace VTLTest {

void StartFrameLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VTL::testing::StartOpenGL();
        FWY::Initialize();
        PKR_Initialize();
        SPX::Initialize();
    });
}

FrameRef MakeBgraFrame(int width, int height, const Painter& paint, bool bottomUp, MVN::FieldType fieldType)
{
    StartFrameLibraries();
    FrameRef frame;
    EXPECT_GE(FWY::CreateVideoFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, width, height,
                                    qivmediatypes::kPixelAspectRatio_Square, qivmediatypes::color::ColorSpace(), true,
                                    bottomUp, frame),
              0);
    if (!frame)
        return frame;
    frame->SetFieldType(fieldType);
    auto* top = static_cast<std::uint8_t*>(qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>(frame)->GetPixelData());
    const std::int32_t pitch = qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(frame)->GetRowBytes();
    for (int y = 0; y < height; ++y) {
        // The start address is that of the top picture row, and the pitch is negative for a
        // bottom-up frame, so one formula serves both layouts. Widening y first keeps the product
        // out of 32 bits.
        std::uint8_t* row = top + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            const Rgb c = paint(x, y);
            row[4 * x + 0] = static_cast<std::uint8_t>(c.b);
            row[4 * x + 1] = static_cast<std::uint8_t>(c.g);
            row[4 * x + 2] = static_cast<std::uint8_t>(c.r);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

FrameRef ConvertHostFrame(const FrameRef& frame, qivmediatypes::PixelFormat format)
{
    FrameRef converted;
    EXPECT_GE(FWY::CreateVideoFrame(format, frame->GetWidth(), frame->GetHeight(), frame->GetPixelAspectRatio(),
                                    frame->GetColorSpace(), true, false, converted),
              0);
    if (!converted)
        return converted;
    converted->SetFieldType(frame->GetFieldType());
    EXPECT_GE(FWY::VideoFrameManipulators::CopyFrame(frame, converted, 1,
                                                     qivmediatypes::color::ColorManagementSettings()),
              0);
    return converted;
}

} // namespace VTLTest

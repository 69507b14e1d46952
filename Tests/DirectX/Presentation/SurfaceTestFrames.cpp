/*
 * Builds BGRA host frames pixel by pixel and draws them through a surface's private interface, so
 * that tests can compare the screen with known colours. A test makes a popup and a surface for its
 * window, passes a frame to DrawPicture and reads the result back with ScreenAt. SetUp clears the
 * recorded assertions and TearDown looks through those recorded since, so the fixture also checks
 * what happened during drawing.
 */
#include "SurfaceTestFrames.h"

#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/TestControls.h"
#include "qivcore/TestControls.h"
#include "qivmediatypes/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace VTLTest {

// Returns an empty reference when the frame cannot be created; DrawPicture then skips the frame
// without an error.
FrameRef MakeBGRAFrame(int width, int height, bool bottomUp, const std::function<Rgb(int x, int y)>& colour,
                       MVN::FieldType fieldType, const qivmediatypes::color::ColorSpace& colorSpace)
{
    FrameRef frame;
    if (FWY::CreateVideoFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, width, height, {1, 1}, colorSpace, false,
                              bottomUp, frame) < 0)
        return {};
    const auto memory = qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>::Query(frame.GetUnknown());
    const auto layout = qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>::Query(frame.GetUnknown());
    auto* top = static_cast<std::uint8_t*>(memory->GetPixelData());
    for (int y = 0; y < height; ++y) {
        // One formula serves both storage orders: it relies on the pixel pointer addressing the
        // picture's top row and on the row step leading to the next row down, whichever way memory
        // runs.
        std::uint8_t* row = top + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            // Four bytes a pixel in the order blue, green, red, alpha, so pixel x = 2 starts at
            // byte 8. Alpha 255 makes it opaque.
            row[4 * x + 0] = static_cast<std::uint8_t>(c.b);
            row[4 * x + 1] = static_cast<std::uint8_t>(c.g);
            row[4 * x + 2] = static_cast<std::uint8_t>(c.r);
            row[4 * x + 3] = 255;
        }
    }
    frame->SetFieldType(fieldType);
    return frame;
}

Rgb EvenRowsWhite(int, int y) { return (y % 2) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }

RegisteredPopup::RegisteredPopup(int left, int top, int width, int height) : PopupWindow(left, top, width, height)
{
    // The base class has already made the window, so the handle exists here. The destructor
    // unregisters it before the base destructor runs.
    MVN::PlatformWindowManager::Register(Handle());
}

RegisteredPopup::~RegisteredPopup() { MVN::PlatformWindowManager::Unregister(Handle()); }

void DirectXSurfaceTest::SetUp()
{
    DirectXContextTest::SetUp();
    qivcore::testing::ClearAssertions();
}

void DirectXSurfaceTest::TearDown()
{
    // EXPECT rather than ASSERT, so every matching record is reported and the clean-up below still
    // runs.
    for (const qivcore::testing::AssertionRecord& assertion : qivcore::testing::GetAssertions())
        EXPECT_NE(assertion.function, "FixedSizePool") << assertion.message;
    MVN::testing::UnregisterDisplaySettings();
    DirectXContextTest::TearDown();
}

SurfaceReference DirectXSurfaceTest::MakeSurface(HWND window) { return VTL::DirectXSurface::Create(window, nullptr); }

qivcore::classref::InterfaceRef<VTL::ISurfacePrivate> DirectXSurfaceTest::Private(const SurfaceReference& surface)
{
    return qivcore::classref::InterfaceRef<VTL::ISurfacePrivate>::Query(surface.GetUnknown());
}

void DirectXSurfaceTest::DrawPicture(const SurfaceReference& surface, const FrameRef& frame, std::uint32_t fieldDisplay,
                                     const std::function<void(VTL::ISurfacePrivate&)>& more)
{
    PumpWaitingMessages();
    const auto drawing = Private(surface);
    drawing->BeginDrawing();
    if (frame)
        drawing->DrawVideoFrame(frame, false, {0, 0, 1, 1}, VTL::FieldDisplay(fieldDisplay), 1, {0, 0, 1, 1},
                                {0, 0, 0}, nullptr, {});
    // Extra drawing goes between BeginDrawing and EndDrawing, after the frame, and so belongs to
    // the same picture.
    if (more)
        more(*drawing);
    drawing->EndDrawing();
}

Rgb DirectXSurfaceTest::ScreenAt(int x, int y, const Rgb& expected) { return WaitForScreenPixel(x, y, expected, 2); }

} // namespace VTLTest

#pragma once
// Host frames for the DirectX surface tests, and a surface fixture that draws on the test's
// thread (the host's thread) into popups registered with the platform window manager.
#include "ContextTestSupport.h"
#include "PresentationTestSupport.h"

#include "DirectX/Presentation/DirectXSurface.h"

#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"

#include <functional>
#include <memory>

namespace VTLTest {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using SurfaceReference = qivcore::classref::InterfaceRef<VTL::ISurface>;

// A BGRA host frame whose picture pixel (x, y) is colour(x, y); stored bottom-up when asked.
FrameRef MakeBGRAFrame(int width, int height, bool bottomUp, const std::function<Rgb(int x, int y)>& colour,
                       MVN::FieldType fieldType = MVN::kFieldType_Progressive,
                       const qivmediatypes::color::ColorSpace& colorSpace = {});

// White on the even rows (0, 2, ...), black on the odd ones: each field of an interlaced frame
// has its own colour.
Rgb EvenRowsWhite(int x, int y);

// A popup registered with the platform window manager (unregistered when it goes).
class RegisteredPopup : public PopupWindow {
public:
    RegisteredPopup(int left, int top, int width, int height);
    ~RegisteredPopup();
};

class DirectXSurfaceTest : public DirectXContextTest {
public:
    static qivcore::classref::InterfaceRef<VTL::ISurfacePrivate> Private(const SurfaceReference& surface);

protected:
    void SetUp() override;
    // Also fails the test when a pool was used without its surface's lock.
    void TearDown() override;

    // A real surface for the window, made without a device (the context's compute device).
    SurfaceReference MakeSurface(HWND window);
    // Pumps the window messages, then one picture: the frame over the whole view (when given),
    // then the fills.
    static void DrawPicture(const SurfaceReference& surface, const FrameRef& frame, std::uint32_t fieldDisplay = 2,
                            const std::function<void(VTL::ISurfacePrivate&)>& more = {});
    // The colour shown at (x, y) once it is within 2 of expected (waited for), else the last read.
    static Rgb ScreenAt(int x, int y, const Rgb& expected);

    MainThreadScope mainThread;
};

} // namespace VTLTest

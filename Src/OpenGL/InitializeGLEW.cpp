#include "InitializeGLEW.h"

#include "TraceSite.h"

#include <GL/glew.h>
#include <windows.h>

#include <sstream>

namespace VTL {
namespace {

// One description for the process; the window procedure is filled in once, whoever gets here
// first. The class is never unregistered: a later call's registration fails with the class
// already there, and its window uses that class.
const WNDCLASSW& OffscreenWindowClass()
{
    static const WNDCLASSW windowClass = [] {
        WNDCLASSW description = {};
        description.style = CS_OWNDC;
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = L"VTL::OffscreenOpenGLWindow";
        return description;
    }();
    return windowClass;
}

} // namespace

void InitializeGLEW()
{
    const WNDCLASSW& windowClass = OffscreenWindowClass();
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, nullptr, WS_DISABLED | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, 0, 8, 8, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor);
    HGLRC context = wglCreateContext(dc);
    wglMakeCurrent(dc, context);

    const GLenum result = glewInit();
    if (result != GLEW_OK) {
        VTL_TRACE("VTL.InitializeGLEW", 5,
                  "glewInit Failure: " << static_cast<unsigned>(result) << "\n"
                                       << reinterpret_cast<const char*>(glewGetErrorString(result)));
    }

    // Deleting the context makes it not current; saying so keeps every driver from leaving a
    // dangling current context on this thread.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

} // namespace VTL

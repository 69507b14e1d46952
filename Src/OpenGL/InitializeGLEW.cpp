#include "InitializeGLEW.h"

#include "qivcore/debug.h"

#include <GL/glew.h>
#include <windows.h>

#include <sstream>

namespace VTL {
namespace {

constexpr wchar_t kWindowClass[] = L"VTL::OffscreenOpenGLWindow";
constexpr char kCategory[] = "VTL.InitializeGLEW";

void TraceFailure(const std::string& text)
{
    if (qivcore::debug::TraceEnabled(kCategory, 5))
        qivcore::debug::Trace(5, kCategory, text + "\r\n");
}

bool RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

void InitializeGLEW()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterWindowClass(instance)) {
        TraceFailure("cannot register the offscreen window class");
        return;
    }
    HWND window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 16, 16, HWND_MESSAGE, nullptr, instance,
                                  nullptr);
    if (!window) {
        TraceFailure("cannot create the offscreen window");
        return;
    }
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = dc ? ChoosePixelFormat(dc, &pfd) : 0;
    HGLRC context = nullptr;
    if (format != 0 && SetPixelFormat(dc, format, &pfd))
        context = wglCreateContext(dc);
    if (context && wglMakeCurrent(dc, context)) {
        const GLenum result = glewInit();
        if (result != GLEW_OK) {
            std::ostringstream text;
            text << "glewInit Failure: " << result;
            TraceFailure(text.str());
        }
        wglMakeCurrent(nullptr, nullptr);
    } else {
        TraceFailure("cannot make a legacy OpenGL context current");
    }
    if (context)
        wglDeleteContext(context);
    if (dc)
        ReleaseDC(window, dc);
    DestroyWindow(window);
}

} // namespace VTL

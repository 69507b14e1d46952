/*
 * Supplies the window, context and pixel access for OpenGL tests. Building a WindowContext runs
 * the process-wide setup once, opens the window, creates the context on it and makes it current;
 * ClearToBlack and ReadPixels then act on whichever context is current.
 */
#include "OpenGLTestSupport.h"

#include "OpenGL/InitializeGLEW.h"
#include "WindowUtils.h"

#include <mutex>

namespace VTL {
namespace testing {

TestWindow::TestWindow(int width, int height)
{
    // A static local, so the class is registered once per process; a second registration of the
    // same name would fail.
    static const ATOM windowClass = [] {
        WNDCLASSW description = {};
        description.style = CS_OWNDC;
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"VtlOpenGLTestWindow";
        return RegisterClassW(&description);
    }();
    (void)windowClass;
    window_ = CreateWindowExW(0, L"VtlOpenGLTestWindow", L"OpenGL test", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

TestWindow::~TestWindow()
{
    if (window_)
        DestroyWindow(window_);
}

void StartOpenGL()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeWindowUtils();
        InitializeGLEW();
    });
}

// The comma expression runs StartOpenGL before the window is created, and member order then builds
// the context on a finished window. Destruction runs in reverse, so the context goes first.
WindowContext::WindowContext(int width, int height, std::uint32_t options, HGLRC share)
    : window((StartOpenGL(), width), height), context(window.Get(), 0, share, options)
{
    context.MakeCurrent();
}

std::vector<std::uint8_t> ReadPixels(int x, int y, int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

void ClearToBlack(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace testing
} // namespace VTL

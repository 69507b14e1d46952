#pragma once
#include "OpenGL/OpenGLContext.h"

#include <GL/glew.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace VTL {
namespace testing {

// A visible borderless window whose client area is width x height, at the desktop's origin.
class TestWindow {
public:
    TestWindow(int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Get() const { return window_; }

private:
    HWND window_;
};

// GLEW started once for the process, window utilities started (monitor windows need them).
void StartOpenGL();

// A test window and a context on it, made current.
struct WindowContext {
    explicit WindowContext(int width = 640, int height = 480, std::uint32_t options = 0xE, HGLRC share = nullptr);
    TestWindow window;
    OpenGLContext context;
};

// RGBA bytes of the back buffer, bottom row first.
std::vector<std::uint8_t> ReadPixels(int x, int y, int width, int height);

struct Rgb {
    int r, g, b;
};
inline Rgb PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// The contexts that may not try a 10-bit format: without shader programs, switched off, or on a
// monitor window of their own.
struct NoTenBitCase {
    const char* name;
    bool ownWindow;
    std::uint32_t options;
    bool disabled; // "VTL.Disable10BitSupport"
};
inline constexpr NoTenBitCase kNoTenBitCases[] = {{"OpenGL without shader programs", false, 0x1, false},
                                                  {"VTL.Disable10BitSupport", false, 0xE, true},
                                                  {"monitor window", true, 0xE, false}};

// Clears the back buffer to black and sets an orthographic projection over width x height.
void ClearToBlack(int width, int height);

} // namespace testing
} // namespace VTL

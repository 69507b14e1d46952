/*
 * Puts bare popup windows on the desktop and reads back through GDI what the screen shows there.
 * Opening, moving and destroying a window each end by draining the thread's message queue, so old
 * paint messages do not run after a test has drawn. A capture copies a screen rectangle into
 * memory once, and its pixels are then looked up without touching the screen. Waiting for a colour
 * takes a fresh one-pixel capture per round.
 */
#include "PresentationTestSupport.h"

#include <cstdlib>
#include <thread>

namespace VTLTest {

namespace {

const wchar_t kWindowClass[] = L"VtlPresentationTestPopup";

void RegisterPopupClass()
{
    // A static local is initialised once per process, so a second window does not register the
    // same class name again, which Windows would refuse.
    static const ATOM windowClass = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassW(&wc);
    }();
    (void)windowClass;
}

} // namespace

PopupWindow::PopupWindow(int left, int top, int width, int height)
{
    RegisterPopupClass();
    window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, kWindowClass, L"presentation test", WS_POPUP, left,
                              top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    PumpWaitingMessages();
}

PopupWindow::~PopupWindow()
{
    DestroyWindow(window_);
    PumpWaitingMessages();
}

void PopupWindow::Place(int left, int top, int width, int height)
{
    SetWindowPos(window_, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE);
    PumpWaitingMessages();
}

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::ostream& operator<<(std::ostream& stream, const Rgb& colour)
{
    return stream << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

ScreenCapture::ScreenCapture(int left, int top, int width, int height) : width_(width), height_(height)
{
    pixels_.assign(static_cast<std::size_t>(width) * height, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
        // GDI may batch its calls, so the blit has to be flushed before the section's bits are
        // read directly.
        GdiFlush();
        const auto* source = static_cast<const std::uint32_t*>(bits);
        // 32-bit rows carry no padding, so width * height consecutive values are the whole image.
        pixels_.assign(source, source + pixels_.size());
        // A bitmap cannot be deleted while it is selected into a DC, so the previous one goes back
        // first.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

Rgb ScreenCapture::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {-1, -1, -1};
    // Rows lie one after another: with a width of 4, (1, 2) is index 9. A value of 0x00FF8040
    // reads as (255, 128, 64).
    const std::uint32_t pixel = pixels_[static_cast<std::size_t>(y) * width_ + x];
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
}

void PumpWaitingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool IsNear(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb WaitForScreenPixel(int x, int y, const Rgb& expected, int tolerance, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Rgb seen = ScreenCapture(x, y, 1, 1).At(0, 0);
        // The capture comes before the clock check, so even a zero timeout yields one reading.
        if (IsNear(seen, expected, tolerance) || std::chrono::steady_clock::now() >= deadline)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace VTLTest

#pragma once
// Windows for the presentation tests and what the X screen shows of them, read back with GDI.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

namespace VTLTest {

// A borderless popup shown on top without activation (its buffers are sized from its window
// rectangle); destroyed with the object.
class PopupWindow {
public:
    PopupWindow(int left, int top, int width, int height);
    ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    HWND Handle() const { return window_; }
    // Moves and sizes the window at once (no asynchronous placement).
    void Place(int left, int top, int width, int height);

private:
    HWND window_ = nullptr;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};
bool operator==(const Rgb& a, const Rgb& b);
std::ostream& operator<<(std::ostream& stream, const Rgb& colour);

// A copy of a rectangle of the screen, taken with BitBlt from the screen DC.
class ScreenCapture {
public:
    ScreenCapture(int left, int top, int width, int height);
    // x, y relative to the captured rectangle.
    Rgb At(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// Dispatches the messages waiting for this thread. Wine paints a window that it finds invalid over
// what its swap chain presented before, so tests pump before they draw, not after.
void PumpWaitingMessages();

// Whether each channel is within tolerance.
bool IsNear(const Rgb& a, const Rgb& b, int tolerance);

// Reads the screen pixel (x, y) until it is within tolerance of expected or the time is up (X
// shows a present a moment later); answers the last pixel read. Pumps no messages.
Rgb WaitForScreenPixel(int x, int y, const Rgb& expected, int tolerance,
                       std::chrono::milliseconds timeout = std::chrono::seconds(3));

} // namespace VTLTest

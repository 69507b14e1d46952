// The screenshot writer on its own: what a plain window on the second monitor shows comes back
// from the PNG file pixel for pixel, and a missing folder is made.
#include "ExampleTestSupport.h"
#include "Screenshots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using VTLExampleTest::Describe;
using VTLExampleTest::Image;
using VTLExampleTest::NearColor;

// Left half red, right half blue.
LRESULT CALLBACK PaintTwoHalves(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as painted; without it Windows would go on sending
    // WM_PAINT.
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    RECT left = client;
    // The client area is 300 wide, so red fills columns 0 to 149 and blue starts at 150. FillRect
    // leaves out the right edge, so the halves neither overlap nor leave a gap.
    left.right = client.right / 2;
    RECT right = client;
    right.left = left.right;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(window, &paint);
    return 0;
}

// Keeps the window answering messages for the given time. The short sleep stops the loop from
// using a whole processor core.
void Pump(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(Screenshots, AWindowOnTheSecondMonitorComesBackFromThePng)
{
    const std::vector<RECT> monitors = VTLExampleTest::MonitorRects();
    ASSERT_EQ(monitors.size(), 2u);
    // 300 by 200 pixels, set in from the monitor's corner. The coordinates are desktop ones, so
    // they can be negative when the second monitor lies left of or above the primary.
    const RECT rect = {monitors[1].left + 40, monitors[1].top + 30, monitors[1].left + 340, monitors[1].top + 230};

    WNDCLASSEXW wc = {sizeof wc};
    wc.lpfnWndProc = PaintTwoHalves;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VistrelScreenshotTestWindow";
    RegisterClassExW(&wc);
    // A popup without a border has a client area that fills the whole window, so image pixels
    // equal client pixels. Topmost keeps other ordinary windows from covering it.
    HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    // UpdateWindow paints at once, but the desktop shows the result a little later, hence the
    // pumping before the screenshot.
    UpdateWindow(window);
    Pump(std::chrono::milliseconds(300));

    VTLExampleTest::ScratchFolder scratch;
    // Neither made nor here exists yet, so two levels have to be created.
    const std::wstring folder = scratch.Path() + L"\\made\\here";
    std::string error;
    ASSERT_TRUE(VTLExample::PrepareScreenshotFolder(folder, error)) << error;
    const std::wstring path = folder + L"\\shot.png";
    ASSERT_TRUE(VTLExample::WriteScreenshot(rect, path, error)) << error;
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);

    Image image;
    ASSERT_TRUE(VTLExampleTest::ReadImage(path, image));
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 200);
    // The first and last pixel of the image, and both sides of the colour edge at 149 and 150: a
    // shift by one column would show. Tolerance 0 below demands exact colours.
    const struct {
        int x, y;
        VTLExample::PatternColor color;
    } probes[] = {{0, 0, {255, 0, 0}}, {149, 199, {255, 0, 0}}, {150, 0, {0, 0, 255}}, {299, 199, {0, 0, 255}}};
    for (const auto& probe : probes)
        EXPECT_TRUE(NearColor(image.At(probe.x, probe.y), probe.color, 0))
            << "(" << probe.x << ", " << probe.y << ") is " << Describe(image.At(probe.x, probe.y));
}

} // namespace

// Output queries for windows on the X server's two monitors (1280x1024 at 85 Hz on the left,
// 1024x768 at 60 Hz on its right).
#include "ContextTestSupport.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <dxgi1_6.h>

#include <cmath>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXContext;

// A plain top-level window, shown without activation.
class TestWindow {
public:
    TestWindow(int left, int top, int width, int height)
    {
        // A function-local static is initialised once, so the class is registered by the first
        // window and shared by later ones. Registering the same name again in this process would
        // fail.
        static const ATOM windowClass = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VtlOutputQueryTestWindow";
            return RegisterClassW(&wc);
        }();
        (void)windowClass;
        // WS_POPUP has no frame or caption, so the window covers just the rectangle asked for and
        // the overlap sums in the tests hold.
        window_ = CreateWindowExW(WS_EX_NOACTIVATE, L"VtlOutputQueryTestWindow", L"output query", WS_POPUP, left, top,
                                  width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    ~TestWindow() { DestroyWindow(window_); }
    qivcore::geom::RectT<int> Rect() const
    {
        RECT r{};
        GetWindowRect(window_, &r);
        // Windows gives the right and bottom edges, while RectT takes width and height: a window
        // from 1380 to 1780 becomes left 1380, width 400.
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

private:
    HWND window_ = nullptr;
};

std::wstring OutputName(IDXGIOutput6* output)
{
    DXGI_OUTPUT_DESC description{};
    output->GetDesc(&description);
    return description.DeviceName;
}

class DirectXContextOutputsOnScreen : public VTLTest::DirectXContextTest {
protected:
    void SetUp() override
    {
        // The base class must run first: it starts the GPU library and clears the traces before
        // the context is requested.
        DirectXContextTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests do not run
        // against another monitor layout or a null context.
        ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), 2) << "the X server should show two monitors";
        context = DirectXContext::GetInstance(true);
        ASSERT_TRUE(context);
    }
    // This reference keeps the object alive after ReleaseInstance, which lets a test call a
    // context that has already been released.
    qivcore::classref::InterfaceRef<DirectXContext> context;
};

TEST_F(DirectXContextOutputsOnScreen, AWindowOnEachMonitorFindsItsOutputAndRefreshRate)
{
    struct Case {
        int left;
        const wchar_t* output;
        float hertz;
    };
    // The second window covers 1380 to 1780, wholly inside the right monitor, which spans 1280 to
    // 2304.
    const Case cases[] = {{100, L"\\\\.\\DISPLAY1", 85.0f}, {1280 + 100, L"\\\\.\\DISPLAY2", 60.0f}};
    for (const Case& c : cases) {
        TestWindow window(c.left, 100, 400, 300);
        ComPtr<IDXGIOutput6> output;
        ASSERT_TRUE(context->FindMostOverlappingOutput(window.Rect(), output)) << c.left;
        EXPECT_EQ(OutputName(output.Get()), c.output);
        float hertz = 0.0f;
        ASSERT_TRUE(context->GetMonitorRefreshRate(output, hertz));
        EXPECT_NEAR(hertz, c.hertz, 0.5f);
        // The expected colour space has the value 0, so starting from 99 shows that the call
        // really wrote its answer.
        std::uint32_t colorSpace = 99;
        ASSERT_TRUE(context->GetMonitorColorSpace(output, colorSpace));
        EXPECT_EQ(colorSpace, static_cast<std::uint32_t>(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709));
        EXPECT_FALSE(context->IsWindowOnHDRMonitor(window.Rect()));
    }
}

TEST_F(DirectXContextOutputsOnScreen, AWindowAcrossBothMonitorsGoesToTheLargerPart)
{
    // The window covers 1120 to 1520: 160 columns on the left monitor and 240 on the right. Over
    // 300 rows that is 48000 against 72000 pixels, so the right one wins.
    TestWindow window(1280 - 160, 100, 400, 300);
    ComPtr<IDXGIOutput6> output;
    ASSERT_TRUE(context->FindMostOverlappingOutput(window.Rect(), output));
    EXPECT_EQ(OutputName(output.Get()), L"\\\\.\\DISPLAY2");
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Info: Found most overlapping output.\r\n"), 1);
}

TEST_F(DirectXContextOutputsOnScreen, SdrWhiteLevelIsNotAnsweredHere)
{
    // Wine does not answer the white-level request of the display configuration.
    TestWindow window(100, 100, 400, 300);
    ComPtr<IDXGIOutput6> output;
    ASSERT_TRUE(context->FindMostOverlappingOutput(window.Rect(), output));
    // No real level is negative, so finding -1 afterwards shows that a failed query leaves the
    // caller's value alone.
    float nits = -1.0f;
    EXPECT_FALSE(context->GetMonitorSDRWhiteLevel(output, nits));
    EXPECT_EQ(nits, -1.0f);
    EXPECT_EQ(VTLTest::CountTraces(
                  "[DirectX] Error: Failed to query monitor sdr white level, DisplayConfigGetDeviceInfo failed.\r\n"),
              1);
}

TEST_F(DirectXContextOutputsOnScreen, EmptyOutputAndMissingFactory)
{
    ComPtr<IDXGIOutput6> none;
    std::uint32_t colorSpace = 0;
    float value = 0.0f;
    EXPECT_FALSE(context->GetMonitorColorSpace(none, colorSpace));
    EXPECT_FALSE(context->GetMonitorRefreshRate(none, value));
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Error: Invalid dxgi output for query refresh rate.\r\n"), 1);
    EXPECT_FALSE(context->GetMonitorSDRWhiteLevel(none, value));
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Error: Invalid output for query monitor sdr white level.\r\n"), 1);

    TestWindow window(100, 100, 400, 300);
    ComPtr<IDXGIOutput6> output;
    ASSERT_TRUE(context->FindMostOverlappingOutput(window.Rect(), output));
    // The output is fetched before this, so the calls below fail for want of the factory and not
    // for an empty output. The fixture's own reference keeps the context valid to call.
    DirectXContext::ReleaseInstance();
    EXPECT_FALSE(context->GetMonitorRefreshRate(output, value));
    EXPECT_EQ(VTLTest::CountTraces("[DirectX] Error: Invalid dxgi factory for query refresh rate.\r\n"), 1);
    // Starts out non-null, so a failed search that cleared its result would be noticed.
    ComPtr<IDXGIOutput6> kept = output;
    EXPECT_FALSE(context->FindMostOverlappingOutput(window.Rect(), kept));
    EXPECT_EQ(kept.Get(), output.Get()) << "the caller's output is left as it was";
    EXPECT_EQ(VTLTest::CountTraces(
                  "[DirectX] Error: Failed to find most overlapping output: invalid adapter or factory.\r\n"),
              1);
}

TEST_F(DirectXContextOutputsOnScreen, DisplayPathOfEachMonitor)
{
    struct Case {
        POINT point;
        UINT32 refresh;
    };
    for (const Case& c : {Case{{10, 10}, 85}, Case{{1290, 10}, 60}}) {
        // MONITOR_DEFAULTTONULL gives null for a point off every monitor instead of the nearest
        // one. The x of 1290 lies 10 pixels into the right monitor.
        const HMONITOR monitor = MonitorFromPoint(c.point, MONITOR_DEFAULTTONULL);
        ASSERT_TRUE(monitor);
        DISPLAYCONFIG_PATH_INFO path{};
        // Called without a query object, so it uses the default one, unlike the tests with
        // described configurations.
        ASSERT_EQ(DirectXContext::FindDisplayPath(monitor, path), S_OK);
        ASSERT_NE(path.targetInfo.refreshRate.Denominator, 0u);
        // The rate is a fraction and the division drops the remainder: 60000/1000 gives 60, but
        // 59940/1000 would give 59 and fail. The assertion above keeps a zero denominator from
        // reaching it.
        EXPECT_EQ(path.targetInfo.refreshRate.Numerator / path.targetInfo.refreshRate.Denominator, c.refresh);
    }
}

} // namespace

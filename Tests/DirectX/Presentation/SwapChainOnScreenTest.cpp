// What a presented swap chain shows on the X screen, read back with GDI: a borderless 640x360
// popup at the top left of the first monitor.
#include "SwapChainTestSupport.h"

#include "DirectX/Commands/DirectXTexture.h"

#include <gtest/gtest.h>

namespace VTL {
namespace {

using VTLTest::PopupWindow;
using VTLTest::Rgb;
using VTLTest::ScreenCapture;
using VTLTest::WaitForScreenPixel;

// The window sits at the screen origin, so buffer, window and screen coordinates agree: pixel (x,
// y) of a cleared buffer is looked up at (x, y) of the capture.
class DirectXSwapChainOnScreen : public VTLTest::SwapChainTest {
protected:
    void SetUp() override
    {
        SwapChainTest::SetUp();
        window = std::make_unique<PopupWindow>(0, 0, 640, 360);
    }
    void TearDown() override
    {
        // The swap chain was made on this window's handle, so it goes before the window, and both
        // go before the base class drops the queue, factory and context.
        swapChain.reset();
        window.reset();
        SwapChainTest::TearDown();
    }
    // Every sampled pixel of the rectangle shows the colour (the first one is waited for).
    void ExpectScreenShows(int width, int height, const Rgb& colour, int tolerance, const char* what)
    {
        // The picture may reach the X screen after Present has returned, so the centre is polled
        // first; the capture below is taken just once and could otherwise hold the previous
        // picture.
        const Rgb first = WaitForScreenPixel(width / 2, height / 2, colour, tolerance);
        EXPECT_TRUE(VTLTest::IsNear(first, colour, tolerance)) << what << ": centre shows " << first;
        const ScreenCapture capture(0, 0, width, height);
        // The corners catch a picture that is too small or shifted. The fifth point lies off both
        // centre lines, at (213, 90) for 640x360.
        const int points[][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}, {width / 3, height / 4}};
        for (const auto& p : points) {
            const Rgb seen = capture.At(p[0], p[1]);
            EXPECT_TRUE(VTLTest::IsNear(seen, colour, tolerance))
                << what << ": (" << p[0] << ", " << p[1] << ") shows " << seen << ", expected " << colour;
        }
    }

    std::unique_ptr<PopupWindow> window;
    std::unique_ptr<DirectXSwapChain> swapChain;
};

TEST_F(DirectXSwapChainOnScreen, ClearedBufferFillsTheWindowInEachFormat)
{
    const struct {
        const char* name;
        bool prefer10Bit;
        std::uint32_t colorSpace;
        DXGI_FORMAT format;
    } cases[] = {
        {"8-bit", false, 0, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"10-bit", true, 0, DXGI_FORMAT_R10G10B10A2_UNORM},
        // scRGB is refused here: the 16-bit float buffer is shown as sRGB.
        {"16-bit float", false, 1, DXGI_FORMAT_R16G16B16A16_FLOAT},
    };
    // Two colours in turn, so that a stale buffer cannot pass for a present.
    const float colours[][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.5f, 1.0f, 1.0f}};
    // 0.5 is 127.5 of 255 and may land on either side of 128 depending on the format, hence the
    // tolerance of 2 below.
    const Rgb expected[] = {{255, 0, 0}, {0, 128, 255}};
    for (const auto& c : cases) {
        swapChain = MakeSwapChain(window->Handle());
        ASSERT_EQ(swapChain->Create(c.prefer10Bit, c.colorSpace, 0), 0) << c.name;
        ASSERT_EQ(swapChain->GetFormat(), c.format) << c.name;
        EXPECT_EQ(swapChain->GetColorSpace(), 0u);
        std::uint32_t width = 0, height = 0;
        swapChain->GetSize(width, height);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 360u);
        // With three buffers the fourth present (i = 3) reuses the buffer that held red at i = 0
        // and has to show blue now.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(ClearAndPresent(*swapChain, colours[i % 2]), 0) << c.name;
            ExpectScreenShows(640, 360, expected[i % 2], 2, c.name);
        }
        EXPECT_EQ(swapChain->GetLastPresentedWindowRect(), (qivcore::geom::RectT<int>{0, 0, 640, 360}));
        // DXGI allows one flip-model swap chain per window, so this one has to be gone before the
        // next format is created on the same handle.
        swapChain.reset();
    }
}

TEST_F(DirectXSwapChainOnScreen, ResizedWindowIsFilledAtItsNewSize)
{
    swapChain = MakeCreatedSwapChain(window->Handle());
    ASSERT_TRUE(swapChain);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(ClearAndPresent(*swapChain, green), 0);
    // Channels of exactly 0 or 1 convert without rounding, so no tolerance is needed here or after
    // the resizes.
    ExpectScreenShows(640, 360, {0, 255, 0}, 0, "before the resize");

    // Growing shows whether the new area gets filled, shrinking whether the picture is cut to the
    // smaller window.
    const struct {
        int width, height;
        float colour[4];
        Rgb expected;
    } steps[] = {{800, 450, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 255}}, {320, 200, {1.0f, 1.0f, 0.0f, 1.0f}, {255, 255, 0}}};
    for (const auto& s : steps) {
        window->Place(0, 0, s.width, s.height);
        // The resize is not forced: the swap chain has to notice the new window size by itself.
        ASSERT_EQ(swapChain->Resize(false, 0, 0, false), 0);
        std::uint32_t width = 0, height = 0;
        swapChain->GetSize(width, height);
        EXPECT_EQ(width, static_cast<std::uint32_t>(s.width));
        EXPECT_EQ(height, static_cast<std::uint32_t>(s.height));
        ASSERT_EQ(ClearAndPresent(*swapChain, s.colour), 0);
        ExpectScreenShows(s.width, s.height, s.expected, 0, "after the resize");
        EXPECT_EQ(swapChain->GetLastPresentedWindowRect(), (qivcore::geom::RectT<int>{0, 0, s.width, s.height}));
    }
}

} // namespace
} // namespace VTL

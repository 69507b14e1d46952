// What a real DirectX surface shows on the X screen, read back with GDI: frames from host
// memory, fills, fields, letterboxing, resizing and reblit.
#include "SurfaceTestFrames.h"

#include "DirectX/DirectXFrameDisplay.h"
#include "DirectX/DirectXSwapChain.h"

#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"

#include <gtest/gtest.h>

namespace VTLTest {
namespace {

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

Rgb LeftRedRightBlue(int x, int width) { return x < width / 2 ? kRed : kBlue; }

using DirectXSurfaceOnScreen = DirectXSurfaceTest;

TEST_F(DirectXSurfaceOnScreen, HostFrameAndFillShowInEachOrderAndTargetFormat)
{
    const struct {
        const char* name;
        bool bottomUp;
        bool prefer10Bit;
        DXGI_FORMAT target;
    } cases[] = {
        {"8-bit target, top-down frame", false, false, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"8-bit target, bottom-up frame", true, false, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"10-bit target, top-down frame", false, true, DXGI_FORMAT_R10G10B10A2_UNORM},
        {"10-bit target, bottom-up frame", true, true, DXGI_FORMAT_R10G10B10A2_UNORM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MVN::testing::DisplaySettingsValues settings;
        settings.prefer10BitOutput = c.prefer10Bit;
        MVN::testing::RegisterDisplaySettings(settings);
        RegisteredPopup window(0, 0, 640, 360);
        const SurfaceRef surface = MakeSurface(window.Handle());
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 640, 360}));
        // Top half of the frame a shade darker, so that a frame drawn upside down shows.
        const FrameRef frame = MakeBGRAFrame(640, 360, c.bottomUp, [](int x, int y) {
            const Rgb side = LeftRedRightBlue(x, 640);
            return y < 180 ? Rgb{side.r * 200 / 255, 0, side.b * 200 / 255} : side;
        });
        ASSERT_TRUE(frame);
        DrawPicture(surface, frame, 2, [](VTL::ISurfacePrivate& drawing) {
            drawing.DrawFilledRectangle({0, 255, 0}, {20, 20, 100, 100});
        });
        const auto* display = static_cast<VTL::DirectXSurface*>(Private(surface).get())->GetFrameDisplayForTesting();
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->GetSwapChain()->GetFormat(), c.target);
        EXPECT_EQ(ScreenAt(60, 60, kGreen), kGreen);
        EXPECT_EQ(ScreenAt(160, 200, kRed), kRed);
        EXPECT_EQ(ScreenAt(480, 200, kBlue), kBlue);
        EXPECT_EQ(ScreenAt(480, 100, Rgb{0, 0, 200}), (Rgb{0, 0, 200}));
        Private(surface)->DestroySurface();
    }
}

} // namespace
} // namespace VTLTest

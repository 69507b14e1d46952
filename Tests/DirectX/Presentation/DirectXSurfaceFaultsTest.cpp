// A real DirectX surface through device removal and the recovery of the shared context: it
// drops or rebuilds its frame display and draws again afterwards.
#include "SurfaceTestFrames.h"

#include "ContextTestSupport.h"

#include "DirectX/DirectXContext.h"
#include "DirectX/DirectXFrameDisplay.h"

#include <gtest/gtest.h>

namespace VTLTest {
namespace {

using DirectXSurfaceFaults = DirectXSurfaceTest;

constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};

FrameRef Solid(const Rgb& colour)
{
    return MakeBGRAFrame(64, 36, false, [colour](int, int) { return colour; });
}

VTL::DirectXFrameDisplay* DisplayOf(const SurfaceReference& surface)
{
    return static_cast<VTL::DirectXSurface*>(DirectXSurfaceTest::Private(surface).get())->GetFrameDisplayForTesting();
}

TEST_F(DirectXSurfaceFaults, ARemovedDeviceAtFrameStartDropsTheDisplayRecoversTheContextAndTheNextFrameDraws)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    DrawPicture(surface, Solid(kRed));
    ASSERT_EQ(ScreenAt(160, 90, kRed), kRed);

    VTL::DirectXContext::GetInstance(false)->InjectDeviceRemovalForTesting(kDeviceRemoved);
    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(DisplayOf(surface), nullptr);
    EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 8, 8}));
    const auto context = VTL::DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->IsDeviceValid()) << "the context was not recovered";

    DrawPicture(surface, Solid(kGreen));
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(ScreenAt(160, 90, kGreen), kGreen);
    Private(surface)->DestroySurface();
}

TEST_F(DirectXSurfaceFaults, AContextRecoveryElsewhereBreaksTheDisplayTheNextFrameDropsItAndTheOneAfterDraws)
{
    RegisteredPopup window(0, 0, 320, 180);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    DrawPicture(surface, Solid(kRed));
    ASSERT_EQ(ScreenAt(160, 90, kRed), kRed);

    const auto context = VTL::DirectXContext::GetInstance(false);
    ASSERT_TRUE(context);
    context->InjectDeviceRemovalForTesting(kDeviceRemoved);
    context->HandleDeviceRemoval();
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(DisplayOf(surface)->GetState(), VTL::FrameDisplayState::Broken);
    EXPECT_EQ(surface->GetViewBounds(true), (qivcore::geom::RectT<int>{0, 0, 8, 8}));

    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to update surface, reset the surface for retry.\r\n"), 1);
    EXPECT_EQ(DisplayOf(surface), nullptr);

    DrawPicture(surface, Solid(kGreen));
    ASSERT_NE(DisplayOf(surface), nullptr);
    EXPECT_EQ(ScreenAt(160, 90, kGreen), kGreen);

    // No handler runs for a destroyed surface: a later recovery leaves nothing to break.
    Private(surface)->DestroySurface();
    context->InjectDeviceRemovalForTesting(kDeviceRemoved);
    VTL::DirectXContext::GetInstance(false)->HandleDeviceRemoval();
    EXPECT_EQ(DisplayOf(surface), nullptr);
    Private(surface)->DestroySurface(); // twice is harmless
}

} // namespace
} // namespace VTLTest

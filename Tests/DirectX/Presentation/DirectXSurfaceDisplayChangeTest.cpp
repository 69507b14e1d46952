// A real DirectX surface on the first monitor's full-screen window while that monitor's mode
// really changes (made and undone through Windows) and a host thread keeps drawing: the swap
// chain follows the window to the new size and the picture is right afterwards.
#include "SurfaceTestFrames.h"

#include "DisplayModeChange.h"

#include "WindowUtils.h"

#include "DirectX/Presentation/DirectXFrameDisplay.h"
#include "DirectX/Presentation/DirectXSwapChain.h"

#include "Tallyon/TestControls.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

namespace VTLTest {
namespace {

using namespace std::chrono_literals;
using Rect = qivcore::geom::RectT<int>;

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kBlack{0, 0, 0};

FrameRef Solid(const Rgb& colour)
{
    return MakeBGRAFrame(64, 36, false, [colour](int, int) { return colour; });
}

void DrawSolid(VTL::DrawingSession& session, const Rgb& colour)
{
    session.DrawVideoFrame(Solid(colour), false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, {0, 0, 0},
                           nullptr, {});
}

class DirectXSurfaceDisplayChange : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        VTL::InitializeWindowUtils();
        VTL::EnableFullScreenDisplays();
        ASSERT_EQ(VTL::GetMonitorSize(0), Rect(0, 0, 1280, 1024)) << "the test server's layout";
    }
    void TearDown() override
    {
        mode.Restore();
        PumpUntil([] { return VTL::GetMonitorSize(0) == Rect(0, 0, 1280, 1024); }, 5s);
        VTL::TerminateWindowUtils();
        PumpUntil([] { return false; }, 50ms);
        DirectXSurfaceTest::TearDown();
    }

    static std::pair<std::uint32_t, std::uint32_t> SwapChainSize(const SurfaceReference& surface)
    {
        auto* real = static_cast<VTL::DirectXSurface*>(Private(surface).get());
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (VTL::DirectXFrameDisplay* display = real->GetFrameDisplayForTesting())
            display->GetSwapChain()->GetSize(width, height);
        return {width, height};
    }

    DisplayModeChange mode;
};

TEST_F(DirectXSurfaceDisplayChange, AHostThreadDrawsThroughAModeChangeAndTheSwapChainFollowsTheNewSize)
{
    HWND window = VTL::GetFullScreenWindow(0);
    ASSERT_TRUE(window);
    VTL::ShowWindow(window);
    const SurfaceReference surface = MakeSurface(window);
    ASSERT_TRUE(surface);
    DrawPicture(surface, Solid(kRed));
    EXPECT_EQ(ScreenAt(640, 512, kRed), kRed);
    EXPECT_EQ(SwapChainSize(surface), std::make_pair(1280u, 1024u));

    std::atomic<bool> stop{false};
    std::atomic<int> pictures{0};
    Worker host([&] {
        while (!stop) {
            VTL::DrawingSession session(surface);
            DrawSolid(session, pictures % 2 ? kRed : kGreen);
            ++pictures;
        }
    });
    // The mode change arrives on this thread, whose pump runs the display-change listeners; the
    // surface's reports the display profile once it has refreshed the output.
    Tallyon::testing::ClearAnalyticsCalls();
    ASSERT_EQ(mode.To(1024, 768), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(PumpUntil([] { return VTL::GetMonitorSize(0) == Rect(0, 0, 1024, 768); }, 5s));
    EXPECT_TRUE(PumpUntil([] { return !Tallyon::testing::GetAnalyticsCalls("LogDisplayProfile").empty(); }, 5s))
        << "the surface did not hear the change";
    const int before = pictures;
    EXPECT_TRUE(PumpUntil([&] { return pictures > before + 5; }, 10s)) << "the host stopped drawing";
    stop = true;
    host.Join();

    DrawPicture(surface, Solid(kBlue));
    EXPECT_EQ(SwapChainSize(surface), std::make_pair(1024u, 768u));
    // The 16:9 picture fills the new width with bands above and below it.
    EXPECT_EQ(ScreenAt(512, 384, kBlue), kBlue);
    EXPECT_EQ(ScreenAt(1010, 660, kBlue), kBlue);
    EXPECT_EQ(ScreenAt(512, 40, kBlack), kBlack);

    mode.Restore();
    EXPECT_TRUE(PumpUntil([] { return VTL::GetMonitorSize(0) == Rect(0, 0, 1280, 1024); }, 5s));
    DrawPicture(surface, Solid(kGreen));
    EXPECT_EQ(SwapChainSize(surface), std::make_pair(1280u, 1024u));
    EXPECT_EQ(ScreenAt(1260, 860, kGreen), kGreen);
    EXPECT_EQ(ScreenAt(640, 60, kBlack), kBlack);
    Private(surface)->DestroySurface();
}

} // namespace
} // namespace VTLTest

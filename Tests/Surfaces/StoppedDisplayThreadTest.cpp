#include "SurfaceTestSupport.h"

#include "Vistrel/SurfaceCreation.h"

#include <future>

namespace VTLTest {
namespace {

// Work a stopped display thread drops (after shut-down released it) must still act: a real
// surface is still destroyed, a waiter is let through.
class StoppedDisplayThreadTest : public SurfaceFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SurfaceFixture::SetUp();
        SetTracking(GetParam());
    }

    // Fails, and ends the process, when fn does not return in 30 s: the waits these tests guard
    // against would otherwise last a day.
    template <typename Fn>
    static auto WithinSeconds(Fn fn) -> decltype(fn())
    {
        auto result = std::async(std::launch::async, fn);
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "a wait did not end";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return result.get();
    }
};

INSTANTIATE_TEST_SUITE_P(StoppedDisplayThread, StoppedDisplayThreadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tracking" : "Legacy"; });

TEST_P(StoppedDisplayThreadTest, DestroyOrReleaseAfterTheThreadStoppedStillDestroysTheRealSurface)
{
    const struct {
        const char* name;
        bool explicitDestroy;
    } cases[] = {{"DestroySurface", true}, {"last reference released", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!VTL::GetDisplayExecutor())
            VTL::AcquireDisplayThread(true);
        log_.Clear();
        auto surface = VTL::CreateVistrel(Window(), nullptr, true);
        ASSERT_TRUE(surface);
        ASSERT_EQ(1u, log_.Calls("Create").size());
        VTL::ReleaseDisplayThread(); // as shut-down does

        WithinSeconds([&] {
            if (c.explicitDestroy)
                InterfaceRef<VTL::ISurfacePrivate>(surface)->DestroySurface();
            else
                surface.reset();
        });
        const auto destroys = log_.Calls("DestroySurface");
        ASSERT_FALSE(destroys.empty());
        EXPECT_FALSE(destroys[0].onDisplayThread);
        surface.reset();
    }
}

TEST_P(StoppedDisplayThreadTest, ACreationTheStoppedThreadDropsLetsWaitersThrough)
{
    const auto executor = VTL::GetDisplayExecutor();
    VTL::ReleaseDisplayThread();
    ASSERT_TRUE(executor->IsStopped());
    const HWND window = Window();
    VTL::SurfaceCreationInfo info;
    info.framework = VTL::DisplayFramework::DirectX;
    const auto surface = VTL::ProxySurface::Create(executor, window, nullptr, -1, maker_.Creator(window, nullptr),
                                                   info, false);
    EXPECT_EQ(Rect(0, 0, 0, 0), WithinSeconds([&] { return surface->GetViewBounds(true); }));
    EXPECT_EQ(0, maker_.Attempts());
}

} // namespace
} // namespace VTLTest

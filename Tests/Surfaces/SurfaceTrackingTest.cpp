#include "SurfaceTestSupport.h"

#include "SurfaceTrackingManager.h"

#include "LibraryState.h"

#include "Vistrel/SurfaceCreation.h"

#include <future>
#include <thread>

namespace VTLTest {
namespace {

const char kParked[] = "<Info> vtl_surface_mgr added to pending destroy map, after_size 1\r\n";
const char kUnparked[] = "<Info> vtl_surface_mgr removed from pending destroy map, after_size 0\r\n";

class SurfaceTrackingTest : public SurfaceFixture {
protected:
    void SetUp() override
    {
        SurfaceFixture::SetUp();
        SetTracking(true);
        device1_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
        device2_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
        window_ = Window();
    }

    std::shared_ptr<KSM::Device> device1_;
    std::shared_ptr<KSM::Device> device2_;
    HWND window_ = nullptr;
};

// Posted and synchronous creation of the second surface.
class TrackingDeviceChangeTest : public SurfaceTrackingTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(SurfaceTracking, TrackingDeviceChangeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Synchronous" : "Posted";
                         });

TEST_P(TrackingDeviceChangeTest, CreateOnAnotherDeviceDestroysTheFirstRealSurfaceBeforeTheSecondExists)
{
    const auto first = VTL::CreateVistrel(window_, device1_, false);
    DrainDisplayThread();
    ASSERT_EQ(1, maker_.Made());

    const auto second = VTL::CreateVistrel(window_, device2_, GetParam());
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    DrainDisplayThread();
    ASSERT_EQ(2, maker_.Made());
    const int destroyed = log_.IndexOf("DestroySurface", 1);
    ASSERT_GE(destroyed, 0);
    EXPECT_TRUE(log_.Calls("DestroySurface", 1)[0].onDisplayThread);
    EXPECT_LT(destroyed, log_.IndexOf("Create", 2));
    EXPECT_EQ(GetParam(), !log_.Calls("Create", 2)[0].onDisplayThread);
    EXPECT_EQ(1u, VTL::GetNonexpiredSurfaceCount());
    EXPECT_EQ(second, VTL::CreateVistrel(window_, device2_, false));
}

TEST_F(SurfaceTrackingTest, ProxyReleasedOnAHostThreadIsParkedAndItsRealSurfaceDestroyedOnTheDisplayThread)
{
    auto surface = VTL::CreateVistrel(window_, device1_, true);
    DrainDisplayThread();
    qivcore::testing::ClearTraces();
    {
        DisplayThreadHold hold;
        surface.reset();
        EXPECT_TRUE(HasTrace("Vistrel", kParked));
        EXPECT_TRUE(log_.Calls("DestroySurface").empty());
        // Only the display thread may destroy it.
        VTL::SurfaceManager::RemoveFromPendingDestroy(window_);
        EXPECT_FALSE(HasTrace("Vistrel", kUnparked));
        EXPECT_EQ(0u, VTL::GetNonexpiredSurfaceCount()); // its window's dead entry went with it
    }
    DrainDisplayThread();
    const auto destroys = log_.Calls("DestroySurface");
    ASSERT_EQ(1u, destroys.size());
    EXPECT_TRUE(destroys[0].onDisplayThread);
    EXPECT_TRUE(HasTrace("Vistrel", kUnparked));
}

TEST_F(SurfaceTrackingTest, NewSurfaceMadeOnTheDisplayThreadDestroysTheParkedOneFirst)
{
    auto first = VTL::CreateVistrel(window_, device1_, true);
    InterfaceRef<VTL::ISurface> second;
    auto go = std::make_shared<qivcore::threads::Gate>();
    // Queued ahead of the parked surface's own clean-up task.
    VTL::GetDisplayExecutor()->Post([&, go] {
        go->PassThroughFor(std::chrono::seconds(30));
        second = VTL::CreateVistrel(window_, device1_, false);
        EXPECT_EQ(Rect(0, 0, 100, 100), second->GetViewBounds(true)); // made here, now
    });
    first.reset();
    EXPECT_TRUE(HasTrace("Vistrel", kParked));
    go->Open();
    DrainDisplayThread();
    ASSERT_EQ(2, maker_.Made());
    EXPECT_LT(log_.IndexOf("DestroySurface", 1), log_.IndexOf("Create", 2));
    EXPECT_TRUE(log_.Calls("Create", 2)[0].onDisplayThread);
    RunOnDisplayThread([&] { second.reset(); });
}

TEST_F(SurfaceTrackingTest, SynchronousCreateWaitsForTheParkedDestroy)
{
    auto first = VTL::CreateVistrel(window_, device1_, true);
    InterfaceRef<VTL::ISurface> second;
    DisplayThreadHold hold;
    first.reset(); // parked behind the held display thread
    std::thread host([&] { second = VTL::CreateVistrel(window_, device1_, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, maker_.Made()); // still waiting for the display thread
    hold.Release();
    host.join();
    ASSERT_TRUE(second);
    ASSERT_EQ(2, maker_.Made());
    EXPECT_LT(log_.IndexOf("DestroySurface", 1), log_.IndexOf("Create", 2));
    EXPECT_FALSE(log_.Calls("Create", 2)[0].onDisplayThread);
    EXPECT_TRUE(log_.Calls("DestroySurface", 1)[0].onDisplayThread);
}

TEST_F(SurfaceTrackingTest, CountKeepsAProxyThatDiedBeforeItsRealSurfaceUntilItsWindowGetsANewOne)
{
    EXPECT_EQ(0u, VTL::GetNonexpiredSurfaceCount());
    maker_.SetAnswerEmpty(true);
    auto surface = VTL::CreateVistrel(window_, device1_, false);
    surface.reset();
    DrainDisplayThread(); // the posted creation answered nothing and let the proxy go
    EXPECT_EQ(1u, VTL::GetNonexpiredSurfaceCount());
    maker_.SetAnswerEmpty(false);
    surface = VTL::CreateVistrel(window_, device1_, true);
    ASSERT_TRUE(surface);
    EXPECT_EQ(1u, VTL::GetNonexpiredSurfaceCount());
    surface.reset();
    DrainDisplayThread();
}

TEST_F(SurfaceTrackingTest, ManagerEndsAtApplicationStateNineWithoutDestroyingParkedSurfaces)
{
    auto parked = VTL::CreateVistrel(window_, device1_, true);
    auto alive = VTL::CreateVistrel(Window(), device1_, true);
    {
        DisplayThreadHold hold;
        parked.reset();
        ASSERT_TRUE(HasTrace("Vistrel", kParked));
        qivcore::testing::DriveAppStateTo(9);
        EXPECT_EQ(0u, VTL::GetNonexpiredSurfaceCount());
    }
    DrainDisplayThread();
    EXPECT_TRUE(log_.Calls("DestroySurface").empty());
    alive.reset(); // the proxy outlives the manager without harm
    DrainDisplayThread();
    EXPECT_THROW(VTL::CreateVistrel(window_, device1_, true), qivcore::NullPtrException);
}

// A real surface's teardown may call back into the manager (here: the count, which takes the
// manager's mutex); the manager must not hold its mutex while it tears surfaces down.
TEST_F(SurfaceTrackingTest, RealSurfacesAreTornDownWithoutTheManagersMutexHeld)
{
    std::atomic<int> countsDuringDestroy{0};
    maker_.SetOnDestroy([&] {
        VTL::GetNonexpiredSurfaceCount();
        ++countsDuringDestroy;
    });
    const struct {
        const char* name;
        bool releaseOnDisplayThread;
    } cases[] = {{"parked, then destroyed on the display thread", false}, {"released on the display thread", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto surface = VTL::CreateVistrel(Window(), device1_, true);
        ASSERT_TRUE(surface);
        auto done = std::async(std::launch::async, [&] {
            if (c.releaseOnDisplayThread)
                RunOnDisplayThread([&] { surface.reset(); });
            else
                surface.reset();
            DrainDisplayThread();
        });
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "deadlock: the teardown waited for the manager's mutex";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    EXPECT_EQ(2, countsDuringDestroy.load());
}

// A synchronous create lets the library mutex go while the display thread destroys the window's
// parked surface; a shut-down in that time leaves the proxy without a real surface.
TEST_F(SurfaceTrackingTest, SynchronousCreateThatOutlivesShutDownMakesNoRealSurface)
{
    auto first = VTL::CreateVistrel(window_, device1_, true);
    ASSERT_EQ(1, maker_.Made());
    InterfaceRef<VTL::ISurface> second;
    {
        DisplayThreadHold hold;
        first.reset(); // parked behind the held display thread
        std::thread host([&] { second = VTL::CreateVistrel(window_, device1_, true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        startupSucceeded_ = false; // shut-down ran meanwhile
        hold.Release();
        host.join();
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(1, maker_.Made());
    EXPECT_EQ(Rect(0, 0, 0, 0), second->GetViewBounds(true)); // the gate is open: no wait
    second.reset();
    DrainDisplayThread();
}

// The creator of a synchronous create runs under the library mutex, so it never overlaps a
// start-up or shut-down on another thread.
TEST_F(SurfaceTrackingTest, SynchronousCreatorRunsUnderTheLibraryMutex)
{
    std::atomic<int> heldElsewhere{-1};
    maker_.SetBeforeMaking([&] {
        heldElsewhere = std::async(std::launch::async, [] {
                            qivcore::threads::RecursiveMutex& mutex = VTL::LibraryMutex();
                            if (!mutex.Lock(nullptr, 1))
                                return 1;
                            mutex.Unlock();
                            return 0;
                        }).get();
    });
    auto surface = VTL::CreateVistrel(window_, device1_, true);
    ASSERT_EQ(1, maker_.Made());
    EXPECT_EQ(1, heldElsewhere.load());
    surface.reset();
    DrainDisplayThread();
}

// A proxy destroyed while its creator ran does not keep the real surface that creator made: that
// surface is destroyed at once, and the proxy answers as one without a real surface.
TEST_F(SurfaceTrackingTest, ARealSurfaceMadeForAProxyDestroyedMeanwhileIsDestroyed)
{
    auto creatorEntered = std::make_shared<qivcore::threads::Gate>();
    auto creatorGo = std::make_shared<qivcore::threads::Gate>();
    maker_.SetBeforeMaking([creatorEntered, creatorGo] {
        creatorEntered->Open();
        creatorGo->PassThroughFor(std::chrono::seconds(30));
    });
    auto surface = VTL::CreateVistrel(window_, device1_, false);
    ASSERT_TRUE(creatorEntered->PassThroughFor(std::chrono::seconds(30)));
    InterfaceRef<VTL::ISurfacePrivate>(surface)->DestroySurface(); // queued behind the creation
    creatorGo->Open();
    DrainDisplayThread();
    ASSERT_EQ(1, maker_.Made());
    EXPECT_EQ(1u, log_.Calls("DestroySurface", 1).size());
    EXPECT_EQ(Rect(0, 0, 0, 0), surface->GetViewBounds(false));
    surface.reset();
    DrainDisplayThread();
    EXPECT_EQ(1u, log_.Calls("DestroySurface", 1).size()) << "the proxy kept no reference to it";
}

} // namespace
} // namespace VTLTest

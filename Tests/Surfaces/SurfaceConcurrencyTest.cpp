#include "SurfaceTestSupport.h"

#include "Vistrel/SurfaceCreation.h"

#include <future>
#include <random>
#include <thread>

namespace VTLTest {
namespace {

class SurfaceConcurrencyTest : public SurfaceFixture, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(SurfaceConcurrency, SurfaceConcurrencyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tracking" : "Legacy"; });

// Host threads create, use and release surfaces of two windows on two devices, the devices ask
// for memory from other threads, and the display thread makes surfaces of its own, all at once.
// Every lock is taken in one order, so this ends; every real surface made is destroyed.
TEST_P(SurfaceConcurrencyTest, CreationReleaseAndPurgeFromManyThreadsEndWithoutDeadlock)
{
    SetTracking(GetParam());
    const HWND windows[] = {Window(), Window()};
    const std::shared_ptr<KSM::Device> devices[] = {KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA),
                                                    KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    constexpr int kMaxRounds = 400;
    std::atomic<int> displayRounds{0};

    auto host = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int round = 0; round < kMaxRounds && std::chrono::steady_clock::now() < deadline; ++round) {
            const HWND window = windows[random() % 2];
            const auto& device = devices[random() % 2];
            auto surface = VTL::CreateVistrel(window, device, random() % 2 == 0);
            if (!surface)
                continue;
            if (random() % 2)
                surface->GetViewBounds(true);
            InterfaceRef<VTL::ISurfacePrivate>(surface)->DrawDebugText("x", Rect(0, 0, 1, 1));
            if (random() % 4 == 0)
                InterfaceRef<VTL::ISurfacePrivate>(surface)->DestroySurface();
            surface.reset();
            VTL::GetNonexpiredSurfaceCount();
        }
    };
    auto purger = [&] {
        // Each purge off the display thread posts work there; paced so that the queue stays short.
        for (int round = 0; round < kMaxRounds && std::chrono::steady_clock::now() < deadline; ++round) {
            for (const auto& device : devices)
                KSM::testing::CallMemoryPurgeCallbacks(*device, 4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto display = [&] {
        // Creates on the display thread, where an ensure call makes the real surface at once.
        while (std::chrono::steady_clock::now() < deadline) {
            RunOnDisplayThread([&] {
                auto surface = VTL::CreateVistrel(windows[displayRounds % 2], devices[0], false);
                if (surface)
                    surface->GetViewBounds(true);
            });
            ++displayRounds;
        }
    };

    std::vector<std::future<void>> work;
    for (unsigned i = 0; i < 4; ++i)
        work.push_back(std::async(std::launch::async, host, 17u + i));
    work.push_back(std::async(std::launch::async, purger));
    work.push_back(std::async(std::launch::async, display));
    for (auto& done : work) {
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "deadlock: a thread did not finish";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3); // a hung lock cannot be unwound
        }
        done.get();
    }
    DrainDisplayThread();
    DrainDisplayThread(); // clean-up tasks posted by the first round of clean-up

    ASSERT_GT(maker_.Made(), 0);
    EXPECT_GT(displayRounds.load(), 0);
    for (int n = 1; n <= maker_.Made(); ++n)
        EXPECT_FALSE(log_.Calls("DestroySurface", n).empty()) << "real surface " << n << " was never destroyed";
    for (const auto& device : devices)
        EXPECT_EQ(0u, KSM::testing::GetMemoryPurgeCallbackCount(*device));
}

} // namespace
} // namespace VTLTest

#include "SurfaceTestSupport.h"

#include "LibraryState.h"
#include "SurfaceFactory.h"

#include "Vistrel/IFullScreenSurface.h"
#include "Vistrel/Lifecycle.h"
#include "Vistrel/SurfaceCreation.h"

#include <thread>

namespace VTLTest {
namespace {

using VTL::DisplayFramework;

const char kUnregistered[] = "Warning: attempt to create surface with an unregistered view.\r\n";
const char kNotInitialized[] = "error: failed to create surface, vtl not initialized.\r\n";

// Runs each case with the surface tracking manager off (legacy window map) and on.
class FactoryTest : public SurfaceFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SurfaceFixture::SetUp();
        SetTracking(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(SurfaceFactory, FactoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tracking" : "Legacy"; });

TEST_P(FactoryTest, UnregisteredWindowGetsNoSurfaceAndTheWarning)
{
    const HWND window = Window(false);
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, false));
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, true));
    EXPECT_EQ(2u, TraceTexts("Vistrel").size());
    EXPECT_TRUE(HasTrace("Vistrel", kUnregistered));
    EXPECT_EQ(0, maker_.Attempts());
    EXPECT_EQ(0u, VTL::GetNonexpiredSurfaceCount());
}

TEST_P(FactoryTest, EveryCreateIsRefusedWhileTheLibraryIsNotStarted)
{
    MakeFullScreenWindows();
    startupSucceeded_ = false;
    const HWND window = Window();
    HWND out = nullptr;
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, false));
    EXPECT_FALSE(VTL::CreateFullScreenVistrel(0, nullptr));
    EXPECT_FALSE(VTL::CreateFullScreenVistrel(1, nullptr, out));
    EXPECT_EQ(fullScreenWindows_[1], out);
    EXPECT_FALSE(VTL::CreateFullScreenVistrelOnSameDisplayAsView(window, nullptr, out));
    const auto traces = TraceTexts("Vistrel");
    ASSERT_EQ(4u, traces.size());
    for (const std::string& text : traces)
        EXPECT_EQ(kNotInitialized, text);
    EXPECT_EQ(0, maker_.Attempts());
}

// A library mutex that cannot be had in time is not taken as held: the create is refused, traced.
TEST_P(FactoryTest, CreateIsRefusedWhenTheLibraryLockTimesOut)
{
    const HWND window = Window();
    auto held = std::make_shared<qivcore::threads::Gate>();
    auto release = std::make_shared<qivcore::threads::Gate>();
    std::thread holder([held, release] {
        VTL::LibraryMutex().Lock();
        held->Open();
        release->PassThroughFor(std::chrono::seconds(30));
        VTL::LibraryMutex().Unlock();
    });
    ASSERT_TRUE(held->PassThroughFor(std::chrono::seconds(10)));
    qivcore::testing::SetDefaultLockTimeoutOverride(50);
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, false));
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, true));
    qivcore::testing::SetDefaultLockTimeoutOverride(0);
    release->Open();
    holder.join();
    EXPECT_EQ(0, maker_.Attempts());
    EXPECT_TRUE(HasTrace("Vistrel", "Error: VTL::CreateVistrel: a lock timed out; the call is refused.\r\n"));
    EXPECT_TRUE(VTL::CreateVistrel(window, nullptr, false)) << "nothing is left locked";
    DrainDisplayThread();
}

TEST_P(FactoryTest, RegisteredWindowAnswersAtOnceAndASecondCreateOnTheSameDeviceReusesTheSurface)
{
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    const HWND window = Window();
    InterfaceRef<VTL::ISurface> first;
    {
        DisplayThreadHold hold;
        first = VTL::CreateVistrel(window, device, false);
        ASSERT_TRUE(first);
        EXPECT_EQ(0, maker_.Attempts()); // the real surface comes later, on the display thread
    }
    EXPECT_EQ(Rect(0, 0, 100, 100), first->GetViewBounds(true));
    const auto created = log_.Calls("Create");
    ASSERT_EQ(1u, created.size());
    EXPECT_TRUE(created[0].onDisplayThread);

    // The monitor index is not compared.
    const auto second = VTL::CreateSurfaceCore(window, 3, device, false);
    EXPECT_EQ(first, second);
    DrainDisplayThread();
    const auto updates = log_.Calls("UpdateMonitor");
    ASSERT_EQ(1u, updates.size());
    EXPECT_TRUE(updates[0].onDisplayThread);
    EXPECT_EQ(1, maker_.Made());
    EXPECT_EQ(1u, VTL::GetNonexpiredSurfaceCount());
}

TEST_P(FactoryTest, FullScreenExportsDrawIntoTheMonitorsWindow)
{
    MakeFullScreenWindows();
    HWND out = nullptr;
    const auto surface = VTL::CreateFullScreenVistrel(1, nullptr, out);
    ASSERT_TRUE(surface);
    EXPECT_EQ(fullScreenWindows_[1], out);
    EXPECT_TRUE(InterfaceRef<VTL::IFullScreenSurface>(surface));
    DrainDisplayThread();
    ASSERT_EQ(1u, log_.Calls("Create").size());
    EXPECT_TRUE(log_.Calls("Create")[0].onDisplayThread); // full-screen creation is always posted

    HWND sameOut = nullptr;
    nearestMonitor_ = 1;
    EXPECT_EQ(surface, VTL::CreateFullScreenVistrelOnSameDisplayAsView(Window(), nullptr, sameOut));
    EXPECT_EQ(fullScreenWindows_[1], sameOut);

    const auto onMonitor0 = VTL::CreateFullScreenVistrel(0, nullptr);
    ASSERT_TRUE(onMonitor0);
    EXPECT_NE(surface, onMonitor0);

    // A monitor without a full-screen window: the null window is not registered.
    qivcore::testing::ClearTraces();
    EXPECT_FALSE(VTL::CreateFullScreenVistrel(5, nullptr, out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(HasTrace("Vistrel", kUnregistered));
}

TEST_P(FactoryTest, CountFollowsTheLiveSurfacesOfEachWindow)
{
    EXPECT_EQ(0u, VTL::GetNonexpiredSurfaceCount());
    auto first = VTL::CreateVistrel(Window(), nullptr, true);
    auto second = VTL::CreateVistrel(Window(), nullptr, true);
    EXPECT_EQ(2u, VTL::GetNonexpiredSurfaceCount());
    first.reset();
    DrainDisplayThread();
    EXPECT_EQ(1u, VTL::GetNonexpiredSurfaceCount());
    second.reset();
    DrainDisplayThread();
    EXPECT_EQ(0u, VTL::GetNonexpiredSurfaceCount());
    EXPECT_EQ(2u, log_.Calls("DestroySurface").size());
}

// Start-up's own answer, not the test's.
class SurfaceStartupStateTest : public SurfaceFixture {
protected:
    void SetUp() override
    {
        SurfaceFixture::SetUp();
        VTL::SurfaceDependencies d = Dependencies();
        d.hasStartupSucceeded = nullptr;
        VTL::SetSurfaceDependenciesForTesting(d);
    }
};

TEST_F(SurfaceStartupStateTest, CreatesAreRefusedBeforeStartUpAndAfterATotalGPUFailure)
{
    const HWND window = Window();
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, true));
    EXPECT_TRUE(HasTrace("Vistrel", kNotInitialized));

    qivcore::testing::SetDebugEntry("VTL.ForceTotalFailure", "true");
    ASSERT_FALSE(VTL::Initialize());
    qivcore::testing::ClearTraces();
    EXPECT_FALSE(VTL::CreateVistrel(window, nullptr, true));
    EXPECT_TRUE(HasTrace("Vistrel", kNotInitialized));
    VTL::Terminate();
    EXPECT_EQ(0, maker_.Attempts());
}

class SurfaceLegacyFactoryTest : public SurfaceFixture {};

TEST_F(SurfaceLegacyFactoryTest, AnotherDeviceGetsANewSurfaceWhileTheOldOneKeepsWorking)
{
    const auto device1 = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    const auto device2 = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    const HWND window = Window();
    const auto first = VTL::CreateVistrel(window, device1, true);
    const auto second = VTL::CreateVistrel(window, device2, true);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(device2, second->GetComputeDevice());
    DrainDisplayThread();
    EXPECT_TRUE(log_.Calls("DestroySurface").empty());
    InterfaceRef<VTL::ISurfacePrivate>(first)->DrawDebugText("still here", Rect(0, 0, 1, 1));
    EXPECT_EQ(1u, log_.Calls("DrawDebugText", 1).size());
    // The window's entry now names the second surface.
    EXPECT_EQ(second, VTL::CreateVistrel(window, device2, false));
    EXPECT_EQ(1u, VTL::GetNonexpiredSurfaceCount());
}

class SurfaceFrameworkChoiceTest : public SurfaceFixture {};

TEST_F(SurfaceFrameworkChoiceTest, CreatorFollowsTheDisplayStatusTheProbeAndTheOpenGLSwitch)
{
    struct Row {
        VTL::ResultCode status;
        std::uint32_t mask;
        bool context;
        const char* openGL; // the "VTLEnableOpenGL" entry; nullptr: absent
        boost::optional<DisplayFramework> framework; // none: no surface
        const char* trace;
    };
    const char* kNoContext = "[DirectX] Info: cannot find DirectXContext, fall back to use OpenGL.\r\n";
    const Row rows[] = {
        {VTL::SUCCESS, 0x3FF, true, nullptr, DisplayFramework::DirectX, nullptr},
        {VTL::SUCCESS, 0x200, false, nullptr, boost::none, kNoContext},
        {VTL::SUCCESS, 0x1, true, nullptr, DisplayFramework::OpenGL, nullptr},
        {VTL::DISABLED_DEBUG_DATABASE_FLAG, 0x3FF, true, "true", DisplayFramework::OpenGL, nullptr},
        {VTL::UNSUPPORTED, 0x3FF, true, "false", boost::none, nullptr},
        {VTL::DRIVER_COMPATIBILITY_CHECK_FAILED, 0x3FF, true, "TRUE", boost::none, nullptr},
        {VTL::SUCCESS, 0x1, true, "1", boost::none, nullptr},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(row++);
        directXStatus_ = r.status;
        gravnikMask_ = r.mask;
        directXContext_ = r.context;
        if (r.openGL)
            qivcore::testing::SetDebugEntry("VTLEnableOpenGL", r.openGL);
        else
            qivcore::testing::ClearDebugEntry("VTLEnableOpenGL");
        qivcore::testing::ClearTraces();
        const auto surface = VTL::CreateVistrel(Window(), nullptr, true);
        ASSERT_EQ(static_cast<bool>(r.framework), static_cast<bool>(surface));
        if (surface) {
            EXPECT_EQ(*r.framework, surface->GetFramework().value());
            // The DirectX surface accepts high dynamic range; the OpenGL one accepts nothing.
            EXPECT_EQ(*r.framework == DisplayFramework::DirectX,
                      surface->SetDisplayFeature(VTL::DisplayFeature::HighDynamicRange, boost::any(true)));
        }
        if (r.trace)
            EXPECT_TRUE(HasTrace("Vistrel", r.trace));
    }
}

} // namespace
} // namespace VTLTest

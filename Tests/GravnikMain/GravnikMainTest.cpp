/*
 * Runs the probe's test body in this process with a mask of things to try, and compares the mask
 * it returns, the record it fills and the report it prints. The order of the phases is read from
 * the trails the body leaves. Failures are brought about by process-wide switches set before the
 * run, so the fixture's TearDown has to put them back for the tests that follow.
 */
#include "GravnikMain.h"
#include "Vistrel/Gravnik.h"
#include "GravnikOpenGLTests.h"
#include "GravnikTestSupport.h"
#include "DirectX/Device/DirectXContext.h"

#include "Framewyn/TestControls.h"
#include "Hoxa/TestControls.h"
#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"

#include <gtest/gtest.h>

#include "qivcore/config.h"

#include <algorithm>
#include <sstream>

namespace VTL {
namespace {

using testing::Contains;

class GravnikBodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Headless, the report counts two monitors, on which the tests of single context failures
        // depend.
        Hoxa::testing::SetIsHeadless(true);
        // Phases and library starts are read from these logs afterwards, so entries of earlier
        // tests must go first.
        qivcore::testing::ClearTrails();
        qivcore::testing::ClearLifecycleCalls();
    }
    void TearDown() override
    {
        FWY::testing::SetFrameCreationFails(false);
        FWY::testing::SetTestKernelsBroken(false);
        // An empty value takes the override away instead of forcing an answer, so the device's
        // real properties decide again.
        for (auto r : {KSM::testing::Requirement::Driver, KSM::testing::Requirement::ComputeCapability,
                       KSM::testing::Requirement::Memory, KSM::testing::Requirement::ComputeUnits,
                       KSM::testing::Requirement::DeviceCount, KSM::testing::Requirement::All})
            KSM::testing::SetRequirementOverride(r, std::nullopt);
        MVN::testing::SetGPUAccelerationAvailable(true);
        SetOpenGLContextFailureForTesting(std::nullopt);
    }

    // Gives the body a new record, but appends to out_: a second run in the same test also sees
    // the first one's report unless out_ is emptied in between.
    std::uint32_t Run(std::uint32_t mask)
    {
        record_ = MakeInProcessRunData();
        const std::uint32_t answer = GravnikMain(out_, mask, record_.get());
        report_ = out_.str();
        return answer;
    }

    std::ostringstream out_;
    std::string report_;
    // Holds the record of the latest run, so that a test can compare it with the returned mask.
    std::unique_ptr<GravnikRunData> record_;
};

TEST_F(GravnikBodyTest, TestsComputeAndOpenGLOfThisMachine)
{
    const std::uint32_t answer = Run(0x2E);

    // Everything asked for comes back: 0x20 for the OpenCL device and 0x0E for the shader
    // families.
    EXPECT_EQ(answer, 0x2Eu) << report_; // PoCL's device and Mesa's three shader families
    EXPECT_EQ(record_->result, answer);
    EXPECT_EQ(record_->phase, 7u);
    // TestDXDisplay is entered although the mask lacks 0x200; the phase then only reports that the
    // test is not enabled.
    EXPECT_EQ(testing::PhasesEntered(), (std::vector<std::string>{"KSMInitialize", "TestGPUComputation",
                                                                  "TestDXDisplay", "TestGLDisplay", "KSMTerminate",
                                                                  "Finished"}));
    for (const char* line :
         {"--- GPU Computation Info ---\n", "devices supporting GPU computation.\n", "OpenCL Device 0\n",
          "   Name: ", "   Type: CPU\n", "\tIntegrated: ", "   Total Video Memory: ", "--- DirectX Info ---\n",
          "   DirectX Graphics Test not enabled.\n", "--- OpenGL Info ---\n", "Renderer: llvmpipe",
          "GLSL Version: ", "Monitors: 2\n", "Monitor 1 properties -\n", "   Size: (", "   Max texture size: ",
          "   Shaders 444: 1\n", "   Shaders 422: 1\n", "   Shaders 420: 1\n", "Finished OpenGL test in "})
        EXPECT_TRUE(Contains(report_, line)) << line << "\n" << report_;
    EXPECT_FALSE(Contains(report_, "Not chosen")) << report_;
    // The driver's four texts also go to the usage log, the version without the driver part.
    const auto logger = qivcore::config::UsageLogger::Get();
    ASSERT_TRUE(logger);
    const auto groups = logger->GetGroups();
    const auto info = std::find_if(groups.begin(), groups.end(), [](const auto& g) {
        return g->GetName() == "GPUInfo" && g->GetKey() == "CardDriverInfo";
    });
    // Fatal, because info is dereferenced next.
    ASSERT_NE(info, groups.end());
    const auto values = (*info)->GetValues();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].first, "Vendor");
    EXPECT_EQ(values[1].first, "Renderer");
    EXPECT_EQ(values[2].first, "OpenGL Version");
    EXPECT_TRUE(Contains(report_, "OpenGL Version: " + values[2].second + " ")) << "then the driver's version";
    EXPECT_EQ(values[3].first, "GLSL Version");
    // Everything the body started is stopped again.
    EXPECT_FALSE(KSM::testing::IsLibraryInitialized());
    const auto calls = qivcore::testing::GetLifecycleCalls();
    // The counts are compared with each other and not with a fixed number, so the body may start
    // the library more than once if it ends it as often.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "KSM::Initialize"),
              std::count(calls.begin(), calls.end(), "KSM::Terminate"));
}

TEST_F(GravnikBodyTest, MaskZeroSkipsTheComputeTestButStillTestsOpenGL)
{
    EXPECT_EQ(Run(0), 0u);
    // Only TestGPUComputation is missing from the full order of phases.
    EXPECT_EQ(testing::PhasesEntered(), (std::vector<std::string>{"KSMInitialize", "TestDXDisplay", "TestGLDisplay",
                                                                  "KSMTerminate", "Finished"}));
    EXPECT_FALSE(Contains(report_, "--- GPU Computation Info ---"));
    EXPECT_TRUE(Contains(report_, "   DirectX Graphics Test not enabled.\n"));
    // The OpenGL section is still printed, but a shader family that was not asked for is shown as
    // 0.
    EXPECT_TRUE(Contains(report_, "   Shaders 444: 0\n"));
}

TEST_F(GravnikBodyTest, DirectXDisplayOfThisMachineKeepsItsBitAndSkipsOpenGL)
{
    const std::uint32_t answer = Run(0x22E);

    // From 0x22E the bits 0x200 and 0x20 stay, 0x0E goes because the OpenGL test is skipped, and
    // 0x01 is added: 0x220 + 0x01 = 0x221.
    EXPECT_EQ(answer, 0x221u) << report_;
    for (const char* line : {"Renderer: ", "Vendor: ", "Dedicated Device Memory: ", "Max Feature Level: ",
                             "Resource Binding Tier: ", "Tearing Supported: ", "D3D11 Interop Supported: ",
                             "\nAttached Monitors: \n", "   Monitor 0 properties: \n", "      Desktop Coordinates: (",
                             "   Monitor 1 properties: \n", "      Advanced Color Capabilities: ",
                             "Finished DirectX Display test in ",
                             "   OpenGL Test skipped: directx graphics tests already passed.\n\n"})
        EXPECT_TRUE(Contains(report_, line)) << line << "\n" << report_;
    // With false no new context is made, so an empty answer means that none is left.
    EXPECT_FALSE(DirectXContext::GetInstance(false)) << "the context the test made is released";
}

// Only 0x200 is compared; what the compute test makes of 0x80 and 0x40 does not matter here.
TEST_F(GravnikBodyTest, DirectXDisplayWithoutACompatibleComputeDeviceIsSkipped)
{
    // Metal and Vulkan devices cannot share with the display.
    EXPECT_EQ(Run(0x2C0) & 0x200u, 0u);
    EXPECT_TRUE(Contains(report_, "   DirectX Graphics Test skipped: no compatible compute device.\n")) << report_;
}

// Each failure of a device clears its framework's bit; a device that is not chosen keeps it.
TEST_F(GravnikBodyTest, ComputeFailuresNarrowOnlyTheirFramework)
{
    using KSM::testing::Requirement;
    // The arrange functions capture nothing, which lets the lambdas convert to a plain function
    // pointer.
    struct Case {
        const char* name;
        void (*arrange)();
        const char* line;
        std::uint32_t answer;
    };
    // Of the 0x31 asked for, 0x30 are the compute bits compared. 0x10 is lost in each case for
    // want of a CUDA device, so 0x20 is left when the OpenCL device is merely not chosen, and 0
    // when its allocation or kernels fail.
    const Case cases[] = {
        {"no CUDA device", [] {}, "", 0x20},
        {"allocation", [] { FWY::testing::SetFrameCreationFails(true); }, "   * Not chosen because of allocation failure.\n", 0},
        {"kernels", [] { FWY::testing::SetTestKernelsBroken(true); }, "   * Not chosen because of kernel failure.\n", 0},
        {"driver", [] { KSM::testing::SetRequirementOverride(Requirement::Driver, false); },
         "   * Not chosen because of old driver.\n", 0x20},
        {"capability", [] { KSM::testing::SetRequirementOverride(Requirement::ComputeCapability, false); },
         "   * Not chosen because of unsupported device capability.\n", 0x20},
        {"memory", [] { KSM::testing::SetRequirementOverride(Requirement::Memory, false); },
         "   * Not chosen because of insufficient video memory.\n", 0x20},
        {"compute units", [] { KSM::testing::SetRequirementOverride(Requirement::ComputeUnits, false); },
         "   * Not chosen because of insufficient compute unit count.\n", 0x20},
        {"device count", [] { KSM::testing::SetRequirementOverride(Requirement::DeviceCount, false); },
         "   * Not chosen because it exceeds the maximum device count.\n", 0x20},
        {"other", [] { KSM::testing::SetRequirementOverride(Requirement::All, false); },
         "   * Not chosen for other reason?\n", 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture object, so it is torn down and set up by hand to keep one
        // case's failure out of the next. This has to come before arrange, whose switch it would
        // otherwise undo.
        TearDown();
        SetUp();
        out_.str("");
        c.arrange();
        // 0x1 alone keeps the OpenGL test from touching the compute bits.
        EXPECT_EQ(Run(0x31) & 0x1F0u, c.answer) << report_;
        EXPECT_TRUE(Contains(report_, c.line)) << report_;
    }
}

TEST_F(GravnikBodyTest, WithoutGpuAccelerationNoDeviceIsTested)
{
    MVN::testing::SetGPUAccelerationAvailable(false);
    // The 0x1 in the mask keeps the OpenGL test off the compute bits, as in the table above, so
    // 0x20 tells of the compute phase alone.
    EXPECT_EQ(Run(0x21) & 0x20u, 0x20u) << "nothing asked the devices, so nothing cleared";
    EXPECT_TRUE(Contains(report_, "--- GPU Computation Info ---\n   Support not enabled.\n")) << report_;
}

TEST_F(GravnikBodyTest, OneMonitorWithoutAContextLeavesTheOthersToDecide)
{
    // The argument is the index of the monitor whose context fails. Monitor 1 still gets one, and
    // its shader results are enough to keep all of 0x0E.
    SetOpenGLContextFailureForTesting(0);
    EXPECT_EQ(Run(0x2E), 0x2Eu) << report_;
    EXPECT_TRUE(Contains(report_, "Monitor 0 properties -\n   Size: (")) << report_;
    EXPECT_TRUE(Contains(report_, "   Unable to create context\n")) << report_;
    EXPECT_TRUE(Contains(report_, "Finished OpenGL test in ")) << report_;
}

TEST_F(GravnikBodyTest, NoContextOnAnyMonitorIsTotalFailure)
{
    // One monitor: the only context fails.
    Hoxa::testing::SetIsHeadless(false);
    SetOpenGLContextFailureForTesting(0);
    // The 0x20 goes as well, although the compute phase comes before the OpenGL test: without any
    // context the whole answer becomes 0.
    EXPECT_EQ(Run(0x2E), 0u) << report_;
    // The count reads 0 here, yet monitor 0 is still tried and has its own section.
    EXPECT_TRUE(Contains(report_, "Monitors: 0\nMonitor 0 properties -\n   Unable to create context\n")) << report_;
    EXPECT_FALSE(Contains(report_, "Finished OpenGL test in ")) << report_;
}

TEST(GravnikVendorNameTest, NamesEachVendorCode)
{
    const char* const names[] = {"Apple", "AMD", "Intel", "NVIDIA", "Microsoft", "Adreno", "Unknown", "Unknown",
                                 "Unknown", "Unknown"};
    // Codes 0 to 5 have names; 6 to 9 lie past them and must still give a text.
    for (std::uint32_t code = 0; code < 10; ++code)
        EXPECT_EQ(GPUVendorName(code), names[code]) << code;
}

} // namespace
} // namespace VTL

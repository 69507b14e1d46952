#include "GravnikMain.h"
#include "Vistrel/Gravnik.h"
#include "GravnikTestSupport.h"

#include "WindowUtils.h"

#include "Framewyn/TestControls.h"
#include "Hoxa/TestControls.h"
#include "Kestrum/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <sstream>

namespace VTL {
namespace {

using testing::Contains;

// A driver fault in the kernel run, while the body holds a frame and its own starts of the
// foundation library and the window utilities: the body ends with 0 at the phase reached, and
// gives them back on its way out.
TEST(GravnikGuardTest, ADriverFaultEndsTheBodyAndGivesBackWhatItHeld)
{
    Hoxa::testing::SetIsHeadless(true);
    qivcore::testing::ResetSehFilterCalls();
    ASSERT_FALSE(KSM::testing::IsLibraryInitialized());
    const std::int64_t framesBefore = FWY::testing::GetLiveFrameCount();
    std::ostringstream out;
    const auto record = MakeInProcessRunData();
    FWY::testing::SetTestKernelsFault(true);

    const std::uint32_t answer = GravnikMain(out, 0x2E, record.get());
    FWY::testing::SetTestKernelsFault(false);

    EXPECT_EQ(answer, 0u);
    const std::string report = out.str();
    EXPECT_TRUE(Contains(report, "OpenCL Device 0\n")) << report;
    EXPECT_EQ(report.substr(report.size() - std::strlen("Caught structured exception!")), "Caught structured exception!");
    EXPECT_FALSE(Contains(report, "--- DirectX Info ---")) << report;
    EXPECT_EQ(record->phase, 4u) << "TestGPUComputation";
    EXPECT_EQ(record->result, 0u);
    const auto call = qivcore::testing::GetLastSehFilterCall();
    EXPECT_EQ(call.code, 0xC0000005u);
    EXPECT_TRUE(call.handle);
    EXPECT_EQ(call.sourcePath, "Src/GravnikMain");
    EXPECT_EQ(call.functionName, "VTL::GravnikMain");

    EXPECT_FALSE(KSM::testing::IsLibraryInitialized()) << "the body's start is ended";
    EXPECT_EQ(FWY::testing::GetLiveFrameCount(), framesBefore) << "the test frame is released";
    EXPECT_EQ(CurrentWindowManager(), nullptr) << "the window utilities it started are stopped";
}

TEST(GravnikGuardTest, ARecordThatCannotBeWrittenIsCaughtToo)
{
    void* pages = VirtualAlloc(nullptr, sizeof(GravnikRunData), MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
    ASSERT_NE(pages, nullptr);
    std::ostringstream out;

    EXPECT_EQ(GravnikMain(out, 0x2E, static_cast<GravnikRunData*>(pages)), 0u);

    EXPECT_EQ(out.str(), "Caught structured exception!");
    VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
} // namespace VTL

/*
 * Runs the probe tool on the actual machine, through GravnikLaunch and through the console
 * command, and reads what it wrote to the stream. The answer is a bit mask of what passed, printed
 * in decimal in the result line. Phase names are picked out of the log by PhasesSeen and compared
 * with InOrder, which allows gaps. The fixture sets the launch timeouts before each test and
 * clears them and any identity values afterwards. The expected answers therefore depend on the
 * graphics hardware and drivers present.
 */
#include "GravnikConsoleCommands.h"
#include "GravnikHost/Gravnik.h"
#include "GravnikReportSection.h"
#include "GravnikTestSupport.h"

#include "Vistrel/Gravnik.h"
#include "qivappsupport/TestControls.h"
#include "qivappsupport/UserRecord.h"
#include "qivsystemcompatibilityreport/TestControls.h"

#include <gtest/gtest.h>

#include <sstream>

namespace VTL {
namespace {

using testing::Contains;

// The phases the host saw the tool pass, in the order it saw them.
std::vector<std::string> PhasesSeen(const std::string& log)
{
    std::vector<std::string> phases;
    const std::string marker = "GPU test phase ";
    // Searching on from at + 1 finds the next marker without meeting the same one again.
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        // The name runs up to the next space. If none follows, find gives npos and substr cuts the
        // oversized count down to the rest of the log.
        phases.push_back(log.substr(start, log.find(' ', start) - start));
    }
    return phases;
}

// Whether every seen phase comes in the expected order (the host polls, so it may miss some).
bool InOrder(const std::vector<std::string>& seen, const std::vector<std::string>& expected)
{
    // Walks the expected list once, never going back. Seeing NotStarted then TestGLDisplay passes,
    // skipping what lies between; the reverse fails, because NotStarted is then sought only after
    // TestGLDisplay. A repeated phase or an unlisted name fails too, while an empty log passes.
    auto next = expected.begin();
    for (const std::string& phase : seen) {
        next = std::find(next, expected.end(), phase);
        if (next == expected.end())
            return false;
        ++next;
    }
    return true;
}

class GravnikToolRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::SetDebugEntry("VTL.GravnikLaunchTimeout", "30000");
        qivcore::testing::SetDebugEntry("VTL.GravnikExecutionTimeout", "120000");
    }
    void TearDown() override
    {
        // The debug entries and the identity are shared state, so leaving them set would reach
        // later tests.
        qivcore::testing::ClearDebugDatabase();
        qivappsupport::testing::ResetIdentity();
    }
};

TEST_F(GravnikToolRunTest, TheProbeToolTestsComputeAndOpenGLOfThisMachine)
{
    std::ostringstream out;
    const std::uint32_t answer = GravnikLaunch(out, 0x2E, L"");
    const std::string log = out.str();

    // 0x2E is 46, or 32 + 8 + 4 + 2: every bit asked for came back, as the result line repeats in
    // decimal.
    EXPECT_EQ(answer, 0x2Eu) << log;
    for (const char* line : {"--- GPU Computation Info ---\n", "OpenCL Device 0\n", "--- DirectX Info ---\n",
                             "   DirectX Graphics Test not enabled.\n", "--- OpenGL Info ---\n", "GLSL Version: ",
                             "   Shaders 444: 1\n", "   Shaders 422: 1\n", "   Shaders 420: 1\n",
                             "Gravnik result: 46\n\n"})
        EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    EXPECT_TRUE(InOrder(PhasesSeen(log), {"NotStarted", "KSMInitialize", "TestGPUComputation", "TestDXDisplay",
                                          "TestGLDisplay", "KSMTerminate", "Finished"}))
        << log;
}

TEST_F(GravnikToolRunTest, ProbeToolWithMaskZeroNeverEntersTheComputePhase)
{
    std::ostringstream out;
    EXPECT_EQ(GravnikLaunch(out, 0, L""), 0u);
    const std::string log = out.str();
    EXPECT_FALSE(Contains(log, "--- GPU Computation Info ---")) << log;
    EXPECT_TRUE(Contains(log, "--- OpenGL Info ---\n")) << log;
    // TestGPUComputation is left out of the list, so InOrder fails if the log shows it. The OpenGL
    // section is printed even when no bit asks for it.
    EXPECT_TRUE(InOrder(PhasesSeen(log), {"NotStarted", "KSMInitialize", "TestDXDisplay", "TestGLDisplay",
                                          "KSMTerminate", "Finished"}))
        << log;
}

TEST_F(GravnikToolRunTest, GravnikLaunchTestsTheMaskOfItsArgumentsAndEchoesThem)
{
    std::wostringstream out;
    // The return value is the command's own status, not the mask: it is 0 here although the probe
    // answers 14.
    EXPECT_EQ(RunGravnikLaunchCommand(L"-T 526", out), 0);
    const std::wstring text = out.str();
    // Narrows character by character, which is right only for ASCII text such as this output.
    const std::string shown(text.begin(), text.end());

    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(shown.rfind("Launch Gravnik with args: -T 526\n", 0), 0u) << shown;
    // 0x20E: DirectX display without a compute bit is skipped, the shader families stay.
    EXPECT_TRUE(Contains(shown, "   DirectX Graphics Test skipped: no compatible compute device.\n")) << shown;
    // 526 is 512 + 14; with the 0x200 bit dropped, 8 + 4 + 2 remain.
    EXPECT_TRUE(Contains(shown, "Gravnik result: 14\n")) << shown;
}

TEST_F(GravnikToolRunTest, GravnikLaunchWithoutArgumentsTestsMaskZero)
{
    std::wostringstream out;
    EXPECT_EQ(RunGravnikLaunchCommand(L"", out), 0);
    const std::wstring text = out.str();
    const std::string shown(text.begin(), text.end());
    EXPECT_EQ(shown.rfind("Launch Gravnik\n", 0), 0u) << shown;
    EXPECT_TRUE(Contains(shown, "Gravnik result: 0\n")) << shown;
}

TEST_F(GravnikToolRunTest, TheReportSectionHoldsTheLaunchesWithoutIdentityValues)
{
    qivappsupport::user::UserRecord user;
    user.userID = "someone@example";
    user.featureKey = "flags";
    user.clientID = "client-7";
    // Set before the launch, so that the values are there to leak while the log is being written.
    qivappsupport::testing::SetUserRecord(user);
    qivappsupport::testing::SetSessionID("session 42");
    RegisterGravnikReportSection();
    std::ostringstream out;
    GravnikLaunch(out, 0x2E, L"");

    // The report is read instead of the stream given to GravnikLaunch, so this checks the log kept
    // for the section.
    const std::wstring report = qivsystemcompatibilityreport::testing::WriteReport();
    const std::string shown(report.begin(), report.end());
    EXPECT_EQ(shown.rfind("Gravnik Log:\n", 0), 0u) << shown;
    for (const char* text : {"Gravnik launching with test mask 46\n", "--- OpenGL Info ---\n", "Gravnik result: 46\n"})
        EXPECT_TRUE(Contains(shown, text)) << text << "\n" << shown;
    for (const char* secret : {"someone@example", "client-7", "session 42"})
        EXPECT_FALSE(Contains(shown, secret)) << secret;
}

} // namespace
} // namespace VTL

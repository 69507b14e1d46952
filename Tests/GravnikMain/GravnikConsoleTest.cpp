/*
 * Runs the console commands, directly and by name through the command registry, and checks the
 * text they write to their stream. The probe's answer is planted, or the probe disabled, before a
 * command runs, so the mask picks the OpenGL or the DirectX path without a real probe. That state
 * is shared by the whole process, which is why the fixture resets it on both sides of a test.
 */
#include "GravnikConsoleCommands.h"
#include "GravnikHost/Gravnik.h"
#include "GravnikTestSupport.h"

#include "Vistrel/Gravnik.h"
#include "Hoxa/TestControls.h"
#include "Kestrum/TestControls.h"
#include "qivcore/console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace VTL {
namespace {

// Cuts each wide character down to a char, which keeps the text intact only while it is ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class GravnikConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGravnikForTesting();
        Hoxa::testing::SetIsHeadless(true);
    }
    void TearDown() override { ResetGravnikForTesting(); }

    // Hands back the command's text. The check for 0 is not fatal, so a failing command's text
    // still reaches the caller's own checks.
    std::string Run(int (*command)(const std::wstring&, qivcore::UTF16OutputStream&), const std::wstring& arguments)
    {
        std::wostringstream out;
        EXPECT_EQ(command(arguments, out), 0);
        return Narrow(out.str());
    }
};

TEST_F(GravnikConsoleTest, GPUExtensionsListsOpenGLAndOpenCLExtensions)
{
    SetGravnikRunResultForTesting(0x2E); // no DirectX display: OpenGL is chosen
    ASSERT_TRUE(KSM::Initialize(false, true, false, false, false, static_cast<KSM::KernelLoadAction>(0), nullptr,
                                nullptr, nullptr));
    const auto device = KSM::Detail::GetPrimaryDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);

    const std::string out = Run(&RunGPUExtensionsCommand, L"");
    // Ended before the checks, because a failing ASSERT leaves the test at once and would skip it.
    KSM::Terminate();

    ASSERT_EQ(out.rfind("OpenGL Extensions: ", 0), 0u) << out;
    EXPECT_TRUE(testing::Contains(out, " GL_ARB_shading_language_100 ")) << out;
    std::string openCL = "\r\n\r\nOpenCL Extensions 0: "; // the only device
    // A blank follows each name, so the names A and B give "A B " before the line end.
    for (const std::string& name : device->GetOpenCLExtensions())
        openCL += name + " ";
    EXPECT_TRUE(testing::Contains(out, openCL + "\r\n")) << out;
}

TEST_F(GravnikConsoleTest, GPUExtensionsWithDirectXChosenHasNoOpenGL)
{
    // 0x22E is 0x2E with 0x200 added, the bit that chooses the DirectX display.
    SetGravnikRunResultForTesting(0x22E);
    EXPECT_EQ(Run(&RunGPUExtensionsCommand, L""), "OpenGL is disabled. \r\n");
}

TEST_F(GravnikConsoleTest, GravnikTestWithTheProbeDisabledDescribesOpenGLWithoutPrograms)
{
    DisableGravnik();
    const std::string out = Run(&RunGravnikTestCommand, L"ignored");

    for (const char* line : {"--- GPU Computation Info ---\n", "   DirectX Graphics Test not enabled.\n",
                             "--- OpenGL Info ---\n", "Monitor 0 properties -\n", "   Shaders 444: 0\n",
                             "   Shaders 420: 0\n", "Finished OpenGL test in "})
        EXPECT_TRUE(testing::Contains(out, line)) << line << "\n" << out;
    EXPECT_FALSE(testing::Contains(out, "Caught structured exception!"));
    EXPECT_FALSE(testing::Contains(out, "\r\n")) << "the report's own line ends";
}

TEST_F(GravnikConsoleTest, CommandsAreReachedThroughTheConsoleRegistry)
{
    using qivcore::console::CommandRegistry;
    SetGravnikRunResultForTesting(0x22E);
    ASSERT_TRUE(CommandRegistry::RegisterCommandFunction(L"GPUExtensions", L"help", &RunGPUExtensionsCommand));
    std::wostringstream out;
    bool found = false;
    EXPECT_EQ(CommandRegistry::RunCommandLine(L"GPUExtensions", out, &found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(out.str(), L"OpenGL is disabled. \r\n");
    // The registration is process-wide, so it is taken out again.
    CommandRegistry::UnregisterCommand(L"GPUExtensions");
}

} // namespace
} // namespace VTL

// The example host refuses what it cannot do before it starts anything.
#include "ExampleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using VTLExampleTest::RunExample;
using VTLExampleTest::ScratchFolder;

// Each case must fail while the arguments are read, before any window or back end starts, so the
// test needs no particular monitors.
TEST(ExampleHostInput, BadInputGetsOneLineOfErrorAndAFailingExit)
{
    ScratchFolder scratch;
    // A plain file where a folder is expected serves the last two cases: nothing can be made below
    // it, and it cannot itself be the screenshot folder.
    const std::wstring file = scratch.Path() + L"\\a-file";
    FILE* stream = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("not a folder", stream);
    std::fclose(stream);

    const struct {
        std::wstring arguments;
        std::string message;
    } cases[] = {
        {L"--bogus", "unknown switch \"--bogus\""},
        {L"--seconds 2 extra", "unknown switch \"extra\""},
        {L"--seconds", "--seconds needs a number"},
        {L"--seconds 0", "--seconds needs a number"},
        {L"--seconds -1", "--seconds needs a number"},
        {L"--seconds 2x", "--seconds needs a number"},
        {L"--seconds 100000", "--seconds needs a number"},
        {L"--screenshots", "--screenshots needs a folder"},
        {L"--screenshots \"" + file + L"\\below\"", "cannot make the screenshot folder"},
        {L"--screenshots \"" + file + L"\"", "screenshot folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        const VTLExampleTest::ExampleRun run = RunExample(c.arguments, 60000);
        // A run ended at the time limit has no exit code of its own, so the checks below would
        // mean nothing.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.out, "") << "nothing runs after bad input";
        // rfind with position 0 matches only at the very start, so the program's name has to open
        // the error text.
        EXPECT_EQ(run.err.rfind("VistrelExampleHost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // One newline in all: a usage text or a second message after the error would fail here.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

} // namespace

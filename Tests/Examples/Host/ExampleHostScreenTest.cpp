// The example host as a newcomer runs it: a second of the pattern with each back end, then the
// screenshots it leaves are checked for the pattern's bars on every monitor.
#include "ExampleTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using VTLExampleTest::Describe;
using VTLExampleTest::Image;
using VTLExampleTest::NearColor;

struct BackEnd {
    const char* framework;
    const wchar_t* switches;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const BackEnd& backEnd, std::ostream* out)
{
    *out << backEnd.framework;
}

class ExampleHostOnScreen : public ::testing::TestWithParam<BackEnd> {};

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// One run supplies everything: the printed report is checked first, then each monitor's PNG, which
// must be read before shots goes out of scope and deletes the folder.
TEST_P(ExampleHostOnScreen, LeavesAScreenshotOfThePatternOnEveryMonitor)
{
    const std::string framework = GetParam().framework;
    VTLExampleTest::ScratchFolder shots;
    const VTLExampleTest::ExampleRun run =
        VTLExampleTest::RunExample(std::wstring(GetParam().switches) + L" --seconds 1 --screenshots \"" +
                                   shots.Path() + L"\"");
    ASSERT_TRUE(run.finished) << run.out;
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    // The library chose the asked back end for all three surfaces, and each drew frames.
    const std::regex drawn("  (monitor 1 window|monitor 2 window|monitor 2 full screen): ([0-9]+) frames drawn in "
                           "[0-9.]+ s \\(" + framework + "\\)");
    // Group 1 of the pattern is the surface and group 2 its frame count. The framework name is
    // part of the pattern, so a surface that fell back to another back end is not counted and the
    // total stays below 3.
    int surfaces = 0;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), drawn), end; it != end; ++it, ++surfaces)
        EXPECT_GT(std::stoi((*it)[2]), 0) << (*it)[1];
    EXPECT_EQ(surfaces, 3) << run.out;
    EXPECT_EQ(run.out.find("without a drawing path"), std::string::npos) << "every surface is a real one";

    const std::vector<RECT> monitors = VTLExampleTest::MonitorRects();
    // The report names a window on monitor 2, so the test stops here on a desktop with any other
    // number of monitors.
    ASSERT_EQ(monitors.size(), 2u);
    for (size_t m = 0; m < monitors.size(); ++m) {
        SCOPED_TRACE("monitor " + std::to_string(m + 1));
        // File names count monitors from 1 while m counts from 0: for m = 1 with OpenGL the name
        // is OpenGL-monitor2.png.
        const std::wstring path = shots.Path() + L"\\" + std::wstring(framework.begin(), framework.end()) +
                                  L"-monitor" + std::to_wstring(m + 1) + L".png";
        EXPECT_NE(run.out.find(Narrow(path)), std::string::npos) << "the example says where it wrote it";
        Image image;
        ASSERT_TRUE(VTLExampleTest::ReadImage(path, image));
        ASSERT_EQ(image.width, monitors[m].right - monitors[m].left);
        ASSERT_EQ(image.height, monitors[m].bottom - monitors[m].top);
        // Samples lie halfway down the bars and halfway between a bar's left edge and the next
        // one's, far from edges where neighbouring colours could blend. BarLeft(bar + 1) is valid
        // for the last bar too, where it gives the image width.
        const int y = VTLExample::BarsBottom(image.height) / 2;
        for (int bar = 0; bar < VTLExample::kBarCount; ++bar) {
            const int x = (VTLExample::BarLeft(bar, image.width) + VTLExample::BarLeft(bar + 1, image.width)) / 2;
            EXPECT_TRUE(NearColor(image.At(x, y), VTLExample::kBarColors[bar], 8))
                << "bar " << bar << " at (" << x << ", " << y << ") is " << Describe(image.At(x, y));
        }
        // Two pixels in from the bottom right corner, well below the bars and the lane.
        const VTLExample::PatternColor corner = image.At(image.width - 2, image.height - 2);
        EXPECT_TRUE(NearColor(corner, {0, 0, 0}, 8)) << "below the lane is black, not " << Describe(corner);
    }
}

// The lambda's result becomes the end of the test's name, so a framework name may hold only
// letters, digits and underscores. The same string is looked for in the output and in the file
// names.
INSTANTIATE_TEST_SUITE_P(BackEnds, ExampleHostOnScreen,
                         ::testing::Values(BackEnd{"DirectX", L""}, BackEnd{"OpenGL", L"--opengl"}),
                         [](const ::testing::TestParamInfo<BackEnd>& info) { return info.param.framework; });

} // namespace

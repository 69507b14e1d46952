/*
 * Checks how display devices become monitor records, and the arithmetic behind refresh rates and
 * resolution names. The fixture's tests describe devices, display paths and monitors in a fake
 * query object, run an enumeration over it, then look at the returned records, the traces and the
 * identifiers. An enumeration also replaces the process-wide table that identifiers are looked up
 * in, so a lookup by index reflects the latest run. Debug entries, trace levels and collected
 * traces are process-wide too, which is why tests clear them around their work. The last test asks
 * the real system instead of a fake.
 */
#include "FakeDisplayQueries.h"
#include "MonitorTable.h"
#include "MonitorTestSupport.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace {

using qivcore::geom::RectT;
using VTL::MonitorRecord;
using VTLTest::Device;
using VTLTest::FakeDisplayQueries;
using VTLTest::FakePath;

// Reads the table left by the latest enumeration; the result is null when the index is outside it.
const char* NameAt(int index)
{
    return static_cast<const char*>(VTL::GetMonitorIdentifier(index));
}

// A second is 254016000000 ticks, so 60 Hz gives 4233600000. Zero hertz has no duration and yields
// INT64_MAX rather than a division by zero.
TEST(MonitorTable, FrameDurationIsTicksOfOneRefresh)
{
    const struct {
        DWORD hertz;
        std::int64_t ticks;
    } cases[] = {
        {60, 4233600000}, {59, 4305355932}, {144, 1764000000}, {85, 2988423529}, {1, 254016000000}, {0, INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::FrameDurationFromFrequency(c.hertz), c.ticks) << c.hertz << " Hz";
}

// What the start-up survey reports: rounded, 0 without a rate, and clamped instead of overflowing
// for durations of a few ticks.
TEST(MonitorTable, RefreshRateOfAFrameDurationIsRoundedAndClamped)
{
    // 254016000000 / 59 is about 4.3 billion, beyond an int, so it clamps to INT_MAX; 119 ticks is
    // the shortest duration that still fits. Zero, negative and INT64_MAX durations all count as
    // having no rate.
    const struct {
        std::int64_t ticks;
        int hertz;
    } cases[] = {
        {4233600000, 60},  {4305355932, 59}, {2988423529, 85},  {1764000000, 144}, {INT64_MAX, 0},
        {0, 0},            {-4233600000, 0}, {254016000000, 1}, {59, INT_MAX},     {1, INT_MAX},
        {119, 2134588235}, // 2134588235.3, still below the clamp
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::RefreshRateFromFrameDuration(c.ticks), c.hertz) << c.ticks << " ticks";
}

// Orientation does not matter: 1080x1920 gets the same name as 1920x1080. 2048x1152 is WUXGA
// because 1920x1200 is 137 away and 1920x1080 is 147 away. Sizes far outside the list, even 0x0 or
// INT_MAX, still get an outlier name.
TEST(MonitorTable, ResolutionCategoryIsTheNearestListedEarlierWinsTies)
{
    const struct {
        int width, height;
        const char* name;
    } cases[] = {
        {1920, 1080, "FHD"},        {1080, 1920, "FHD"},           {2048, 1152, "WUXGA"},
        {1366, 768, "HD"},          {1680, 1050, "HD+"},           {800, 600, "Lower_Outlier"},
        {40000, 20000, "Upper_Outlier"}, {1280, 1024, "HD"},      {1024, 768, "Lower_Outlier"},
        {3840, 2160, "4K-UHD"},     {2160, 3840, "4K-UHD"},        {0, 0, "Lower_Outlier"},
        {INT_MAX, INT_MAX, "Upper_Outlier"}, {INT_MAX, 1, "Upper_Outlier"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTL::ResolutionCategory(RectT<int>(0, 0, c.width, c.height)), c.name) << c.width << "x" << c.height;
}

TEST(MonitorTable, ResolutionDistancesDoNotWrap)
{
    // The distance is the straight line between the two sizes, rounded to nearest: differences of
    // 128 and 48 give the root of 18688, 136.7, hence 137.
    EXPECT_EQ(VTL::ResolutionDistance(2048, 1152, 1920, 1200), 137);
    EXPECT_EQ(VTL::ResolutionDistance(2048, 1152, 1920, 1080), 147);
    EXPECT_EQ(VTL::ResolutionDistance(1680, 1050, 1600, 900), 170);
    // 32-bit squares would wrap here and make a far resolution look near.
    EXPECT_EQ(VTL::ResolutionDistance(INT_MAX, INT_MAX, 0, 0), 3037000499LL);
    // Each difference is 4294967295 here, so it does not fit an int, and the sum of the two
    // squares does not fit 64 bits either.
    EXPECT_EQ(VTL::ResolutionDistance(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 6074000999LL);
    EXPECT_EQ(VTL::ResolutionDistance(70000, 0, 0, 0), 70000);
}

// Clears the process-wide debug entry before and after each test, so the DPI-aware query is on
// only where a test asks for it. Traces are emptied at the start, which lets tests compare exact
// trace lists.
class MonitorTableFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::ClearDebugEntry("VTL.UseDpiAwareMonitorQuery");
        qivcore::testing::ClearTraces();
    }
    void TearDown() override
    {
        qivcore::testing::ClearDebugEntry("VTL.UseDpiAwareMonitorQuery");
        qivcore::testing::ResetTraceLevels();
    }

    // Returns the records and, as a side effect, refreshes the table NameAt reads.
    std::vector<MonitorRecord> Enumerate()
    {
        std::vector<MonitorRecord> out;
        VTL::EnumerateMonitors(out, fake);
        return out;
    }

    FakeDisplayQueries fake;
};

TEST_F(MonitorTableFake, SkipsDetachedAndMirroringDevicesAndReadsModes)
{
    // Only the first, fourth and fifth devices should remain: the second is not attached to the
    // desktop and the third is attached but mirrors. The negative origins stand for monitors above
    // or left of the primary one.
    fake.devices = {
        Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 60, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE),
        Device("\\\\.\\DISPLAY2", 0, 0, 800, 600, 60, 0),
        Device("\\\\.\\DISPLAYV1", 0, 0, 800, 600, 60,
               DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_MIRRORING_DRIVER),
        Device("\\\\.\\DISPLAY3", 1920, -200, 2560, 1440, 0),
        Device("\\\\.\\DISPLAY4", -1080, 0, 1080, 1920, 59),
    };
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].bounds, RectT<int>(0, 0, 1920, 1080));
    EXPECT_EQ(records[0].frameDuration, 4233600000);
    EXPECT_EQ(records[1].bounds, RectT<int>(1920, -200, 2560, 1440));
    // The device reported 0 Hz, which is kept as "no rate" instead of being replaced by a default.
    EXPECT_EQ(records[1].frameDuration, INT64_MAX);
    EXPECT_EQ(records[2].bounds, RectT<int>(-1080, 0, 1080, 1920));
    EXPECT_EQ(records[2].frameDuration, 4305355932);

    // Identifier indices count the kept records, not the devices, so index 1 is DISPLAY3 although
    // it was listed fourth.
    EXPECT_STREQ(NameAt(0), "\\\\.\\DISPLAY1");
    EXPECT_STREQ(NameAt(1), "\\\\.\\DISPLAY3");
    EXPECT_STREQ(NameAt(2), "\\\\.\\DISPLAY4");
    EXPECT_EQ(VTL::GetMonitorIdentifier(3), nullptr);
    EXPECT_EQ(VTL::GetMonitorIdentifier(-1), nullptr);
}

TEST_F(MonitorTableFake, AdvancedColourFlagsComeFromTheDevicesPath)
{
    fake.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080), Device("\\\\.\\DISPLAY2", 1920, 0, 1920, 1080),
                    Device("\\\\.\\DISPLAY3", 3840, 0, 1920, 1080)};
    // The paths are in a different order from the devices, so matching by position would fail. Bit
    // 0x1 means supported and 0x2 enabled; each is reported on its own, even enabled without
    // supported as on DISPLAY2.
    fake.paths = {
        FakePath{L"\\\\.\\DISPLAY3", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x1},
        FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x3},
        FakePath{L"\\\\.\\DISPLAY2", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x2},
    };
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].advancedColorSupported);
    EXPECT_TRUE(records[0].advancedColorEnabled);
    EXPECT_FALSE(records[1].advancedColorSupported);
    EXPECT_TRUE(records[1].advancedColorEnabled);
    EXPECT_TRUE(records[2].advancedColorSupported);
    EXPECT_FALSE(records[2].advancedColorEnabled);
}

TEST_F(MonitorTableFake, AnEmbeddedPanelWinsOverOtherPathsOfItsSource)
{
    fake.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)};
    fake.paths = {
        FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x0},
        FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED, true, 0x3},
        FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x0},
    };
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].advancedColorEnabled);
    // Target ids here run from 100 in path order, so 101 is the embedded panel. It is the only
    // target asked; the other two paths of this source are never queried for colour.
    EXPECT_EQ(fake.colorTargetsAsked, std::vector<UINT32>{101});

    const struct {
        DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology;
        bool wins;
    } cases[] = {
        {DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL, true},
        {DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED, true},
        {DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED, true},
        {DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL, false},
        {DISPLAYCONFIG_OUTPUT_TECHNOLOGY_LVDS, false},
    };
    for (const auto& c : cases) {
        // The candidate comes second because the first matching path is the fallback: target 101
        // shows it was preferred, 100 that it was not. LVDS gets no preference.
        fake.paths = {FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI},
                      FakePath{L"\\\\.\\DISPLAY1", c.technology}};
        DISPLAYCONFIG_PATH_INFO path{};
        ASSERT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\DISPLAY1", &path, fake), S_OK);
        EXPECT_EQ(path.targetInfo.id, c.wins ? 101u : 100u) << "technology " << c.technology;
    }
}

TEST_F(MonitorTableFake, PathLookupRetriesAGrownConfigurationAndRefusesTheRest)
{
    fake.paths = {FakePath{L"\\\\.\\DISPLAY2"}, FakePath{L"\\\\.\\DISPLAY1"}};
    // Two answers of "buffer too small" followed by a good one make three queries, so the lookup
    // starts over each time instead of giving up.
    fake.insufficientBufferAnswers = 2;
    DISPLAYCONFIG_PATH_INFO path{};
    EXPECT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\DISPLAY1", &path, fake), S_OK);
    EXPECT_EQ(path.sourceInfo.id, 1u);
    EXPECT_EQ(fake.queryCalls, 3);

    // The name must match exactly.
    EXPECT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\DISPLAY", &path, fake), E_INVALIDARG);
    // Case matters as well, although the name differs in nothing else.
    EXPECT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\display1", &path, fake), E_INVALIDARG);
    // The matching path is still configured, so the error comes from the failed size request
    // alone. An empty path list below ends in the same code.
    fake.sizesFail = true;
    EXPECT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\DISPLAY1", &path, fake), E_INVALIDARG);
    fake.sizesFail = false;
    fake.paths.clear();
    EXPECT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\DISPLAY1", &path, fake), E_INVALIDARG);
}

TEST_F(MonitorTableFake, DevicesWithoutColourInformationKeepTheirRecordAndAreReported)
{
    // Level 6 lets both the level-5 and the level-6 reports through.
    qivcore::testing::SetTraceLevel("Vistrel", 6);
    fake.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080), Device("\\\\.\\DISPLAY2", 1920, 0, 1280, 720)};
    // The flags say 0x3 but the colour request is refused, so neither flag may reach the record.
    fake.paths = {FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, false, 0x3}};
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_FALSE(r.advancedColorSupported);
        EXPECT_FALSE(r.advancedColorEnabled);
    }
    EXPECT_EQ(records[1].bounds, RectT<int>(1920, 0, 1280, 720));

    // The first device's path refuses the colour request, the second has no path.
    const auto errors = VTLTest::TraceTexts("Vistrel", 5);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              "[WinUtils] Error: Failed to query monitor advanced color info, DisplayConfigGetDeviceInfo failed.\r\n");
    // rfind with position 0 tests for a prefix. The rest of the line is the system's text for the
    // error code, so only a word of it and the line ending are checked.
    EXPECT_EQ(errors[1].rfind("[WinUtils] Error: Failed to get path info for display device: ", 0), 0u) << errors[1];
    EXPECT_NE(errors[1].find("parameter"), std::string::npos) << "E_INVALIDARG's text: " << errors[1];
    EXPECT_EQ(errors[1].substr(errors[1].size() - 2), "\r\n");
    EXPECT_EQ(VTLTest::TraceTexts("Vistrel", 6),
              (std::vector<std::string>{
                  "[WinUtils] Error: Failed to get advanced color info for device '\\\\.\\DISPLAY1'\r\n",
                  "[WinUtils] Error: Failed to get advanced color info for device '\\\\.\\DISPLAY2'\r\n"}));
}

TEST_F(MonitorTableFake, NoTracesWhenTheirLevelIsOff)
{
    // This device has no path and would cause a report at level 5 and another at level 6; both lie
    // above level 4.
    qivcore::testing::SetTraceLevel("Vistrel", 4);
    fake.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080)};
    Enumerate();
    EXPECT_TRUE(qivcore::testing::GetTraces().empty());
}

TEST_F(MonitorTableFake, DpiAwareQueryTakesBoundsFromTheMonitorsAndRatesFromTheDevices)
{
    qivcore::testing::SetDebugEntry("VTL.UseDpiAwareMonitorQuery", "true");
    fake.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 3840, 2160, 144), Device("\\\\.\\DISPLAY2", 3840, 0, 1920, 1080, 0)};
    fake.paths = {FakePath{L"\\\\.\\DISPLAY1", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x3},
                  FakePath{L"\\\\.\\DISPLAY2", DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI, true, 0x1}};
    // Monitor and device are paired by position. RECT holds edges, so 2560 to 3840 becomes a width
    // of 1280, unlike the device's own 1920. The third monitor has no device and falls back to 60
    // Hz without colour support, whereas the second keeps its device's missing rate as INT64_MAX.
    fake.monitors = {RECT{0, 0, 2560, 1440}, RECT{2560, 0, 3840, 720}, RECT{-800, 0, 0, 600}};
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].bounds, RectT<int>(0, 0, 2560, 1440));
    EXPECT_EQ(records[0].frameDuration, 1764000000);
    EXPECT_TRUE(records[0].advancedColorSupported);
    EXPECT_TRUE(records[0].advancedColorEnabled);
    EXPECT_EQ(records[1].bounds, RectT<int>(2560, 0, 1280, 720));
    EXPECT_EQ(records[1].frameDuration, INT64_MAX);
    EXPECT_TRUE(records[1].advancedColorSupported);
    EXPECT_FALSE(records[1].advancedColorEnabled);
    EXPECT_EQ(records[2].bounds, RectT<int>(-800, 0, 800, 600));
    EXPECT_EQ(records[2].frameDuration, 4233600000);
    EXPECT_FALSE(records[2].advancedColorSupported);
    EXPECT_FALSE(records[2].advancedColorEnabled);

    // Fewer monitors than devices: the table is the monitors' list.
    fake.monitors.resize(1);
    EXPECT_EQ(Enumerate().size(), 1u);
    // Only the text "true" switches it on.
    qivcore::testing::SetDebugEntry("VTL.UseDpiAwareMonitorQuery", "1");
    // With the switch off the two devices count again, although the fake still holds a single
    // monitor.
    EXPECT_EQ(Enumerate().size(), 2u);
}

TEST_F(MonitorTableFake, IdentifiersOutliveLaterEnumerations)
{
    fake.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080), Device("\\\\.\\DISPLAY2", 1920, 0, 1920, 1080)};
    Enumerate();
    // The raw pointer is kept across the next enumeration on purpose: DISPLAY2 leaves the table
    // there, yet its text must stay readable.
    const char* second = NameAt(1);
    ASSERT_STREQ(second, "\\\\.\\DISPLAY2");

    fake.devices = {Device("\\\\.\\DISPLAY3", 0, 0, 1920, 1080)};
    Enumerate();
    EXPECT_STREQ(NameAt(0), "\\\\.\\DISPLAY3");
    EXPECT_EQ(VTL::GetMonitorIdentifier(1), nullptr);
    EXPECT_STREQ(second, "\\\\.\\DISPLAY2"); // still readable

    fake.devices = {Device("\\\\.\\DISPLAY2", 0, 0, 1920, 1080)};
    Enumerate();
    // Compares pointers, not text: DISPLAY2 returns at index 0 instead of 1 and still gets the
    // address it had before.
    EXPECT_EQ(NameAt(0), second); // the same device keeps its identifier
}

// One thread keeps swapping the table between two entries and one while this thread reads names
// from it. Every name read must be null or one of the two complete device names.
TEST_F(MonitorTableFake, IdentifiersStayReadableWhileAnotherThreadEnumerates)
{
    FakeDisplayQueries a;
    a.devices = {Device("\\\\.\\DISPLAY1", 0, 0, 1920, 1080), Device("\\\\.\\DISPLAY2", 1920, 0, 1920, 1080)};
    FakeDisplayQueries b;
    b.devices = {Device("\\\\.\\DISPLAY2", 0, 0, 1920, 1080)};
    std::vector<MonitorRecord> out;
    // Fills the table before the thread starts, so the reader does not depend on what an earlier
    // test left.
    VTL::EnumerateMonitors(out, a);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread enumerator([&] {
        std::vector<MonitorRecord> records;
        for (int i = 0; !stop; ++i) {
            VTL::EnumerateMonitors(records, i % 2 ? a : b);
            ++rounds;
        }
    });
    int bad = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs until 5000 enumerations have overlapped with reads, or ten seconds have passed, so a
    // stalled enumerator fails the count below instead of hanging the test.
    for (int i = 0; rounds < 5000 && std::chrono::steady_clock::now() < until; ++i) {
        const char* name = NameAt(i % 2);
        // Null is legitimate for index 1 while the one-device table is in place.
        if (name && std::strcmp(name, "\\\\.\\DISPLAY1") != 0 && std::strcmp(name, "\\\\.\\DISPLAY2") != 0)
            ++bad;
    }
    // Must come before join, since the enumerator loops until it sees the flag. No fatal assertion
    // stands between thread start and join, because returning with a joinable thread would
    // terminate the process.
    stop = true;
    enumerator.join();
    EXPECT_GE(rounds.load(), 5000);
    EXPECT_EQ(bad, 0);
}

// The machine's own monitors, as the test X server was given them.
TEST(MonitorTable, ReadsTheTestServersTwoMonitors)
{
    // This test does not use the fixture, so it has to drop earlier traces itself before comparing
    // complete lists.
    qivcore::testing::ClearTraces();
    qivcore::testing::SetTraceLevel("Vistrel", 6);
    std::vector<MonitorRecord> records;
    VTL::EnumerateMonitors(records);
    // Reset before the first fatal assertion, so a failure cannot leave the raised level to later
    // tests. Traces already collected can still be read below.
    qivcore::testing::ResetTraceLevels();

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bounds, RectT<int>(0, 0, 1280, 1024));
    EXPECT_EQ(records[0].frameDuration, VTL::FrameDurationFromFrequency(85));
    EXPECT_EQ(records[1].bounds, RectT<int>(1280, 0, 1024, 768));
    EXPECT_EQ(records[1].frameDuration, VTL::FrameDurationFromFrequency(60));
    EXPECT_STREQ(NameAt(0), "\\\\.\\DISPLAY1");
    EXPECT_STREQ(NameAt(1), "\\\\.\\DISPLAY2");

    // The display paths are found, but the advanced-colour request is refused: no HDR, and per
    // monitor one level-5 report of the refused query and one level-6 report of the device.
    for (const auto& r : records) {
        EXPECT_FALSE(r.advancedColorSupported);
        EXPECT_FALSE(r.advancedColorEnabled);
    }
    DISPLAYCONFIG_PATH_INFO path{};
    EXPECT_EQ(VTL::FindDisplayPathForDevice(L"\\\\.\\DISPLAY2", &path, VTL::SystemDisplayQueries()), S_OK);
    const std::string refused =
        "[WinUtils] Error: Failed to query monitor advanced color info, DisplayConfigGetDeviceInfo failed.\r\n";
    // The level-5 text names no device, so two monitors give two identical entries; the level-6
    // texts tell them apart.
    EXPECT_EQ(VTLTest::TraceTexts("Vistrel", 5), (std::vector<std::string>{refused, refused}));
    EXPECT_EQ(VTLTest::TraceTexts("Vistrel", 6),
              (std::vector<std::string>{
                  "[WinUtils] Error: Failed to get advanced color info for device '\\\\.\\DISPLAY1'\r\n",
                  "[WinUtils] Error: Failed to get advanced color info for device '\\\\.\\DISPLAY2'\r\n"}));
}

} // namespace

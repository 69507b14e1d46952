/*
 * Exercises the monitor table, the window helpers and the per-monitor colour refresh on a desktop
 * of two screens, 1280x1024 at the origin and 1024x768 to its right. InitializeWindowUtils fills
 * process-wide state that the later queries read, either from the system or from a layout passed
 * in as a callback, and the fixture ends that state after each test. The main thread owns the
 * full-screen windows, so work started from another thread completes when the main thread pumps
 * messages. The colour tests build on the same fixture and also have to wait out a process-wide
 * throttle.
 */
#include "FullScreenWindowManager.h"
#include "MonitorTable.h"
#include "MonitorTestSupport.h"
#include "WindowUtils.h"

#include "Vistrel/MonitorsAndWindows.h"

#include "Hoxa/TestControls.h"
#include "Mervane/PlatformWindowManager.h"
#include "KrelWrapper/TestControls.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qivcore::geom::RectT;
using VTLTest::TestWindow;

// Starts no monitor state itself: a test calls InitializeWindowUtils when it wants a table, which
// lets the first test query before any start-up.
class MonitorWindowUtils : public ::testing::Test {
protected:
    void SetUp() override
    {
        VTLTest::RegisterTestMainThread();
        qivcore::testing::ClearTraces();
    }
    // Terminates first and then pumps, because the shut-down may leave window messages queued on
    // this thread. Terminating has to work for a test that never started or has already stopped,
    // as both occur here.
    void TearDown() override
    {
        VTL::TerminateWindowUtils();
        qivcore::testing::PumpMessagesFor(50ms);
        qivcore::testing::ResetTraceLevels();
        Hoxa::testing::ResetApplicationInfo();
        KrelW::testing::ResetMonitorProfiles();
    }
};

// Each round clears the traces first, so the exact four-line list also proves that
// GetViewEnablesHDR adds none. Round two shows that a shut-down brings back the answers given
// before any start-up.
TEST_F(MonitorWindowUtils, QueriesOutsideStartUpAnswerEmptyAndSaySo)
{
    qivcore::testing::SetTraceLevel("WindowUtils", 5);
    TestWindow window(100, 100, 200, 200);
    for (int round = 0; round < 2; ++round) {
        qivcore::testing::ClearTraces();
        EXPECT_EQ(VTL::MonitorCount(), 0);
        EXPECT_EQ(VTL::GetMonitorSize(0), RectT<int>());
        // The value is the length of one frame, so an unknown rate is the largest tick count
        // rather than zero.
        EXPECT_EQ(VTL::GetMonitorFrameRate(0).Ticks(), INT64_MAX);
        EXPECT_EQ(VTL::GetFullScreenWindow(0), nullptr);
        EXPECT_FALSE(VTL::GetViewEnablesHDR(window.get())); // without a message of its own
        EXPECT_EQ(VTLTest::TraceTexts("WindowUtils", 5),
                  (std::vector<std::string>{"MonitorCount queried before InitializeWindowUtils called\r\n",
                                            "Monitor size queried before InitializeWindowUtils called\r\n",
                                            "Monitor frame rate queried before InitializeWindowUtils called\r\n",
                                            "Full screen window queried before InitializeWindowUtils called\r\n"}));
        // The second round runs after a start-up and shut-down.
        VTL::InitializeWindowUtils();
        EXPECT_EQ(VTL::MonitorCount(), 2);
        VTL::TerminateWindowUtils();
    }
}

TEST_F(MonitorWindowUtils, TableMatchesTheTestServer)
{
    VTL::InitializeWindowUtils();
    ASSERT_EQ(VTL::MonitorCount(), 2);
    EXPECT_EQ(VTL::GetMonitorSize(0), RectT<int>(0, 0, 1280, 1024));
    EXPECT_EQ(VTL::GetMonitorSize(1), RectT<int>(1280, 0, 1024, 768));
    // There are 254016000000 ticks to a second: divided by 60 that is exactly 4233600000, and
    // divided by 85 it is 2988423529.4, cut to a whole number.
    EXPECT_EQ(VTL::GetMonitorFrameRate(0).Ticks(), 2988423529); // 85 Hz
    EXPECT_EQ(VTL::GetMonitorFrameRate(1).Ticks(), 4233600000); // 60 Hz
    EXPECT_STREQ(static_cast<const char*>(VTL::GetMonitorID(0)), "\\\\.\\DISPLAY1");
    EXPECT_STREQ(static_cast<const char*>(VTL::GetMonitorID(1)), "\\\\.\\DISPLAY2");

    for (int outside : {-1, 2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(VTL::GetMonitorSize(outside), RectT<int>()) << outside;
        EXPECT_EQ(VTL::GetMonitorFrameRate(outside).Ticks(), INT64_MAX) << outside;
        EXPECT_EQ(VTL::GetMonitorID(outside), nullptr) << outside;
    }
    // A second start-up keeps the table.
    VTL::InitializeWindowUtils();
    EXPECT_EQ(VTL::MonitorCount(), 2);
}

// The index follows the largest visible area, not the distance, and a window that touches no
// monitor gets -1. The window at 1180 has 100 columns on the left screen and 300 on the right, so
// its answer is 1.
TEST_F(MonitorWindowUtils, NearestMonitorIsTheOneThatShowsMostOfTheWindow)
{
    VTL::InitializeWindowUtils();
    const struct {
        RECT place; // left, top, width, height
        int expected;
    } cases[] = {
        {{100, 100, 400, 300}, 0},  {{1400, 100, 400, 300}, 1},   {{1180, 100, 400, 300}, 1},
        {{1080, 100, 400, 300}, 0}, // 200 columns on each: the first wins
        {{1400, 700, 200, 400}, 1}, // below the right monitor's bottom, partly on it
        {{-5000, -5000, 100, 100}, -1}, {{2400, 100, 100, 100}, -1}, {{1300, 900, 100, 100}, -1},
    };
    // The window at top 700 has 68 rows above the right screen's bottom edge at 768, which is
    // enough to pick it. Of the misses, 2400 is past the right edge at 2304, and 900 is below the
    // right screen although the left one reaches down to 1024.
    for (const auto& c : cases) {
        TestWindow window(c.place.left, c.place.top, c.place.right, c.place.bottom);
        ASSERT_EQ(VTL::GetWindowSize(window.get()), RectT<int>(c.place.left, c.place.top, c.place.right, c.place.bottom));
        EXPECT_EQ(VTL::FindNearestMonitorIndexForWindow(window.get()), c.expected) << c.place.left << "," << c.place.top;
        EXPECT_EQ(VTL::FindNearestMonitorIndex(window.get()), c.expected);
        EXPECT_FALSE(VTL::GetViewEnablesHDR(window.get()));
    }
}

// The callback replaces the system's list of monitors while the windows stay real. Advanced colour
// is set on the second entry alone, so GetViewEnablesHDR reveals which entry was picked.
TEST_F(MonitorWindowUtils, NearestMonitorInAnInjectedLayout)
{
    std::vector<VTL::MonitorRecord> layout(2);
    layout[0].bounds = {0, 0, 1920, 1080};
    layout[1].bounds = {1920, 0, 2560, 1440};
    layout[1].advancedColorEnabled = true;
    VTL::InitializeWindowUtils([&](std::vector<VTL::MonitorRecord>& out) { out = layout; });

    TestWindow mostlyRight(1800, 100, 400, 300); // 120 x 300 on the first, 280 x 300 on the second
    EXPECT_EQ(VTL::FindNearestMonitorIndexForWindow(mostlyRight.get()), 1);
    EXPECT_TRUE(VTL::GetViewEnablesHDR(mostlyRight.get()));
    // Spans 1720 to 2120, which is 200 columns on each side of the border at 1920. The tie goes to
    // the lower index, so HDR reads false.
    TestWindow halfEach(1720, 0, 400, 300);
    EXPECT_EQ(VTL::FindNearestMonitorIndexForWindow(halfEach.get()), 0);
    EXPECT_FALSE(VTL::GetViewEnablesHDR(halfEach.get()));
}

// The window covers 30000 x 75000 = 2250000000 pixels of the second monitor, above INT_MAX at
// 2147483647. In a 32-bit int that area would turn negative and lose to the first monitor, so the
// comparison needs a wider type.
TEST_F(MonitorWindowUtils, NearestMonitorAreasDoNotOverflow)
{
    // Two huge monitors: the overlap with the second is larger than 2^31 pixels.
    std::vector<VTL::MonitorRecord> layout(2);
    layout[0].bounds = {-30000, 0, 30000, 1000};
    layout[1].bounds = {0, 0, 30000, 80000};
    VTL::InitializeWindowUtils([&](std::vector<VTL::MonitorRecord>& out) { out = layout; });
    TestWindow window(-100, 0, 30100, 75000);
    const auto placed = VTL::GetWindowSize(window.get());
    // A window cut down to an area that fits an int would pass with narrow arithmetic too and
    // prove nothing. The cast comes before the multiplication so that this check does not overflow
    // itself.
    if (static_cast<long long>(placed.width) * placed.height <= INT_MAX)
        GTEST_SKIP() << "the window system limited the window to " << placed.width << "x" << placed.height;
    EXPECT_EQ(VTL::FindNearestMonitorIndexForWindow(window.get()), 1);
}

TEST_F(MonitorWindowUtils, WindowFunctions)
{
    TestWindow window(100, 100, 300, 200);
    HWND w = window.get();
    EXPECT_TRUE(VTL::IsValidView(w));
    EXPECT_FALSE(VTL::IsValidView(nullptr));
    EXPECT_FALSE(VTL::IsViewShown(w));

    VTL::SetWindowSize(w, RectT<int>(1300, 50, 640, 480));
    EXPECT_EQ(VTL::GetWindowSize(w), RectT<int>(1300, 50, 640, 480));
    EXPECT_EQ(VTL::GetViewSize(w), RectT<int>(1300, 50, 640, 480));
    EXPECT_EQ(VTL::GetTrackedWindowSize(w), RectT<int>(1300, 50, 640, 480));

    VTL::ShowWindow(w);
    EXPECT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return VTL::IsViewShown(w); }, 2000ms));
    EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetActiveWindow(), nullptr) << "shown without activation";
    EXPECT_EQ(VTL::GetWindowSize(w), RectT<int>(1300, 50, 640, 480)) << "neither moved nor sized";
    VTL::HideWindow(w);
    EXPECT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return !VTL::IsViewShown(w); }, 2000ms));

    // This handle was valid once, so a mere null check in IsValidView would let it through.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_FALSE(VTL::IsValidView(gone));
    EXPECT_FLOAT_EQ(VTL::GetViewScaleFactor(w), 1.0f); // the shared test prefix runs at 96 DPI
}

TEST_F(MonitorWindowUtils, MaximisedWindowSizeIsItsClientAreaOnTheDesktop)
{
    TestWindow window(100, 100, 300, 200, WS_OVERLAPPEDWINDOW);
    HWND w = window.get();
    ::ShowWindow(w, SW_MAXIMIZE);
    qivcore::testing::PumpMessagesFor(100ms);
    ASSERT_TRUE(IsZoomed(w));
    RECT client{};
    // The client rectangle starts at 0,0, so its right and bottom are the width and height;
    // ClientToScreen tells where that corner lies on the desktop.
    GetClientRect(w, &client);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(VTL::GetWindowSize(w), RectT<int>(origin.x, origin.y, client.right, client.bottom));
    const RECT outer = VTLTest::WindowRect(w);
    // Shows that the outer rectangle differs from the client area here, so the comparison above
    // can tell the two apart.
    EXPECT_NE(VTL::GetWindowSize(w), RectT<int>(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top));
}

// Follows one handle through the shut-down: the window must be destroyed and also leave the
// platform manager's registry. The second start-up then has to create and register both windows
// again.
TEST_F(MonitorWindowUtils, ShutDownReleasesTheWindowsAndStartUpMakesThemAgain)
{
    VTL::InitializeWindowUtils();
    HWND first = VTL::GetFullScreenWindow(0);
    ASSERT_NE(first, nullptr);
    VTL::TerminateWindowUtils();
    qivcore::testing::PumpMessagesFor(50ms);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(MVN::PlatformWindowManager::IsRegistered(first));

    VTL::InitializeWindowUtils();
    for (int i = 0; i < 2; ++i) {
        HWND again = VTL::GetFullScreenWindow(i);
        ASSERT_NE(again, nullptr) << i;
        EXPECT_EQ(VTLTest::ClassNameOf(again), VTL::FullScreenWindowClassName(i));
        EXPECT_TRUE(MVN::PlatformWindowManager::IsRegistered(again));
    }
}

TEST_F(MonitorWindowUtils, StartUpOnAnotherThreadWaitsForTheMainThreadsRefresh)
{
    std::atomic<bool> done{false};
    std::thread starter([&] {
        VTL::InitializeWindowUtils();
        done = true;
    });
    // Sleeps without pumping, so the starter has time to reach its wait while the refresh it needs
    // cannot run.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done) << "the refresh runs on the main thread, which has not pumped yet";
    EXPECT_EQ(VTL::CurrentWindowManager(), nullptr) << "published only after its refresh";
    // Pumping is what releases the starter; joining it before this loop would leave both threads
    // waiting for each other.
    EXPECT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return done.load(); }, 5000ms));
    starter.join();
    ASSERT_EQ(VTL::MonitorCount(), 2);
    HWND window = VTL::GetFullScreenWindow(1);
    ASSERT_NE(window, nullptr);
    // The window belongs to the pumping thread although another thread asked for it. Windows lets
    // just the owning thread destroy a window, which decides where the shut-down work must run.
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());

    // Shut-down on another thread: the windows still go, on the thread that owns them.
    std::thread stopper([] { VTL::TerminateWindowUtils(); });
    // Joined without pumping, so the shut-down must not wait for the main thread, or this line
    // would hang. The destruction is carried out by the pump that follows.
    stopper.join();
    EXPECT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return !IsWindow(window); }, 2000ms));
    // Their classes could not be unregistered from there; the next start-up uses them again.
    VTL::InitializeWindowUtils();
    ASSERT_NE(VTL::GetFullScreenWindow(1), nullptr);
    EXPECT_EQ(VTLTest::ClassNameOf(VTL::GetFullScreenWindow(1)), L"OpenGL1");
}

// The monitor colour space, with the profiles the colour-engine wrapper reads under Wine.
class MonitorColourSpace : public MonitorWindowUtils {
protected:
    void SetUp() override
    {
        MonitorWindowUtils::SetUp();
        VTL::InitializeWindowUtils();
        KrelW::testing::ResetMonitorProfiles();
    }
    // Past the process-wide one-second throttle.
    static void WaitOutThrottle() { std::this_thread::sleep_for(1100ms); }

    // What a caller keeps between refreshes. The double indirection gives two empty states: a null
    // shared_ptr holds nothing, while one that points at a null profile counts as holding and is
    // subject to the throttle.
    std::shared_ptr<KrelProfile*> profile;
    std::shared_ptr<qivmediatypes::color::ColorSpace> colorSpace;
    bool changed = false;
};

TEST_F(MonitorColourSpace, FirstRefreshMakesProfileAndColourSpace)
{
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, &changed);
    const auto expected = KrelW::CreateMonitorKrelProfileN(VTL::GetMonitorID(0));
    if (!expected || !*expected)
        GTEST_SKIP() << "the colour-engine wrapper reads no profile for this monitor";
    EXPECT_TRUE(changed);
    ASSERT_TRUE(profile && *profile);
    EXPECT_TRUE(KrelW::KrelProfilesMatch(profile, expected));
    ASSERT_TRUE(colorSpace);
    EXPECT_EQ(*colorSpace, *KrelW::KrelProfileToColorSpace(expected));
}

TEST_F(MonitorColourSpace, CallersHoldingAProfileAreThrottledProcessWide)
{
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, &changed);
    ASSERT_TRUE(profile) << "no profile under this Wine";
    // The next caller holds a profile, so without this wait the read just made would still
    // throttle it and nothing would be read.
    WaitOutThrottle();
    auto held = std::make_shared<KrelProfile*>(nullptr); // holds no profile: differs from every monitor's
    const unsigned before = KrelW::testing::GetCreateMonitorProfileCallCount();
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(1), held, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(KrelW::testing::GetCreateMonitorProfileCallCount(), before + 1);

    // Within the second: nothing is read, for any monitor, and nothing is reported.
    auto other = std::make_shared<KrelProfile*>(nullptr);
    // Starts as true, so the false afterwards must have been written by the throttled call.
    changed = true;
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), other, colorSpace, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(*other, nullptr);
    EXPECT_EQ(KrelW::testing::GetCreateMonitorProfileCallCount(), before + 1);
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(1), other, colorSpace, nullptr); // changed may be null

    // A caller without a profile is never throttled.
    std::shared_ptr<KrelProfile*> none;
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(1), none, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(none);
    // Two reads since the count was taken: the one for `held` and this last one. The two throttled
    // calls between them added none.
    EXPECT_EQ(KrelW::testing::GetCreateMonitorProfileCallCount(), before + 2);
}

TEST_F(MonitorColourSpace, SameProfileIsNoChange)
{
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, &changed);
    ASSERT_TRUE(profile) << "no profile under this Wine";
    // A second owner keeps the first colour space alive, so the pointer comparison cannot be
    // fooled by a new object at the same address.
    const auto heldSpace = colorSpace;
    // Without the wait a false could come from the throttle instead of from comparing the
    // profiles.
    WaitOutThrottle();
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(colorSpace, heldSpace) << "the colour space is not rebuilt";
}

// Without a fresh profile the held one is kept, counted as changed, and its colour space rebuilt
// from it; a caller holding none, or asking for no monitor, gets nothing and is told the same.
TEST_F(MonitorColourSpace, ARefreshThatReadsNoProfileKeepsTheHeldOneAndReportsAChange)
{
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, &changed);
    ASSERT_TRUE(profile && *profile) << "no profile under this Wine";
    const auto heldProfile = profile;
    const auto heldSpace = colorSpace;
    ASSERT_TRUE(heldSpace);

    KrelW::testing::SetMonitorProfileFailure(true);
    WaitOutThrottle();
    changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), profile, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(profile, heldProfile);
    ASSERT_TRUE(colorSpace);
    EXPECT_NE(colorSpace, heldSpace) << "rebuilt from the kept profile";
    EXPECT_EQ(*colorSpace, *heldSpace);

    std::shared_ptr<KrelProfile*> none;
    std::shared_ptr<qivmediatypes::color::ColorSpace> noSpace;
    changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(0), none, noSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(none);
    EXPECT_FALSE(noSpace);
    // Reading works again from here, so the empty result below comes from the null ID of index -1
    // and not from the simulated failure.
    KrelW::testing::SetMonitorProfileFailure(false);
    changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceByID(VTL::GetMonitorID(-1), none, noSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(none);
    EXPECT_FALSE(noSpace);
}

TEST_F(MonitorColourSpace, ForAWindowUsesTheMonitorThatShowsMostOfIt)
{
    const auto expected = KrelW::CreateMonitorKrelProfileN(VTL::GetMonitorID(1));
    if (!expected || !*expected)
        GTEST_SKIP() << "no profile under this Wine";
    // The left monitor's profile cannot be read; the right one's can.
    KrelW::testing::SetMonitorProfileOverride("\\\\.\\DISPLAY1", {1, 2, 3});
    // Nothing read, nothing held: no profile, and (nothing matching) "changed".
    TestWindow mostlyLeft(1000, 100, 400, 300);
    // The first window has 280 of its 400 columns on the left screen; the second, at 1100, has 180
    // there and 220 on the right.
    changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceForWindow(mostlyLeft.get(), profile, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(profile);

    TestWindow mostlyRight(1100, 100, 400, 300);
    // Needs no wait: the failed call left `profile` empty, and a caller without one is let
    // through.
    VTL::CreateOrUpdateMonitorColorSpaceForWindow(mostlyRight.get(), profile, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(KrelW::KrelProfilesMatch(profile, expected));

    TestWindow nowhere(-5000, -5000, 100, 100);
    std::shared_ptr<KrelProfile*> none;
    changed = false;
    VTL::CreateOrUpdateMonitorColorSpaceForWindow(nowhere.get(), none, colorSpace, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(none);
}

} // namespace

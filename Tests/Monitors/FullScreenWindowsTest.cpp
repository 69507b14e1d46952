/*
 * Tests the full-screen windows, one per monitor, and the hidden listener window that reacts to
 * display changes. A test starts the window utilities with the real monitors or with an injected
 * layout, calls EnableFullScreenDisplays to get the listener, and sends it WM_DISPLAYCHANGE as
 * Windows would. The listener publishes a message at once on its own thread, while the monitor
 * table is refreshed on the main thread. So a changed layout shows only after a notice has been
 * sent and the main thread has pumped its messages.
 */
#include "DisplayChangeMessages.h"
#include "FullScreenWindowManager.h"
#include "MonitorTestSupport.h"
#include "WindowUtils.h"

#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "Mervane/PlatformWindowManager.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qivcore::geom::RectT;
using VTL::FullScreenMouseMessage;
using VTL::MonitorRecord;
using VTLTest::MessageRecorder;
using VTLTest::TestWindow;

// Listeners() finds the window by this class name, so it must match the name the listener is
// registered with.
constexpr wchar_t kListenerClass[] = L"InvisibleDisplayChangeNotificationWindow";

RectT<int> RectOf(HWND window)
{
    const RECT r = VTLTest::WindowRect(window);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::vector<MonitorRecord> Layout(std::initializer_list<RectT<int>> bounds)
{
    std::vector<MonitorRecord> records;
    for (const auto& b : bounds) {
        MonitorRecord r;
        r.bounds = b;
        // The same for every record, so that layouts differ only in their bounds and number.
        r.frameDuration = 4233600000;
        records.push_back(r);
    }
    return records;
}

// The listener windows of this process (tests run side by side on one desktop).
std::vector<HWND> Listeners()
{
    std::vector<HWND> found;
    // EnumWindows visits top-level windows only. The callback cannot capture anything, so the
    // vector's address travels in the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && VTLTest::ClassNameOf(window) == kListenerClass)
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            // Goes on after a match, so that CountListeners would notice a second listener.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

int CountListeners() { return static_cast<int>(Listeners().size()); }

class MonitorFullScreenWindows : public ::testing::Test {
protected:
    void SetUp() override { VTLTest::RegisterTestMainThread(); }
    void TearDown() override
    {
        // Harmless after a test that has already shut down, so it is called every time. The pump
        // then lets remaining messages run.
        VTL::TerminateWindowUtils();
        qivcore::testing::PumpMessagesFor(50ms);
    }

    // A layout the test changes at will, read by every refresh.
    void StartWithInjectedLayout(std::vector<MonitorRecord> initial)
    {
        // Start-up and every later refresh read the layout through this one shared vector.
        layout_ = std::make_shared<std::vector<MonitorRecord>>(std::move(initial));
        // The callback holds its own share of the vector and not the fixture's address, so a late
        // refresh still finds valid data.
        auto layout = layout_;
        VTL::InitializeWindowUtils([layout](std::vector<MonitorRecord>& out) { out = *layout; });
    }
    // Writes into the shared vector. Putting a new vector in layout_ would leave the callback
    // reading the old one. The monitor table does not follow until a display change is sent.
    void ChangeLayout(std::vector<MonitorRecord> next) { *layout_ = std::move(next); }

    static HWND Listener()
    {
        // Null when there is no listener; with several, the first one found.
        const auto found = Listeners();
        return found.empty() ? nullptr : found.front();
    }

private:
    std::shared_ptr<std::vector<MonitorRecord>> layout_;
};

TEST_F(MonitorFullScreenWindows, AHiddenRegisteredWindowCoversEachMonitor)
{
    VTL::InitializeWindowUtils();
    ASSERT_EQ(VTL::MonitorCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        HWND window = VTL::GetFullScreenWindow(i);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(VTLTest::ClassNameOf(window), i == 0 ? L"OpenGL0" : L"OpenGL1");
        EXPECT_EQ(VTLTest::TitleOf(window), L"Monitor");
        EXPECT_EQ(RectOf(window), VTL::GetMonitorSize(i));
        EXPECT_FALSE(IsWindowVisible(window));
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        // WS_CAPTION and WS_THICKFRAME are in the mask but not in the expected value, so the test
        // fails if the window has either a title bar or a sizing border.
        EXPECT_EQ(style & (WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME),
                  LONG(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), ULONG_PTR(CS_VREDRAW | CS_HREDRAW | CS_OWNDC));
        EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), reinterpret_cast<ULONG_PTR>(GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(GetParent(window), nullptr);
        // The window belongs to the thread that started the utilities, and that thread must pump
        // its messages.
        EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
        EXPECT_TRUE(MVN::PlatformWindowManager::IsRegistered(window));
        EXPECT_EQ(VTL::FindNearestMonitorIndexForWindow(window), i);
    }
    EXPECT_NE(VTL::GetFullScreenWindow(0), VTL::GetFullScreenWindow(1));
    // An index past the last window and a negative one both give null.
    EXPECT_EQ(VTL::GetFullScreenWindow(2), nullptr);
    EXPECT_EQ(VTL::GetFullScreenWindow(-1), nullptr);
}

TEST_F(MonitorFullScreenWindows, MonitorsComingAndGoingHideMoveAndReuseTheirWindows)
{
    StartWithInjectedLayout(Layout({{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {3840, 0, 1280, 1024}}));
    // Makes the listener, without which the notices below would have nowhere to go.
    VTL::EnableFullScreenDisplays();
    ASSERT_NE(Listener(), nullptr);
    HWND windows[3];
    for (int i = 0; i < 3; ++i) {
        windows[i] = VTL::GetFullScreenWindow(i);
        ASSERT_NE(windows[i], nullptr);
        VTL::ShowWindow(windows[i]);
    }
    // Showing is waited for with a pump, so the test does not rely on it being done when
    // ShowWindow returns.
    ASSERT_TRUE(qivcore::testing::PumpMessagesUntil(
        [&] { return IsWindowVisible(windows[0]) && IsWindowVisible(windows[1]) && IsWindowVisible(windows[2]); },
        2000ms));

    // The third monitor goes: its window is hidden and kept, the others move.
    ChangeLayout(Layout({{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}));
    // Windows passes the color depth and the new size here, but the layout comes from the injected
    // table; another test sends a size of 0 and still gets its refresh.
    SendMessageW(Listener(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    qivcore::testing::PumpMessagesFor(100ms);
    EXPECT_EQ(VTL::MonitorCount(), 2);
    EXPECT_EQ(RectOf(windows[0]), RectT<int>(0, 0, 1280, 1024));
    EXPECT_EQ(RectOf(windows[1]), RectT<int>(1280, 0, 1920, 1080));
    EXPECT_TRUE(IsWindowVisible(windows[0]));
    EXPECT_TRUE(IsWindowVisible(windows[1]));
    EXPECT_FALSE(IsWindowVisible(windows[2]));
    EXPECT_TRUE(IsWindow(windows[2]));
    // The count is now 2, yet index 2 still answers: the kept window can be fetched although its
    // monitor is gone.
    EXPECT_EQ(VTL::GetFullScreenWindow(2), windows[2]);

    // It comes back elsewhere: the same window is moved there, still hidden.
    ChangeLayout(Layout({{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}, {-1024, 0, 1024, 768}}));
    SendMessageW(Listener(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    qivcore::testing::PumpMessagesFor(100ms);
    EXPECT_EQ(VTL::MonitorCount(), 3);
    EXPECT_EQ(VTL::GetFullScreenWindow(2), windows[2]);
    // A monitor left of the primary one has negative coordinates, which must survive the move.
    EXPECT_EQ(RectOf(windows[2]), RectT<int>(-1024, 0, 1024, 768));
    EXPECT_FALSE(IsWindowVisible(windows[2]));

    // Down to one monitor: every window is hidden, the first moved onto it.
    ChangeLayout(Layout({{0, 0, 2560, 1440}}));
    SendMessageW(Listener(), WM_DISPLAYCHANGE, 32, MAKELPARAM(2560, 1440));
    qivcore::testing::PumpMessagesFor(100ms);
    EXPECT_EQ(VTL::MonitorCount(), 1);
    EXPECT_EQ(RectOf(windows[0]), RectT<int>(0, 0, 2560, 1440));
    // Unlike the step from three monitors to two, which left the remaining windows showing, a
    // single monitor hides the first window too.
    for (HWND w : windows)
        EXPECT_FALSE(IsWindowVisible(w));
    // No window was made along the way.
    EXPECT_EQ(VTL::GetFullScreenWindow(3), nullptr);
}

TEST_F(MonitorFullScreenWindows, DisplayChangeNoticeBroadcastsOnTheListenersThreadAndRefreshesOnTheMainThread)
{
    StartWithInjectedLayout(Layout({{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));
    auto recorder = MessageRecorder::Listen(VTL::GetDisplayConfigurationChangedStationID());

    std::atomic<DWORD> listenerThread{0};
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        // A window belongs to the thread that makes it, so the listener is made here to be served
        // by this thread and not by the main one.
        VTL::EnableFullScreenDisplays();
        // Stored after the call above, so a non-zero value also tells the main thread that the
        // listener exists.
        listenerThread = GetCurrentThreadId();
        while (!stop) {
            MSG msg;
            // Sent messages are handled inside this call, so the loop is what lets the main
            // thread's send return.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            Sleep(5);
        }
    });
    while (!listenerThread)
        std::this_thread::sleep_for(5ms);
    HWND window = Listener();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), listenerThread.load());
    EXPECT_EQ(GetParent(window), nullptr) << "a top-level window, so display changes reach it";
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_DISABLED | WS_CLIPCHILDREN | WS_VISIBLE),
              LONG(WS_DISABLED | WS_CLIPCHILDREN));

    ChangeLayout(Layout({{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {3840, 0, 1920, 1080}}));
    // Starts at 1, so that the 0 below can only come from the listener's answer.
    DWORD_PTR result = 1;
    // SMTO_BLOCK keeps this thread from handling other requests while it waits, so the refresh
    // cannot slip in before the checks that follow.
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_DISPLAYCHANGE, 32, 0, SMTO_BLOCK, 5000, &result));
    EXPECT_EQ(result, 0u);
    // The message went out on the listener's thread; the refresh waits for the main thread.
    const auto messages = recorder->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, VTL::DisplayConfigurationChanged::ID());
    EXPECT_EQ(messages[0].thread, listenerThread.load());
    // The main thread has not pumped since the notice, so the table still holds the old two
    // monitors.
    EXPECT_EQ(VTL::MonitorCount(), 2);
    // The pump is what runs the waiting refresh.
    EXPECT_TRUE(qivcore::testing::PumpMessagesUntil([] { return VTL::MonitorCount() == 3; }, 2000ms));
    EXPECT_NE(VTL::GetFullScreenWindow(2), nullptr);
    // The refresh publishes nothing of its own: one notice, one message.
    EXPECT_EQ(recorder->Count(), 1u);

    // Shut-down on the main thread closes the listener through its own thread.
    VTL::TerminateWindowUtils();
    // Only the thread that made a window can destroy it, so the listener's thread must still be
    // pumping at this point. That is why stop is set afterwards.
    EXPECT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return !IsWindow(window); }, 2000ms));
    stop = true;
    listener.join();
    recorder->Stop();
}

TEST_F(MonitorFullScreenWindows, ListenerIsMadeOnceAndDropsNoticesWithoutAManager)
{
    auto recorder = MessageRecorder::Listen(VTL::GetDisplayConfigurationChangedStationID());
    VTL::EnableFullScreenDisplays();
    HWND first = Listener();
    ASSERT_NE(first, nullptr);
    // A second call must find the existing listener and make no other.
    VTL::EnableFullScreenDisplays();
    EXPECT_EQ(CountListeners(), 1);
    EXPECT_EQ(Listener(), first);

    // No manager yet: the notice is dropped.
    SendMessageW(first, WM_DISPLAYCHANGE, 32, 0);
    // Nothing is published either, not just nothing refreshed.
    EXPECT_EQ(recorder->Count(), 0u);
    EXPECT_EQ(VTL::CurrentWindowManager(), nullptr);

    VTL::InitializeWindowUtils();
    SendMessageW(first, WM_DISPLAYCHANGE, 32, 0);
    // Sender and listener share a thread here, so the handler has run by the time SendMessageW
    // returns and no pump is needed.
    EXPECT_EQ(recorder->Count(), 1u);

    // Shut-down destroys the listener; after a new start-up it can be made again.
    VTL::TerminateWindowUtils();
    // Gone at once, because the listener was made on this thread; in the test above it took a pump
    // and the other thread's help.
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(CountListeners(), 0);
    VTL::InitializeWindowUtils();
    VTL::EnableFullScreenDisplays();
    EXPECT_EQ(CountListeners(), 1);
    SendMessageW(Listener(), WM_DISPLAYCHANGE, 32, 0);
    // The recorder listened right through the restart, so the station ID stays valid across
    // shut-down and the count goes on from 1.
    EXPECT_EQ(recorder->Count(), 2u);
    recorder->Stop();
}

TEST_F(MonitorFullScreenWindows, LeftButtonAndMoveEventsArriveAsMessages)
{
    VTL::InitializeWindowUtils();
    HWND window = VTL::GetFullScreenWindow(1);
    ASSERT_NE(window, nullptr);
    auto recorder = MessageRecorder::Listen(VTL::GetFullScreenWindowStationID());

    // The kinds are 1 for button down, 2 for button up and 3 for a move. The last row has negative
    // coordinates: -20 is packed as 0xFFEC and must be read back as signed, since unsigned it
    // would be 65516.
    const struct {
        UINT message;
        short x, y;
        std::uint32_t kind;
    } cases[] = {
        {WM_LBUTTONDOWN, 301, 151, 1}, {WM_LBUTTONUP, 301, 151, 2}, {WM_MOUSEMOVE, 0, 767, 3}, {WM_MOUSEMOVE, -20, -7, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendMessageW(window, c.message, 0, MAKELPARAM(c.x, c.y)), 0);
    // Sent last, so a relayed right click would add an entry and fail the size check.
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5)); // not relayed

    const auto messages = recorder->Messages();
    // Stops the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].id, FullScreenMouseMessage::ID());
        // The cast is valid only for a message with the ID checked just above.
        const auto& m = static_cast<const FullScreenMouseMessage&>(*messages[i].message);
        EXPECT_EQ(m.kind, cases[i].kind);
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.x, cases[i].x);
        EXPECT_EQ(m.y, cases[i].y);
    }
    EXPECT_NE(FullScreenMouseMessage::ID(), VTL::DisplayConfigurationChanged::ID());
    recorder->Stop();
}

TEST_F(MonitorFullScreenWindows, AShownWindowStaysOnTopOnlyWhileTheApplicationIsActive)
{
    VTL::InitializeWindowUtils();
    HWND shown = VTL::GetFullScreenWindow(0);
    HWND hidden = VTL::GetFullScreenWindow(1);
    ASSERT_TRUE(shown && hidden);
    VTL::ShowWindow(shown);
    // The window must really be visible first, since the handling of WM_ACTIVATEAPP below depends
    // on it.
    ASSERT_TRUE(qivcore::testing::PumpMessagesUntil([&] { return IsWindowVisible(shown) != 0; }, 2000ms));
    auto topmost = [](HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_TRUE(topmost(shown));

    // FALSE says another application is becoming active. The window gives up its topmost place, so
    // that it does not cover that application, but stays visible.
    EXPECT_EQ(SendMessageW(shown, WM_ACTIVATEAPP, FALSE, 0), 0);
    EXPECT_FALSE(topmost(shown));
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_EQ(SendMessageW(shown, WM_ACTIVATEAPP, TRUE, 0), 0);
    EXPECT_TRUE(topmost(shown));

    // Activation alone must neither show a window nor raise it.
    SendMessageW(hidden, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_FALSE(IsWindowVisible(hidden)) << "a hidden window is not brought up";
    EXPECT_FALSE(topmost(hidden));
}

TEST_F(MonitorFullScreenWindows, EachStationIsMadeOnce)
{
    const auto display = VTL::GetDisplayConfigurationChangedStationID();
    const auto mouse = VTL::GetFullScreenWindowStationID();
    EXPECT_FALSE(display.empty());
    EXPECT_FALSE(mouse.empty());
    EXPECT_NE(display, mouse);
    // A second call returns the first ID; a new one each time would leave listeners and senders on
    // different stations.
    EXPECT_EQ(VTL::GetDisplayConfigurationChangedStationID(), display);
    EXPECT_EQ(VTL::GetFullScreenWindowStationID(), mouse);
    EXPECT_TRUE(qivcore::messaging::IsStationRegistered(display));
    EXPECT_TRUE(qivcore::messaging::IsStationRegistered(mouse));

    // The messages copy themselves whole.
    const FullScreenMouseMessage original(2, reinterpret_cast<HWND>(0x1234), -3, 7);
    const auto copy = original.Clone();
    const auto& m = static_cast<const FullScreenMouseMessage&>(*copy);
    EXPECT_EQ(copy->GetMessageID(), FullScreenMouseMessage::ID());
    EXPECT_EQ(m.kind, 2u);
    EXPECT_EQ(m.window, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(m.x, -3);
    EXPECT_EQ(m.y, 7);
    EXPECT_EQ(VTL::DisplayConfigurationChanged().Clone()->GetMessageID(), VTL::DisplayConfigurationChanged::ID());
}

} // namespace

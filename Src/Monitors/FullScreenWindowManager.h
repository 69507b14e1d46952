#pragma once
#include "MonitorTable.h"

#include "qivcore/threads.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace VTL {

// Holds the monitor table and one borderless full-screen window per monitor. The table and the
// windows change only in a refresh, on the main thread; every read takes the same lock.
class FullScreenWindowManager {
public:
    using Enumerator = std::function<void(std::vector<MonitorRecord>&)>;

    // enumerate fills a fresh monitor table; the machine's monitors unless a test gives another.
    explicit FullScreenWindowManager(Enumerator enumerate = nullptr);
    // Releases the windows; they are destroyed on their own thread and their classes unregistered,
    // so a later manager in this process can make them again.
    ~FullScreenWindowManager();
    FullScreenWindowManager(const FullScreenWindowManager&) = delete;
    FullScreenWindowManager& operator=(const FullScreenWindowManager&) = delete;

    int MonitorCount();
    // False when index is not in the table.
    bool GetMonitor(int index, MonitorRecord& out);
    HWND GetWindow(int index);

    // The refresh itself: re-reads the monitors, hides windows of monitors that are gone (all of
    // them when only one monitor is left), makes windows for new monitors and moves the others.
    void RefreshNow();

private:
    qivcore::threads::RecursiveMutex mutex_;
    std::vector<MonitorRecord> monitors_;
    std::vector<HWND> windows_;
    Enumerator enumerate_;
};

// Runs the manager's refresh on the registered main thread: at once when called there, otherwise
// posted, and then waited for (24 hours at most) when wait is set. Without a registered main
// thread the refresh runs on the calling thread.
void RefreshFullScreenWindows(const std::shared_ptr<FullScreenWindowManager>& manager, bool wait);

// The class name of the full-screen window of a monitor index: "OpenGL<index>".
std::wstring FullScreenWindowClassName(int index);

HWND CreateFullScreenWindow(int index, const qivcore::geom::RectT<int>& bounds);
// Detaches the window from the library (default procedure, window dependency dropped).
void ReleaseFullScreenWindow(HWND window);

LRESULT CALLBACK FullScreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace VTL

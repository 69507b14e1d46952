#include "WindowUtils.h"

#include "DisplayChangeMessages.h"
#include "FullScreenWindowManager.h"
#include "MonitorTable.h"
#include "TraceSite.h"

#include "Vistrel/MonitorsAndWindows.h"

#include "Hoxa/Hoxa.h"
#include "KrelWrapper/KrelWrapper.h"
#include "qivcore/utility.h"

#include <atomic>
#include <mutex>

namespace VTL {
namespace {

constexpr std::int64_t kColorSpaceRefreshInterval = 1000000000; // ns

// The process-wide manager reference; read from any thread, so copies are taken under a lock.
std::mutex& ManagerReferenceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<FullScreenWindowManager>& ManagerReference()
{
    static std::shared_ptr<FullScreenWindowManager> manager;
    return manager;
}

// Shared by every monitor: at most one profile refresh a second in the process.
std::atomic<std::int64_t>& ColorSpaceRefreshTime()
{
    static std::atomic<std::int64_t> time(qivcore::utility::HighPrecisionTime::Now().Nanoseconds());
    return time;
}

void WriteNotInitialized(TraceSite& site, const char* text)
{
    if (site.Enabled())
        site.WriteLine(text);
}

} // namespace

void InitializeWindowUtils() { InitializeWindowUtils(nullptr); }

void InitializeWindowUtils(std::function<void(std::vector<MonitorRecord>&)> enumerate)
{
    if (CurrentWindowManager())
        return;
    auto manager = std::make_shared<FullScreenWindowManager>(std::move(enumerate));
    RefreshFullScreenWindows(manager, true);
    std::lock_guard<std::mutex> lock(ManagerReferenceMutex());
    if (!ManagerReference())
        ManagerReference() = std::move(manager);
}

void TerminateWindowUtils()
{
    DestroyDisplayChangeListenerWindow();
    std::shared_ptr<FullScreenWindowManager> last;
    {
        std::lock_guard<std::mutex> lock(ManagerReferenceMutex());
        last.swap(ManagerReference());
    }
    // The manager releases its windows when `last` goes, outside the reference lock.
}

std::shared_ptr<FullScreenWindowManager> CurrentWindowManager()
{
    std::lock_guard<std::mutex> lock(ManagerReferenceMutex());
    return ManagerReference();
}

HWND GetFullScreenWindow(int index)
{
    static TraceSite site("WindowUtils", 5);
    const auto manager = CurrentWindowManager();
    if (!manager) {
        WriteNotInitialized(site, "Full screen window queried before InitializeWindowUtils called");
        return nullptr;
    }
    return manager->GetWindow(index);
}

int MonitorCount()
{
    static TraceSite site("WindowUtils", 5);
    const auto manager = CurrentWindowManager();
    if (!manager) {
        WriteNotInitialized(site, "MonitorCount queried before InitializeWindowUtils called");
        return 0;
    }
    return manager->MonitorCount();
}

qivcore::geom::RectT<int> GetMonitorSize(int index)
{
    static TraceSite site("WindowUtils", 5);
    const auto manager = CurrentWindowManager();
    if (!manager) {
        WriteNotInitialized(site, "Monitor size queried before InitializeWindowUtils called");
        return {};
    }
    MonitorRecord record;
    return manager->GetMonitor(index, record) ? record.bounds : qivcore::geom::RectT<int>();
}

qivmediatypes::FrameRate GetMonitorFrameRate(int index)
{
    static TraceSite site("WindowUtils", 5);
    const auto manager = CurrentWindowManager();
    if (!manager) {
        WriteNotInitialized(site, "Monitor frame rate queried before InitializeWindowUtils called");
        return qivmediatypes::FrameRate(kUnknownFrameDuration);
    }
    MonitorRecord record;
    return qivmediatypes::FrameRate(manager->GetMonitor(index, record) ? record.frameDuration : kUnknownFrameDuration);
}

void* GetMonitorID(int index) { return GetMonitorIdentifier(index); }

int FindNearestMonitorIndexForWindow(HWND window)
{
    const qivcore::geom::RectT<int> r = VTL::GetWindowSize(window);
    const int count = VTL::MonitorCount();
    int best = -1;
    std::int64_t bestArea = 0;
    for (int i = 0; i < count; ++i) {
        const qivcore::geom::RectT<int> m = VTL::GetMonitorSize(i);
        // 64-bit edges and area: a window far off the desktop must not wrap into an overlap.
        const std::int64_t width = std::min<std::int64_t>(std::int64_t(r.left) + r.width, std::int64_t(m.left) + m.width) -
                                   std::max<std::int64_t>(r.left, m.left);
        const std::int64_t height = std::min<std::int64_t>(std::int64_t(r.top) + r.height, std::int64_t(m.top) + m.height) -
                                    std::max<std::int64_t>(r.top, m.top);
        if (width < 1 || height < 1)
            continue;
        if (width * height > bestArea) {
            best = i;
            bestArea = width * height;
        }
    }
    return best;
}

int FindNearestMonitorIndex(HWND window) { return FindNearestMonitorIndexForWindow(window); }

bool GetViewEnablesHDR(HWND window)
{
    // Checked first so that a query before start-up writes no message.
    if (!CurrentWindowManager())
        return false;
    const int index = FindNearestMonitorIndexForWindow(window);
    const auto manager = CurrentWindowManager();
    MonitorRecord record;
    return manager && manager->GetMonitor(index, record) && record.advancedColorEnabled;
}

void CreateOrUpdateMonitorColorSpaceByID(void* monitorId, std::shared_ptr<KrelProfile*>& profile,
                                         std::shared_ptr<qivmediatypes::color::ColorSpace>& colorSpace, bool* changed)
{
    const std::int64_t now = qivcore::utility::HighPrecisionTime::Now().Nanoseconds();
    auto& refreshTime = ColorSpaceRefreshTime();
    if (profile && now - refreshTime.load() <= kColorSpaceRefreshInterval) {
        if (changed)
            *changed = false;
        return;
    }
    refreshTime.store(now);
    const std::shared_ptr<KrelProfile*> fresh = KrelW::CreateMonitorKrelProfileN(monitorId);
    bool matched = false;
    if (fresh) {
        if (profile)
            matched = KrelW::KrelProfilesMatch(profile, fresh);
        if (!matched)
            profile = fresh;
    }
    // A profile kept because no fresh one could be read counts as changed: its colour space is
    // rebuilt from it.
    if (profile && *profile && !matched)
        colorSpace = KrelW::KrelProfileToColorSpace(profile);
    if (changed)
        *changed = !matched;
}

void CreateOrUpdateMonitorColorSpaceForWindow(HWND window, std::shared_ptr<KrelProfile*>& profile,
                                              std::shared_ptr<qivmediatypes::color::ColorSpace>& colorSpace,
                                              bool* changed)
{
    CreateOrUpdateMonitorColorSpaceByID(GetMonitorID(FindNearestMonitorIndexForWindow(window)), profile, colorSpace,
                                        changed);
}

qivcore::geom::RectT<int> GetWindowSize(HWND window)
{
    RECT rect{};
    if (IsZoomed(window)) {
        GetClientRect(window, &rect);
        POINT topLeft{rect.left, rect.top};
        POINT bottomRight{rect.right, rect.bottom};
        ClientToScreen(window, &topLeft);
        ClientToScreen(window, &bottomRight);
        rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    } else {
        GetWindowRect(window, &rect);
    }
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

qivcore::geom::RectT<int> GetViewSize(HWND window) { return GetWindowSize(window); }

qivcore::geom::RectT<int> GetTrackedWindowSize(HWND window) { return GetWindowSize(window); }

float GetViewScaleFactor(HWND window)
{
    if (Hoxa::GetApplicationType() == 4)
        return 1.0f;
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return static_cast<float>(dpi / 96.0);
}

void SetWindowSize(HWND window, const qivcore::geom::RectT<int>& rect)
{
    MoveWindow(window, rect.left, rect.top, rect.width, rect.height, FALSE);
}

void ShowWindow(HWND window)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void HideWindow(HWND window) { ShowWindowAsync(window, SW_HIDE); }

bool IsValidView(HWND window) { return window && IsWindow(window); }

bool IsViewShown(HWND window) { return IsWindowVisible(window) == 1; }

} // namespace VTL

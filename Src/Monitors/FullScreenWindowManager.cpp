#include "FullScreenWindowManager.h"

#include "PostedWork.h"
#include "TracedLock.h"

#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "Mervane/PlatformWindowManager.h"
#include "qivcore/config.h"
#include "qivcore/messaging.h"

#include <chrono>
#include <cwchar>

namespace VTL {
namespace {

constexpr std::chrono::nanoseconds kRefreshWaitLimit(86400000000000LL);

// Styles of the full-screen windows and their classes.
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
constexpr DWORD kExtendedStyle = WS_EX_TOOLWINDOW;
constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

void RefreshAndOpen(const std::shared_ptr<FullScreenWindowManager>& manager,
                    const std::shared_ptr<qivcore::threads::OpenOnceGate>& gate)
{
    manager->RefreshNow();
    if (gate)
        gate->Open();
}

// Destroys released windows on the threads that own them and unregisters their classes. A window
// of another thread is closed through its queue (its procedure is DefWindowProcW by now); its class
// then stays registered and is reused by the next window of that index.
void DestroyReleasedWindows(const std::vector<HWND>& windows)
{
    const DWORD thread = GetCurrentThreadId();
    for (HWND window : windows) {
        if (!window)
            continue;
        MVN::PlatformWindowManager::Unregister(window);
        if (GetWindowThreadProcessId(window, nullptr) == thread)
            DestroyWindow(window);
        else
            PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const HINSTANCE module = GetModuleHandleW(nullptr);
    for (std::size_t i = 0; i < windows.size(); ++i)
        UnregisterClassW(FullScreenWindowClassName(static_cast<int>(i)).c_str(), module);
}

} // namespace

FullScreenWindowManager::FullScreenWindowManager(Enumerator enumerate)
    : enumerate_(enumerate ? std::move(enumerate) : Enumerator([](std::vector<MonitorRecord>& out) { EnumerateMonitors(out); }))
{
}

FullScreenWindowManager::~FullScreenWindowManager()
{
    for (HWND window : windows_)
        ReleaseFullScreenWindow(window);
    DestroyReleasedWindows(windows_);
}

int FullScreenWindowManager::MonitorCount()
{
    TracedLock lock(mutex_, "VTL::MonitorCount");
    return lock ? static_cast<int>(monitors_.size()) : 0;
}

bool FullScreenWindowManager::GetMonitor(int index, MonitorRecord& out)
{
    TracedLock lock(mutex_, "VTL::GetMonitorSize");
    if (!lock || index < 0 || static_cast<std::size_t>(index) >= monitors_.size())
        return false;
    out = monitors_[index];
    return true;
}

HWND FullScreenWindowManager::GetWindow(int index)
{
    TracedLock lock(mutex_, "GetFullScreenWindow");
    if (!lock || index < 0 || static_cast<std::size_t>(index) >= windows_.size())
        return nullptr;
    return windows_[index];
}

void FullScreenWindowManager::RefreshNow()
{
    std::vector<MonitorRecord> fresh;
    enumerate_(fresh);
    {
        TracedLock lock(mutex_, "RefreshFullScreenWindows");
        if (!lock)
            return; // the table stays as it was; the next display change tries again
        monitors_.swap(fresh);
        const std::size_t count = monitors_.size();
        const std::size_t firstHidden = count == 1 ? 0 : count;
        for (std::size_t i = firstHidden; i < windows_.size(); ++i) {
            if (windows_[i])
                VTL::HideWindow(windows_[i]);
        }
        if (windows_.size() < count)
            windows_.resize(count, nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            if (!windows_[i])
                windows_[i] = CreateFullScreenWindow(static_cast<int>(i), monitors_[i].bounds);
            else
                VTL::SetWindowSize(windows_[i], monitors_[i].bounds);
        }
    }
}

void RefreshFullScreenWindows(const std::shared_ptr<FullScreenWindowManager>& manager, bool wait)
{
    auto mainThread = qivcore::threads::GetRegisteredMainThread();
    if (!mainThread || qivcore::threads::CurrentThreadIsMainThread()) {
        manager->RefreshNow();
        return;
    }
    std::shared_ptr<qivcore::threads::OpenOnceGate> gate;
    if (wait)
        gate = std::make_shared<qivcore::threads::OpenOnceGate>(std::make_shared<qivcore::threads::Gate>());
    // A main thread that unregisters drops the call: the waiter is let through at once instead of
    // after a day (the table stays as it was).
    PostOrElse(
        mainThread, [manager, gate] { RefreshAndOpen(manager, gate); },
        [gate] {
            if (gate)
                gate->Open();
        });
    if (gate)
        gate->PassThroughUntil(std::chrono::steady_clock::now() + kRefreshWaitLimit);
}

std::wstring FullScreenWindowClassName(int index)
{
    wchar_t name[32];
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"OpenGL%d", index);
    return name;
}

HWND CreateFullScreenWindow(int index, const qivcore::geom::RectT<int>& bounds)
{
    const std::wstring className = FullScreenWindowClassName(index);
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = FullScreenWindowProc;
    windowClass.hInstance = module;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = className.c_str();
    const ATOM atom = RegisterClassW(&windowClass);
    // A class left registered by a window that could not be destroyed on its own thread is ours.
    const wchar_t* classId = atom ? reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(atom))
                             : GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? className.c_str()
                                                                            : nullptr;
    if (!classId)
        return nullptr;
    HWND window = CreateWindowExW(kExtendedStyle, classId, L"Monitor", kStyle, bounds.left, bounds.top, bounds.width,
                                  bounds.height, nullptr, nullptr, module, nullptr);
    if (window)
        MVN::PlatformWindowManager::Register(window);
    return window;
}

void ReleaseFullScreenWindow(HWND window)
{
    if (window)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    MVN::PlatformWindowManager::RemoveDependency(window);
}

LRESULT CALLBACK FullScreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        if (GetActiveWindow())
            return MA_NOACTIVATE;
        break;
    case WM_ACTIVATEAPP:
        if (IsWindowVisible(window)) {
            if (wParam)
                SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            else
                SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        // No exception may cross into the system's message dispatch (the station is gone after
        // application state 9, and asking for it then throws).
        qivcore::config::ExecuteTopLevelFunction(
            [&] {
                const float scale = VTL::GetViewScaleFactor(window);
                const auto x = static_cast<std::int32_t>(static_cast<float>(static_cast<short>(LOWORD(lParam))) / scale);
                const auto y = static_cast<std::int32_t>(static_cast<float>(static_cast<short>(HIWORD(lParam))) / scale);
                const std::uint32_t kind = message == WM_MOUSEMOVE ? 3 : message == WM_LBUTTONDOWN ? 1 : 2;
                qivcore::messaging::BroadcastMessage(VTL::GetFullScreenWindowStationID(),
                                                     FullScreenMouseMessage(kind, window, x, y));
            },
            "VTL::FullScreenWindowProc");
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace VTL

/*
 * Turns the system's display-change message into a refresh of the full-screen windows followed by
 * a broadcast inside the process. A hidden listener window receives the message, so the thread
 * that enables it has to keep dispatching messages. Stations are made on first request and end
 * with the application state. The listener handle is shared between enabling and destroying, under
 * one mutex.
 */
#include "DisplayChangeMessages.h"

#include "FullScreenWindowManager.h"
#include "WindowUtils.h"

#include "Vistrel/FullScreenDisplays.h"

#include "qivcore/allocator.h"
#include "qivcore/config.h"

#include <mutex>
#include <typeinfo>

namespace VTL {
namespace {

using StationHolder = qivcore::utility::detail::NonAutoPtr<qivcore::messaging::ManagedStation>;

constexpr int kStationEndState = qivcore::appstatemanager::kAppStateTerminated;
constexpr wchar_t kListenerClassName[] = L"InvisibleDisplayChangeNotificationWindow";

// The listener window, made by EnableFullScreenDisplays on its caller's thread.
std::mutex& ListenerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and written with ListenerMutex held; null means that there is no listener.
HWND& ListenerWindow()
{
    static HWND window = nullptr;
    return window;
}

// The listener class is registered once and kept, so that the listener can be made again after
// a shut-down and start-up in one process.
const wchar_t* ListenerClass(HINSTANCE module)
{
    static const ATOM atom = [module] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DisplayChangeListenerWindowProc;
        windowClass.hInstance = module;
        windowClass.lpszClassName = kListenerClassName;
        return RegisterClassW(&windowClass);
    }();
    // CreateWindowExW accepts a class atom in place of the name pointer. If registration failed,
    // the plain name is passed, which still works when the class already exists.
    return atom ? reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(atom)) : kListenerClassName;
}

} // namespace

DisplayConfigurationChanged::DisplayConfigurationChanged() : MessageImpl(ID()) {}

DisplayConfigurationChanged::~DisplayConfigurationChanged() = default;

std::shared_ptr<qivcore::messaging::Message> DisplayConfigurationChanged::Clone() const
{
    return qivcore::allocator::MakeShared<DisplayConfigurationChanged>();
}

qivcore::messaging::MessageID DisplayConfigurationChanged::ID()
{
    // Hashed once from the type name and then reused, so every instance carries the same ID.
    static const qivcore::messaging::MessageID id =
        qivcore::messaging::HashMessageTypeNameToMessageID(typeid(DisplayConfigurationChanged).name());
    return id;
}

FullScreenMouseMessage::FullScreenMouseMessage(std::uint32_t kind, HWND window, std::int32_t x, std::int32_t y)
    : MessageImpl(ID()), kind(kind), window(window), x(x), y(y)
{
}

FullScreenMouseMessage::~FullScreenMouseMessage() = default;

// The copy carries the same window handle; it does not own the window.
std::shared_ptr<qivcore::messaging::Message> FullScreenMouseMessage::Clone() const
{
    return qivcore::allocator::MakeShared<FullScreenMouseMessage>(kind, window, x, y);
}

qivcore::messaging::MessageID FullScreenMouseMessage::ID()
{
    static const qivcore::messaging::MessageID id =
        qivcore::messaging::HashMessageTypeNameToMessageID(typeid(FullScreenMouseMessage).name());
    return id;
}

// The holder comes back empty when the state has already been reached. Otherwise the station is
// put in place before its ID is registered, and is set to be destroyed at that state.
std::shared_ptr<StationHolder> MakeManagedStation(int state)
{
    auto holder = std::make_shared<StationHolder>();
    if (!qivcore::appstatemanager::HasReachedAppStateAlready(state)) {
        const qivcore::utility::ImmutableString id = qivcore::messaging::UniqueStationID();
        holder->Emplace(id);
        qivcore::messaging::RegisterStation(id, 0);
        qivcore::utility::detail::DestroyOnAppState(holder, state);
    }
    return holder;
}

qivcore::utility::ImmutableString GetDisplayConfigurationChangedStationID()
{
    // The station is made by the first caller, and later calls share it. The ID is held
    // separately, so it can still be returned once the station is gone.
    static const std::shared_ptr<StationHolder> station = MakeManagedStation(kStationEndState);
    // Asked first after the end state, no station was made: the holder throws.
    static const qivcore::utility::ImmutableString id = (*station)->GetID();
    return id;
}

qivcore::utility::ImmutableString GetFullScreenWindowStationID()
{
    static const std::shared_ptr<StationHolder> station = MakeManagedStation(kStationEndState);
    // If the empty holder throws, id stays uninitialised and the next call tries again, with the
    // same holder.
    static const qivcore::utility::ImmutableString id = (*station)->GetID();
    return id;
}

void EnableFullScreenDisplays()
{
    HWND desktop = GetDesktopWindow();
    if (!desktop)
        return;
    std::lock_guard<std::mutex> lock(ListenerMutex());
    // A second listener would only repeat every notice; the first one stays.
    if (ListenerWindow())
        return;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    // Without WS_CHILD this is a top-level window, the kind that WM_DISPLAYCHANGE is sent to; a
    // message-only window would not receive it. It is never shown, as WS_VISIBLE is missing.
    ListenerWindow() = CreateWindowExW(0, ListenerClass(module), nullptr, WS_DISABLED | WS_CLIPCHILDREN, 0, 0, 1, 1,
                                       desktop, nullptr, module, nullptr);
}

void DestroyDisplayChangeListenerWindow()
{
    std::lock_guard<std::mutex> lock(ListenerMutex());
    HWND window = ListenerWindow();
    if (!window)
        return;
    // Only the listener's own thread can destroy it; from elsewhere it is closed through its queue.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        DestroyWindow(window);
    else
        PostMessageW(window, WM_CLOSE, 0, 0);
    // Cleared even when the close is merely posted, so a new listener can be made before the old
    // window is gone.
    ListenerWindow() = nullptr;
}

LRESULT CALLBACK DisplayChangeListenerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DISPLAYCHANGE) {
        // No exception may cross into the system's message dispatch.
        qivcore::config::ExecuteTopLevelFunction(&BroadcastDisplayConfigurationChanged,
                                                 "VTL::DisplayChangeListenerWindowProc");
        return 0;
    }
    // Also handles the posted WM_CLOSE, for which the default procedure destroys the window on its
    // own thread.
    return DefWindowProcW(window, message, wParam, lParam);
}

void BroadcastDisplayConfigurationChanged()
{
    const auto manager = CurrentWindowManager();
    if (!manager)
        return;
    // Refreshing comes first, so that receivers of the broadcast find the windows already updated.
    // With no window manager neither step happens.
    RefreshFullScreenWindows(manager, false);
    qivcore::messaging::BroadcastMessage(GetDisplayConfigurationChangedStationID(), DisplayConfigurationChanged());
}

} // namespace VTL

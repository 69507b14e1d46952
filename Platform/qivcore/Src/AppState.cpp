#include "qivcore/appstatemanager.h"
#include "qivcore/debug.h"
#include "qivcore/TestControls.h"

#include <map>
#include <mutex>
#include <vector>

namespace qivcore {
namespace appstatemanager {
namespace {

struct AppState {
    std::recursive_mutex mutex;
    int state = 0;
    std::multimap<int, std::function<void()>> actions; // by state, in registration order
};

AppState& TheState()
{
    static AppState* s = new AppState;
    return *s;
}

void RunContained(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        debug::Trace(1, "qivcore", std::string("App-state action threw: ") + e.what() + "\r\n");
    } catch (...) {
        debug::Trace(1, "qivcore", "App-state action threw an unknown exception\r\n");
    }
}

} // namespace

bool HasReachedAppStateAlready(int state)
{
    AppState& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.state >= state;
}

int GetCurrentAppState()
{
    AppState& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.state;
}

bool WillTerminate()
{
    return HasReachedAppStateAlready(kAppStateTerminating);
}

void AdvanceAppState(int state)
{
    AppState& s = TheState();
    for (;;) {
        // One action at a time, outside the lock: actions may register more or read the state.
        std::function<void()> action;
        {
            std::lock_guard<std::recursive_mutex> lock(s.mutex);
            if (state > s.state)
                s.state = state;
            auto it = s.actions.begin();
            if (it == s.actions.end() || it->first > s.state)
                return;
            action = std::move(it->second);
            s.actions.erase(it);
        }
        RunContained(action);
    }
}

void ExecuteOnAppState(int state, std::function<void()> action)
{
    if (!action)
        return;
    AppState& s = TheState();
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (s.state < state) {
            s.actions.emplace(state, std::move(action));
            return;
        }
    }
    RunContained(action);
}

} // namespace appstatemanager

namespace testing {

void DriveAppStateTo(int state)
{
    appstatemanager::AdvanceAppState(state);
}

void ResetAppState()
{
    auto& s = appstatemanager::TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.state = 0;
    s.actions.clear();
}

} // namespace testing
} // namespace qivcore

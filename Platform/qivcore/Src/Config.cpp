#include "qivcore/config.h"
#include "qivcore/TestControls.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qivcore {
namespace config {
namespace {

enum class InitState { Registered, Completed, Failed };

struct Initializer {
    std::string name;
    unsigned contextFlags = 0;
    InitializeFunction initialize = nullptr;
    std::vector<std::string> dependencies;
    InitState state = InitState::Registered;
};

struct Waiter {
    std::function<void()> done;
    std::function<void()> error;
};

struct Registry {
    std::recursive_mutex mutex;
    std::vector<Initializer> initializers;
    std::map<std::string, InitState> outcomes;
    std::multimap<std::string, Waiter> waiters;
    std::map<std::string, ModuleConfigureFunction> modules;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry; // used by other libraries' static initialisers
    return *registry;
}

// Records an outcome and runs the waiters outside the lock.
void Complete(const std::string& name, bool succeeded)
{
    std::vector<Waiter> ready;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        r.outcomes[name] = succeeded ? InitState::Completed : InitState::Failed;
        auto range = r.waiters.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            ready.push_back(std::move(it->second));
        r.waiters.erase(range.first, range.second);
    }
    for (auto& w : ready) {
        if (succeeded && w.done)
            w.done();
        else if (!succeeded && w.error)
            w.error();
    }
}

} // namespace

InitializerRegistrar::InitializerRegistrar(const char* name, unsigned contextFlags,
                                           InitializeFunction initialize, InitializerHook,
                                           InitializerHook,
                                           const InitializerDependency (&dependencies)[kInitializerDependencyCount])
{
    Initializer init;
    init.name = name ? name : "";
    init.contextFlags = contextFlags;
    init.initialize = initialize;
    for (const auto& d : dependencies)
        if (d.name && *d.name)
            init.dependencies.push_back(d.name);
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.initializers.push_back(std::move(init));
}

void RunRegisteredInitializers()
{
    for (;;) {
        // An index, not a pointer: an initialiser may register others while it runs.
        size_t next = SIZE_MAX;
        InitializeFunction fn = nullptr;
        std::string name;
        {
            Registry& r = TheRegistry();
            std::lock_guard<std::recursive_mutex> lock(r.mutex);
            for (size_t i = 0; i < r.initializers.size() && next == SIZE_MAX; ++i) {
                Initializer& init = r.initializers[i];
                if (init.state != InitState::Registered)
                    continue;
                bool ready = true;
                for (const auto& dep : init.dependencies) {
                    auto it = r.outcomes.find(dep);
                    if (it == r.outcomes.end() || it->second != InitState::Completed) {
                        ready = false;
                        break;
                    }
                }
                if (ready) {
                    next = i;
                    init.state = InitState::Completed; // claimed; the outcome is recorded below
                    fn = init.initialize;
                    name = init.name;
                }
            }
            if (next == SIZE_MAX)
                return;
        }
        bool ok = false;
        try {
            ok = fn ? fn() : true;
        } catch (...) {
            ok = false;
        }
        {
            Registry& r = TheRegistry();
            std::lock_guard<std::recursive_mutex> lock(r.mutex);
            r.initializers[next].state = ok ? InitState::Completed : InitState::Failed;
        }
        Complete(name, ok);
    }
}

bool ExecuteOnInitializationCompleted(const char* name, std::function<void()> done,
                                      std::function<void()> error)
{
    const std::string key = name ? name : "";
    InitState state;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        auto it = r.outcomes.find(key);
        if (it == r.outcomes.end()) {
            r.waiters.emplace(key, Waiter{std::move(done), std::move(error)});
            return false;
        }
        state = it->second;
    }
    if (state == InitState::Completed) {
        if (done)
            done();
        return true;
    }
    if (error)
        error();
    return false;
}

void SetConfigurationForModule(const char* module, ModuleConfigureFunction configure)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.modules[module ? module : ""] = configure;
}

ModuleConfigureFunction GetConfigurationForModule(const char* module)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.modules.find(module ? module : "");
    return it == r.modules.end() ? nullptr : it->second;
}

} // namespace config

namespace testing {

void CompleteInitializer(const std::string& name, bool succeeded)
{
    config::Complete(name, succeeded);
}

void ResetInitializerOutcome(const std::string& name)
{
    auto& r = config::TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.outcomes.erase(name);
    for (auto& init : r.initializers)
        if (init.name == name)
            init.state = config::InitState::Registered;
}

std::vector<RegisteredInitializer> GetRegisteredInitializers()
{
    std::vector<RegisteredInitializer> out;
    auto& r = config::TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (const auto& init : r.initializers)
        out.push_back({init.name, init.contextFlags, init.dependencies});
    return out;
}

} // namespace testing
} // namespace qivcore

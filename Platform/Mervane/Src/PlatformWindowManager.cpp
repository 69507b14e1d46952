/*
 * Keeps a process-wide table of window handles, each with a registered flag and a dependency
 * count, under one mutex. Unregistering a window that still has dependencies clears the flag but
 * keeps the count, and removing the last dependency then drops the entry. A new dependency needs a
 * registered window that still exists.
 */
#include "Mervane/PlatformWindowManager.h"
#include "Mervane/TestControls.h"

#include <map>
#include <mutex>

namespace MVN {
namespace {

struct WindowEntry {
    bool registered = false;
    int dependencies = 0;
};

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<HWND, WindowEntry>& Registry()
{
    static std::map<HWND, WindowEntry> registry;
    return registry;
}

// Drops an entry that no longer says anything.
void EraseIfUnused(std::map<HWND, WindowEntry>::iterator it)
{
    // The caller already holds the registry mutex, which is not recursive. It must not use the
    // iterator afterwards, since the entry may be gone.
    if (!it->second.registered && it->second.dependencies == 0)
        Registry().erase(it);
}

} // namespace

void PlatformWindowManager::Register(HWND window)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Creates the entry if there is none; an existing one keeps its count, so registering twice
    // equals registering once.
    Registry()[window].registered = true;
}

void PlatformWindowManager::Unregister(HWND window)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(window);
    if (it == Registry().end())
        return;
    it->second.registered = false;
    EraseIfUnused(it);
}

bool PlatformWindowManager::IsRegistered(HWND window)
{
    if (!window)
        return false;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(window);
    if (it == Registry().end() || !it->second.registered)
        return false;
    // A destroyed window's handle may be reused by a new window that nobody registered.
    if (!IsWindow(window)) {
        Registry().erase(it);
        return false;
    }
    return true;
}

bool PlatformWindowManager::AddDependency(HWND window)
{
    if (!window)
        return false;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(window);
    if (it == Registry().end() || !it->second.registered)
        return false;
    if (!IsWindow(window)) {
        // Destroyed since it was registered; its handle may come back for another window.
        if (it->second.dependencies == 0)
            Registry().erase(it);
        else
            it->second.registered = false;
        return false;
    }
    ++it->second.dependencies;
    return true;
}

void PlatformWindowManager::RemoveDependency(HWND window)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(window);
    // An unmatched call stops here, which keeps the count from going below zero.
    if (it == Registry().end() || it->second.dependencies == 0)
        return;
    // Works for an unregistered window too, so drawing that began before Unregister can still
    // release it: a count of 1 drops to 0 and the entry goes.
    --it->second.dependencies;
    EraseIfUnused(it);
}

namespace testing {

int GetWindowDependencyCount(HWND window)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Uses find, because indexing would add an entry for an unknown window.
    auto it = Registry().find(window);
    return it == Registry().end() ? 0 : it->second.dependencies;
}

void ClearWindowRegistry()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().clear();
}

} // namespace testing
} // namespace MVN

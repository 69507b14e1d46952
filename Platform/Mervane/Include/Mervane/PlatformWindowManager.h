#pragma once
#include <windows.h>

namespace MVN {

// The windows that media may be drawn into. A window is registered by whoever owns it; drawing
// code adds a dependency on it while it draws there. Null handles are accepted and ignored.
class PlatformWindowManager {
public:
    static void Register(HWND window);
    static void Unregister(HWND window);
    // False also for a registered window that has since been destroyed.
    static bool IsRegistered(HWND window);
    // True when the dependency was taken: false for a null, unregistered or destroyed window.
    static bool AddDependency(HWND window);
    // A window without dependencies is left as it is.
    static void RemoveDependency(HWND window);
};

} // namespace MVN

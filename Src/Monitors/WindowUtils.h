#pragma once
#include <windows.h>

#include "MonitorTable.h"

#include <functional>
#include <memory>
#include <vector>

namespace VTL {

class FullScreenWindowManager;

// Makes the process-wide full-screen window manager and fills its monitor table (waiting for the
// refresh on the main thread); does nothing while a manager exists.
void InitializeWindowUtils();
// The same with another source of monitor tables than the machine's (tests describe layouts).
void InitializeWindowUtils(std::function<void(std::vector<MonitorRecord>&)> enumerate);
// Destroys the display-change listener and lets the manager go.
void TerminateWindowUtils();

// The process-wide manager, empty outside InitializeWindowUtils .. TerminateWindowUtils.
std::shared_ptr<FullScreenWindowManager> CurrentWindowManager();

// The full-screen window of a monitor index, or null.
HWND GetFullScreenWindow(int index);

} // namespace VTL

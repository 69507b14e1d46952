#pragma once
// Test-only controls of the media foundation library.
#include <windows.h>

namespace MVN {
namespace testing {

// The answer of IsGPUAccelerationAvailable (true at start).
void SetGPUAccelerationAvailable(bool available);

// Dependencies added and not yet removed; 0 for an unknown window.
int GetWindowDependencyCount(HWND window);
// Forgets every registered window and dependency.
void ClearWindowRegistry();

} // namespace testing
} // namespace MVN

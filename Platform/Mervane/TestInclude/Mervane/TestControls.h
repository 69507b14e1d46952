#pragma once
// Test-only controls of the media foundation library.
#include <windows.h>

#include <cstdint>

#include "TarselFoundation/ParamColor.h"

namespace MVN {
namespace testing {

// The answer of IsGPUAccelerationAvailable (true at start).
void SetGPUAccelerationAvailable(bool available);

// Dependencies added and not yet removed; 0 for an unknown window.
int GetWindowDependencyCount(HWND window);
// Forgets every registered window and dependency.
void ClearWindowRegistry();

// Display settings as the host registers them; the initial values are those that readers use
// when no settings class is registered.
struct DisplaySettingsValues {
    bool prefer10BitOutput = false;
    bool allowHDROutput = true;
    std::uint32_t upScaleSmoothing = 0;
    std::uint32_t downScaleSmoothing = 1;
    std::int32_t swapChainScaling = 0;
    Tarsel::ParamColor<unsigned char> backgroundColor{0, 0, 0};
};
// Registers a display-settings class with the core library's class factory whose instances answer
// values (replacing an earlier registration); Unregister removes it, so none can be made.
void RegisterDisplaySettings(const DisplaySettingsValues& values);
void UnregisterDisplaySettings();
// Instances made through the class factory since the process started.
unsigned GetDisplaySettingsInstancesMade();

} // namespace testing
} // namespace MVN

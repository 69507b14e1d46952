#pragma once
#include "Vistrel/ResultCodes.h"

#include "qivcore/oscomponents.h"

namespace VTL {

// Whether DirectX display may be used: SUCCESS, or why not (switched off, no GPU acceleration,
// or a driver that fails the compatibility rule). The switch and the rule are read once.
ResultCode GetDirectXDisplayStatus();

// The framework choice of start-up and the surface factory.
void SelectDisplayFrameworks(bool* useOpenGL, bool* useDirectX);

// False when a display driver named NVIDIA with a version in [lower, upper] is installed; true
// when no component registry exists.
bool PassesDriverCompatibilityRule(const qivcore::utility::OSComponentVersion& lower,
                                   const qivcore::utility::OSComponentVersion& upper);

} // namespace VTL

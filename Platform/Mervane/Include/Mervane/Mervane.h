#pragma once

namespace MVN {

// Whether GPU devices may be used at all; callers ask before they touch one.
bool IsGPUAccelerationAvailable();

} // namespace MVN

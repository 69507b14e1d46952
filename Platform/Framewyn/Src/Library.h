#pragma once
#include <cstdint>

namespace FWY {

// Test switches and counters (see TestControls.h).
bool FrameCreationFails();
bool FrameCopyFails();
void CountSuccessfulCopy();
bool TestKernelsBroken();
bool TestKernelsFault();
// +1 when a frame is made, -1 when it is destroyed.
void CountFrame(int change);

} // namespace FWY

#pragma once
#include <cstdint>

namespace FWY {

// Test switches and counters (see TestControls.h).
bool FrameCreationFails();
bool FrameCopyFails();
void CountSuccessfulCopy();

} // namespace FWY

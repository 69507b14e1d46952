// Pixel memory of host frames.
#pragma once

#include <cstddef>

namespace FWY {

// Host frames' pixel memory is 64-byte aligned.
constexpr std::size_t kHostFrameAlignment = 64;

// A block of at least bytes; null when there is no memory. A large block that a frame of the
// same size gave back is handed out again: a frame path makes frames of one size every frame,
// and each fresh page costs its first write a fault.
void* AllocateHostFrameMemory(std::size_t bytes);
// Gives back a block of AllocateHostFrameMemory with the size it was asked for (null is ignored).
void FreeHostFrameMemory(void* block, std::size_t bytes);

} // namespace FWY

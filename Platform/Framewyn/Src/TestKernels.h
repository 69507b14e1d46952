#pragma once
// The two self-test kernels a GPU frame runs on its own buffer.
#include <cstddef>
#include <cstdint>

#include "Kestrum/Kestrum.h"

namespace FWY {

enum class TestKernel {
    Write,  // fills every byte of the buffer with a pattern of its index; checked on the host
    Reduce, // sums the pattern in blocks of 64 bytes into a second buffer; checked on the host
};

// 0 when the kernel ran and computed the expected answer; negative when it could not be built
// or launched or answered wrongly. The buffer's contents are overwritten.
std::int32_t RunTestKernel(KSM::Device& device, void* buffer, std::size_t size, TestKernel kernel);

} // namespace FWY

#pragma once
// Buffers in the memory of a GPU device, by the device's framework.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Kestrum/Kestrum.h"

namespace FWY {

class GPUBuffer {
public:
    virtual ~GPUBuffer() = default;
    // cl_mem or ID3D12Resource*.
    virtual void* GetNative() const = 0;
};

// A buffer of size bytes on the device (zeroed with clear). When the device is short of memory
// it is asked to purge that much and the allocation is tried once more.
std::int32_t AllocateGPUBuffer(KSM::Device& device, std::size_t size, bool clear, std::unique_ptr<GPUBuffer>& buffer);

// Queues a copy of size bytes between two buffers of the device on its compute stream.
std::int32_t CopyGPUBuffer(KSM::Device& device, void* source, void* destination, std::size_t size);

// Blocking transfers between a buffer of the device and host memory, after the work queued on
// the device's compute stream (DirectX devices stage through an upload or readback buffer).
std::int32_t ReadGPUBuffer(KSM::Device& device, void* buffer, std::size_t size, void* host);
std::int32_t WriteGPUBuffer(KSM::Device& device, void* buffer, std::size_t size, const void* host);

} // namespace FWY

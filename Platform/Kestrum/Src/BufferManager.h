#pragma once
// The device's two memory managers: device memory and host-accessible memory.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"

namespace KSM {

class DeviceBase;

class BufferManager final : public MemoryManager {
public:
    BufferManager(DeviceBase& device, bool hostAccessible);
    // Gives every buffer back: the device's context goes with it.
    ~BufferManager() override;

    void* Allocate(std::uint64_t size, std::uint64_t alignment, std::uint64_t flags) override;
    void Free(void* buffer, const std::shared_ptr<Event>& event) override;

    // With waitForDeferred the deferred frees are waited for and done first.
    testing::MemoryCounts Count(bool waitForDeferred);

private:
    // Gives back the deferred buffers whose event has completed (all of them with wait).
    void ReleaseCompleted(bool wait);

    DeviceBase& device_;
    const bool hostAccessible_;
    std::mutex mutex_;
    std::map<void*, std::uint64_t> live_;
    std::vector<std::pair<void*, std::shared_ptr<Event>>> deferred_;
};

} // namespace KSM

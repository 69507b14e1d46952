#pragma once
#include "Kestrum/Kestrum.h"

#include <cstdint>
#include <memory>

namespace VTL {
namespace DirectXPool {

// Acquires through acquire(); while that fails and a compute device is given, asks the device's
// surfaces to free bytesWanted() bytes and tries again: at most twice more, and not after a
// request that freed nothing. The size is worked out only when a retry needs it.
template <typename Acquire, typename BytesWanted>
auto AcquireWithPurgeRetry(const std::shared_ptr<KSM::Device>& computeDevice, BytesWanted bytesWanted,
                           Acquire acquire) -> decltype(acquire())
{
    constexpr int kMaxRetries = 2;
    auto result = acquire();
    for (int retry = 0; !result && computeDevice && retry < kMaxRetries; ++retry) {
        if (computeDevice->PurgeMemory(bytesWanted()) == 0)
            break;
        result = acquire();
    }
    return result;
}

} // namespace DirectXPool
} // namespace VTL

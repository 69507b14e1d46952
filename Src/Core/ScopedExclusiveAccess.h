#pragma once
#include "Kestrum/Kestrum.h"

#include <memory>
#include <utility>

namespace VTL {

// Holds a device's exclusive access for a scope, so that no exit path leaves the device locked.
// Without a device it does nothing.
class ScopedExclusiveAccess {
public:
    ScopedExclusiveAccess(std::shared_ptr<KSM::Device> device, const char* label) : device_(std::move(device))
    {
        if (device_)
            device_->AcquireExclusiveAccess(label);
    }
    ~ScopedExclusiveAccess()
    {
        if (device_)
            device_->ReleaseExclusiveAccess();
    }
    ScopedExclusiveAccess(const ScopedExclusiveAccess&) = delete;
    ScopedExclusiveAccess& operator=(const ScopedExclusiveAccess&) = delete;

private:
    std::shared_ptr<KSM::Device> device_;
};

} // namespace VTL

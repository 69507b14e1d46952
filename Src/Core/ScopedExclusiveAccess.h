#pragma once
#include "Kestrum/Kestrum.h"

#include <memory>
#include <utility>

namespace VTL {

// A device's exclusive access as this library takes it: every acquisition made through these is
// counted for the calling thread, so that a second device can be taken while one is held without
// two threads ever waiting on each other (see ScopedSecondExclusiveAccess). Labels must outlive
// the acquisition (string literals).
void AcquireCountedExclusiveAccess(KSM::Device& device, const char* label);
void ReleaseCountedExclusiveAccess(KSM::Device& device);

// Holds a device's exclusive access for a scope, so that no exit path leaves the device locked.
// Without a device it does nothing.
class ScopedExclusiveAccess {
public:
    ScopedExclusiveAccess(std::shared_ptr<KSM::Device> device, const char* label) : device_(std::move(device))
    {
        if (device_)
            AcquireCountedExclusiveAccess(*device_, label);
    }
    ~ScopedExclusiveAccess()
    {
        if (device_)
            ReleaseCountedExclusiveAccess(*device_);
    }
    ScopedExclusiveAccess(const ScopedExclusiveAccess&) = delete;
    ScopedExclusiveAccess& operator=(const ScopedExclusiveAccess&) = delete;

private:
    std::shared_ptr<KSM::Device> device_;
};

// Holds other's exclusive access for a scope while the calling thread holds held's. Two devices
// are always taken in one order (by address): when other comes first, held's counted acquisitions
// are given up while other's is waited for and taken back right after, so held is held again when
// the constructor returns. Acquisitions of held made outside this library cannot be given up.
// Without other, or with other the same device as held, it only takes other's access (if any).
class ScopedSecondExclusiveAccess {
public:
    ScopedSecondExclusiveAccess(const std::shared_ptr<KSM::Device>& held, std::shared_ptr<KSM::Device> other,
                                const char* label);
    ~ScopedSecondExclusiveAccess();
    ScopedSecondExclusiveAccess(const ScopedSecondExclusiveAccess&) = delete;
    ScopedSecondExclusiveAccess& operator=(const ScopedSecondExclusiveAccess&) = delete;

private:
    std::shared_ptr<KSM::Device> other_;
};

} // namespace VTL

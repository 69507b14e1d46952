#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include <cstdint>
#include <memory>

namespace KSM {
class ComputeEvent;
}

namespace VTL {

// Synchronises one GPU-compute device with the Direct3D 12 queues through a fence: the compute
// side signals rising values behind its work, the display side waits for them on the GPU.
// Wrappers are held by shared references made with their concrete class, which destroys them.
class IDirectXKSMDeviceWrapper {
public:
    // Queues a signal of the next fence value behind the work that event marks; value is what
    // the display side waits for.
    virtual ResultCode Signal(const std::shared_ptr<KSM::ComputeEvent>& event, std::uint64_t& value) = 0;
    // Not AddRef'd; valid while the caller holds the wrapper.
    virtual ID3D12Fence* GetFence() = 0;
    // Waits on the host for the last compute event while the compute device lives.
    virtual void NotifyDeviceChanged() = 0;
    virtual void ResetLastEvent() = 0;
    // Whether the compute work behind a value that Signal gave ended in an error. Its fence value
    // is signalled all the same (a value never reached would stall the display queue for every
    // surface), so the display reads this to drop that frame instead of showing it.
    virtual bool DidComputeWorkFail(std::uint64_t value) = 0;

protected:
    ~IDirectXKSMDeviceWrapper() = default;
};

} // namespace VTL

#pragma once
#include "DirectX/Interop/IDirectXKSMDeviceWrapper.h"
#include "UniqueHandle.h"

#include <cuda.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace KSM {
class ComputeEvent;
class Device;
} // namespace KSM

namespace VTL {

// The wrapper of a CUDA device: a shared fence, imported into CUDA as an external semaphore on the
// first Signal, which the device's compute stream signals behind its queued work.
class DirectXCUDADeviceWrapper final : public IDirectXKSMDeviceWrapper,
                                       public std::enable_shared_from_this<DirectXCUDADeviceWrapper> {
    struct ConstructionKey {};

public:
    // Empty (traced) when the devices are missing, the device is not a CUDA one (not traced), or
    // the shared fence cannot be made.
    static std::shared_ptr<IDirectXKSMDeviceWrapper> Create(const std::shared_ptr<KSM::Device>& device,
                                                            const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device);

    // Made by Create; takes over sharedHandle.
    DirectXCUDADeviceWrapper(ConstructionKey, std::weak_ptr<KSM::Device> device, Microsoft::WRL::ComPtr<ID3D12Fence> fence,
                             UniqueHandle sharedHandle);
    DirectXCUDADeviceWrapper(const DirectXCUDADeviceWrapper&) = delete;
    DirectXCUDADeviceWrapper& operator=(const DirectXCUDADeviceWrapper&) = delete;
    // Waits for the last event while the device lives, then destroys the semaphore and closes the
    // handle.
    virtual ~DirectXCUDADeviceWrapper();

    ResultCode Signal(const std::shared_ptr<KSM::ComputeEvent>& event, std::uint64_t& value) override;
    ID3D12Fence* GetFence() override;
    void NotifyDeviceChanged() override;
    void ResetLastEvent() override;
    // CUDA signals from its stream and reports no status: false.
    bool DidComputeWorkFail(std::uint64_t value) override;

private:
    ResultCode ImportSemaphore();
    void DestroySemaphore();

    std::weak_ptr<KSM::Device> device_;
    Microsoft::WRL::ComPtr<ID3D12Fence> fence_;
    std::mutex mutex_;
    std::uint64_t lastValue_ = 0;
    UniqueHandle sharedHandle_;
    CUexternalSemaphore semaphore_ = nullptr;
    std::shared_ptr<KSM::ComputeEvent> lastEvent_;
};

} // namespace VTL

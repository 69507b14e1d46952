/*
 * Finds or makes the fence wrapper that ties a compute device to Direct3D 12.
 * FindOrCreateKSMDeviceWrapper looks in the shared map under the mutex, calls MakeKSMDeviceWrapper
 * with the mutex released, then locks again to store the result. MakeKSMDeviceWrapper picks the
 * concrete class by the device's framework.
 */
#include "DirectX/Interop/DirectXKSMDeviceWrapper.h"

#include "DirectX/Interop/DirectXCUDADeviceWrapper.h"
#include "DirectX/Interop/DirectXOpenCLDeviceWrapper.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

namespace VTL {

std::shared_ptr<IDirectXKSMDeviceWrapper> MakeKSMDeviceWrapper(const std::shared_ptr<KSM::Device>& device,
                                                               const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device)
{
    // Must precede the GetFramework call below. FindOrCreateKSMDeviceWrapper does no null check of
    // its own and relies on this one.
    if (!device)
        return nullptr;
    switch (device->GetFramework()) {
    case KSM::DeviceFramework::CUDA: {
        std::shared_ptr<IDirectXKSMDeviceWrapper> wrapper = DirectXCUDADeviceWrapper::Create(device, d3d12Device);
        if (!wrapper)
            VTL_DX_TRACE(5, "[DirectX] Error: failed to create directx cuda device wrapper.");
        return wrapper;
    }
    case KSM::DeviceFramework::OpenCL: {
        std::shared_ptr<IDirectXKSMDeviceWrapper> wrapper = DirectXOpenCLDeviceWrapper::Create(device, d3d12Device);
        if (!wrapper)
            VTL_DX_TRACE(5, "[DirectX] Error: failed to create directx opencl device wrapper.");
        return wrapper;
    }
    case KSM::DeviceFramework::DirectX:
        VTL_DX_TRACE(6, "[DirectX] Error: KSMDevice wrapper unimplemented for the given framework.");
        return nullptr;
    default:
        return nullptr;
    }
}

std::shared_ptr<IDirectXKSMDeviceWrapper> FindOrCreateKSMDeviceWrapper(
    DirectXContext::WrapperMap& wrappers, std::mutex& mutex, const std::shared_ptr<KSM::Device>& device,
    const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device)
{
    const std::weak_ptr<KSM::Device> key(device);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = wrappers.find(key);
        if (found != wrappers.end())
            return found->second;
    }
    std::shared_ptr<IDirectXKSMDeviceWrapper> wrapper = MakeKSMDeviceWrapper(device, d3d12Device);
    if (!wrapper)
        return nullptr;
    // Declared after wrapper, so it unlocks first on return. When another thread stored its
    // wrapper in the meantime, try_emplace leaves this one unmoved and it is destroyed outside the
    // lock.
    std::lock_guard<std::mutex> lock(mutex);
    return wrappers.try_emplace(key, std::move(wrapper)).first->second;
}

} // namespace VTL

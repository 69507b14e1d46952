#pragma once
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Interop/IDirectXKSMDeviceWrapper.h"

#include <memory>
#include <mutex>

namespace VTL {

// The wrapper of a compute device in the context's map: the one already there (whether or not
// its device still lives), else a new one for a CUDA or OpenCL device, added to the map. Empty
// for other frameworks and when making it failed (traced); nothing is stored then, so the next
// request tries again. mutex guards the map and is not held while a wrapper is made; when two
// threads make one for the same device at once, the first to store it wins and both get it.
std::shared_ptr<IDirectXKSMDeviceWrapper> FindOrCreateKSMDeviceWrapper(
    DirectXContext::WrapperMap& wrappers, std::mutex& mutex, const std::shared_ptr<KSM::Device>& device,
    const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device);

// A new wrapper for the device by its framework; empty (traced for CUDA, OpenCL and DirectX
// devices) when there is none.
std::shared_ptr<IDirectXKSMDeviceWrapper> MakeKSMDeviceWrapper(const std::shared_ptr<KSM::Device>& device,
                                                               const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device);

} // namespace VTL

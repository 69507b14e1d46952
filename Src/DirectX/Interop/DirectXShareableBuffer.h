#pragma once
#include "DirectX/Commands/DirectXResource.h"
#include "UniqueHandle.h"

#include "qivcore/allocator.h"

#include <cuda.h>

#include <cstdint>
#include <string>

namespace VTL {

// A buffer in a shared heap, exported as an NT handle and imported into CUDA as external memory,
// so that CUDA writes a frame through a device pointer that Direct3D 12 reads. The CUDA calls use
// the CUDA context current on the calling thread.
class DirectXShareableBuffer : public DirectXResource {
public:
    using DirectXResource::DirectXResource;
    // Unmaps from CUDA and closes the handle; Release leaves both to it.
    ~DirectXShareableBuffer() override;

    // Makes the NT handle, once.
    ResultCode MakeSharedHandle();
    // Imports the handle into CUDA and maps the whole buffer.
    ResultCode MapToCUDA();
    void UnmapFromCUDA();
    // Maps first when not mapped; 0 when mapping failed.
    CUdeviceptr GetCUDADevicePointer();

private:
    UniqueHandle sharedHandle_;
    CUexternalMemory externalMemory_ = nullptr;
    CUdeviceptr devicePointer_ = 0;
};

// Empty on failure (traced by the failing step).
qivcore::allocator::UniquePtr<DirectXShareableBuffer> CreateDirectXShareableBuffer(
    const Microsoft::WRL::ComPtr<ID3D12Device>& device, std::uint64_t size, D3D12_RESOURCE_STATES initialState,
    bool mapToCUDA, const std::wstring& name);

} // namespace VTL

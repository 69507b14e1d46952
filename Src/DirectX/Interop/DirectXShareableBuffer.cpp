/*
 * Creates a Direct3D 12 buffer that CUDA can write through a device pointer.
 * CreateDirectXShareableBuffer makes the resource in a shared heap, exports a handle with
 * MakeSharedHandle and, on request, imports it with MapToCUDA; otherwise GetCUDADevicePointer maps
 * on first use. The handle must exist before mapping. externalMemory_ and devicePointer_ record
 * the mapping, and UnmapFromCUDA, also run by the destructor, clears both.
 */
#include "DirectX/Interop/DirectXShareableBuffer.h"

#include "CudaDriverApi.h"
#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

#include <directx/d3dx12.h>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// Keeps running out of memory apart from other CUDA errors, so a caller can tell it from a general
// failure.
ResultCode CudaFailureCode(CUresult result)
{
    return result == CUDA_ERROR_OUT_OF_MEMORY ? GENERIC_OUT_OF_MEMORY : GENERIC_FAILURE;
}

} // namespace

qivcore::allocator::UniquePtr<DirectXShareableBuffer> CreateDirectXShareableBuffer(const ComPtr<ID3D12Device>& device,
                                                                                   std::uint64_t size,
                                                                                   D3D12_RESOURCE_STATES initialState,
                                                                                   bool mapToCUDA,
                                                                                   const std::wstring& name)
{
    if (size == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: buffer size can't be 0.");
        return nullptr;
    }
    const CD3DX12_RESOURCE_DESC description = CD3DX12_RESOURCE_DESC::Buffer(size);
    // The shared heap flag is what permits CreateSharedHandle on this resource later. On each
    // early return below, the owning pointer destroys the buffer, whose destructor undoes whatever
    // was done so far.
    qivcore::allocator::UniquePtr<DirectXShareableBuffer> buffer = CreateDirectXResource<DirectXShareableBuffer>(
        device, &description, D3D12_HEAP_FLAG_SHARED, initialState, nullptr, name);
    if (!buffer)
        return nullptr;
    if (buffer->MakeSharedHandle() < 0)
        return nullptr;
    if (mapToCUDA && buffer->MapToCUDA() < 0)
        return nullptr;
    return buffer;
}

DirectXShareableBuffer::~DirectXShareableBuffer()
{
    // Runs before the members are destroyed, so the CUDA side is dropped while the shared handle
    // is still open.
    UnmapFromCUDA();
}

ResultCode DirectXShareableBuffer::MakeSharedHandle()
{
    if (!resource_ || !device_)
        return GENERIC_FAILURE;
    if (sharedHandle_) {
        VTL_DX_TRACE(5, "[DirectX] Warnning: shared handle already exist, resource may have already been mapped.");
        return GENERIC_FAILURE;
    }
    HANDLE handle = nullptr;
    const HRESULT hr = device_->CreateSharedHandle(resource_.Get(), nullptr, GENERIC_ALL, nullptr, &handle);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: CreateSharedHandle failed: ", hr);
    sharedHandle_.Reset(handle);
    return 0;
}

ResultCode DirectXShareableBuffer::MapToCUDA()
{
    if (!device_)
        return GENERIC_FAILURE;
    const D3D12_RESOURCE_DESC description = GetDesc();
    // The import needs the size of the allocation, not of the buffer. With the usual 64 KB
    // alignment, a buffer of 1,000,000 bytes occupies 16 blocks, or 1,048,576 bytes.
    const std::uint64_t size = GetResourceAllocationInfo(device_.Get(), description).SizeInBytes;

    CUDA_EXTERNAL_MEMORY_HANDLE_DESC memoryDescription{};
    memoryDescription.type = CU_EXTERNAL_MEMORY_HANDLE_TYPE_D3D12_RESOURCE;
    memoryDescription.handle.win32.handle = sharedHandle_.Get();
    memoryDescription.handle.win32.name = nullptr;
    memoryDescription.size = size;
    // CUDA requires the dedicated flag when the imported handle is that of a Direct3D 12 resource.
    memoryDescription.flags = CUDA_EXTERNAL_MEMORY_DEDICATED;
    CUexternalMemory memory = nullptr;
    CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuImportExternalMemory, &memory, &memoryDescription);
    if (result != CUDA_SUCCESS) {
        VTL_DX_TRACE(6, "[DirectX] Error: cudaImportExternalMemory failed: " << KSM::GetCUDAErrorString(result));
        externalMemory_ = nullptr;
        return CudaFailureCode(result);
    }
    externalMemory_ = memory;

    CUDA_EXTERNAL_MEMORY_BUFFER_DESC bufferDescription{};
    bufferDescription.offset = 0;
    bufferDescription.size = size;
    bufferDescription.flags = 0;
    CUdeviceptr pointer = 0;
    result = CallCudaDriver(GetCudaDriverApiTable().cuExternalMemoryGetMappedBuffer, &pointer, externalMemory_,
                            &bufferDescription);
    if (result != CUDA_SUCCESS) {
        VTL_DX_TRACE(6, "[DirectX] Error: cuExternalMemoryGetMappedBuffer failed: " << KSM::GetCUDAErrorString(result));
        // Undoes the import, so the object is back in its unmapped state and a later
        // GetCUDADevicePointer can try both steps again.
        CallCudaDriver(GetCudaDriverApiTable().cuDestroyExternalMemory, externalMemory_);
        externalMemory_ = nullptr;
        devicePointer_ = 0;
        return CudaFailureCode(result);
    }
    devicePointer_ = pointer;
    return 0;
}

void DirectXShareableBuffer::UnmapFromCUDA()
{
    // Destroying the external memory does not free the buffer mapped from it; CUDA wants that
    // released separately with cuMemFree, as done below. Failures are only traced and both fields
    // are cleared, so a second call does nothing.
    if (externalMemory_) {
        const CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuDestroyExternalMemory, externalMemory_);
        if (result != CUDA_SUCCESS)
            VTL_DX_TRACE(6, "[DirectX] Error: cudaDestroyExternalMemory failed: " << KSM::GetCUDAErrorString(result));
        externalMemory_ = nullptr;
    }
    if (devicePointer_) {
        const CUresult result = CallCudaDriver(GetCudaDriverApiTable().cuMemFree, devicePointer_);
        if (result != CUDA_SUCCESS)
            VTL_DX_TRACE(6, "[DirectX] Error: cudaFree failed: " << KSM::GetCUDAErrorString(result));
        devicePointer_ = 0;
    }
}

CUdeviceptr DirectXShareableBuffer::GetCUDADevicePointer()
{
    // The result code is dropped on purpose of the return type: a failed mapping leaves
    // devicePointer_ at 0, which is what the caller checks.
    if (!devicePointer_)
        MapToCUDA();
    return devicePointer_;
}

} // namespace VTL

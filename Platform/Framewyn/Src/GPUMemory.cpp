// Allocates, copies, reads and writes raw GPU buffers, choosing OpenCL or Direct3D 12 calls by the
// device's framework and returning kResult_NotSupported for others. Buffers travel as untyped
// native handles, so a handle must come from the same framework as the device it is used with: a
// cl_mem or an ID3D12Resource pointer. An allocation that runs short of memory asks the device to
// purge and is tried once more. Direct3D copies are waited for, while OpenCL copies are only
// submitted. The version macro has to stand before the OpenCL header, which reads it to select its
// declarations.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstring>

#include <windows.h>

#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>
#include <directx/d3dx12.h>
#include <dxguids/dxguids.h>
#include <wrl/client.h>

#include "Framewyn/Framewyn.h"
#include "GPUMemory.h"

using Microsoft::WRL::ComPtr;

namespace FWY {
namespace {

// Takes over the reference that clCreateBuffer returned, without retaining it again, so each
// cl_mem may be wrapped only once. OpenCL delays the actual deletion until queued commands that
// use the memory have finished.
class OpenCLBuffer final : public GPUBuffer {
public:
    explicit OpenCLBuffer(cl_mem memory) : memory_(memory) {}
    ~OpenCLBuffer() override { clReleaseMemObject(memory_); }
    void* GetNative() const override { return memory_; }

private:
    cl_mem memory_;
};

// Holds a counted reference. Direct3D 12 does not keep a resource alive for work still running on
// the GPU, so the owner must outlast that work.
class DirectXBuffer final : public GPUBuffer {
public:
    explicit DirectXBuffer(ComPtr<ID3D12Resource> resource) : resource_(std::move(resource)) {}
    void* GetNative() const override { return resource_.Get(); }

private:
    ComPtr<ID3D12Resource> resource_;
};

// Separates errors that freeing memory may cure from the rest; it decides both whether to retry
// and which result code the caller sees.
bool IsShortOfMemory(cl_int error)
{
    return error == CL_MEM_OBJECT_ALLOCATION_FAILURE || error == CL_OUT_OF_RESOURCES ||
           error == CL_OUT_OF_HOST_MEMORY;
}

std::int32_t AllocateOpenCL(KSM::Device& device, std::size_t size, bool clear, std::unique_ptr<GPUBuffer>& buffer)
{
    cl_context context = device.GetOpenCLContext();
    auto stream = device.GetComputeStream();
    auto queue = static_cast<cl_command_queue>(stream->GetNativeHandle());
    if (!context || !queue)
        return kResult_NotSupported;
    cl_int error = CL_SUCCESS;
    cl_mem memory = clCreateBuffer(context, CL_MEM_READ_WRITE, size, nullptr, &error);
    // The second attempt is made only if the purge freed something. It overwrites error, so the
    // code returned below describes the last attempt.
    if (!memory && IsShortOfMemory(error) && device.PurgeMemory(size) > 0)
        memory = clCreateBuffer(context, CL_MEM_READ_WRITE, size, nullptr, &error);
    if (!memory)
        return IsShortOfMemory(error) ? kResult_OutOfMemory : kResult_Failed;
    // Ownership passes to the buffer before the fill, so a failed fill only has to reset it to
    // release the memory.
    buffer = std::make_unique<OpenCLBuffer>(memory);
    if (clear) {
        const cl_uchar zero = 0;
        // The one-byte pattern is repeated over the whole size, which therefore needs no
        // particular alignment.
        if (clEnqueueFillBuffer(queue, memory, &zero, sizeof(zero), 0, size, 0, nullptr, nullptr) != CL_SUCCESS) {
            buffer.reset();
            return kResult_Failed;
        }
        // Hands the fill to the device without waiting, so it may still be running when the
        // function returns.
        clFlush(queue);
    }
    return kResult_Success;
}

std::int32_t AllocateDirectX(KSM::Device& device, std::size_t size, std::unique_ptr<GPUBuffer>& buffer)
{
    auto* d3d12 = static_cast<ID3D12Device*>(device.GetNativeHandle());
    if (!d3d12)
        return kResult_NotSupported;
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT);
    // The unordered access flag is what lets compute shaders write to the buffer.
    const auto description = CD3DX12_RESOURCE_DESC::Buffer(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    // Committed resources start zeroed, so clearing needs no work of its own.
    auto create = [&](ComPtr<ID3D12Resource>& resource) {
        return d3d12->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &description, D3D12_RESOURCE_STATE_COMMON,
                                              nullptr, IID_PPV_ARGS(&resource));
    };
    ComPtr<ID3D12Resource> resource;
    HRESULT hr = create(resource);
    // The same rule as for OpenCL: one retry, only for lack of memory and only if the purge freed
    // something.
    if (hr == E_OUTOFMEMORY && device.PurgeMemory(size) > 0)
        hr = create(resource);
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? kResult_OutOfMemory : kResult_Failed;
    buffer = std::make_unique<DirectXBuffer>(resource);
    return kResult_Success;
}

std::int32_t CopyDirectX(KSM::Device& device, ID3D12Resource* source, ID3D12Resource* destination, std::size_t size)
{
    auto* d3d12 = static_cast<ID3D12Device*>(device.GetNativeHandle());
    auto stream = device.GetComputeStream();
    auto* queue = static_cast<ID3D12CommandQueue*>(stream->GetNativeHandle());
    if (!d3d12 || !queue)
        return kResult_NotSupported;
    // Each copy builds its own allocator and list, so calls share no recording state that would
    // need resetting.
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    if (FAILED(d3d12->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COMPUTE, IID_PPV_ARGS(&allocator))) ||
        FAILED(d3d12->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COMPUTE, allocator.Get(), nullptr,
                                        IID_PPV_ARGS(&list))))
        return kResult_Failed;
    // Buffers in the common state are promoted to copy states by the copy and decay back after.
    list->CopyBufferRegion(destination, 0, source, 0, size);
    // A list must be closed before it can be executed, and errors made while recording are
    // reported only here.
    if (FAILED(list->Close()))
        return kResult_Failed;
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    // The allocator and the list must outlive the GPU's use of them.
    if (auto done = stream->GetCurrentEvent())
        done->HostWait();
    return kResult_Success;
}

} // namespace

// On success the caller owns the new buffer; on failure the reference is left empty, because an
// earlier buffer is dropped before anything is tried.
std::int32_t AllocateGPUBuffer(KSM::Device& device, std::size_t size, bool clear, std::unique_ptr<GPUBuffer>& buffer)
{
    buffer.reset();
    if (!device.IsInitialized())
        return kResult_NotSupported;
    switch (device.GetFramework()) {
        case KSM::DeviceFramework::OpenCL: return AllocateOpenCL(device, size, clear, buffer);
        case KSM::DeviceFramework::DirectX: return AllocateDirectX(device, size, buffer);
        default: return kResult_NotSupported;
    }
}

// Copies size bytes from the start of one buffer to the start of the other. Both must belong to
// this device and hold at least that many bytes.
std::int32_t CopyGPUBuffer(KSM::Device& device, void* source, void* destination, std::size_t size)
{
    switch (device.GetFramework()) {
        case KSM::DeviceFramework::OpenCL: {
            auto stream = device.GetComputeStream();
            auto queue = static_cast<cl_command_queue>(stream->GetNativeHandle());
            if (!queue)
                return kResult_NotSupported;
            if (clEnqueueCopyBuffer(queue, static_cast<cl_mem>(source), static_cast<cl_mem>(destination), 0, 0, size, 0,
                                    nullptr, nullptr) != CL_SUCCESS)
                return kResult_Failed;
            // Flushing submits the copy but does not wait for it, so success means the copy was
            // queued. The DirectX branch returns only after its wait.
            clFlush(queue);
            return kResult_Success;
        }
        case KSM::DeviceFramework::DirectX:
            return CopyDirectX(device, static_cast<ID3D12Resource*>(source), static_cast<ID3D12Resource*>(destination),
                               size);
        default: return kResult_NotSupported;
    }
}

namespace {

// A blocking read (toDevice false) or write of an OpenCL device's buffer.
std::int32_t TransferOpenCL(KSM::Device& device, cl_mem buffer, std::size_t size, void* host, bool toDevice)
{
    auto queue = static_cast<cl_command_queue>(device.GetComputeStream()->GetNativeHandle());
    if (device.GetFramework() != KSM::DeviceFramework::OpenCL || !queue)
        return kResult_NotSupported;
    // CL_TRUE makes either call block until the bytes have moved, so the host memory may be used
    // or freed as soon as this returns.
    const cl_int error = toDevice ? clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, size, host, 0, nullptr, nullptr)
                                  : clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, size, host, 0, nullptr, nullptr);
    return error == CL_SUCCESS ? kResult_Success : kResult_Failed;
}

// A buffer the host maps: an upload heap's (written by the host) or a readback heap's.
std::int32_t MakeStagingBuffer(KSM::Device& device, D3D12_HEAP_TYPE type, std::size_t size,
                               ComPtr<ID3D12Resource>& staging)
{
    auto* d3d12 = static_cast<ID3D12Device*>(device.GetNativeHandle());
    if (!d3d12)
        return kResult_NotSupported;
    const CD3DX12_HEAP_PROPERTIES heap(type);
    const auto description = CD3DX12_RESOURCE_DESC::Buffer(size);
    // Direct3D 12 requires these starting states: generic read for an upload heap and copy
    // destination for a readback heap.
    const D3D12_RESOURCE_STATES state =
        type == D3D12_HEAP_TYPE_UPLOAD ? D3D12_RESOURCE_STATE_GENERIC_READ : D3D12_RESOURCE_STATE_COPY_DEST;
    const HRESULT hr = d3d12->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &description, state, nullptr,
                                                      IID_PPV_ARGS(&staging));
    return SUCCEEDED(hr) ? kResult_Success : (hr == E_OUTOFMEMORY ? kResult_OutOfMemory : kResult_Failed);
}

// Memory in a default heap cannot be mapped by the host, so the bytes go through a staging buffer
// in a readback heap.
std::int32_t ReadDirectX(KSM::Device& device, ID3D12Resource* buffer, std::size_t size, void* host)
{
    ComPtr<ID3D12Resource> staging;
    std::int32_t result = MakeStagingBuffer(device, D3D12_HEAP_TYPE_READBACK, size, staging);
    // CopyDirectX waits for the GPU, so the staging buffer is filled before it is mapped.
    if (result >= 0)
        result = CopyDirectX(device, buffer, staging.Get(), size);
    void* mapped = nullptr;
    const D3D12_RANGE read = {0, size};
    // The test of result comes first because staging may be null after a failure, and Map must not
    // be called then.
    if (result < 0 || FAILED(staging->Map(0, &read, &mapped)))
        return result < 0 ? result : kResult_Failed;
    std::memcpy(host, mapped, size);
    // An empty range tells the driver that the host changed nothing in the mapped memory.
    const D3D12_RANGE written = {0, 0};
    staging->Unmap(0, &written);
    return kResult_Success;
}

std::int32_t WriteDirectX(KSM::Device& device, ID3D12Resource* buffer, std::size_t size, const void* host)
{
    ComPtr<ID3D12Resource> staging;
    std::int32_t result = MakeStagingBuffer(device, D3D12_HEAP_TYPE_UPLOAD, size, staging);
    void* mapped = nullptr;
    // An empty read range declares that the host will only write through this mapping.
    const D3D12_RANGE read = {0, 0};
    if (result < 0 || FAILED(staging->Map(0, &read, &mapped)))
        return result < 0 ? result : kResult_Failed;
    std::memcpy(mapped, host, size);
    // A null range means the whole buffer may have been written, which fits the full copy above.
    staging->Unmap(0, nullptr);
    // The staging buffer is released on return, which works because CopyDirectX has by then waited
    // for the GPU to finish with it.
    return CopyDirectX(device, staging.Get(), buffer, size);
}

} // namespace

// The host pointer must have room for size bytes, and the read always starts at the beginning of
// the buffer.
std::int32_t ReadGPUBuffer(KSM::Device& device, void* buffer, std::size_t size, void* host)
{
    if (device.GetFramework() == KSM::DeviceFramework::DirectX)
        return ReadDirectX(device, static_cast<ID3D12Resource*>(buffer), size, host);
    return TransferOpenCL(device, static_cast<cl_mem>(buffer), size, host, false);
}

std::int32_t WriteGPUBuffer(KSM::Device& device, void* buffer, std::size_t size, const void* host)
{
    if (device.GetFramework() == KSM::DeviceFramework::DirectX)
        return WriteDirectX(device, static_cast<ID3D12Resource*>(buffer), size, host);
    // The const is cast away only because TransferOpenCL uses one pointer for both directions;
    // with toDevice true the host memory is only read.
    return TransferOpenCL(device, static_cast<cl_mem>(buffer), size, const_cast<void*>(host), true);
}

} // namespace FWY

/*
 * Lets callers pass an interface pointer and get a Direct3D 12 struct back by value. Each wrapper
 * picks its branch at compile time: when _MSC_VER is defined or _WIN32 is not, the method itself
 * returns the struct; otherwise the wrapper passes a local for the method to fill and copies it
 * out through the pointer that comes back. No wrapper checks its pointer or adds a reference, so
 * the caller must pass a live, non-null interface.
 */
#pragma once
#include "DirectX/Device/D3D12Headers.h"

namespace VTL {

// Direct3D methods that return a struct take an out-parameter under MinGW's headers; these give
// one spelling for both compilers.

inline D3D12_RESOURCE_DESC GetResourceDesc(ID3D12Resource* resource)
{
#if defined(_MSC_VER) || !defined(_WIN32)
    return resource->GetDesc();
#else
    D3D12_RESOURCE_DESC desc;
    return *resource->GetDesc(&desc);
#endif
}

inline D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHeapStart(ID3D12DescriptorHeap* heap)
{
#if defined(_MSC_VER) || !defined(_WIN32)
    return heap->GetCPUDescriptorHandleForHeapStart();
#else
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    return *heap->GetCPUDescriptorHandleForHeapStart(&handle);
#endif
}

inline D3D12_GPU_DESCRIPTOR_HANDLE GetGPUHeapStart(ID3D12DescriptorHeap* heap)
{
#if defined(_MSC_VER) || !defined(_WIN32)
    return heap->GetGPUDescriptorHandleForHeapStart();
#else
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    return *heap->GetGPUDescriptorHandleForHeapStart(&handle);
#endif
}

inline D3D12_COMMAND_QUEUE_DESC GetQueueDesc(ID3D12CommandQueue* queue)
{
#if defined(_MSC_VER) || !defined(_WIN32)
    return queue->GetDesc();
#else
    D3D12_COMMAND_QUEUE_DESC desc;
    return *queue->GetDesc(&desc);
#endif
}

inline LUID GetAdapterLuid(ID3D12Device* device)
{
#if defined(_MSC_VER) || !defined(_WIN32)
    return device->GetAdapterLuid();
#else
    LUID luid{};
    return *device->GetAdapterLuid(&luid);
#endif
}

inline D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo(ID3D12Device* device,
                                                              const D3D12_RESOURCE_DESC& description)
{
#if defined(_MSC_VER) || !defined(_WIN32)
    // Asks about one description with a visible mask of 0, the value for a single adapter.
    return device->GetResourceAllocationInfo(0, 1, &description);
#else
    D3D12_RESOURCE_ALLOCATION_INFO info{};
    return *device->GetResourceAllocationInfo(&info, 0, 1, &description);
#endif
}

} // namespace VTL

/*
 * Puts a wrapper around each queue and fence that the device creates, keeps the latest of each in
 * lastQueue and lastFence for the test, and passes creation failures on unchanged. A locked set of
 * the living fence wrappers lets Unwrap tell them from real fences.
 */
#include "FaultInjection.h"

#include <set>

namespace VTLTest {

namespace {

std::mutex g_fencesMutex;
std::set<ID3D12Fence*> g_fences;

} // namespace

FaultInjectingFence::FaultInjectingFence(Microsoft::WRL::ComPtr<ID3D12Fence> inner) : Forwarding(std::move(inner))
{
    std::lock_guard<std::mutex> lock(g_fencesMutex);
    g_fences.insert(this);
}

FaultInjectingFence::~FaultInjectingFence()
{
    std::lock_guard<std::mutex> lock(g_fencesMutex);
    // Removed so that a real fence later placed at this address is not taken for a wrapper.
    g_fences.erase(this);
}

ID3D12Fence* FaultInjectingFence::Unwrap(ID3D12Fence* fence)
{
    std::lock_guard<std::mutex> lock(g_fencesMutex);
    // The cast is valid only for pointers in the set; others, null included, are returned as they
    // came without being dereferenced.
    if (g_fences.count(fence))
        return static_cast<FaultInjectingFence*>(fence)->Inner();
    return fence;
}

HRESULT STDMETHODCALLTYPE FaultInjectingDevice::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* pDesc, REFIID riid,
                                                                   void** ppCommandQueue)
{
    Microsoft::WRL::ComPtr<ID3D12CommandQueue> real;
    const HRESULT hr = inner_->CreateCommandQueue(pDesc, IID_PPV_ARGS(&real));
    if (FAILED(hr))
        return hr;
    Microsoft::WRL::ComPtr<FaultInjectingQueue> queue;
    // Attach takes over the reference the new object starts with; assigning the raw pointer would
    // add one that nobody releases.
    queue.Attach(new FaultInjectingQueue(real));
    lastQueue = queue;
    return queue->QueryInterface(riid, ppCommandQueue);
}

HRESULT STDMETHODCALLTYPE FaultInjectingDevice::CreateFence(UINT64 InitialValue, D3D12_FENCE_FLAGS Flags, REFIID riid,
                                                            void** ppFence)
{
    Microsoft::WRL::ComPtr<ID3D12Fence> real;
    const HRESULT hr = inner_->CreateFence(InitialValue, Flags, IID_PPV_ARGS(&real));
    if (FAILED(hr))
        return hr;
    Microsoft::WRL::ComPtr<FaultInjectingFence> fence;
    fence.Attach(new FaultInjectingFence(real));
    lastFence = fence;
    // The caller gets a reference of its own, besides the one kept in lastFence.
    return fence->QueryInterface(riid, ppFence);
}

} // namespace VTLTest

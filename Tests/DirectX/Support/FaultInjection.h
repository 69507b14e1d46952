/*
 * Puts a thin layer over a real device, its queues and its fences, so that a test can switch a
 * fault on while the code under test keeps calling ordinary Direct3D 12 interfaces. A call
 * normally goes straight down to inner_; a fence handed to a queue is first unwrapped, because the
 * runtime works only with fences of its own making. An injected fault is answered before the real
 * object is touched, so that object's state stays as it was. The switches and counters are
 * atomics, since the test may set or read them while another thread makes calls.
 * FaultInjectingDevice is the usual way in: a test reaches the switches through its lastQueue and
 * lastFence.
 */
#pragma once
// Direct3D 12 objects that forward to real ones and fail on demand, so that tests can drive the
// failure branches that a working device never takes: refused signals, a removed device, and the
// names given to queues.
#include "DirectX/Device/D3D12Headers.h"

#include "ComForwarding.h"

#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace VTLTest {

// Covers the ID3D12Object methods that fences, queues and devices all inherit, so each derived
// class adds only the calls of its own interface. The base class depends on the template
// parameter, which is why inner_ has to be written as this->inner_ here; the derived classes
// inherit from a concrete instantiation and can use the bare name.
template <typename Interface>
class Forwarding : public ComForwarding<Interface> {
public:
    using ComForwarding<Interface>::ComForwarding;

    // Private data lives in the real object alone; nothing is cached here, so whatever was stored
    // through the wrapper is also visible on the object behind it.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override { return this->inner_->GetPrivateData(guid, pDataSize, pData); }
    // Direct3D 12 also lets a caller set the debug name as private data under
    // WKPDID_D3DDebugObjectNameW. A name given that way reaches the real object but not name_, so
    // GetGivenName reports only what came through SetName.
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override { return this->inner_->SetPrivateData(guid, DataSize, pData); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override { return this->inner_->SetPrivateDataInterface(guid, pData); }
    // Records the name first and forwards it afterwards, whatever the real object then answers.
    // The record therefore shows what the caller asked for, even if the forwarded call fails.
    HRESULT STDMETHODCALLTYPE SetName(LPCWSTR Name) override
    {
        {
            // The inner block ends the lock before the call below, so nameMutex_ is never held
            // while the runtime runs.
            std::lock_guard<std::mutex> lock(nameMutex_);
            // Assigning a null pointer to a std::wstring is undefined behaviour, so a null name is
            // recorded as an empty one. The real object still receives the null itself.
            name_ = Name ? Name : L"";
        }
        return this->inner_->SetName(Name);
    }

    // Returns a copy made under the lock, so the caller's string cannot change when another thread
    // renames the object. An object that was never named gives an empty string, the same as one
    // named with null.
    std::wstring GetGivenName() const
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        return name_;
    }

private:
    // Mutable because GetGivenName is const and still has to lock it. It guards name_ and nothing
    // else.
    mutable std::mutex nameMutex_;
    std::wstring name_;
};

// A fence that can report the device as removed (completed value all ones) and counts how often
// an event was armed on it.
class FaultInjectingFence : public Forwarding<ID3D12Fence> {
public:
    // Takes the real fence that every forwarded call ends at; the ComPtr holds a reference, so
    // that fence lives at least as long as the wrapper does.
    explicit FaultInjectingFence(Microsoft::WRL::ComPtr<ID3D12Fence> inner);
    ~FaultInjectingFence() override;

    // Changes only what GetCompletedValue answers. The real fence keeps its value, so clearing the
    // flag brings the true progress back.
    std::atomic<bool> reportRemoved{false};
    // Independent of reportRemoved, so a test can make arming fail on a fence that otherwise looks
    // healthy, or combine the two.
    std::atomic<bool> failEventArming{false};
    // Counts attempts rather than successes: a call refused through failEventArming is included.
    std::atomic<int> eventArmings{0};

    UINT64 STDMETHODCALLTYPE GetCompletedValue() override
    {
        // UINT64_MAX is what Direct3D 12 itself returns from a fence once the device is removed.
        // It is greater than or equal to any target, so a plain "completed >= target" check
        // passes: with a target of 5 and a real value of 3, the caller sees the work as done
        // unless it tests for this value first.
        return reportRemoved ? UINT64_MAX : inner_->GetCompletedValue();
    }
    HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 Value, HANDLE hEvent) override
    {
        // Counted before the fault is considered, so a test can tell a refused arming from one
        // that was never tried.
        ++eventArmings;
        // The real fence is not asked, so hEvent is never registered and this call will not cause
        // it to be set. A caller that ignored the failure and waited on the event without a
        // timeout could wait for good.
        if (failEventArming)
            return E_FAIL;
        return inner_->SetEventOnCompletion(Value, hEvent);
    }
    // Signalling from the CPU has no fault switch; only the queue's Signal can be made to refuse.
    // The value still moves on while reportRemoved is set, though GetCompletedValue hides it.
    HRESULT STDMETHODCALLTYPE Signal(UINT64 Value) override { return inner_->Signal(Value); }
    // Answered by the wrapped fence, so the caller gets the device which that fence names and not
    // the wrapper that created this object.
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppvDevice) override { return inner_->GetDevice(riid, ppvDevice); }

    // The real fence behind a fence that may be one of these.
    static ID3D12Fence* Unwrap(ID3D12Fence* fence);

protected:
    // Claims the interfaces in the inheritance chain of ID3D12Fence, which one object pointer can
    // serve because the chain is single inheritance.
    bool IsOwnInterface(REFIID riid) const override
    {
        // The match is by exact ID. A later interface such as ID3D12Fence1 is not in the list,
        // because this class does not implement its extra methods. When the base class changes to
        // a newer interface, its ID has to be added here as well.
        return riid == __uuidof(IUnknown) || riid == __uuidof(ID3D12Object) || riid == __uuidof(ID3D12DeviceChild) ||
               riid == __uuidof(ID3D12Pageable) || riid == __uuidof(ID3D12Fence);
    }
};

// A queue whose Signal answers signalFailure (without signalling) while that is a failure code.
class FaultInjectingQueue : public Forwarding<ID3D12CommandQueue> {
public:
    using Forwarding::Forwarding;

    // Any success code means "forward", not just S_OK, because Signal tests it with FAILED.
    // Setting E_FAIL, for instance, makes each following Signal return E_FAIL until a success code
    // is stored again.
    std::atomic<HRESULT> signalFailure{S_OK};
    // Includes the refused calls, so the number of signals that reached the real queue can be
    // smaller.
    std::atomic<int> signalCalls{0};

    // Returning a void expression is valid C++, which lets the void forwarders keep the same
    // one-line shape as those that return a value.
    void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource *pResource, UINT NumResourceRegions, const D3D12_TILED_RESOURCE_COORDINATE *pResourceRegionStartCoordinates, const D3D12_TILE_REGION_SIZE *pResourceRegionSizes, ID3D12Heap *pHeap, UINT NumRanges, const D3D12_TILE_RANGE_FLAGS *pRangeFlags, const UINT *pHeapRangeStartOffsets, const UINT *pRangeTileCounts, D3D12_TILE_MAPPING_FLAGS Flags) override { return inner_->UpdateTileMappings(pResource, NumResourceRegions, pResourceRegionStartCoordinates, pResourceRegionSizes, pHeap, NumRanges, pRangeFlags, pHeapRangeStartOffsets, pRangeTileCounts, Flags); }
    void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource *pDstResource, const D3D12_TILED_RESOURCE_COORDINATE *pDstRegionStartCoordinate, ID3D12Resource *pSrcResource, const D3D12_TILED_RESOURCE_COORDINATE *pSrcRegionStartCoordinate, const D3D12_TILE_REGION_SIZE *pRegionSize, D3D12_TILE_MAPPING_FLAGS Flags) override { return inner_->CopyTileMappings(pDstResource, pDstRegionStartCoordinate, pSrcResource, pSrcRegionStartCoordinate, pRegionSize, Flags); }
    // The lists go down as they are: FaultInjectingDevice creates command lists on the real device
    // without wrapping them, so there is nothing to take off.
    void STDMETHODCALLTYPE ExecuteCommandLists(UINT NumCommandLists, ID3D12CommandList *const *ppCommandLists) override { return inner_->ExecuteCommandLists(NumCommandLists, ppCommandLists); }
    void STDMETHODCALLTYPE SetMarker(UINT Metadata, const void *pData, UINT Size) override { return inner_->SetMarker(Metadata, pData, Size); }
    void STDMETHODCALLTYPE BeginEvent(UINT Metadata, const void *pData, UINT Size) override { return inner_->BeginEvent(Metadata, pData, Size); }
    void STDMETHODCALLTYPE EndEvent() override { return inner_->EndEvent(); }
    HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64 *pFrequency) override { return inner_->GetTimestampFrequency(pFrequency); }
    HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64 *pGpuTimestamp, UINT64 *pCpuTimestamp) override { return inner_->GetClockCalibration(pGpuTimestamp, pCpuTimestamp); }
    // The description comes back through an explicit result pointer, the form in which the
    // included headers declare methods that return a structure. The override has to match that
    // signature exactly.
    D3D12_COMMAND_QUEUE_DESC * STDMETHODCALLTYPE GetDesc(D3D12_COMMAND_QUEUE_DESC * RetVal) override { return inner_->GetDesc(RetVal); }
    HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* pFence, UINT64 Value) override
    {
        ++signalCalls;
        // Read once into a local, so the value tested is also the value returned even if the test
        // changes signalFailure between the two lines.
        const HRESULT failure = signalFailure;
        // Leaves before the fence is touched, so its value does not advance. Work that waits for
        // this Value stays waiting unless something else signals it.
        if (FAILED(failure))
            return failure;
        // The real queue needs the real fence. Passing the wrapper would hand the runtime an
        // object it did not create.
        return inner_->Signal(FaultInjectingFence::Unwrap(pFence), Value);
    }
    // Has neither a switch nor a counter; it is overridden with more than a plain forward only
    // because its fence argument may be a wrapper, as in Signal.
    HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* pFence, UINT64 Value) override
    {
        return inner_->Wait(FaultInjectingFence::Unwrap(pFence), Value);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppvDevice) override { return inner_->GetDevice(riid, ppvDevice); }

protected:
    bool IsOwnInterface(REFIID riid) const override
    {
        // Follows the chain from IUnknown to ID3D12CommandQueue, again by exact ID, so later queue
        // interfaces are not claimed.
        return riid == __uuidof(IUnknown) || riid == __uuidof(ID3D12Object) || riid == __uuidof(ID3D12DeviceChild) ||
               riid == __uuidof(ID3D12Pageable) || riid == __uuidof(ID3D12CommandQueue);
    }
};

// A device whose queues and fences are the fault-injecting kinds; every other call goes to the
// real device. The last queue and fence it made stay reachable for the test.
class FaultInjectingDevice : public Forwarding<ID3D12Device> {
public:
    using Forwarding::Forwarding;

    // Holds a reference of its own, so a test can still read the counters after the code under
    // test has released the queue. There is no lock around it or lastFence: read them when no
    // creation is running on another thread.
    Microsoft::WRL::ComPtr<FaultInjectingQueue> lastQueue;
    Microsoft::WRL::ComPtr<FaultInjectingFence> lastFence;

    // This and CreateFence are the two calls of the class that do more than forward. SharingDevice
    // overrides both once more to hand out the real objects.
    HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* pDesc, REFIID riid, void** ppCommandQueue) override;
    HRESULT STDMETHODCALLTYPE CreateFence(UINT64 InitialValue, D3D12_FENCE_FLAGS Flags, REFIID riid, void** ppFence) override;
    UINT STDMETHODCALLTYPE GetNodeCount() override { return inner_->GetNodeCount(); }
    HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void **ppCommandAllocator) override { return inner_->CreateCommandAllocator(type, riid, ppCommandAllocator); }
    HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC *pDesc, REFIID riid, void **ppPipelineState) override { return inner_->CreateGraphicsPipelineState(pDesc, riid, ppPipelineState); }
    HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC *pDesc, REFIID riid, void **ppPipelineState) override { return inner_->CreateComputePipelineState(pDesc, riid, ppPipelineState); }
    // Lists and allocators both come from the real device, so pCommandAllocator can be passed on
    // without unwrapping.
    HRESULT STDMETHODCALLTYPE CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator *pCommandAllocator, ID3D12PipelineState *pInitialState, REFIID riid, void **ppCommandList) override { return inner_->CreateCommandList(nodeMask, type, pCommandAllocator, pInitialState, riid, ppCommandList); }
    // Forwarded here; SharingDevice overrides it so that the root signature query can be refused.
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE Feature, void *pFeatureSupportData, UINT FeatureSupportDataSize) override { return inner_->CheckFeatureSupport(Feature, pFeatureSupportData, FeatureSupportDataSize); }
    HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC *pDescriptorHeapDesc, REFIID riid, void **ppvHeap) override { return inner_->CreateDescriptorHeap(pDescriptorHeapDesc, riid, ppvHeap); }
    UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapType) override { return inner_->GetDescriptorHandleIncrementSize(DescriptorHeapType); }
    HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT nodeMask, const void *pBlobWithRootSignature, SIZE_T blobLengthInBytes, REFIID riid, void **ppvRootSignature) override { return inner_->CreateRootSignature(nodeMask, pBlobWithRootSignature, blobLengthInBytes, riid, ppvRootSignature); }
    void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC *pDesc, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override { return inner_->CreateConstantBufferView(pDesc, DestDescriptor); }
    void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource *pResource, const D3D12_SHADER_RESOURCE_VIEW_DESC *pDesc, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override { return inner_->CreateShaderResourceView(pResource, pDesc, DestDescriptor); }
    void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource *pResource, ID3D12Resource *pCounterResource, const D3D12_UNORDERED_ACCESS_VIEW_DESC *pDesc, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override { return inner_->CreateUnorderedAccessView(pResource, pCounterResource, pDesc, DestDescriptor); }
    void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource *pResource, const D3D12_RENDER_TARGET_VIEW_DESC *pDesc, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override { return inner_->CreateRenderTargetView(pResource, pDesc, DestDescriptor); }
    void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource *pResource, const D3D12_DEPTH_STENCIL_VIEW_DESC *pDesc, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override { return inner_->CreateDepthStencilView(pResource, pDesc, DestDescriptor); }
    void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC *pDesc, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override { return inner_->CreateSampler(pDesc, DestDescriptor); }
    void STDMETHODCALLTYPE CopyDescriptors(UINT NumDestDescriptorRanges, const D3D12_CPU_DESCRIPTOR_HANDLE *pDestDescriptorRangeStarts, const UINT *pDestDescriptorRangeSizes, UINT NumSrcDescriptorRanges, const D3D12_CPU_DESCRIPTOR_HANDLE *pSrcDescriptorRangeStarts, const UINT *pSrcDescriptorRangeSizes, D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapsType) override { return inner_->CopyDescriptors(NumDestDescriptorRanges, pDestDescriptorRangeStarts, pDestDescriptorRangeSizes, NumSrcDescriptorRanges, pSrcDescriptorRangeStarts, pSrcDescriptorRangeSizes, DescriptorHeapsType); }
    void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT NumDescriptors, D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptorRangeStart, D3D12_CPU_DESCRIPTOR_HANDLE SrcDescriptorRangeStart, D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapsType) override { return inner_->CopyDescriptorsSimple(NumDescriptors, DestDescriptorRangeStart, SrcDescriptorRangeStart, DescriptorHeapsType); }
    D3D12_RESOURCE_ALLOCATION_INFO * STDMETHODCALLTYPE GetResourceAllocationInfo(D3D12_RESOURCE_ALLOCATION_INFO * RetVal, UINT visibleMask, UINT numResourceDescs, const D3D12_RESOURCE_DESC *pResourceDescs) override { return inner_->GetResourceAllocationInfo(RetVal, visibleMask, numResourceDescs, pResourceDescs); }
    D3D12_HEAP_PROPERTIES * STDMETHODCALLTYPE GetCustomHeapProperties(D3D12_HEAP_PROPERTIES * RetVal, UINT nodeMask, D3D12_HEAP_TYPE heapType) override { return inner_->GetCustomHeapProperties(RetVal, nodeMask, heapType); }
    // Resources are real objects as well. Only queues and fences carry faults, so resource code
    // runs against the true device behaviour.
    HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES *pHeapProperties, D3D12_HEAP_FLAGS HeapFlags, const D3D12_RESOURCE_DESC *pDesc, D3D12_RESOURCE_STATES InitialResourceState, const D3D12_CLEAR_VALUE *pOptimizedClearValue, REFIID riidResource, void **ppvResource) override { return inner_->CreateCommittedResource(pHeapProperties, HeapFlags, pDesc, InitialResourceState, pOptimizedClearValue, riidResource, ppvResource); }
    HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC *pDesc, REFIID riid, void **ppvHeap) override { return inner_->CreateHeap(pDesc, riid, ppvHeap); }
    HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap *pHeap, UINT64 HeapOffset, const D3D12_RESOURCE_DESC *pDesc, D3D12_RESOURCE_STATES InitialState, const D3D12_CLEAR_VALUE *pOptimizedClearValue, REFIID riid, void **ppvResource) override { return inner_->CreatePlacedResource(pHeap, HeapOffset, pDesc, InitialState, pOptimizedClearValue, riid, ppvResource); }
    HRESULT STDMETHODCALLTYPE CreateReservedResource(const D3D12_RESOURCE_DESC *pDesc, D3D12_RESOURCE_STATES InitialState, const D3D12_CLEAR_VALUE *pOptimizedClearValue, REFIID riid, void **ppvResource) override { return inner_->CreateReservedResource(pDesc, InitialState, pOptimizedClearValue, riid, ppvResource); }
    HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild *pObject, const SECURITY_ATTRIBUTES *pAttributes, DWORD Access, LPCWSTR Name, HANDLE *pHandle) override { return inner_->CreateSharedHandle(pObject, pAttributes, Access, Name, pHandle); }
    // A fence opened from a shared handle comes back as the real object, without switches, and
    // does not become lastFence.
    HRESULT STDMETHODCALLTYPE OpenSharedHandle(HANDLE NTHandle, REFIID riid, void **ppvObj) override { return inner_->OpenSharedHandle(NTHandle, riid, ppvObj); }
    HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(LPCWSTR Name, DWORD Access, /* [annotation][out] */ HANDLE *pNTHandle) override { return inner_->OpenSharedHandleByName(Name, Access, pNTHandle); }
    HRESULT STDMETHODCALLTYPE MakeResident(UINT NumObjects, ID3D12Pageable *const *ppObjects) override { return inner_->MakeResident(NumObjects, ppObjects); }
    HRESULT STDMETHODCALLTYPE Evict(UINT NumObjects, ID3D12Pageable *const *ppObjects) override { return inner_->Evict(NumObjects, ppObjects); }
    // Asks the real device. A fence with reportRemoved set therefore does not change this answer:
    // code that goes on to ask for the reason hears the state of the working device.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return inner_->GetDeviceRemovedReason(); }
    void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC *pResourceDesc, UINT FirstSubresource, UINT NumSubresources, UINT64 BaseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT *pLayouts, UINT *pNumRows, UINT64 *pRowSizeInBytes, UINT64 *pTotalBytes) override { return inner_->GetCopyableFootprints(pResourceDesc, FirstSubresource, NumSubresources, BaseOffset, pLayouts, pNumRows, pRowSizeInBytes, pTotalBytes); }
    HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC *pDesc, REFIID riid, void **ppvHeap) override { return inner_->CreateQueryHeap(pDesc, riid, ppvHeap); }
    HRESULT STDMETHODCALLTYPE SetStablePowerState(BOOL Enable) override { return inner_->SetStablePowerState(Enable); }
    HRESULT STDMETHODCALLTYPE CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC *pDesc, ID3D12RootSignature *pRootSignature, REFIID riid, void **ppvCommandSignature) override { return inner_->CreateCommandSignature(pDesc, pRootSignature, riid, ppvCommandSignature); }
    void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource *pTiledResource, UINT *pNumTilesForEntireResource, D3D12_PACKED_MIP_INFO *pPackedMipDesc, D3D12_TILE_SHAPE *pStandardTileShapeForNonPackedMips, UINT *pNumSubresourceTilings, UINT FirstSubresourceTilingToGet, D3D12_SUBRESOURCE_TILING *pSubresourceTilingsForNonPackedMips) override { return inner_->GetResourceTiling(pTiledResource, pNumTilesForEntireResource, pPackedMipDesc, pStandardTileShapeForNonPackedMips, pNumSubresourceTilings, FirstSubresourceTilingToGet, pSubresourceTilingsForNonPackedMips); }
    // Uses the explicit result pointer too, and returns what the real device returns.
    // SharingDevice builds on this to claim a different adapter.
    LUID * STDMETHODCALLTYPE GetAdapterLuid(LUID * RetVal) override { return inner_->GetAdapterLuid(RetVal); }

protected:
    bool IsOwnInterface(REFIID riid) const override
    {
        // Shorter than the lists above because a device derives directly from ID3D12Object; it is
        // neither a device child nor pageable. ID3D12Device1 and later are left out, since their
        // methods are not implemented here.
        return riid == __uuidof(IUnknown) || riid == __uuidof(ID3D12Object) || riid == __uuidof(ID3D12Device);
    }
};

} // namespace VTLTest

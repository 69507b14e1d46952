/*
 * Sits between the code under test and a real command list held in inner_. The calls a test may
 * want to check first append their arguments to public vectors or raise a counter, then reach the
 * real list with the same arguments; the remaining list methods are plain forwards. Each kind of
 * call has its own vector, so order is known within a kind but not between, say, a barrier and a
 * draw. A test records through the wrapper, reads the vectors, and calls Clear before the next
 * round. The records are plain members without a lock, so recording and reading must not overlap
 * on different threads.
 */
#pragma once
// A graphics command list that records the descriptor heaps, root arguments, pipeline states,
// vertex buffers, barriers and draws given to it and passes every call on to a real list. Lists made with it are
// for recording only: a queue cannot execute them (the runtime needs its own list object).
#include "DirectX/Device/D3D12Headers.h"

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace VTLTest {

// Being a full implementation of the interface, the class has to override each of its pure virtual
// methods, or it could not be instantiated. Objects must come from new, because the last Release
// deletes them.
class RecordingCommandList : public ID3D12GraphicsCommandList2 {
public:
    // One call of SetGraphicsRoot32BitConstants. The destination offset is not kept, so two values
    // written at offset 4 are recorded as just those two values.
    struct Constants {
        UINT parameter;
        // A copy of the words passed, still readable after the caller's source memory has changed
        // or gone.
        std::vector<std::uint32_t> values;
    };
    // One graphics descriptor table binding.
    struct Table {
        UINT parameter;
        // The raw GPU handle value. With the heap's GPU start and descriptor increment a test can
        // turn it into an index: start 0x1000, increment 32 and handle 0x1040 give (0x1040 -
        // 0x1000) / 32 = 2.
        UINT64 handle;
    };
    // One transition taken out of a ResourceBarrier batch. Subresource and flags are not kept, so
    // transitions of two subresources of one texture with the same states look alike here.
    struct Barrier {
        // Not counted as a reference: compare it freely, but dereference it only while something
        // else keeps the resource alive.
        ID3D12Resource* resource;
        D3D12_RESOURCE_STATES before;
        D3D12_RESOURCE_STATES after;
    };

    // Takes over the caller's reference to the real list, which must not be null because the
    // forwards dereference it unchecked. The new wrapper already counts one reference, so a ComPtr
    // should adopt it with Attach; plain assignment would add a second one and the wrapper would
    // never be deleted.
    explicit RecordingCommandList(Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList2> inner) : inner_(std::move(inner)) {}
    // Virtual so that the delete in Release also destroys a derived recorder completely;
    // destroying inner_ gives back the reference to the real list.
    virtual ~RecordingCommandList() = default;

    // Answers from the wrapper and never asks inner_, since a pointer to the real list would let
    // later calls go past the recording.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // These interfaces form a single inheritance chain that ends in
        // ID3D12GraphicsCommandList2, so one pointer serves for all of them.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D12Object) || riid == __uuidof(ID3D12DeviceChild) ||
            riid == __uuidof(ID3D12CommandList) || riid == __uuidof(ID3D12GraphicsCommandList) ||
            riid == __uuidof(ID3D12GraphicsCommandList1) || riid == __uuidof(ID3D12GraphicsCommandList2)) {
            *object = static_cast<ID3D12GraphicsCommandList2*>(this);
            // COM requires the returned pointer to carry its own reference, which the caller gives
            // back with Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        // Newer interfaces such as ID3D12GraphicsCommandList3 end here too, even when the real
        // list has them, because this class does not implement their methods.
        return E_NOINTERFACE;
    }
    // Counts references to the wrapper alone; the real list keeps its own count, to which the
    // wrapper contributes one through inner_.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Decrement and read are one atomic step, so of two threads giving back the last two
        // references one sees 1 and the other 0, and the delete runs once.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        // Returns the local copy, since references_ no longer exists after the delete.
        return left;
    }

    // pSrcData must point at Num32BitValuesToSet readable 32-bit words, as they are copied here
    // before the real list sees them.
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT RootParameterIndex, UINT Num32BitValuesToSet,
                                                         const void* pSrcData, UINT DestOffsetIn32BitValues) override
    {
        const auto* values = static_cast<const std::uint32_t*>(pSrcData);
        // The range is half open: parameter 1 with three values at p copies p[0] to p[2] and
        // appends {1, {p[0], p[1], p[2]}}. A count of 0 appends an entry with no values.
        constants.push_back({RootParameterIndex, std::vector<std::uint32_t>(values, values + Num32BitValuesToSet)});
        // The offset is passed on here, so the real list places the values correctly although the
        // record leaves it out.
        inner_->SetGraphicsRoot32BitConstants(RootParameterIndex, Num32BitValuesToSet, pSrcData, DestOffsetIn32BitValues);
    }
    void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT RootParameterIndex,
                                                          D3D12_GPU_DESCRIPTOR_HANDLE BaseDescriptor) override
    {
        // Appended per call, so binding the same parameter twice leaves two entries and the later
        // one is the binding in force.
        tables.push_back({RootParameterIndex, BaseDescriptor.ptr});
        inner_->SetGraphicsRootDescriptorTable(RootParameterIndex, BaseDescriptor);
    }
    void STDMETHODCALLTYPE SetDescriptorHeaps(UINT NumDescriptorHeaps,
                                              ID3D12DescriptorHeap* const* ppDescriptorHeaps) override
    {
        // Replaces rather than appends, as in Direct3D 12 itself, where a new call unbinds the
        // heaps set before. A count of 0 leaves the vector empty.
        descriptorHeaps.assign(ppDescriptorHeaps, ppDescriptorHeaps + NumDescriptorHeaps);
        inner_->SetDescriptorHeaps(NumDescriptorHeaps, ppDescriptorHeaps);
    }
    void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* pPipelineState) override
    {
        // States are recorded from this call alone; an initial state given to Reset or ClearState
        // does not appear.
        pipelineStates.push_back(pPipelineState);
        inner_->SetPipelineState(pPipelineState);
    }
    void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* pRootSignature) override
    {
        // Setting the same signature again adds another entry, so a test can count the calls as
        // well as see the last signature.
        rootSignatures.push_back(pRootSignature);
        inner_->SetGraphicsRootSignature(pRootSignature);
    }
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumViews, const D3D12_VERTEX_BUFFER_VIEW* pViews) override
    {
        // Adds one entry per view, not per call: a call with two views adds two addresses. Start
        // slot, size and stride go to the real list only.
        for (UINT i = 0; i < NumViews; ++i)
            vertexBuffers.push_back(pViews[i].BufferLocation);
        inner_->IASetVertexBuffers(StartSlot, NumViews, pViews);
    }
    void STDMETHODCALLTYPE ResourceBarrier(UINT NumBarriers, const D3D12_RESOURCE_BARRIER* pBarriers) override
    {
        // The barrier description holds a union, and its Transition member is meaningful only for
        // the transition type, so the type is tested before it is read. A batch of two transitions
        // and one UAV barrier adds two records, while all three barriers are forwarded.
        for (UINT i = 0; i < NumBarriers; ++i)
            if (pBarriers[i].Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION)
                barriers.push_back({pBarriers[i].Transition.pResource, pBarriers[i].Transition.StateBefore,
                                    pBarriers[i].Transition.StateAfter});
        inner_->ResourceBarrier(NumBarriers, pBarriers);
    }
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                                                INT BaseVertexLocation, UINT StartInstanceLocation) override
    {
        // Counts calls, not instances: one call with InstanceCount 10 raises it by 1.
        ++draws;
        inner_->DrawIndexedInstanced(IndexCountPerInstance, InstanceCount, StartIndexLocation, BaseVertexLocation,
                                     StartInstanceLocation);
    }

    // Forgets the records only. The real list keeps its commands and bindings, so descriptorHeaps
    // can be empty afterwards while heaps are still bound there.
    void Clear()
    {
        descriptorHeaps.clear();
        constants.clear();
        tables.clear();
        pipelineStates.clear();
        rootSignatures.clear();
        vertexBuffers.clear();
        barriers.clear();
        draws = 0;
    }

    // The heaps of the last SetDescriptorHeaps.
    std::vector<ID3D12DescriptorHeap*> descriptorHeaps;
    // Calls in the order made. The singular SetGraphicsRoot32BitConstant is forwarded without an
    // entry here.
    std::vector<Constants> constants;
    std::vector<Table> tables;
    // Borrowed pointers, as are the heaps and root signatures: no reference is taken, so they are
    // good for comparison even when the object may have been released.
    std::vector<ID3D12PipelineState*> pipelineStates;
    std::vector<ID3D12RootSignature*> rootSignatures;
    // GPU addresses of the views in the order given, flattened over all calls since the last
    // Clear.
    std::vector<D3D12_GPU_VIRTUAL_ADDRESS> vertexBuffers;
    // Transitions in recording order, so a test can follow one resource by checking that each
    // entry's before equals its previous entry's after.
    std::vector<Barrier> barriers;
    // DrawIndexedInstanced calls since construction or the last Clear.
    int draws = 0;

    // Everything else goes to the real list unchanged.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT *pDataSize, void *pData) override { return inner_->GetPrivateData(guid, pDataSize, pData); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void *pData) override { return inner_->SetPrivateData(guid, DataSize, pData); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown *pData) override { return inner_->SetPrivateDataInterface(guid, pData); }
    HRESULT STDMETHODCALLTYPE SetName(LPCWSTR Name) override { return inner_->SetName(Name); }
    // Gives the real list's device, which need not be a test's own device wrapper.
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void **ppvDevice) override { return inner_->GetDevice(riid, ppvDevice); }
    D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return inner_->GetType(); }
    // Errors made during recording surface in this result, which comes from the real list
    // unaltered.
    HRESULT STDMETHODCALLTYPE Close() override { return inner_->Close(); }
    // Restarts the real list but leaves the records alone; call Clear as well to begin a fresh
    // round.
    HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator *pAllocator, ID3D12PipelineState *pInitialState) override { return inner_->Reset(pAllocator, pInitialState); }
    void STDMETHODCALLTYPE ClearState(ID3D12PipelineState *pPipelineState) override { inner_->ClearState(pPipelineState); }
    // Forwarded without raising draws, which stands for indexed draws alone.
    void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation, UINT StartInstanceLocation) override { inner_->DrawInstanced(VertexCountPerInstance, InstanceCount, StartVertexLocation, StartInstanceLocation); }
    void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) override { inner_->Dispatch(ThreadGroupCountX, ThreadGroupCountY, ThreadGroupCountZ); }
    void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource *pDstBuffer, UINT64 DstOffset, ID3D12Resource *pSrcBuffer, UINT64 SrcOffset, UINT64 NumBytes) override { inner_->CopyBufferRegion(pDstBuffer, DstOffset, pSrcBuffer, SrcOffset, NumBytes); }
    void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION *pDst, UINT DstX, UINT DstY, UINT DstZ, const D3D12_TEXTURE_COPY_LOCATION *pSrc, const D3D12_BOX *pSrcBox) override { inner_->CopyTextureRegion(pDst, DstX, DstY, DstZ, pSrc, pSrcBox); }
    void STDMETHODCALLTYPE CopyResource(ID3D12Resource *pDstResource, ID3D12Resource *pSrcResource) override { inner_->CopyResource(pDstResource, pSrcResource); }
    void STDMETHODCALLTYPE CopyTiles(ID3D12Resource *pTiledResource, const D3D12_TILED_RESOURCE_COORDINATE *pTileRegionStartCoordinate, const D3D12_TILE_REGION_SIZE *pTileRegionSize, ID3D12Resource *pBuffer, UINT64 BufferStartOffsetInBytes, D3D12_TILE_COPY_FLAGS Flags) override { inner_->CopyTiles(pTiledResource, pTileRegionStartCoordinate, pTileRegionSize, pBuffer, BufferStartOffsetInBytes, Flags); }
    void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource *pDstResource, UINT DstSubresource, ID3D12Resource *pSrcResource, UINT SrcSubresource, DXGI_FORMAT Format) override { inner_->ResolveSubresource(pDstResource, DstSubresource, pSrcResource, SrcSubresource, Format); }
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY PrimitiveTopology) override { inner_->IASetPrimitiveTopology(PrimitiveTopology); }
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D12_VIEWPORT *pViewports) override { inner_->RSSetViewports(NumViewports, pViewports); }
    void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D12_RECT *pRects) override { inner_->RSSetScissorRects(NumRects, pRects); }
    void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT BlendFactor[ 4 ]) override { inner_->OMSetBlendFactor(BlendFactor); }
    void STDMETHODCALLTYPE OMSetStencilRef(UINT StencilRef) override { inner_->OMSetStencilRef(StencilRef); }
    // A bundle's contents were recorded on another list, so its draws and bindings do not show up
    // in the records.
    void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList *pCommandList) override { inner_->ExecuteBundle(pCommandList); }
    // Compute bindings are not recorded; the root signature, table and constant records describe
    // the graphics side alone.
    void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature *pRootSignature) override { inner_->SetComputeRootSignature(pRootSignature); }
    void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT RootParameterIndex, D3D12_GPU_DESCRIPTOR_HANDLE BaseDescriptor) override { inner_->SetComputeRootDescriptorTable(RootParameterIndex, BaseDescriptor); }
    void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT RootParameterIndex, UINT SrcData, UINT DestOffsetIn32BitValues) override { inner_->SetComputeRoot32BitConstant(RootParameterIndex, SrcData, DestOffsetIn32BitValues); }
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT RootParameterIndex, UINT SrcData, UINT DestOffsetIn32BitValues) override { inner_->SetGraphicsRoot32BitConstant(RootParameterIndex, SrcData, DestOffsetIn32BitValues); }
    void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT RootParameterIndex, UINT Num32BitValuesToSet, const void *pSrcData, UINT DestOffsetIn32BitValues) override { inner_->SetComputeRoot32BitConstants(RootParameterIndex, Num32BitValuesToSet, pSrcData, DestOffsetIn32BitValues); }
    void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT RootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override { inner_->SetComputeRootConstantBufferView(RootParameterIndex, BufferLocation); }
    void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT RootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override { inner_->SetGraphicsRootConstantBufferView(RootParameterIndex, BufferLocation); }
    void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT RootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override { inner_->SetComputeRootShaderResourceView(RootParameterIndex, BufferLocation); }
    void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT RootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override { inner_->SetGraphicsRootShaderResourceView(RootParameterIndex, BufferLocation); }
    void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT RootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override { inner_->SetComputeRootUnorderedAccessView(RootParameterIndex, BufferLocation); }
    void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT RootParameterIndex, D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override { inner_->SetGraphicsRootUnorderedAccessView(RootParameterIndex, BufferLocation); }
    void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW *pView) override { inner_->IASetIndexBuffer(pView); }
    void STDMETHODCALLTYPE SOSetTargets(UINT StartSlot, UINT NumViews, const D3D12_STREAM_OUTPUT_BUFFER_VIEW *pViews) override { inner_->SOSetTargets(StartSlot, NumViews, pViews); }
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumRenderTargetDescriptors, const D3D12_CPU_DESCRIPTOR_HANDLE *pRenderTargetDescriptors, BOOL RTsSingleHandleToDescriptorRange, const D3D12_CPU_DESCRIPTOR_HANDLE *pDepthStencilDescriptor) override { inner_->OMSetRenderTargets(NumRenderTargetDescriptors, pRenderTargetDescriptors, RTsSingleHandleToDescriptorRange, pDepthStencilDescriptor); }
    void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE DepthStencilView, D3D12_CLEAR_FLAGS ClearFlags, FLOAT Depth, UINT8 Stencil, UINT NumRects, const D3D12_RECT *pRects) override { inner_->ClearDepthStencilView(DepthStencilView, ClearFlags, Depth, Stencil, NumRects, pRects); }
    void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE RenderTargetView, const FLOAT ColorRGBA[ 4 ], UINT NumRects, const D3D12_RECT *pRects) override { inner_->ClearRenderTargetView(RenderTargetView, ColorRGBA, NumRects, pRects); }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE ViewGPUHandleInCurrentHeap, D3D12_CPU_DESCRIPTOR_HANDLE ViewCPUHandle, ID3D12Resource *pResource, const UINT Values[ 4 ], UINT NumRects, const D3D12_RECT *pRects) override { inner_->ClearUnorderedAccessViewUint(ViewGPUHandleInCurrentHeap, ViewCPUHandle, pResource, Values, NumRects, pRects); }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE ViewGPUHandleInCurrentHeap, D3D12_CPU_DESCRIPTOR_HANDLE ViewCPUHandle, ID3D12Resource *pResource, const FLOAT Values[ 4 ], UINT NumRects, const D3D12_RECT *pRects) override { inner_->ClearUnorderedAccessViewFloat(ViewGPUHandleInCurrentHeap, ViewCPUHandle, pResource, Values, NumRects, pRects); }
    void STDMETHODCALLTYPE DiscardResource(ID3D12Resource *pResource, const D3D12_DISCARD_REGION *pRegion) override { inner_->DiscardResource(pResource, pRegion); }
    void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap *pQueryHeap, D3D12_QUERY_TYPE Type, UINT Index) override { inner_->BeginQuery(pQueryHeap, Type, Index); }
    void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap *pQueryHeap, D3D12_QUERY_TYPE Type, UINT Index) override { inner_->EndQuery(pQueryHeap, Type, Index); }
    void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap *pQueryHeap, D3D12_QUERY_TYPE Type, UINT StartIndex, UINT NumQueries, ID3D12Resource *pDestinationBuffer, UINT64 AlignedDestinationBufferOffset) override { inner_->ResolveQueryData(pQueryHeap, Type, StartIndex, NumQueries, pDestinationBuffer, AlignedDestinationBufferOffset); }
    void STDMETHODCALLTYPE SetPredication(ID3D12Resource *pBuffer, UINT64 AlignedBufferOffset, D3D12_PREDICATION_OP Operation) override { inner_->SetPredication(pBuffer, AlignedBufferOffset, Operation); }
    void STDMETHODCALLTYPE SetMarker(UINT Metadata, const void *pData, UINT Size) override { inner_->SetMarker(Metadata, pData, Size); }
    void STDMETHODCALLTYPE BeginEvent(UINT Metadata, const void *pData, UINT Size) override { inner_->BeginEvent(Metadata, pData, Size); }
    void STDMETHODCALLTYPE EndEvent() override { inner_->EndEvent(); }
    // Draws started from an argument buffer are not counted either, as their number may be known
    // only to the GPU.
    void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature *pCommandSignature, UINT MaxCommandCount, ID3D12Resource *pArgumentBuffer, UINT64 ArgumentBufferOffset, ID3D12Resource *pCountBuffer, UINT64 CountBufferOffset) override { inner_->ExecuteIndirect(pCommandSignature, MaxCommandCount, pArgumentBuffer, ArgumentBufferOffset, pCountBuffer, CountBufferOffset); }
    void STDMETHODCALLTYPE AtomicCopyBufferUINT(ID3D12Resource *pDstBuffer, UINT64 DstOffset, ID3D12Resource *pSrcBuffer, UINT64 SrcOffset, UINT Dependencies, ID3D12Resource *const *ppDependentResources, const D3D12_SUBRESOURCE_RANGE_UINT64 *pDependentSubresourceRanges) override { inner_->AtomicCopyBufferUINT(pDstBuffer, DstOffset, pSrcBuffer, SrcOffset, Dependencies, ppDependentResources, pDependentSubresourceRanges); }
    void STDMETHODCALLTYPE AtomicCopyBufferUINT64(ID3D12Resource *pDstBuffer, UINT64 DstOffset, ID3D12Resource *pSrcBuffer, UINT64 SrcOffset, UINT Dependencies, ID3D12Resource *const *ppDependentResources, const D3D12_SUBRESOURCE_RANGE_UINT64 *pDependentSubresourceRanges) override { inner_->AtomicCopyBufferUINT64(pDstBuffer, DstOffset, pSrcBuffer, SrcOffset, Dependencies, ppDependentResources, pDependentSubresourceRanges); }
    void STDMETHODCALLTYPE OMSetDepthBounds(FLOAT Min, FLOAT Max) override { inner_->OMSetDepthBounds(Min, Max); }
    void STDMETHODCALLTYPE SetSamplePositions(UINT NumSamplesPerPixel, UINT NumPixels, D3D12_SAMPLE_POSITION *pSamplePositions) override { inner_->SetSamplePositions(NumSamplesPerPixel, NumPixels, pSamplePositions); }
    void STDMETHODCALLTYPE ResolveSubresourceRegion(ID3D12Resource *pDstResource, UINT DstSubresource, UINT DstX, UINT DstY, ID3D12Resource *pSrcResource, UINT SrcSubresource, D3D12_RECT *pSrcRect, DXGI_FORMAT Format, D3D12_RESOLVE_MODE ResolveMode) override { inner_->ResolveSubresourceRegion(pDstResource, DstSubresource, DstX, DstY, pSrcResource, SrcSubresource, pSrcRect, Format, ResolveMode); }
    void STDMETHODCALLTYPE SetViewInstanceMask(UINT Mask) override { inner_->SetViewInstanceMask(Mask); }
    void STDMETHODCALLTYPE WriteBufferImmediate(UINT Count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER *pParams, const D3D12_WRITEBUFFERIMMEDIATE_MODE *pModes) override { inner_->WriteBufferImmediate(Count, pParams, pModes); }

private:
    // Keeps the real list alive for as long as the wrapper lives.
    Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList2> inner_;
    // Starts at 1 for the creator's reference. Atomic, so references may be taken and released
    // from different threads.
    std::atomic<ULONG> references_{1};
};

} // namespace VTLTest

#include "DirectX/DirectXCommandList.h"

#include "DirectX/D3D12StructGetters.h"
#include "DirectX/DirectXBuffers.h"
#include "DirectX/DirectXContext.h"
#include "DirectX/DirectXErrors.h"
#include "DirectX/DirectXGuard.h"
#include "DirectX/DirectXTexture.h"
#include "DirectX/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

#include "qivcore/allocator.h"
#include "qivcore/config.h"
#include "qivcore/typename.h"

#include <directx/d3dx12.h>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

bool IsValidResource(const std::shared_ptr<DirectXResource>& resource)
{
    return resource && resource->IsValid();
}

// Subresources of a resource: mip levels × array slices (one slice for volumes) × planes.
std::uint32_t SubresourceCount(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc)
{
    return CD3DX12_RESOURCE_DESC(desc).Subresources(device);
}

// Whether the Direct3D debug layer's assertions apply: only when the GPU foundation library made
// its devices with the debug layer and the shared context exists. The switch is asked first: it
// is off in normal runs, and asking for the context takes its global lock.
bool IsDebugLayerAsserting()
{
    std::shared_ptr<KSM::DirectXConfig> config = KSM::DirectXConfig::Instance();
    if (!config)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<KSM::DirectXConfig>());
    if (!config->IsDebugLayerEnabled())
        return false;
    return static_cast<bool>(DirectXContext::GetInstance(true));
}

} // namespace

std::shared_ptr<DirectXCommandList> DirectXCommandList::Create(const ComPtr<ID3D12Device>& device,
                                                               D3D12_COMMAND_LIST_TYPE type)
{
    if (!device) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create DirectX graphics command list, inDevice is null.");
        return nullptr;
    }
    ComPtr<ID3D12CommandAllocator> allocator;
    HRESULT hr = device->CreateCommandAllocator(type, IID_PPV_ARGS(&allocator));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateCommandAllocator failed: ", hr);
        return nullptr;
    }
    // Made as the base graphics list and asked for the newer interface afterwards: some
    // implementations refuse to create the newer interface directly but answer the query.
    ComPtr<ID3D12GraphicsCommandList> baseList;
    hr = device->CreateCommandList(0, type, allocator.Get(), nullptr, IID_PPV_ARGS(&baseList));
    ComPtr<ID3D12GraphicsCommandList2> list;
    if (SUCCEEDED(hr))
        hr = baseList.As(&list);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateCommandList failed: ", hr);
        return nullptr;
    }
    return qivcore::allocator::MakeShared<DirectXCommandList>(type, std::move(list), std::move(allocator), device);
}

DirectXCommandList::DirectXCommandList(D3D12_COMMAND_LIST_TYPE type, ComPtr<ID3D12GraphicsCommandList2> commandList,
                                       ComPtr<ID3D12CommandAllocator> allocator, ComPtr<ID3D12Device> device)
    : type_(type), commandList_(std::move(commandList)), allocator_(std::move(allocator)), device_(std::move(device))
{
}

DirectXCommandList::~DirectXCommandList()
{
    tracked_.clear();
    device_.Reset();
    allocator_.Reset();
    commandList_.Reset();
}

ResultCode DirectXCommandList::Close()
{
    const HRESULT hr = commandList_->Close();
    if (FAILED(hr))
        return DirectXFailure(6, "[DirectX] Error: ID3D12GraphicsCommandList::Close failed with error: ", hr);
    return 0;
}

ResultCode DirectXCommandList::Reset()
{
    ReleaseTrackedResources();
    HRESULT hr = allocator_->Reset();
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: reset d3d12 command allocator failed with error: ", hr);
    hr = commandList_->Reset(allocator_.Get(), nullptr);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: reset d3d12 command list failed with error: ", hr);
    return 0;
}

void DirectXCommandList::Track(ID3D12DeviceChild* object)
{
    if (object)
        tracked_.emplace_back(object);
}

void DirectXCommandList::TrackResource(const std::shared_ptr<DirectXResource>& resource)
{
    if (resource)
        Track(resource->GetD3D12Resource().Get());
}

void DirectXCommandList::TrackResource(const ComPtr<ID3D12DeviceChild>& object)
{
    Track(object.Get());
}

void DirectXCommandList::ReleaseTrackedResources()
{
    tracked_.clear();
}

ResultCode DirectXCommandList::AssertResourceState(const std::shared_ptr<DirectXResource>& resource,
                                                   D3D12_RESOURCE_STATES state)
{
    if (!IsValidResource(resource))
        return GENERIC_FAILURE;
    return AssertResourceState(resource->GetD3D12Resource().Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, state);
}

ResultCode DirectXCommandList::AssertResourceState(ID3D12Resource* resource, std::uint32_t subresource,
                                                   D3D12_RESOURCE_STATES state)
{
    if (!IsDebugLayerAsserting())
        return 0;
    ComPtr<ID3D12DebugCommandList> debugList;
    if (FAILED(commandList_.As(&debugList)))
        return 0;
    return debugList->AssertResourceState(resource, subresource, state) ? 0 : GENERIC_FAILURE;
}

ResultCode DirectXCommandList::ClearDepthStencilView(const std::shared_ptr<DirectXTexture>& depthTexture,
                                                     D3D12_CLEAR_FLAGS flags, float depth, std::uint8_t stencil)
{
    if (!depthTexture || !depthTexture->IsValid())
        return GENERIC_FAILURE;
    if (const ResultCode result = AssertResourceState(depthTexture, D3D12_RESOURCE_STATE_DEPTH_WRITE); result < 0)
        return result;
    const D3D12_CPU_DESCRIPTOR_HANDLE view = depthTexture->GetDepthStencilView();
    if (view.ptr == 0)
        return GENERIC_FAILURE;
    commandList_->ClearDepthStencilView(view, flags, depth, stencil, 0, nullptr);
    TrackResource(depthTexture);
    return 0;
}

ResultCode DirectXCommandList::ClearRenderTargetView(const std::shared_ptr<DirectXTexture>& texture, const float colour[4])
{
    if (!texture || !texture->IsValid())
        return GENERIC_FAILURE;
    if (const ResultCode result = AssertResourceState(texture, D3D12_RESOURCE_STATE_RENDER_TARGET); result < 0)
        return result;
    const D3D12_CPU_DESCRIPTOR_HANDLE view = texture->GetRenderTargetView();
    if (view.ptr == 0)
        return GENERIC_FAILURE;
    commandList_->ClearRenderTargetView(view, colour, 0, nullptr);
    TrackResource(texture);
    return 0;
}

ResultCode DirectXCommandList::CopyResource(const std::shared_ptr<DirectXResource>& source,
                                            const std::shared_ptr<DirectXResource>& destination)
{
    if (!IsValidResource(source) || !IsValidResource(destination))
        return GENERIC_INVALID_ARGUMENTS;
    const D3D12_RESOURCE_DESC from = source->GetDesc();
    const D3D12_RESOURCE_DESC to = destination->GetDesc();
    // Direct3D copies whole resources only between equal layouts; a copy between different mip
    // chains, array sizes or sample counts is undefined and brings some drivers down.
    if (from.Dimension != to.Dimension || from.Width != to.Width || from.Height != to.Height ||
        from.Format != to.Format || from.MipLevels != to.MipLevels || from.DepthOrArraySize != to.DepthOrArraySize ||
        from.SampleDesc.Count != to.SampleDesc.Count) {
        VTL_DX_TRACE(6, "[DirectX] Error: unmatched resources for CopyResource. ");
        return GENERIC_INVALID_ARGUMENTS;
    }
    commandList_->CopyResource(destination->GetD3D12Resource().Get(), source->GetD3D12Resource().Get());
    TrackResource(source);
    TrackResource(destination);
    return 0;
}

ResultCode DirectXCommandList::CopyTextureRegion(const std::shared_ptr<DirectXResource>& sourceBuffer,
                                                 const std::shared_ptr<DirectXTexture>& destination)
{
    if (!IsValidResource(sourceBuffer) || sourceBuffer->GetDesc().Dimension != D3D12_RESOURCE_DIMENSION_BUFFER ||
        !destination || !destination->IsValid())
        return GENERIC_FAILURE;

    const D3D12_RESOURCE_DESC destinationDesc = destination->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 footprintBytes = 0;
    device_->GetCopyableFootprints(&destinationDesc, 0, 1, 0, &footprint, nullptr, nullptr, &footprintBytes);
    const std::uint64_t sourceBytes = sourceBuffer->GetDesc().Width;
    if (footprintBytes == UINT64_MAX || sourceBytes < footprintBytes) {
        VTL_DX_TRACE(5, "[DirectX] Error: copy texture region source of " << sourceBytes
                                                                           << " bytes does not hold the destination's "
                                                                           << footprintBytes << " bytes.");
        return GENERIC_FAILURE;
    }

    ComPtr<ID3D12Resource> sourceResource = sourceBuffer->GetD3D12Resource();
    ComPtr<ID3D12Resource> destinationResource = destination->GetD3D12Resource();
    const CD3DX12_TEXTURE_COPY_LOCATION to(destinationResource.Get(), 0);
    const CD3DX12_TEXTURE_COPY_LOCATION from(sourceResource.Get(), footprint);
    std::uint32_t exceptionCode = 0;
    const bool recorded = CopyTextureRegionGuarded(commandList_.Get(), &to, &from, exceptionCode);
    // Kept also after a fault: the list may hold part of the command.
    Track(sourceResource.Get());
    Track(destinationResource.Get());
    if (!recorded) {
        VTL_DX_TRACE(5, "[DirectX] Error: copy texture region failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::DrawIndexed(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                           std::uint32_t startIndexLocation, std::int32_t baseVertexLocation,
                                           std::uint32_t startInstanceLocation)
{
    std::uint32_t exceptionCode = 0;
    if (!DrawIndexedGuarded(commandList_.Get(), indexCountPerInstance, instanceCount, startIndexLocation,
                            baseVertexLocation, startInstanceLocation, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: draw indexed instanced failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetDescriptorHeaps(std::uint32_t count, ID3D12DescriptorHeap* const* heaps)
{
    std::uint32_t exceptionCode = 0;
    if (!SetDescriptorHeapsGuarded(commandList_.Get(), count, heaps, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set descriptor heaps failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetGraphicsRoot32BitConstant(std::uint32_t rootParameterIndex, std::uint32_t value,
                                                            std::uint32_t destinationOffset)
{
    std::uint32_t exceptionCode = 0;
    if (!SetGraphicsRoot32BitConstantGuarded(commandList_.Get(), rootParameterIndex, value, destinationOffset,
                                             exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set graphics root 32 bit constant failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetGraphicsRoot32BitConstants(std::uint32_t rootParameterIndex, std::uint32_t count,
                                                             const void* values)
{
    std::uint32_t exceptionCode = 0;
    if (!SetGraphicsRoot32BitConstantsGuarded(commandList_.Get(), rootParameterIndex, count, values, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set graphics root 32 bit constants failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetGraphicsRootDescriptorTable(std::uint32_t rootParameterIndex,
                                                              D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor)
{
    std::uint32_t exceptionCode = 0;
    if (!SetGraphicsRootDescriptorTableGuarded(commandList_.Get(), rootParameterIndex, baseDescriptor, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set graphics root descriptor table failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetGraphicsRootSignature(const ComPtr<ID3D12RootSignature>& rootSignature)
{
    std::uint32_t exceptionCode = 0;
    if (!SetGraphicsRootSignatureGuarded(commandList_.Get(), rootSignature.Get(), exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set graphics root signature failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    Track(rootSignature.Get());
    return 0;
}

ResultCode DirectXCommandList::SetPipelineState(const ComPtr<ID3D12PipelineState>& pipelineState)
{
    std::uint32_t exceptionCode = 0;
    if (!SetPipelineStateGuarded(commandList_.Get(), pipelineState.Get(), exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set pipeline state failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    Track(pipelineState.Get());
    return 0;
}

ResultCode DirectXCommandList::SetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology)
{
    std::uint32_t exceptionCode = 0;
    if (!SetPrimitiveTopologyGuarded(commandList_.Get(), topology, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set primitive topology failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetScissorRect(const D3D12_RECT& rect)
{
    std::uint32_t exceptionCode = 0;
    if (!SetScissorRectGuarded(commandList_.Get(), &rect, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set scissor rect failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetViewPort(const D3D12_VIEWPORT& viewport)
{
    std::uint32_t exceptionCode = 0;
    if (!SetViewPortGuarded(commandList_.Get(), &viewport, exceptionCode)) {
        VTL_DX_TRACE(5, "[DirectX] Error: set view port failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::SetIndexBuffer(const std::shared_ptr<DirectXIndexBuffer>& indexBuffer)
{
    if (!indexBuffer || !indexBuffer->IsValid())
        return GENERIC_FAILURE;
    if (const ResultCode result = AssertResourceState(indexBuffer, D3D12_RESOURCE_STATE_INDEX_BUFFER); result < 0)
        return result;
    const D3D12_INDEX_BUFFER_VIEW view = indexBuffer->GetView();
    commandList_->IASetIndexBuffer(&view);
    TrackResource(indexBuffer);
    return 0;
}

ResultCode DirectXCommandList::SetVertexBuffer(std::uint32_t slot, const std::shared_ptr<DirectXVertexBuffer>& vertexBuffer)
{
    if (!vertexBuffer || !vertexBuffer->IsValid())
        return GENERIC_FAILURE;
    if (const ResultCode result = AssertResourceState(vertexBuffer, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
        result < 0)
        return result;
    const D3D12_VERTEX_BUFFER_VIEW view = vertexBuffer->GetView();
    commandList_->IASetVertexBuffers(slot, 1, &view);
    TrackResource(vertexBuffer);
    return 0;
}

ResultCode DirectXCommandList::SetRenderTarget(const std::shared_ptr<DirectXTexture>& renderTarget,
                                               const std::shared_ptr<DirectXTexture>& depthBuffer)
{
    if (!renderTarget || !renderTarget->IsValid())
        return GENERIC_FAILURE;
    TrackResource(renderTarget);
    if (!depthBuffer || !depthBuffer->IsValid())
        return GENERIC_FAILURE;
    const D3D12_CPU_DESCRIPTOR_HANDLE targetView = renderTarget->GetRenderTargetView();
    const D3D12_CPU_DESCRIPTOR_HANDLE depthView = depthBuffer->GetDepthStencilView();
    if (targetView.ptr == 0 || depthView.ptr == 0)
        return GENERIC_FAILURE;
    commandList_->OMSetRenderTargets(1, &targetView, FALSE, &depthView);
    TrackResource(depthBuffer);
    return 0;
}

ResultCode DirectXCommandList::TransitionBarrier(const std::shared_ptr<DirectXResource>& resource,
                                                 D3D12_RESOURCE_STATES stateBefore, D3D12_RESOURCE_STATES stateAfter,
                                                 std::uint32_t subresource)
{
    if (!IsValidResource(resource))
        return GENERIC_FAILURE;
    ComPtr<ID3D12Resource> d3dResource = resource->GetD3D12Resource();
    const D3D12_RESOURCE_BARRIER barrier =
        CD3DX12_RESOURCE_BARRIER::Transition(d3dResource.Get(), stateBefore, stateAfter, subresource);
    std::uint32_t exceptionCode = 0;
    const bool recorded = TransitionBarrierGuarded(commandList_.Get(), &barrier, exceptionCode);
    Track(d3dResource.Get());
    if (!recorded) {
        VTL_DX_TRACE(5, "[DirectX] Error: transition barrier failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::TransitionBarriers(const std::vector<ResourceTransition>& transitions)
{
    for (const ResourceTransition& transition : transitions) {
        if (!IsValidResource(transition.resource) || transition.stateBefore == transition.stateAfter)
            return GENERIC_FAILURE;
    }
    if (transitions.empty())
        return 0;

    barriers_.clear();
    for (const ResourceTransition& transition : transitions)
        barriers_.push_back(CD3DX12_RESOURCE_BARRIER::Transition(transition.resource->GetD3D12Resource().Get(),
                                                                 transition.stateBefore, transition.stateAfter,
                                                                 transition.subresource));
    std::uint32_t exceptionCode = 0;
    const bool recorded = TransitionBarriersGuarded(commandList_.Get(), static_cast<std::uint32_t>(barriers_.size()),
                                                    barriers_.data(), exceptionCode);
    for (const ResourceTransition& transition : transitions)
        TrackResource(transition.resource);
    if (!recorded) {
        VTL_DX_TRACE(5, "[DirectX] Error: transition barriers failed with exception: " << exceptionCode);
        return GENERIC_FAILURE;
    }
    return 0;
}

ResultCode DirectXCommandList::CreateUploadBuffer(std::uint64_t size, ComPtr<ID3D12Resource>& uploadBuffer)
{
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_UPLOAD);
    const CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(size);
    const HRESULT hr = device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                        D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                        IID_PPV_ARGS(uploadBuffer.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: CreateComittedResource failed: ", hr);
    return 0;
}

ResultCode DirectXCommandList::UploadBuffer(const std::shared_ptr<DirectXResource>& destination, std::uint64_t count,
                                            std::uint64_t elementSize, const void* data)
{
    if (!destination)
        return GENERIC_FAILURE;
    if (elementSize != 0 && count > UINT64_MAX / elementSize) {
        VTL_DX_TRACE(5, "[DirectX] Error: upload of " << count << " elements of " << elementSize
                                                      << " bytes does not fit the destination buffer.");
        return GENERIC_FAILURE;
    }
    const std::uint64_t size = count * elementSize;
    if (size == 0 || !data)
        return 0;

    // The copy writes the destination's whole width, so the data must be exactly that large.
    const D3D12_RESOURCE_DESC desc = destination->GetDesc();
    if (!destination->IsValid() || desc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER || size > desc.Width) {
        VTL_DX_TRACE(5, "[DirectX] Error: upload of " << size << " bytes does not fit the destination buffer of "
                                                      << desc.Width << " bytes.");
        return GENERIC_FAILURE;
    }

    ComPtr<ID3D12Resource> uploadBuffer;
    if (const ResultCode result = CreateUploadBuffer(size, uploadBuffer); result < 0)
        return result;

    ComPtr<ID3D12Resource> destinationResource = destination->GetD3D12Resource();
    D3D12_SUBRESOURCE_DATA source{};
    source.pData = data;
    source.RowPitch = static_cast<LONG_PTR>(size);
    source.SlicePitch = static_cast<LONG_PTR>(size);
    const UINT64 uploaded =
        UpdateSubresources(commandList_.Get(), destinationResource.Get(), uploadBuffer.Get(), 0, 0, 1, &source);
    if (uploaded == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: UpdateSubresources failed, uploadedSize: " << uploaded);
        return GENERIC_FAILURE;
    }
    Track(uploadBuffer.Get());
    Track(destinationResource.Get());
    return destination->CreateViews();
}

ResultCode DirectXCommandList::UploadIndexBuffer(const std::shared_ptr<DirectXIndexBuffer>& indexBuffer,
                                                 std::uint64_t count, DXGI_FORMAT format, const void* data)
{
    return UploadBuffer(indexBuffer, count, IndexSize(format), data);
}

ResultCode DirectXCommandList::UploadVertexBuffer(const std::shared_ptr<DirectXVertexBuffer>& vertexBuffer,
                                                  std::uint64_t count, std::uint64_t stride, const void* data)
{
    return UploadBuffer(vertexBuffer, count, stride, data);
}

ResultCode DirectXCommandList::UploadTexture(const std::shared_ptr<DirectXResource>& destination,
                                             std::uint32_t firstSubresource, std::uint32_t subresourceCount,
                                             const D3D12_SUBRESOURCE_DATA* subresourceData)
{
    if (!IsValidResource(destination) || !subresourceData || subresourceData[0].SlicePitch == 0)
        return GENERIC_FAILURE;

    ComPtr<ID3D12Resource> destinationResource = destination->GetD3D12Resource();
    const D3D12_RESOURCE_DESC desc = destination->GetDesc();
    ComPtr<ID3D12Device> owner;
    if (FAILED(destinationResource->GetDevice(IID_PPV_ARGS(&owner))))
        return GENERIC_FAILURE;

    // Every subresource must exist and every row of the data must be as long as the texture's.
    const std::uint32_t available = SubresourceCount(owner.Get(), desc);
    if (subresourceCount == 0 || firstSubresource >= available || subresourceCount > available - firstSubresource) {
        VTL_DX_TRACE(5, "[DirectX] Error: upload of subresources " << firstSubresource << " to "
                                                                   << firstSubresource + subresourceCount
                                                                   << " does not fit a texture of " << available
                                                                   << " subresources.");
        return GENERIC_FAILURE;
    }
    std::vector<UINT> rows(subresourceCount);
    std::vector<UINT64> rowBytes(subresourceCount);
    UINT64 totalBytes = 0;
    owner->GetCopyableFootprints(&desc, firstSubresource, subresourceCount, 0, nullptr, rows.data(), rowBytes.data(),
                                 &totalBytes);
    for (std::uint32_t i = 0; i < subresourceCount; ++i) {
        const D3D12_SUBRESOURCE_DATA& source = subresourceData[i];
        if (!source.pData || source.RowPitch < 0 || static_cast<UINT64>(source.RowPitch) < rowBytes[i]) {
            VTL_DX_TRACE(5, "[DirectX] Error: upload data of subresource " << firstSubresource + i
                                                                           << " has rows shorter than the texture's "
                                                                           << rowBytes[i] << " bytes.");
            return GENERIC_FAILURE;
        }
    }

    ComPtr<ID3D12Resource> uploadBuffer;
    if (const ResultCode result = CreateUploadBuffer(totalBytes, uploadBuffer); result < 0)
        return result;

    const UINT64 uploaded = UpdateSubresources(commandList_.Get(), destinationResource.Get(), uploadBuffer.Get(), 0,
                                               firstSubresource, subresourceCount, subresourceData);
    if (uploaded == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: UpdateSubresources failed, uploadedSize: " << uploaded);
        return GENERIC_FAILURE;
    }
    Track(uploadBuffer.Get());
    Track(destinationResource.Get());
    return 0;
}

// The guarded calls. Each lambda makes exactly one Direct3D call and holds no object with a
// destructor, as the guard requires.

bool DirectXCommandList::CopyTextureRegionGuarded(ID3D12GraphicsCommandList2* list,
                                                  const D3D12_TEXTURE_COPY_LOCATION* destination,
                                                  const D3D12_TEXTURE_COPY_LOCATION* source, std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::CopyTextureRegionGuarded"), exceptionCode,
                       [&] { list->CopyTextureRegion(destination, 0, 0, 0, source, nullptr); });
}

bool DirectXCommandList::DrawIndexedGuarded(ID3D12GraphicsCommandList2* list, std::uint32_t indexCountPerInstance,
                                            std::uint32_t instanceCount, std::uint32_t startIndexLocation,
                                            std::int32_t baseVertexLocation, std::uint32_t startInstanceLocation,
                                            std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::DrawIndexedGuarded"), exceptionCode, [&] {
        list->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                                   startInstanceLocation);
    });
}

bool DirectXCommandList::SetDescriptorHeapsGuarded(ID3D12GraphicsCommandList2* list, std::uint32_t count,
                                                   ID3D12DescriptorHeap* const* heaps, std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetDescriptorHeapsGuarded"), exceptionCode,
                       [&] { list->SetDescriptorHeaps(count, heaps); });
}

bool DirectXCommandList::SetGraphicsRoot32BitConstantGuarded(ID3D12GraphicsCommandList2* list,
                                                             std::uint32_t rootParameterIndex, std::uint32_t value,
                                                             std::uint32_t destinationOffset,
                                                             std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRoot32BitConstantGuarded"), exceptionCode,
                       [&] { list->SetGraphicsRoot32BitConstant(rootParameterIndex, value, destinationOffset); });
}

bool DirectXCommandList::SetGraphicsRoot32BitConstantsGuarded(ID3D12GraphicsCommandList2* list,
                                                              std::uint32_t rootParameterIndex, std::uint32_t count,
                                                              const void* values, std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRoot32BitConstantsGuarded"), exceptionCode,
                       [&] { list->SetGraphicsRoot32BitConstants(rootParameterIndex, count, values, 0); });
}

bool DirectXCommandList::SetGraphicsRootDescriptorTableGuarded(ID3D12GraphicsCommandList2* list,
                                                               std::uint32_t rootParameterIndex,
                                                               D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor,
                                                               std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRootDescriptorTableGuarded"), exceptionCode,
                       [&] { list->SetGraphicsRootDescriptorTable(rootParameterIndex, baseDescriptor); });
}

bool DirectXCommandList::SetGraphicsRootSignatureGuarded(ID3D12GraphicsCommandList2* list,
                                                         ID3D12RootSignature* rootSignature,
                                                         std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRootSignatureGuarded"), exceptionCode,
                       [&] { list->SetGraphicsRootSignature(rootSignature); });
}

bool DirectXCommandList::SetPipelineStateGuarded(ID3D12GraphicsCommandList2* list, ID3D12PipelineState* pipelineState,
                                                 std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetPipelineStateGuarded"), exceptionCode,
                       [&] { list->SetPipelineState(pipelineState); });
}

bool DirectXCommandList::SetPrimitiveTopologyGuarded(ID3D12GraphicsCommandList2* list, D3D12_PRIMITIVE_TOPOLOGY topology,
                                                     std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetPrimitiveTopologyGuarded"), exceptionCode,
                       [&] { list->IASetPrimitiveTopology(topology); });
}

bool DirectXCommandList::SetScissorRectGuarded(ID3D12GraphicsCommandList2* list, const D3D12_RECT* rect,
                                               std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetScissorRectGuarded"), exceptionCode,
                       [&] { list->RSSetScissorRects(1, rect); });
}

bool DirectXCommandList::SetViewPortGuarded(ID3D12GraphicsCommandList2* list, const D3D12_VIEWPORT* viewport,
                                            std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::SetViewPortGuarded"), exceptionCode,
                       [&] { list->RSSetViewports(1, viewport); });
}

bool DirectXCommandList::TransitionBarrierGuarded(ID3D12GraphicsCommandList2* list, const D3D12_RESOURCE_BARRIER* barrier,
                                                  std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::TransitionBarrierGuarded"), exceptionCode,
                       [&] { list->ResourceBarrier(1, barrier); });
}

bool DirectXCommandList::TransitionBarriersGuarded(ID3D12GraphicsCommandList2* list, std::uint32_t count,
                                                   const D3D12_RESOURCE_BARRIER* barriers, std::uint32_t& exceptionCode)
{
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXCommandList::TransitionBarriersGuarded"), exceptionCode,
                       [&] { list->ResourceBarrier(count, barriers); });
}

} // namespace VTL

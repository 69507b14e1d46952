#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace VTL {

class DirectXResource;
class DirectXTexture;
class DirectXVertexBuffer;
class DirectXIndexBuffer;

// One element of a TransitionBarriers batch.
struct ResourceTransition {
    std::shared_ptr<DirectXResource> resource;
    D3D12_RESOURCE_STATES stateBefore;
    D3D12_RESOURCE_STATES stateAfter;
    std::uint32_t subresource;
};

// A Direct3D 12 graphics command list with a command allocator of its own. Each recording
// operation checks its inputs, records one Direct3D call and keeps the objects the call refers to
// alive until the list is reset, so callers may drop their references right after recording.
// Faults, structured exceptions inside the driver included, come back as result codes.
// A list is used by one thread at a time and has no lock.
class DirectXCommandList {
public:
    // A new list, open for recording; empty on failure (traced).
    static std::shared_ptr<DirectXCommandList> Create(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                      D3D12_COMMAND_LIST_TYPE type);

    DirectXCommandList(D3D12_COMMAND_LIST_TYPE type, Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList2> commandList,
                       Microsoft::WRL::ComPtr<ID3D12CommandAllocator> allocator,
                       Microsoft::WRL::ComPtr<ID3D12Device> device);
    DirectXCommandList(const DirectXCommandList&) = delete;
    DirectXCommandList& operator=(const DirectXCommandList&) = delete;
    virtual ~DirectXCommandList();

    ResultCode Close();
    // Releases the tracked objects and reopens the list; only once the GPU has finished it.
    ResultCode Reset();

    D3D12_COMMAND_LIST_TYPE GetType() const { return type_; }
    Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList2> GetD3D12CommandList() const { return commandList_; }

    void TrackResource(const std::shared_ptr<DirectXResource>& resource);
    void TrackResource(const Microsoft::WRL::ComPtr<ID3D12DeviceChild>& object);
    void ReleaseTrackedResources();
    std::size_t GetTrackedCount() const { return tracked_.size(); }

    // With the debug layer on, asks it whether the resource is in the state (all subresources
    // for a resource object); GENERIC_FAILURE when it is not.
    ResultCode AssertResourceState(const std::shared_ptr<DirectXResource>& resource, D3D12_RESOURCE_STATES state);
    ResultCode AssertResourceState(ID3D12Resource* resource, std::uint32_t subresource, D3D12_RESOURCE_STATES state);

    ResultCode ClearDepthStencilView(const std::shared_ptr<DirectXTexture>& depthTexture, D3D12_CLEAR_FLAGS flags,
                                     float depth, std::uint8_t stencil);
    ResultCode ClearRenderTargetView(const std::shared_ptr<DirectXTexture>& texture, const float colour[4]);
    // GENERIC_INVALID_ARGUMENTS on any refusal.
    ResultCode CopyResource(const std::shared_ptr<DirectXResource>& source,
                            const std::shared_ptr<DirectXResource>& destination);
    // Copies a buffer that holds subresource 0 of the destination in its copyable footprint; or,
    // with a row pitch, whose rows start at offset and follow each other at that pitch (offset
    // and pitch aligned as Direct3D 12 places texture data).
    ResultCode CopyTextureRegion(const std::shared_ptr<DirectXResource>& sourceBuffer,
                                 const std::shared_ptr<DirectXTexture>& destination, std::uint64_t offset = 0,
                                 std::uint64_t rowPitch = 0);
    // The same from sourceOffset on (a multiple of D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT) of a
    // buffer outside the resource family, such as a mapped upload buffer that a caller keeps.
    ResultCode CopyTextureRegion(const Microsoft::WRL::ComPtr<ID3D12Resource>& sourceBuffer,
                                 std::uint64_t sourceOffset, const std::shared_ptr<DirectXTexture>& destination,
                                 std::uint64_t rowPitch = 0);
    ResultCode DrawIndexed(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                           std::uint32_t startIndexLocation, std::int32_t baseVertexLocation,
                           std::uint32_t startInstanceLocation);
    ResultCode SetDescriptorHeaps(std::uint32_t count, ID3D12DescriptorHeap* const* heaps);
    ResultCode SetGraphicsRoot32BitConstant(std::uint32_t rootParameterIndex, std::uint32_t value,
                                            std::uint32_t destinationOffset);
    ResultCode SetGraphicsRoot32BitConstants(std::uint32_t rootParameterIndex, std::uint32_t count,
                                             const void* values);
    ResultCode SetGraphicsRootDescriptorTable(std::uint32_t rootParameterIndex, D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor);
    ResultCode SetGraphicsRootSignature(const Microsoft::WRL::ComPtr<ID3D12RootSignature>& rootSignature);
    ResultCode SetPipelineState(const Microsoft::WRL::ComPtr<ID3D12PipelineState>& pipelineState);
    ResultCode SetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology);
    ResultCode SetScissorRect(const D3D12_RECT& rect);
    ResultCode SetViewPort(const D3D12_VIEWPORT& viewport);
    ResultCode SetIndexBuffer(const std::shared_ptr<DirectXIndexBuffer>& indexBuffer);
    ResultCode SetVertexBuffer(std::uint32_t slot, const std::shared_ptr<DirectXVertexBuffer>& vertexBuffer);
    ResultCode SetRenderTarget(const std::shared_ptr<DirectXTexture>& renderTarget,
                               const std::shared_ptr<DirectXTexture>& depthBuffer);
    ResultCode TransitionBarrier(const std::shared_ptr<DirectXResource>& resource, D3D12_RESOURCE_STATES stateBefore,
                                 D3D12_RESOURCE_STATES stateAfter, std::uint32_t subresource);
    // All or nothing: one empty, invalid or no-op record refuses the whole batch.
    ResultCode TransitionBarriers(const std::vector<ResourceTransition>& transitions);

    // Copies count × elementSize bytes into a buffer through an upload buffer of its own, then
    // answers the destination's CreateViews.
    ResultCode UploadBuffer(const std::shared_ptr<DirectXResource>& destination, std::uint64_t count,
                            std::uint64_t elementSize, const void* data);
    ResultCode UploadIndexBuffer(const std::shared_ptr<DirectXIndexBuffer>& indexBuffer, std::uint64_t count,
                                 DXGI_FORMAT format, const void* data);
    ResultCode UploadVertexBuffer(const std::shared_ptr<DirectXVertexBuffer>& vertexBuffer, std::uint64_t count,
                                  std::uint64_t stride, const void* data);
    ResultCode UploadTexture(const std::shared_ptr<DirectXResource>& destination, std::uint32_t firstSubresource,
                             std::uint32_t subresourceCount, const D3D12_SUBRESOURCE_DATA* subresourceData);

private:
    ResultCode CreateUploadBuffer(std::uint64_t size, Microsoft::WRL::ComPtr<ID3D12Resource>& uploadBuffer);
    void Track(ID3D12DeviceChild* object);

    D3D12_COMMAND_LIST_TYPE type_;
    Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList2> commandList_;
    Microsoft::WRL::ComPtr<ID3D12CommandAllocator> allocator_;
    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    std::vector<Microsoft::WRL::ComPtr<ID3D12DeviceChild>> tracked_;
    // Reused by TransitionBarriers, so a batch allocates only when it outgrows the last one.
    std::vector<D3D12_RESOURCE_BARRIER> barriers_;
};

} // namespace VTL

/*
 * Records Direct3D 12 graphics commands into one list with its own allocator and keeps the
 * resources they use referenced. A typical method checks its arguments, records the command, often
 * through RecordGuarded, and passes the resources to Track. Create returns a list already open for
 * recording; after Close and execution, Reset drops the tracked references and opens it again, so
 * the GPU must have finished by then. The upload methods also fill a temporary upload buffer that
 * outlives the call through tracking. No method locks the object, so one thread at a time may
 * record.
 */
#include "DirectX/Commands/DirectXCommandList.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Commands/DirectXBuffers.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Commands/DirectXGuard.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

#include "qivcore/allocator.h"
#include "qivcore/config.h"
#include "qivcore/typename.h"

#include <directx/d3dx12.h>

#include <utility>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// Covers both an empty pointer and a wrapper that reports itself invalid, so callers may
// dereference the pointer once this returns true.
bool IsValidResource(const std::shared_ptr<DirectXResource>& resource)
{
    return resource && resource->IsValid();
}

// Subresources of a resource: mip levels × array slices (one slice for volumes) × planes.
std::uint32_t SubresourceCount(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc)
{
    // The device is needed to look up the plane count of the format. A colour texture with 10 mips
    // and 6 slices has 60 subresources; a D24S8 depth texture with one mip and one slice has 2,
    // one for depth and one for stencil.
    return CD3DX12_RESOURCE_DESC(desc).Subresources(device);
}

// Records one Direct3D call under the structured-exception guard. A handled exception is traced as
// failureText followed by its code and answered with GENERIC_FAILURE. The call must be a lambda
// that makes exactly one Direct3D call and holds no object with a destructor, as the guard
// requires: its captures are raw pointers and plain values.
template <typename Call>
ResultCode RecordGuarded(const GuardSite& site, const char* failureText, Call&& call)
{
    std::uint32_t exceptionCode = 0;
    // exceptionCode is filled through the reference and read only on the path where GuardedCall
    // returned false.
    if (GuardedCall(site, exceptionCode, std::forward<Call>(call)))
        return 0;
    VTL_DX_TRACE(5, failureText << exceptionCode);
    return GENERIC_FAILURE;
}

// Whether the Direct3D debug layer's assertions apply: only when the GPU foundation library made
// its devices with the debug layer and the shared context exists. The switch is asked first: it
// is off in normal runs, and asking for the context takes its global lock.
bool IsDebugLayerAsserting()
{
    std::shared_ptr<KSM::DirectXConfig> config = KSM::DirectXConfig::Instance();
    // A missing configuration is raised as an error here; it is not taken to mean that the debug
    // layer is off.
    if (!config)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<KSM::DirectXConfig>());
    if (!config->IsDebugLayerEnabled())
        return false;
    return static_cast<bool>(DirectXContext::GetInstance(false));
}

} // namespace

// Builds the allocator first because the list needs one to be created on. Direct3D creates the
// list in the open state, so recording can start at once and the first Reset has to come after a
// Close. Any failing step is traced and gives an empty pointer; the ComPtr locals release whatever
// was made before it.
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
    // The node mask 0 selects the single-adapter case, and the null argument means no initial
    // pipeline state: SetPipelineState has to run before the first draw.
    hr = device->CreateCommandList(0, type, allocator.Get(), nullptr, IID_PPV_ARGS(&baseList));
    ComPtr<ID3D12GraphicsCommandList2> list;
    // The query runs only after a successful creation, so hr still holds the creation error if
    // that step failed, and one check below handles both.
    if (SUCCEEDED(hr))
        hr = baseList.As(&list);
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateCommandList failed: ", hr);
        return nullptr;
    }
    return qivcore::allocator::MakeShared<DirectXCommandList>(type, std::move(list), std::move(allocator), device);
}

// Takes over the references without testing them; Create is the place that rules out null before
// it gets here. The other methods use commandList_, allocator_ and device_ without a null check of
// their own.
DirectXCommandList::DirectXCommandList(D3D12_COMMAND_LIST_TYPE type, ComPtr<ID3D12GraphicsCommandList2> commandList,
                                       ComPtr<ID3D12CommandAllocator> allocator, ComPtr<ID3D12Device> device)
    : type_(type), commandList_(std::move(commandList)), allocator_(std::move(allocator)), device_(std::move(device))
{
}

// Spells out the release order instead of leaving it to the order of the members. Nothing here
// waits for the GPU, so the object must outlive the execution of its commands: the tracked
// references go with it.
DirectXCommandList::~DirectXCommandList()
{
    tracked_.clear();
    device_.Reset();
    allocator_.Reset();
    commandList_.Reset();
}

// Ends recording; the list can be executed only after this. Direct3D reports many errors made
// while recording only here, so a failure may stem from a much earlier call.
ResultCode DirectXCommandList::Close()
{
    const HRESULT hr = commandList_->Close();
    if (FAILED(hr))
        return DirectXFailure(6, "[DirectX] Error: ID3D12GraphicsCommandList::Close failed with error: ", hr);
    return 0;
}

// Makes the list recordable again. Call it after Close and after the GPU has finished with the
// commands: the first step drops the references that kept their resources alive, and the second
// recycles the memory the commands were stored in.
ResultCode DirectXCommandList::Reset()
{
    ReleaseTrackedResources();
    HRESULT hr = allocator_->Reset();
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: reset d3d12 command allocator failed with error: ", hr);
    // The list is reopened on the allocator that was just emptied, hence this order. State bound
    // in the previous recording is gone, so pipeline state, root signature, targets and viewport
    // have to be set again.
    hr = commandList_->Reset(allocator_.Get(), nullptr);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: reset d3d12 command list failed with error: ", hr);
    return 0;
}

// A Direct3D 12 command list does not itself keep the objects it uses alive, so the entry in
// tracked_ does that until Reset or destruction. Null is skipped. Duplicates are not filtered: a
// texture used by three commands gets three entries.
void DirectXCommandList::Track(ID3D12DeviceChild* object)
{
    if (object)
        tracked_.emplace_back(object);
}

// Tracks the Direct3D resource inside the wrapper, not the wrapper: the DirectXResource object
// itself may go away while the list is still in use.
void DirectXCommandList::TrackResource(const std::shared_ptr<DirectXResource>& resource)
{
    if (resource)
        Track(resource->GetD3D12Resource().Get());
}

// For Direct3D objects that have no wrapper class; an empty pointer is ignored by Track.
void DirectXCommandList::TrackResource(const ComPtr<ID3D12DeviceChild>& object)
{
    Track(object.Get());
}

void DirectXCommandList::ReleaseTrackedResources()
{
    tracked_.clear();
}

// Checks the resource as a whole: all its subresources have to be in the given state. An invalid
// resource fails here even when the debug layer is off.
ResultCode DirectXCommandList::AssertResourceState(const std::shared_ptr<DirectXResource>& resource,
                                                   D3D12_RESOURCE_STATES state)
{
    if (!IsValidResource(resource))
        return GENERIC_FAILURE;
    return AssertResourceState(resource->GetD3D12Resource().Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, state);
}

// Answers 0 when the check cannot be made, so in a normal run 0 says nothing about the real state.
// GENERIC_FAILURE means that the debug layer saw a different state from the one expected.
ResultCode DirectXCommandList::AssertResourceState(ID3D12Resource* resource, std::uint32_t subresource,
                                                   D3D12_RESOURCE_STATES state)
{
    if (!IsDebugLayerAsserting())
        return 0;
    ComPtr<ID3D12DebugCommandList> debugList;
    // The list offers this interface only with the debug layer active. Its absence skips the check
    // and does not fail the caller's command.
    if (FAILED(commandList_.As(&debugList)))
        return 0;
    return debugList->AssertResourceState(resource, subresource, state) ? 0 : GENERIC_FAILURE;
}

// The texture has to be in the DEPTH_WRITE state already; no barrier is recorded here. flags
// choose whether depth, stencil or both are cleared.
ResultCode DirectXCommandList::ClearDepthStencilView(const std::shared_ptr<DirectXTexture>& depthTexture,
                                                     D3D12_CLEAR_FLAGS flags, float depth, std::uint8_t stencil)
{
    if (!depthTexture || !depthTexture->IsValid())
        return GENERIC_FAILURE;
    if (const ResultCode result = AssertResourceState(depthTexture, D3D12_RESOURCE_STATE_DEPTH_WRITE); result < 0)
        return result;
    const D3D12_CPU_DESCRIPTOR_HANDLE view = depthTexture->GetDepthStencilView();
    // A descriptor address of 0 counts as having no depth view, and nothing is recorded.
    if (view.ptr == 0)
        return GENERIC_FAILURE;
    // Zero rectangles and a null list mean that the whole view is cleared.
    commandList_->ClearDepthStencilView(view, flags, depth, stencil, 0, nullptr);
    TrackResource(depthTexture);
    return 0;
}

// Follows the same steps as the depth clear, but expects the RENDER_TARGET state. colour holds
// four floats in the order red, green, blue, alpha.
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

// Copies every subresource in one command. The caller has to bring the source into a copy-source
// state and the destination into a copy-destination state beforehand. Invalid or unequal resources
// are refused with GENERIC_INVALID_ARGUMENTS before anything is recorded.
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
    // Direct3D takes the destination first, the reverse of this method's parameter order.
    commandList_->CopyResource(destination->GetD3D12Resource().Get(), source->GetD3D12Resource().Get());
    TrackResource(source);
    TrackResource(destination);
    return 0;
}

// Unwraps the source and passes on to the overload below, which does the remaining checks. Note
// that offset and destination change places between the two.
ResultCode DirectXCommandList::CopyTextureRegion(const std::shared_ptr<DirectXResource>& sourceBuffer,
                                                 const std::shared_ptr<DirectXTexture>& destination,
                                                 std::uint64_t offset, std::uint64_t rowPitch)
{
    if (!IsValidResource(sourceBuffer))
        return GENERIC_FAILURE;
    return CopyTextureRegion(sourceBuffer->GetD3D12Resource(), offset, destination, rowPitch);
}

// Copies linear texel data from a buffer into subresource 0 of the texture, at its origin. A
// rowPitch of 0 means the buffer uses the pitch Direct3D computes; any other value is the distance
// in bytes between the starts of two rows.
ResultCode DirectXCommandList::CopyTextureRegion(const ComPtr<ID3D12Resource>& sourceBuffer,
                                                 std::uint64_t sourceOffset,
                                                 const std::shared_ptr<DirectXTexture>& destination,
                                                 std::uint64_t rowPitch)
{
    if (!sourceBuffer || !destination || !destination->IsValid())
        return GENERIC_FAILURE;
    const D3D12_RESOURCE_DESC sourceDesc = GetResourceDesc(sourceBuffer.Get());
    // The footprint used below describes a layout inside a buffer, so a texture as source is
    // refused.
    if (sourceDesc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER)
        return GENERIC_FAILURE;

    const D3D12_RESOURCE_DESC destinationDesc = destination->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 rowBytes = 0;
    UINT64 footprintBytes = 0;
    // Asks how subresource 0 would lie in a buffer from sourceOffset on. rowBytes is the unpadded
    // row, while the pitch is rounded up to 256: a row of 100 RGBA8 texels has 400 bytes and a
    // pitch of 512. An impossible description yields UINT64_MAX as the total.
    device_->GetCopyableFootprints(&destinationDesc, 0, 1, sourceOffset, &footprint, &rows, &rowBytes,
                                   &footprintBytes);
    if (rowPitch != 0 && footprintBytes != UINT64_MAX) {
        footprint.Footprint.RowPitch = static_cast<UINT>(rowPitch);
        // The last row needs no padding behind it. With 64 rows of 256 bytes and a pitch of 512,
        // this gives 63 × 512 + 256 = 32512 bytes. The UINT64_MAX marker is left alone by the
        // condition above, so the check below still sees it.
        footprintBytes = rows > 0 ? (rows - 1) * rowPitch + rowBytes : 0;
    }
    const std::uint64_t sourceBytes = sourceDesc.Width;
    // The placement alignment is 512 bytes, so offset 512 passes and 256 does not. Testing the
    // offset against the buffer size first keeps the unsigned subtraction after it from wrapping;
    // a copy that ends exactly at the buffer's end is accepted.
    if (sourceOffset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT != 0 || footprintBytes == UINT64_MAX ||
        sourceOffset > sourceBytes || sourceBytes - sourceOffset < footprintBytes) {
        VTL_DX_TRACE(5, "[DirectX] Error: copy texture region source of "
                            << sourceBytes << " bytes does not hold the destination's " << footprintBytes
                            << " bytes at offset " << sourceOffset << ".");
        return GENERIC_FAILURE;
    }

    // This local reference holds the resource until Track has taken it further down.
    ComPtr<ID3D12Resource> destinationResource = destination->GetD3D12Resource();
    const CD3DX12_TEXTURE_COPY_LOCATION to(destinationResource.Get(), 0);
    const CD3DX12_TEXTURE_COPY_LOCATION from(sourceBuffer.Get(), footprint);
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    const D3D12_TEXTURE_COPY_LOCATION* toLocation = &to;
    const D3D12_TEXTURE_COPY_LOCATION* fromLocation = &from;
    // The null box copies the whole footprint, and the three zeros place it at the texture's
    // origin. The lambda captures by reference, which works because the call is made before these
    // locals go out of scope.
    const ResultCode result = RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::CopyTextureRegionGuarded"),
                                            "[DirectX] Error: copy texture region failed with exception: ",
                                            [&] { list->CopyTextureRegion(toLocation, 0, 0, 0, fromLocation, nullptr); });
    // Kept also after a fault: the list may hold part of the command.
    Track(sourceBuffer.Get());
    Track(destinationResource.Get());
    return result;
}

// Draws with whatever is bound at this point, so pipeline state, root signature, topology,
// buffers, viewport and targets have to be recorded first. baseVertexLocation is signed and is
// added to each index: index 5 with a base of 100 reads vertex 105.
ResultCode DirectXCommandList::DrawIndexed(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                           std::uint32_t startIndexLocation, std::int32_t baseVertexLocation,
                                           std::uint32_t startInstanceLocation)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::DrawIndexedGuarded"),
                         "[DirectX] Error: draw indexed instanced failed with exception: ", [&] {
                             list->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation,
                                                        baseVertexLocation, startInstanceLocation);
                         });
}

// Replaces all descriptor heaps bound before, so heaps needed together have to come in one call.
// The heaps are not tracked; the caller keeps them alive until the GPU has finished.
ResultCode DirectXCommandList::SetDescriptorHeaps(std::uint32_t count, ID3D12DescriptorHeap* const* heaps)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetDescriptorHeapsGuarded"),
                         "[DirectX] Error: set descriptor heaps failed with exception: ",
                         [&] { list->SetDescriptorHeaps(count, heaps); });
}

// destinationOffset counts 32-bit values, not bytes: an offset of 3 writes the fourth constant of
// the root parameter. The root signature has to be set first.
ResultCode DirectXCommandList::SetGraphicsRoot32BitConstant(std::uint32_t rootParameterIndex, std::uint32_t value,
                                                            std::uint32_t destinationOffset)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRoot32BitConstantGuarded"),
                         "[DirectX] Error: set graphics root 32 bit constant failed with exception: ",
                         [&] { list->SetGraphicsRoot32BitConstant(rootParameterIndex, value, destinationOffset); });
}

// values must point to count × 4 readable bytes; a 4 × 4 float matrix has a count of 16. Writing
// starts at the first constant of the parameter.
ResultCode DirectXCommandList::SetGraphicsRoot32BitConstants(std::uint32_t rootParameterIndex, std::uint32_t count,
                                                             const void* values)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRoot32BitConstantsGuarded"),
                         "[DirectX] Error: set graphics root 32 bit constants failed with exception: ",
                         [&] { list->SetGraphicsRoot32BitConstants(rootParameterIndex, count, values, 0); });
}

// The handle must point into a heap bound through SetDescriptorHeaps, so that call comes first. It
// is a plain address and keeps nothing alive.
ResultCode DirectXCommandList::SetGraphicsRootDescriptorTable(std::uint32_t rootParameterIndex,
                                                              D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRootDescriptorTableGuarded"),
                         "[DirectX] Error: set graphics root descriptor table failed with exception: ",
                         [&] { list->SetGraphicsRootDescriptorTable(rootParameterIndex, baseDescriptor); });
}

// Call this before the root constants and descriptor tables: Direct3D discards the root arguments
// when a different signature is set.
ResultCode DirectXCommandList::SetGraphicsRootSignature(const ComPtr<ID3D12RootSignature>& rootSignature)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    ID3D12RootSignature* signature = rootSignature.Get();
    const ResultCode result = RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetGraphicsRootSignatureGuarded"),
                                            "[DirectX] Error: set graphics root signature failed with exception: ",
                                            [&] { list->SetGraphicsRootSignature(signature); });
    // Failure codes are negative, so a handled exception leaves here and the signature is not
    // tracked.
    if (result < 0)
        return result;
    Track(signature);
    return 0;
}

// The pipeline state stays bound until the next call or Reset, and the tracked reference keeps it
// alive for the execution. It has to match the root signature in use when a draw follows.
ResultCode DirectXCommandList::SetPipelineState(const ComPtr<ID3D12PipelineState>& pipelineState)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    ID3D12PipelineState* state = pipelineState.Get();
    const ResultCode result = RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetPipelineStateGuarded"),
                                            "[DirectX] Error: set pipeline state failed with exception: ",
                                            [&] { list->SetPipelineState(state); });
    if (result < 0)
        return result;
    Track(state);
    return 0;
}

// The topology has to agree with the topology type the pipeline state was built for, for example a
// triangle list or strip with the triangle type.
ResultCode DirectXCommandList::SetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetPrimitiveTopologyGuarded"),
                         "[DirectX] Error: set primitive topology failed with exception: ",
                         [&] { list->IASetPrimitiveTopology(topology); });
}

// Direct3D 12 has no switch to turn the scissor test off, and a freshly opened list starts with
// empty rectangles, so a draw without this call produces no pixels.
ResultCode DirectXCommandList::SetScissorRect(const D3D12_RECT& rect)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    const D3D12_RECT* rectangle = &rect;
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetScissorRectGuarded"),
                         "[DirectX] Error: set scissor rect failed with exception: ",
                         [&] { list->RSSetScissorRects(1, rectangle); });
}

// Sets one viewport and drops any others. It does not touch the scissor rectangle, so a change of
// target size usually needs both calls.
ResultCode DirectXCommandList::SetViewPort(const D3D12_VIEWPORT& viewport)
{
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    const D3D12_VIEWPORT* port = &viewport;
    return RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::SetViewPortGuarded"),
                         "[DirectX] Error: set view port failed with exception: ",
                         [&] { list->RSSetViewports(1, port); });
}

// Binds the view that CreateViews stored, so the buffer has to be uploaded first; until then the
// view is all zeros. The INDEX_BUFFER state is checked only when the debug layer is active.
ResultCode DirectXCommandList::SetIndexBuffer(const std::shared_ptr<DirectXIndexBuffer>& indexBuffer)
{
    if (!indexBuffer || !indexBuffer->IsValid())
        return GENERIC_FAILURE;
    if (const ResultCode result = AssertResourceState(indexBuffer, D3D12_RESOURCE_STATE_INDEX_BUFFER); result < 0)
        return result;
    const D3D12_INDEX_BUFFER_VIEW view = indexBuffer->GetView();
    // Direct3D reads the view structure during the call, so a local copy is enough; the buffer
    // behind its address is what needs tracking.
    commandList_->IASetIndexBuffer(&view);
    TrackResource(indexBuffer);
    return 0;
}

// Binds one buffer to the given input slot and leaves the other slots as they are. As with the
// index buffer, the view exists only after an upload has called CreateViews.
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

// Binds exactly one colour target together with a depth buffer; neither is optional. No resource
// state is checked here, so the caller records the transitions to RENDER_TARGET and to a depth
// state beforehand.
ResultCode DirectXCommandList::SetRenderTarget(const std::shared_ptr<DirectXTexture>& renderTarget,
                                               const std::shared_ptr<DirectXTexture>& depthBuffer)
{
    if (!renderTarget || !renderTarget->IsValid())
        return GENERIC_FAILURE;
    // Tracked before the depth buffer is checked, so the reference is held even when the call is
    // then refused. That costs one extra entry until Reset.
    TrackResource(renderTarget);
    if (!depthBuffer || !depthBuffer->IsValid())
        return GENERIC_FAILURE;
    const D3D12_CPU_DESCRIPTOR_HANDLE targetView = renderTarget->GetRenderTargetView();
    const D3D12_CPU_DESCRIPTOR_HANDLE depthView = depthBuffer->GetDepthStencilView();
    if (targetView.ptr == 0 || depthView.ptr == 0)
        return GENERIC_FAILURE;
    // FALSE says that the handles are given one by one and not as the start of a contiguous
    // descriptor range; with a single target both readings name the same descriptor.
    commandList_->OMSetRenderTargets(1, &targetView, FALSE, &depthView);
    TrackResource(depthBuffer);
    return 0;
}

// stateBefore has to be the state the resource is really in at this point of the list; nothing
// here remembers it. subresource picks one mip or slice, or all of them with
// D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES.
ResultCode DirectXCommandList::TransitionBarrier(const std::shared_ptr<DirectXResource>& resource,
                                                 D3D12_RESOURCE_STATES stateBefore, D3D12_RESOURCE_STATES stateAfter,
                                                 std::uint32_t subresource)
{
    if (!IsValidResource(resource))
        return GENERIC_FAILURE;
    ComPtr<ID3D12Resource> d3dResource = resource->GetD3D12Resource();
    const D3D12_RESOURCE_BARRIER barrier =
        CD3DX12_RESOURCE_BARRIER::Transition(d3dResource.Get(), stateBefore, stateAfter, subresource);
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    const D3D12_RESOURCE_BARRIER* barrierRecord = &barrier;
    const ResultCode result = RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::TransitionBarrierGuarded"),
                                            "[DirectX] Error: transition barrier failed with exception: ",
                                            [&] { list->ResourceBarrier(1, barrierRecord); });
    // Tracked whatever the result, for the same reason as in CopyTextureRegion.
    Track(d3dResource.Get());
    return result;
}

// Records all transitions in one ResourceBarrier call, which lets the driver handle them together.
ResultCode DirectXCommandList::TransitionBarriers(const std::vector<ResourceTransition>& transitions)
{
    for (const ResourceTransition& transition : transitions) {
        // Direct3D does not accept a transition between equal states. Checking the whole batch
        // before recording means that one bad entry, even the last, leaves the list unchanged.
        if (!IsValidResource(transition.resource) || transition.stateBefore == transition.stateAfter)
            return GENERIC_FAILURE;
    }
    if (transitions.empty())
        return 0;

    // barriers_ is a member so that its storage can be reused from call to call; clear drops the
    // old records before the new ones are added.
    barriers_.clear();
    for (const ResourceTransition& transition : transitions)
        barriers_.push_back(CD3DX12_RESOURCE_BARRIER::Transition(transition.resource->GetD3D12Resource().Get(),
                                                                 transition.stateBefore, transition.stateAfter,
                                                                 transition.subresource));
    ID3D12GraphicsCommandList2* list = commandList_.Get();
    const auto count = static_cast<std::uint32_t>(barriers_.size());
    // Taken after the last push_back, since growing the vector could move the records and leave
    // the pointer dangling.
    const D3D12_RESOURCE_BARRIER* records = barriers_.data();
    const ResultCode result = RecordGuarded(VTL_GUARD_SITE("VTL::DirectXCommandList::TransitionBarriersGuarded"),
                                            "[DirectX] Error: transition barriers failed with exception: ",
                                            [&] { list->ResourceBarrier(count, records); });
    for (const ResourceTransition& transition : transitions)
        TrackResource(transition.resource);
    return result;
}

// Makes a buffer the CPU can write and the GPU can copy from. GENERIC_READ is the state Direct3D
// demands for upload heaps. Whatever uploadBuffer held before is released first.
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

// Copies count × elementSize bytes from data into an upload buffer and records the GPU copy from
// there. The destination must be in a copy-destination state. data is read during the call, so the
// caller may free it afterwards, but the destination holds the contents only once the list has
// executed.
ResultCode DirectXCommandList::UploadBuffer(const std::shared_ptr<DirectXResource>& destination, std::uint64_t count,
                                            std::uint64_t elementSize, const void* data)
{
    if (!destination)
        return GENERIC_FAILURE;
    // Tested by division so that the multiplication below cannot wrap to a small size that would
    // pass the later check.
    if (elementSize != 0 && count > UINT64_MAX / elementSize) {
        VTL_DX_TRACE(5, "[DirectX] Error: upload of " << count << " elements of " << elementSize
                                                      << " bytes does not fit the destination buffer.");
        return GENERIC_FAILURE;
    }
    const std::uint64_t size = count * elementSize;
    // Nothing to upload counts as success. CreateViews is not reached on this path, so the views
    // stay as they were.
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
    // A buffer is a single row, so both pitches are the whole size: 3 vertices of 32 bytes give 96
    // for each.
    source.RowPitch = static_cast<LONG_PTR>(size);
    source.SlicePitch = static_cast<LONG_PTR>(size);
    const UINT64 uploaded =
        UpdateSubresources(commandList_.Get(), destinationResource.Get(), uploadBuffer.Get(), 0, 0, 1, &source);
    // The helper answers 0 when the upload buffer is smaller than the destination needs. 100 bytes
    // for a 256-byte buffer pass the width check above but end here.
    if (uploaded == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: UpdateSubresources failed, uploadedSize: " << uploaded);
        return GENERIC_FAILURE;
    }
    // The local pointer is released on return, while the GPU reads the upload buffer later; the
    // tracked reference bridges that time.
    Track(uploadBuffer.Get());
    Track(destinationResource.Get());
    // The views need the buffer's address, size and stride or format, not its contents, so they
    // can be made before the copy has executed.
    return destination->CreateViews();
}

// format only sets the bytes per index here: 6 indices take 12 bytes as R16_UINT and 24 otherwise.
// The view uses the format stored in the buffer, so the two should agree.
ResultCode DirectXCommandList::UploadIndexBuffer(const std::shared_ptr<DirectXIndexBuffer>& indexBuffer,
                                                 std::uint64_t count, DXGI_FORMAT format, const void* data)
{
    return UploadBuffer(indexBuffer, count, IndexSize(format), data);
}

// count and stride only give the upload size; the view is built from the values stored in the
// buffer when it was created.
ResultCode DirectXCommandList::UploadVertexBuffer(const std::shared_ptr<DirectXVertexBuffer>& vertexBuffer,
                                                  std::uint64_t count, std::uint64_t stride, const void* data)
{
    return UploadBuffer(vertexBuffer, count, stride, data);
}

// Uploads a run of consecutive subresources. subresourceData must hold subresourceCount entries,
// the first of them for firstSubresource. The destination must be in a copy-destination state;
// unlike UploadBuffer, this creates no views.
ResultCode DirectXCommandList::UploadTexture(const std::shared_ptr<DirectXResource>& destination,
                                             std::uint32_t firstSubresource, std::uint32_t subresourceCount,
                                             const D3D12_SUBRESOURCE_DATA* subresourceData)
{
    if (!IsValidResource(destination) || !subresourceData || subresourceData[0].SlicePitch == 0)
        return GENERIC_FAILURE;

    ComPtr<ID3D12Resource> destinationResource = destination->GetD3D12Resource();
    const D3D12_RESOURCE_DESC desc = destination->GetDesc();
    ComPtr<ID3D12Device> owner;
    // The layout questions below go to the device that owns the texture, which is asked of the
    // resource itself.
    if (FAILED(destinationResource->GetDevice(IID_PPV_ARGS(&owner))))
        return GENERIC_FAILURE;

    // Every subresource must exist and every row of the data must be as long as the texture's.
    const std::uint32_t available = SubresourceCount(owner.Get(), desc);
    // With 10 subresources, a start of 8 and a count of 3, the last test compares 3 with 2 and
    // refuses. The test before it guarantees that the subtraction cannot wrap, and no sum is
    // formed that could overflow.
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
    // The null argument leaves out the layouts, as only row lengths and the total are wanted. The
    // total includes the padding between rows and subresources, so it is usually larger than the
    // caller's data.
    owner->GetCopyableFootprints(&desc, firstSubresource, subresourceCount, 0, nullptr, rows.data(), rowBytes.data(),
                                 &totalBytes);
    for (std::uint32_t i = 0; i < subresourceCount; ++i) {
        const D3D12_SUBRESOURCE_DATA& source = subresourceData[i];
        // The sign is tested before the cast, because a negative pitch would turn into a huge
        // unsigned value and pass. For rows of 400 bytes, pitches of 400 and 512 are accepted and
        // 396 is refused. Longer rows are fine: the helper copies row by row.
        if (!source.pData || source.RowPitch < 0 || static_cast<UINT64>(source.RowPitch) < rowBytes[i]) {
            VTL_DX_TRACE(5, "[DirectX] Error: upload data of subresource " << firstSubresource + i
                                                                           << " has rows shorter than the texture's "
                                                                           << rowBytes[i] << " bytes.");
            return GENERIC_FAILURE;
        }
    }

    ComPtr<ID3D12Resource> uploadBuffer;
    // totalBytes was computed for the same subresource range and base offset 0 that
    // UpdateSubresources uses below, so the buffer has the size it requires.
    if (const ResultCode result = CreateUploadBuffer(totalBytes, uploadBuffer); result < 0)
        return result;

    const UINT64 uploaded = UpdateSubresources(commandList_.Get(), destinationResource.Get(), uploadBuffer.Get(), 0,
                                               firstSubresource, subresourceCount, subresourceData);
    // The helper also answers 0 when the upload buffer cannot be mapped; in that case it has
    // recorded no copy.
    if (uploaded == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: UpdateSubresources failed, uploadedSize: " << uploaded);
        return GENERIC_FAILURE;
    }
    // As in UploadBuffer, this reference keeps the upload buffer alive until Reset, by which time
    // the GPU must have finished reading it.
    Track(uploadBuffer.Get());
    Track(destinationResource.Get());
    return 0;
}

} // namespace VTL

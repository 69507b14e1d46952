// The CUDA sharing route: a frame in CUDA memory is converted straight into a pooled Direct3D 12
// buffer that CUDA has imported as external memory; the direct queue waits on the GPU for the
// conversion and copies the buffer into the display texture. No host memory is involved.
#include "DirectXFrameDisplay.h"

#include "DirectXFrameConversion.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Interop/DirectXShareableBuffer.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"

namespace VTL {

// Records its barriers and copy into a command list of its own and submits it before returning,
// apart from the commandList_ that the open frame is drawn with. A negative result means the
// texture did not receive the frame.
ResultCode DirectXFrameDisplay::DrawFrameThroughCUDA(const std::shared_ptr<DirectXTexture>& texture,
                                                     const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                                     qivmediatypes::RenderQuality quality,
                                                     std::uint32_t fieldDisplay)
{
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device)
        return GENERIC_FAILURE;
    if (!texture || !texture->IsValid()) {
        VTL_DX_TRACE(6, "[DirectX] Invalid display texture for interop.");
        return VALIDATION_FAILED;
    }
    // A buffer can be shared as external memory only between devices on one adapter; the separate
    // result code lets a caller tell this case from other failures.
    if (!DirectXContext::IsOnSameAdapter(d3d12Device_, device)) {
        VTL_DX_TRACE(6, "[DirectX] Warning: KSM cuda device and VTL d3d12 device are on different adapters.");
        return ADAPTER_NOT_MATCH;
    }
    // ConvertFrameForUpload raises an exception for a frame that lacks either interface, so both
    // are tested before a buffer is borrowed.
    if (!HasComputePixelMemory(frame))
        return VALIDATION_FAILED;

    // For a 1920x1080 texture of 4-byte pixels the row pitch is 7680 and the size 1080 * 7680 =
    // 8294400 bytes. If it shows the second field of a 2160-row frame, the copy starts at byte
    // 7680 and steps 15360 bytes a row, while the size covers all 2160 rows.
    const SharedBufferLayout layout = LayOutSharedBuffer(*texture, frame, fieldDisplay);
    const DirectXPool::BufferPool::ItemReference item =
        DirectXPool::AcquireBuffer(device, nullptr, d3d12Device_, bufferPool_, layout.size);
    if (!item) {
        VTL_DX_TRACE(6, "[DirectX] Failed to acquire directx buffer resource from pool.");
        return INTEROP_FAILED;
    }
    // The pointer form of get answers null for the other alternative instead of throwing.
    const auto* held = boost::get<std::shared_ptr<DirectXShareableBuffer>>(item.get());
    if (!held) {
        VTL_DX_TRACE(6, "[DirectX] Error: directx buffer resource pool returns buffer of wrong type.");
        return INTEROP_FAILED;
    }
    const std::shared_ptr<DirectXShareableBuffer> buffer = *held;
    if (!buffer || !buffer->IsValid()) {
        VTL_DX_TRACE(6, "[DirectX] Failed to acquire directx buffer resource from pool.");
        return INTEROP_FAILED;
    }
    const CUdeviceptr devicePointer = buffer->GetCUDADevicePointer();
    if (devicePointer == 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: map shareable buffer to cuda external memory failed.");
        return INTEROP_FAILED;
    }
    // The GPU may copy from the buffer until this back buffer comes round again.
    inFlight_.emplace(swapChain_->GetCurrentBackBufferIndex(), PooledItem(item));

    // The buffer is already filed in inFlight_, so a failure from here on leaves it held until
    // that back buffer's entries are erased. The conversion is only queued when this returns.
    if (const std::int32_t result =
            ConvertFrameForUpload(computeDevice_, frame, reinterpret_cast<void*>(static_cast<std::uintptr_t>(devicePointer)),
                                  layout.rowPitch, texture->GetDesc().Format, quality);
        result < 0)
        return result;
    // Must come before the copy is submitted, or the direct queue could read rows that CUDA has
    // not written yet. If the fence cannot be used, this blocks on the compute event instead and
    // still returns 0; a removed or reset Direct3D device comes back as an error.
    if (const ResultCode result = WaitForComputeWork(device); result < 0)
        return result;

    const std::shared_ptr<DirectXCommandList> list = directQueue_->GetCommandList();
    if (!list) {
        VTL_DX_TRACE(6, "[DirectX] Error - failed to get command list.");
        return INTEROP_FAILED;
    }
    // The buffer rests in COPY_DEST between uses, the state it was created in, so that is the
    // state this barrier leaves.
    if (const ResultCode result =
            list->TransitionBarrier(buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                    D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
        result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error - failed to transition buffer to copy source resource state.");
        return result;
    }
    // The texture rests in COMMON, from which the copy promotes it to COPY_DEST.
    if (const ResultCode result = list->CopyTextureRegion(buffer, texture, layout.copyOffset, layout.copyRowPitch);
        result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error - failed to copy data to cuda-dx interop buffer.");
        return result;
    }
    // Puts both resources back into their resting states. The next borrower of the buffer names
    // COPY_DEST as its starting state, which would be untrue without the second entry.
    const std::vector<ResourceTransition> restore = {
        {texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES},
        {buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST,
         D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES},
    };
    if (const ResultCode result = list->TransitionBarriers(restore); result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error - failed to transition resources to desired states.");
        return result;
    }
    // Nothing recorded above reaches the GPU before this call, so the earlier returns leave the
    // resources in their resting states.
    if (const ResultCode result = directQueue_->ExecuteCommandList(list); result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to flush command list in dx-cuda interop.");
        return result;
    }
    VTL_DX_TRACE(7, "[DirectXDisplay] CUDA-DX12 interop succeeded");
    return 0;
}

} // namespace VTL

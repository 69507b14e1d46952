// The OpenCL sharing route: OpenCL converts the frame into a Direct3D 11 buffer of the compute
// device that it shares; the display's Direct3D 11-on-12 device copies that buffer, opened through
// its shared handle, into a wrapped Direct3D 12 buffer, which the direct queue copies into the
// display texture.
#define CL_TARGET_OPENCL_VERSION 120
#include "DirectXOpenCLRoute.h"

#include "DirectXFrameConversion.h"
#include "DirectXFrameDisplay.h"

#include "DirectX/Interop/DirectX11CLInteropBuffer.h"
#include "DirectX/Interop/DirectX11On12Buffer.h"
#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Interop/DirectXSameAdapter.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"

#include <CL/cl.h>
#include <CL/cl_d3d11.h>

#include <type_traits>

namespace VTL {

// FindOpenCLD3D11SharingFunctions casts the addresses it finds without a check, so a type that
// differed from the one in cl_d3d11.h would show only when a call passed its arguments wrongly.
// Comparing the types here stops the build instead.
static_assert(std::is_same_v<EnqueueD3D11ObjectsFunction, clEnqueueAcquireD3D11ObjectsKHR_fn> &&
                  std::is_same_v<EnqueueD3D11ObjectsFunction, clEnqueueReleaseD3D11ObjectsKHR_fn>,
              "the sharing functions are called through one type");

using Microsoft::WRL::ComPtr;

OpenCLD3D11SharingNames GetOpenCLD3D11SharingNames(KSM::DeviceVendor vendor)
{
    if (vendor == KSM::DeviceVendor::NVIDIA)
        return {"clEnqueueAcquireD3D11ObjectsNV", "clEnqueueReleaseD3D11ObjectsNV"};
    return {"clEnqueueAcquireD3D11ObjectsKHR", "clEnqueueReleaseD3D11ObjectsKHR"};
}

// The lookup is made per platform because two OpenCL platforms in one process can answer different
// addresses for the same name. A non-null address does not prove that the device supports sharing;
// that shows when the acquire is tried.
OpenCLD3D11SharingFunctions FindOpenCLD3D11SharingFunctions(_cl_platform_id* platform, KSM::DeviceVendor vendor)
{
    const OpenCLD3D11SharingNames names = GetOpenCLD3D11SharingNames(vendor);
    OpenCLD3D11SharingFunctions functions;
    functions.acquire = reinterpret_cast<EnqueueD3D11ObjectsFunction>(
        clGetExtensionFunctionAddressForPlatform(platform, names.acquire));
    functions.release = reinterpret_cast<EnqueueD3D11ObjectsFunction>(
        clGetExtensionFunctionAddressForPlatform(platform, names.release));
    return functions;
}

std::int32_t ConvertWhileOpenCLHoldsBuffer(const OpenCLD3D11SharingFunctions& functions, _cl_command_queue* queue,
                                           _cl_mem* memory, const std::function<std::int32_t()>& convert)
{
    // Neither a wait list nor an event is passed, so the order of acquire, conversion and release
    // rests on the queue. CL_SUCCESS means that the acquire was queued, not that it has run.
    if (const cl_int error = functions.acquire(queue, 1, &memory, 0, nullptr, nullptr); error != CL_SUCCESS) {
        VTL_DX_TRACE(6, "[DirectX] Error: CL Interop - Acquire DX-CL Memory failed:" << KSM::GetOpenCLErrorString(error));
        return INTEROP_FAILED;
    }
    // A failure is kept rather than returned at once, since the release below has to follow an
    // acquire that succeeded.
    const std::int32_t converted = convert();
    if (converted < 0)
        VTL_DX_TRACE(6, "[DirectX] Error: failed to copy from cl frame to d3d11CL buffer.");
    if (const cl_int error = functions.release(queue, 1, &memory, 0, nullptr, nullptr); error != CL_SUCCESS) {
        VTL_DX_TRACE(6, "[DirectX] Error: CL Interop - Release DX-CL Memory failed:" << KSM::GetOpenCLErrorString(error));
        // The earlier error wins: a conversion that answered -5 still answers -5 when the release
        // fails too, while a successful one turns into INTEROP_FAILED.
        return converted < 0 ? converted : INTEROP_FAILED;
    }
    // Positive results are folded into 0, so a conversion that answers 3 is reported as plain
    // success.
    return converted < 0 ? converted : 0;
}

// Works in the order in which the buffer may be touched: checks and pool first, then the OpenCL
// conversion, the wait for it, the Direct3D 11 copy and last the direct queue's copy. The texture
// has to be in COMMON on entry and is recorded back into COMMON. A return of 0 means that the copy
// was submitted, not that the GPU has finished it.
ResultCode DirectXFrameDisplay::DrawFrameThroughOpenCL(const std::shared_ptr<DirectXTexture>& texture,
                                                       const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                                       qivmediatypes::RenderQuality quality,
                                                       std::uint32_t fieldDisplay)
{
    // The display holds the compute device weakly; this strong reference keeps it alive until the
    // call ends.
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device)
        return GENERIC_FAILURE;
    if (!texture || !texture->IsValid()) {
        VTL_DX_TRACE(6, "[DirectX] Invalid display texture for interop.");
        return VALIDATION_FAILED;
    }
    if (!HasComputePixelMemory(frame) || device->GetFramework() != KSM::DeviceFramework::OpenCL)
        return VALIDATION_FAILED;
    ID3D11Device* const computeD3D11 = device->GetD3D11Device();
    ComPtr<ID3D11Device1> computeD3D11Device1;
    if (!computeD3D11 || FAILED(computeD3D11->QueryInterface(IID_PPV_ARGS(computeD3D11Device1.GetAddressOf())))) {
        VTL_DX_TRACE(6, "[DirectX] Error: invalid KSM d3d11 device.");
        return INTEROP_FAILED;
    }
    // A buffer shared by handle cannot be opened on another adapter. The separate result code lets
    // the caller tell this case from a failed interop step.
    if (!IsSameAdapter(ComPtr<ID3D11Device>(computeD3D11), d3d12Device_)) {
        VTL_DX_TRACE(6, "[DirectX] Warning: KSM d3d11 device and VTL d3d12 device are on different adapters.");
        return ADAPTER_NOT_MATCH;
    }
    const auto context = DirectXContext::GetInstance(false);
    const ComPtr<ID3D11Device1> displayD3D11 = context ? context->GetD3D11Device() : nullptr;
    const ComPtr<ID3D11DeviceContext> immediate = context ? context->GetD3D11DeviceContext() : nullptr;
    ComPtr<ID3D11On12Device> on12Device;
    if (!displayD3D11 || !immediate || FAILED(displayD3D11.As(&on12Device))) {
        VTL_DX_TRACE(6, "[DirectX] Error: invalid VTL d3d11on12 device.");
        return INTEROP_FAILED;
    }

    // One layout feeds three places that must agree: size picks the pooled buffer, rowPitch is
    // what OpenCL writes with, and copyOffset and copyRowPitch are what the texture copy reads
    // with. It also depends on fieldDisplay.
    const SharedBufferLayout layout = LayOutSharedBuffer(*texture, frame, fieldDisplay);
    const DirectXPool::BufferPool::ItemReference item =
        DirectXPool::AcquireBuffer(device, on12Device, d3d12Device_, bufferPool_, layout.size);
    // The pool item is a variant, and boost::get on a pointer answers null when it holds another
    // kind of bundle, so an empty item and a wrong kind both end in the check below.
    const auto* held = item ? boost::get<std::shared_ptr<DirectXPool::OpenCLInteropBufferBundle>>(item.get()) : nullptr;
    if (!held || !*held) {
        VTL_DX_TRACE(6, "[DirectX] Error: directx buffer resource pool returns invalid buffer.");
        return INTEROP_FAILED;
    }
    const DirectXPool::OpenCLInteropBufferBundle& bundle = **held;
    if (!bundle.interopBuffer || !bundle.interopBuffer->GetCLMemory() || !bundle.on12Buffer ||
        !bundle.on12Buffer->GetD3D11Resource()) {
        VTL_DX_TRACE(6, "[DirectX] Error: invalid opencl interop buffer bundle.");
        return INTEROP_FAILED;
    }
    // The GPU may copy from the bundle until this back buffer comes round again.
    inFlight_.emplace(swapChain_->GetCurrentBackBufferIndex(), PooledItem(item));

    const OpenCLD3D11SharingFunctions sharing =
        FindOpenCLD3D11SharingFunctions(device->GetOpenCLPlatform(), device->GetVendor());
    if (!sharing.acquire || !sharing.release) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to get cl extention function for opencl-d3d11 interop.");
        return INTEROP_FAILED;
    }
    KSM::Launcher* const launcher = device->GetLauncher();
    auto* const queue = static_cast<_cl_command_queue*>(launcher ? launcher->GetCommandQueue() : nullptr);
    _cl_mem* const memory = bundle.interopBuffer->GetCLMemory();
    {
        // OpenCL writes the buffer while the compute device's Direct3D 11 context keeps off it.
        KSM::ScopedD3D11DeviceContextAccess access(computeD3D11);
        // The callback runs before this call returns, so capturing locals by reference is sound.
        // The enclosing block gives the Direct3D 11 context back on the early return as well.
        const std::int32_t converted = ConvertWhileOpenCLHoldsBuffer(sharing, queue, memory, [&] {
            return ConvertFrameForUpload(computeDevice_, frame, memory, layout.rowPitch, texture->GetDesc().Format,
                                         quality);
        });
        if (converted < 0)
            return converted;
    }
    // The release was merely queued, and the display's device knows nothing of the OpenCL queue.
    // Without this wait the copy below could read a buffer that is still being written.
    if (const ResultCode result = WaitForComputeWork(device); result < 0)
        return result;

    const ComPtr<ID3D11Buffer> displayBuffer = bundle.interopBuffer->GetDisplayBuffer(displayD3D11);
    if (!displayBuffer) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to get d3d11 resource shared handle from d3d11cl buffer.");
        return INTEROP_FAILED;
    }
    const ComPtr<ID3D11Resource> wrapped = bundle.on12Buffer->GetD3D11Resource();
    ComPtr<ID3D11Buffer> wrappedBuffer;
    if (FAILED(wrapped.As(&wrappedBuffer))) {
        VTL_DX_TRACE(6, "[DirectX] Error: DX11Buffer - DX11Resource QI Failed.");
        return INTEROP_FAILED;
    }
    // Direct3D 11 commands may use a wrapped resource only between its acquire and its release.
    // The release hands it back to Direct3D 12, and Flush submits the recorded copy; both must
    // come before the command list that reads the buffer is executed, or that list could run ahead
    // of the copy.
    ID3D11Resource* const wrappedResources[] = {wrapped.Get()};
    on12Device->AcquireWrappedResources(wrappedResources, 1);
    immediate->CopyResource(wrappedBuffer.Get(), displayBuffer.Get());
    on12Device->ReleaseWrappedResources(wrappedResources, 1);
    immediate->Flush();

    const std::shared_ptr<DirectXCommandList> list = directQueue_->GetCommandList();
    if (!list) {
        VTL_DX_TRACE(6, "[DirectX] Error - failed to get command list.");
        return INTEROP_FAILED;
    }
    // The texture rests in COMMON, from which the copy promotes it to COPY_DEST.
    if (const ResultCode result =
            list->CopyTextureRegion(bundle.on12Buffer, texture, layout.copyOffset, layout.copyRowPitch);
        result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: DX12 copy from buffer to texture failed");
        return result;
    }
    // A texture promoted to COPY_DEST does not fall back to COMMON by itself as a read-only
    // promotion would, so the way back is recorded explicitly for the next user of the texture.
    if (const ResultCode result = list->TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_DEST,
                                                          D3D12_RESOURCE_STATE_COMMON,
                                                          D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
        result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: DX12 transition barrier failed.");
        return result;
    }
    if (const ResultCode result = directQueue_->ExecuteCommandList(list); result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to flush command list in dx-cl interop.");
        return result;
    }
    VTL_DX_TRACE(7, "[DirectX] Info: CL-DX12 interop succeeded.");
    return 0;
}

} // namespace VTL

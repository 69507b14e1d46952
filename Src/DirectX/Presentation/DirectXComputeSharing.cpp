// What the CUDA and OpenCL sharing routes have in common: the layout of the shared buffer that
// a frame is converted into, the frame's interfaces they need, and the ordering of the direct
// queue after the compute device's conversion.
#include "DirectXFrameDisplay.h"

#include "FieldChoice.h"
#include "PixelFormats.h"

#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Interop/IDirectXKSMDeviceWrapper.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"

#include <algorithm>

namespace VTL {

DirectXFrameDisplay::SharedBufferLayout DirectXFrameDisplay::LayOutSharedBuffer(
    const DirectXTexture& texture, const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
    std::uint32_t fieldDisplay) const
{
    const D3D12_RESOURCE_DESC description = texture.GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    d3d12Device_->GetCopyableFootprints(&description, 0, 1, 0, &footprint, nullptr, nullptr, nullptr);
    SharedBufferLayout layout;
    layout.rowPitch = footprint.Footprint.RowPitch;
    const std::int32_t fieldType = frame->GetFieldType();
    const bool singleField =
        !IsListedGpuPixelFormat(frame->GetPixelFormat()) && ShowsSingleField(fieldType, fieldDisplay);
    if (singleField) {
        // The second field starts one row in, and a copy's source must start on a placement boundary.
        const std::uint64_t alignment = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;
        layout.rowPitch = (layout.rowPitch + alignment - 1) / alignment * alignment;
        layout.copyOffset = ShowsSecondField(fieldType, fieldDisplay) ? layout.rowPitch : 0;
        layout.copyRowPitch = 2 * layout.rowPitch;
    } else {
        layout.copyRowPitch = layout.rowPitch;
    }
    // The conversion writes every row of the frame; a single field's texture holds half of them.
    const std::uint64_t rows =
        std::max<std::uint64_t>(description.Height, static_cast<std::uint64_t>(std::max(frame->GetHeight(), 0)));
    layout.size = rows * layout.rowPitch;
    return layout;
}

bool DirectXFrameDisplay::HasComputePixelMemory(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    return qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>::Query(frame.GetUnknown()) &&
           qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>::Query(frame.GetUnknown());
}

ResultCode DirectXFrameDisplay::WaitForComputeWork(const std::shared_ptr<KSM::Device>& device)
{
    KSM::Launcher* const launcher = device->GetLauncher();
    const std::shared_ptr<KSM::Event> event = launcher ? launcher->CreateEvent() : nullptr;
    const auto context = DirectXContext::GetInstance(false);
    const std::shared_ptr<IDirectXKSMDeviceWrapper> wrapper =
        context ? context->CreateKSMDeviceWrapper(device, d3d12Device_) : nullptr;
    ResultCode result = GENERIC_FAILURE;
    if (wrapper) {
        std::uint64_t value = 0;
        result = wrapper->Signal(event, value);
        if (result >= 0)
            result = directQueue_->WaitForFence(wrapper->GetFence(), value);
    }
    if (result == DIRECTX_D3D12_DEVICE_REMOVED || result == DIRECTX_D3D12_DEVICE_RESET)
        return result;
    if (result < 0 && event)
        event->Wait();
    return 0;
}

} // namespace VTL

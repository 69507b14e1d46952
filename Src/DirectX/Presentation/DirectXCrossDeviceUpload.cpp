// Cross-device upload: a frame of another compute device, or one whose format the display cannot
// draw from compute memory, is brought onto the display's device before it is prepared.
#include "DirectXFrameDisplay.h"

#include "ScopedExclusiveAccess.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"

namespace VTL {

namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

template <typename T>
qivcore::classref::InterfaceRef<T> Query(const FrameRef& frame)
{
    return qivcore::classref::InterfaceRef<T>::Query(frame.GetUnknown());
}

// Reads a frame of another device back into host memory, complete when this returns. The
// display's device stays held; the two are taken in the one order every thread takes them in.
FrameRef ReadBackOnOwnDevice(const FrameRef& frame, const std::shared_ptr<KSM::Device>& display,
                             const std::shared_ptr<KSM::Device>& owner, qivmediatypes::RenderQuality quality)
{
    if (!owner) {
        VTL_DX_TRACE(6, "[DirectX] Error: Image on different compute device, but not host accesible - cannot render.");
        return {};
    }
    ScopedSecondExclusiveAccess access(display, owner, "VTL::DirectXFrameDisplay::UploadKSMFrame");
    FrameRef host = FWY::GPUFrameManipulators::ReadBackFrame(
        frame, frame->GetPixelFormat(), frame->GetRect(), frame->GetPixelAspectRatio(), frame->GetFieldType(),
        quality, false, qivmediatypes::kPixelFormat_Invalid, qivmediatypes::color::ColorSpace(),
        qivmediatypes::color::ColorManagementSettings());
    if (host) {
        KSM::Launcher* launcher = owner->GetLauncher();
        const std::shared_ptr<KSM::Event> event = launcher ? launcher->CreateEvent() : nullptr;
        if (const auto completion = Query<FWY::ICompletionEventVideoFrame>(host))
            completion->SetCompletionEvent(event);
        if (event)
            event->Wait();
    }
    const auto hostAccess = Query<FWY::IHostVideoFrame>(host);
    if (!hostAccess) {
        VTL_DX_TRACE(6, "[DirectX] Error: Image on different compute device, but not host accesible - cannot render.");
        return {};
    }
    hostAccess->CompleteHostAccess();
    VTL_DX_TRACE(7, "[DirectX] Info: Image on different compute device - Host Readback");
    return host;
}

} // namespace

FrameRef DirectXFrameDisplay::UploadKSMFrame(const DrawRecord& record, qivmediatypes::RenderQuality quality)
{
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device || !record.frame)
        return {};
    FrameRef frame = record.frame;
    if (const auto completion = Query<FWY::ICompletionEventVideoFrame>(frame)) {
        const std::shared_ptr<KSM::Device> owner = completion->GetDevice();
        if (owner != device) {
            frame = ReadBackOnOwnDevice(frame, device, owner, quality);
            if (!frame)
                return {};
        }
    }
    const qivmediatypes::PixelFormat target = quality < 3 && device->PrefersHalfFloatFrames()
                                                  ? qivmediatypes::kPixelFormat_4444_16f
                                                  : qivmediatypes::kPixelFormat_4444_32f;
    return FWY::GPUFrameManipulators::UploadFrameImmediate(device, frame, target, quality,
                                                           qivcore::geom::RectT<int>(0, 0, 0, 0));
}

} // namespace VTL

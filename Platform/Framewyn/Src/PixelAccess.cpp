/*
 * Gives host code row pointers to a frame's planes, whether the pixels are in host memory or on a
 * GPU. Open must come first. For a GPU frame the views point into staging_, so changes reach the
 * device only through Commit; for a host frame they point into the frame itself. The next Open
 * replaces the views.
 */
#include "PixelAccess.h"

#include "Framewyn/Framewyn.h"
#include "GPUMemory.h"
#include "Kestrum/Kestrum.h"

namespace FWY {

std::int32_t PixelAccess::Open(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool read)
{
    frame_ = frame;
    planes_.clear();
    staging_.clear();
    qivcore::classref::InterfaceRef<IVideoFrame2DPixelMemoryAccess> layout(frame);
    if (!layout)
        return kResult_NotSupported;
    unsigned char* base = nullptr;
    qivcore::classref::InterfaceRef<IVideoFrameMemoryAccess> host(frame);
    qivcore::classref::InterfaceRef<IGPUVideoFrameMemoryAccess> gpu(frame);
    qivcore::classref::InterfaceRef<ICompletionEventVideoFrame> completion(frame);
    // Pending device work must finish first, or the host could see half-written pixels.
    if (completion) {
        if (auto event = completion->GetCompletionEvent())
            event->HostWait();
    }
    if (host) {
        base = static_cast<unsigned char*>(host->GetMemoryBlock());
    } else if (gpu && completion && completion->GetDevice()) {
        try {
            // The vector was cleared above, so resize fills it with zeros. Without read, bytes the
            // caller leaves unwritten reach the device as zero, since Commit sends the entire
            // buffer.
            staging_.resize(gpu->GetGPUBufferSize());
        } catch (...) {
            return kResult_OutOfMemory;
        }
        if (read) {
            const std::int32_t result =
                ReadGPUBuffer(*completion->GetDevice(), gpu->GetGPUBuffer(), staging_.size(), staging_.data());
            if (result < 0)
                return result;
        }
        base = staging_.data();
    } else {
        return kResult_NotSupported;
    }
    for (int p = 0; p < layout->GetPlaneCount(); ++p) {
        PlaneView view;
        view.top = base + layout->GetPlaneOffset(p);
        view.pitch = layout->GetPlaneRowBytes(p);
        view.width = layout->GetPlaneWidth(p);
        view.height = layout->GetPlaneHeight(p);
        planes_.push_back(view);
    }
    return kResult_Success;
}

std::int32_t PixelAccess::Commit()
{
    // Only a GPU frame fills staging_, so an empty one means there is nothing to send. For a
    // staged frame Open has already checked both interfaces and the device.
    if (staging_.empty())
        return kResult_Success;
    qivcore::classref::InterfaceRef<IGPUVideoFrameMemoryAccess> gpu(frame_);
    qivcore::classref::InterfaceRef<ICompletionEventVideoFrame> completion(frame_);
    return WriteGPUBuffer(*completion->GetDevice(), gpu->GetGPUBuffer(), staging_.size(), staging_.data());
}

} // namespace FWY

#include "Framewyn/FrameManipulators.h"

#include <algorithm>
#include <cstring>

#include "Framewyn/Framewyn.h"
#include "GPUMemory.h"
#include "Library.h"

namespace FWY {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

bool SamePicture(const MVN::IVideoFrame& a, const MVN::IVideoFrame& b)
{
    return a.GetPixelFormat() == b.GetPixelFormat() && a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

} // namespace

namespace VideoFrameManipulators {

std::int32_t CopyFrame(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality,
                       const qivmediatypes::color::ColorManagementSettings&)
{
    if (FrameCopyFails())
        return kResult_Failed;
    if (!source || !destination || source == destination || !SamePicture(*source, *destination))
        return kResult_InvalidArgument;
    qivcore::classref::InterfaceRef<IVideoFrameMemoryAccess> from(source), to(destination);
    qivcore::classref::InterfaceRef<IVideoFrame2DPixelMemoryAccess> fromLayout(source), toLayout(destination);
    if (!from || !to || !fromLayout || !toLayout)
        return kResult_NotSupported;
    const int planes = fromLayout->GetPlaneCount();
    if (planes != toLayout->GetPlaneCount())
        return kResult_NotSupported;
    // Row by row: the two frames may differ in pitch and in row order.
    for (int plane = 0; plane < planes; ++plane) {
        const auto* in = static_cast<const unsigned char*>(from->GetPlaneData(plane));
        auto* out = static_cast<unsigned char*>(to->GetPlaneData(plane));
        const std::int32_t inPitch = fromLayout->GetPlaneRowBytes(plane);
        const std::int32_t outPitch = toLayout->GetPlaneRowBytes(plane);
        const std::size_t rowBytes =
            static_cast<std::size_t>(std::min(inPitch < 0 ? -inPitch : inPitch, outPitch < 0 ? -outPitch : outPitch));
        for (int row = 0; row < fromLayout->GetPlaneHeight(plane); ++row)
            std::memcpy(out + std::ptrdiff_t(row) * outPitch, in + std::ptrdiff_t(row) * inPitch, rowBytes);
    }
    CountSuccessfulCopy();
    return kResult_Success;
}

} // namespace VideoFrameManipulators

namespace GPUFrameManipulators {

std::int32_t CopyFrame(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality,
                       const qivmediatypes::color::ColorManagementSettings&)
{
    if (FrameCopyFails())
        return kResult_Failed;
    if (!source || !destination || source == destination || !SamePicture(*source, *destination))
        return kResult_InvalidArgument;
    qivcore::classref::InterfaceRef<IGPUVideoFrameMemoryAccess> from(source), to(destination);
    qivcore::classref::InterfaceRef<ICompletionEventVideoFrame> fromDevice(source), toDevice(destination);
    if (!from || !to || !fromDevice || !toDevice)
        return kResult_NotSupported;
    const std::shared_ptr<KSM::Device> device = fromDevice->GetDevice();
    // Same format and size on one device give the same layout, so one buffer copy does it.
    if (!device || device != toDevice->GetDevice() || from->GetGPUBufferSize() != to->GetGPUBufferSize())
        return kResult_NotSupported;
    const std::int32_t result = CopyGPUBuffer(*device, from->GetGPUBuffer(), to->GetGPUBuffer(), from->GetGPUBufferSize());
    if (result >= 0)
        CountSuccessfulCopy();
    return result;
}

} // namespace GPUFrameManipulators
} // namespace FWY

/*
 * Makes one frame in host memory, fills it with a gradient and records where each plane lies. The
 * recorded pointers lead into the memory of the frame held in frame_, so they are good only as
 * long as this object. Advance writes into that same memory, so readers of Planes() and of Frame()
 * see the same change.
 */
#include "HostFrame.h"

#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"

#include <cstring>
#include <stdexcept>

namespace VTLBench {

HostFrame::HostFrame(qivmediatypes::PixelFormat format, int width, int height) : width_(width), height_(height)
{
    if (FWY::CreateVideoFrame(format, width, height, qivmediatypes::PixelAspectRatio(1, 1),
                              qivmediatypes::color::ColorSpace(), true, false, frame_) < 0)
        throw std::runtime_error("cannot make the host frame");
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame_);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame_);
    if (!memory || !layout)
        throw std::runtime_error("the host frame has no host memory");
    // One plane means packed 4-byte pixels, several mean one byte per sample: a BGRA row 1920 wide
    // has 7680 bytes.
    const int bytesPerPixel = layout->GetPlaneCount() == 1 ? 4 : 1;
    for (int plane = 0; plane < layout->GetPlaneCount(); ++plane) {
        auto* data = static_cast<std::uint8_t*>(memory->GetPlaneData(plane));
        const int rowBytes = layout->GetPlaneWidth(plane) * bytesPerPixel;
        const int rows = layout->GetPlaneHeight(plane);
        const std::int32_t pitch = layout->GetPlaneRowBytes(plane);
        // A gradient, so that the picture is not one the GPU could treat as a constant.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < rowBytes; ++x)
                data[y * pitch + x] = static_cast<std::uint8_t>(x * 3 + y * 5 + plane * 64);
        planes_.push_back({data, pitch, rowBytes, rows});
    }
}

std::size_t HostFrame::PixelBytes() const
{
    std::size_t bytes = 0;
    // For I420 at 1920x1080 this adds 2,073,600 + 2 * 518,400 = 3,110,400.
    for (const auto& plane : planes_)
        bytes += static_cast<std::size_t>(plane.rowBytes) * plane.height;
    return bytes;
}

void HostFrame::Advance()
{
    // Wraps from 255 to 0, which still differs from the call before.
    ++serial_;
    // Overwrites the first 16 bytes of each plane's top row, so a plane must hold at least that
    // many.
    for (const auto& plane : planes_)
        std::memset(const_cast<std::uint8_t*>(plane.data), serial_, 16);
}

} // namespace VTLBench

#pragma once
// The host frame every case shows: a frame in host memory made by the video-frame library, so the
// bare loops copy exactly the bytes the library is handed.
#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"
#include "qivmediatypes/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VTLBench {

struct FramePlane {
    const std::uint8_t* data; // top row
    std::int32_t pitch;       // bytes from one row to the next
    int rowBytes;             // bytes of pixels in one row
    int height;
};

class HostFrame {
public:
    HostFrame(qivmediatypes::PixelFormat format, int width, int height);

    const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& Frame() const { return frame_; }
    const std::vector<FramePlane>& Planes() const { return planes_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsPlanar420() const { return planes_.size() == 3; }
    // Bytes of pixels in every plane, without row padding.
    std::size_t PixelBytes() const;
    // Changes a few pixels, so that no layer can reuse the previous frame's upload.
    void Advance();

private:
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> frame_;
    std::vector<FramePlane> planes_;
    int width_;
    int height_;
    std::uint8_t serial_ = 0;
};

} // namespace VTLBench

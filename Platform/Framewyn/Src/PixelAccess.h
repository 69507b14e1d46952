#pragma once
// The pixels of a frame seen from the host: a host frame's own memory, or a GPU frame's buffer
// staged through host memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"

namespace FWY {

struct PlaneView {
    unsigned char* top = nullptr; // the picture's top row
    std::ptrdiff_t pitch = 0;     // signed, as the frame reports it
    int width = 0;
    int height = 0;

    unsigned char* Row(int y) const { return top + y * pitch; }
};

class PixelAccess {
public:
    // Opens the frame; with read, a GPU frame's pixels are fetched (after its completion
    // event). Negative when the frame has no pixel memory the library can reach.
    std::int32_t Open(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool read);
    // Writes staged pixels back into a GPU frame; nothing to do for a host frame.
    std::int32_t Commit();

    const MVN::IVideoFrame& Frame() const { return *frame_; }
    int PlaneCount() const { return static_cast<int>(planes_.size()); }
    const PlaneView& Plane(int plane) const { return planes_[plane]; }

private:
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> frame_;
    std::vector<PlaneView> planes_;
    std::vector<unsigned char> staging_; // a GPU frame's buffer
};

} // namespace FWY

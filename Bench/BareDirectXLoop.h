#pragma once
// The best plain Direct3D 12 loop for showing a host frame: one flip-discard swap chain, a
// persistently mapped upload buffer and one texture per plane made once; per frame the host
// frame is copied into the upload buffer, copied to the textures, drawn as one full-window quad
// (4:2:0 converted to RGB in the pixel shader), presented with sync interval 0 and waited for.
#include "HostFrame.h"

#include <windows.h>

#include <memory>

namespace VTLBench {

class BareDirectXLoop {
public:
    // Throws std::runtime_error when a step of the set-up fails.
    BareDirectXLoop(HWND window, const HostFrame& frame);
    ~BareDirectXLoop();

    void DrawFrame();
    // Only the copy of the host frame into the mapped upload buffer.
    void CopyHostFrame();
    // Bytes the copy writes into host memory of the same layout (for memcpy comparisons).
    std::size_t UploadBytes() const;
    // The same copy into dest, an ordinary buffer of UploadBytes().
    void CopyHostFrameTo(void* dest) const;

private:
    struct Resources;
    std::unique_ptr<Resources> r_;
};

} // namespace VTLBench

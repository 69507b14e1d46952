#pragma once
// The best plain Direct3D 12 loop for showing a host frame: one flip-discard swap chain, a
// persistently mapped upload buffer and one texture per plane made once; per frame the host
// frame is copied into the upload buffer, copied to the textures, drawn as one full-window quad
// (4:2:0 converted to RGB in the pixel shader), presented with sync interval 0 and waited for.
//
// Two forms: the library's own GPU work (its swap chain's back-buffer format and count, the back
// buffer and a depth buffer cleared every frame and the quad depth-tested), against which the
// library's overhead is measured, and the fastest form of this machine (B8G8R8A8, two buffers,
// no clear, no depth), reported beside it for information.
#include "HostFrame.h"

#include <windows.h>

#include <memory>

namespace VTLBench {

class BareDirectXLoop {
public:
    enum class Form { SameWork, Fastest };
    static constexpr bool kHasFastestForm = true;

    // Throws std::runtime_error when a step of the set-up fails.
    BareDirectXLoop(HWND window, const HostFrame& frame, Form form = Form::SameWork);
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

#pragma once
// The best plain OpenGL loop for showing a host frame: one context, a persistently mapped pixel
// buffer and one texture per plane made once (unsized internal formats, so that the upload is a
// plain copy); per frame the host frame is copied into the pixel buffer, copied to the textures,
// drawn as one full-window quad (4:2:0 converted in the fragment shader), swapped with swap
// interval 0 and waited for.
#include "HostFrame.h"

#include <windows.h>

#include <memory>

namespace VTLBench {

class BareOpenGLLoop {
public:
    // The library's OpenGL frame does no work that this loop leaves out.
    static constexpr bool kHasFastestForm = false;

    // Makes its context current on the calling thread; throws std::runtime_error when a step of
    // the set-up fails.
    BareOpenGLLoop(HWND window, const HostFrame& frame);
    ~BareOpenGLLoop();

    void DrawFrame();
    // Only the copy of the host frame into the mapped pixel buffer.
    void CopyHostFrame();
    std::size_t UploadBytes() const;
    // The same copy into dest, an ordinary buffer of UploadBytes().
    void CopyHostFrameTo(void* dest) const;

private:
    struct Resources;
    std::unique_ptr<Resources> r_;
};

} // namespace VTLBench

#pragma once
#include "qivcore/geom.h"

#include <windows.h>

#include <cstdint>

namespace VTL {

// The WGL rendering context of one OpenGL window: the host's view, or a tiny hidden window of its
// own on a monitor when none is given. Construction never throws; a failed step leaves the
// context invalid and every later call harmless.
class OpenGLContext {
public:
    // options: the capability mask (bit 0x1 OpenGL without shader programs). A monitor index above
    // 32 is limited to 32.
    OpenGLContext(HWND window, int monitorIndex, HGLRC shareContext, std::uint32_t options);
    ~OpenGLContext();
    OpenGLContext(const OpenGLContext&) = delete;
    OpenGLContext& operator=(const OpenGLContext&) = delete;

    bool MakeCurrent() const;
    bool SwapBuffers() const;
    bool IsValid() const { return deviceContext_ != nullptr && renderingContext_ != nullptr; }

    std::uint32_t GetTextureFormat() const { return textureFormat_; }
    std::uint32_t GetTextureType() const { return textureType_; }
    std::uint32_t GetMaxTextureSize() const { return maxTextureSize_; }
    std::uint32_t GetOptions() const { return options_; }
    bool SupportsNonPowerOfTwo() const { return nonPowerOfTwo_; }
    int GetMonitorIndex() const { return monitorIndex_; }
    HWND GetWindow() const { return window_; }
    HDC GetDeviceContext() const { return deviceContext_; }
    HGLRC GetRenderingContext() const { return renderingContext_; }

    // The texture rectangle that holds rect on this context.
    qivcore::geom::RectT<int>& RoundRectToPowerOfTwo(qivcore::geom::RectT<int>& out,
                                                     const qivcore::geom::RectT<int>& rect) const;

    // Placed around work on the context; they take nothing.
    void Lock() const {}
    void Unlock() const {}

private:
    void Create(HGLRC shareContext);
    void UpdateVsync();
    bool TrySetTenBitPixelFormat(const PIXELFORMATDESCRIPTOR& descriptor);

    HWND window_;
    int monitorIndex_;
    std::uint32_t textureFormat_;
    std::uint32_t textureType_;
    bool nonPowerOfTwo_ = false;
    std::uint32_t options_;
    std::uint32_t maxTextureSize_ = 2048;
    bool ownsWindow_ = false;
    HDC deviceContext_ = nullptr;
    HGLRC renderingContext_ = nullptr;
};

// Whether textures may have sides that are not powers of two, from the driver's strings (any of
// them may be null).
bool DecideNonPowerOfTwoSupport(const char* extensions, const char* vendor, const char* version);

// The largest texture side usable: without non-power-of-two support, the largest power of two
// not above size (0 stays 0).
std::uint32_t LimitMaxTextureSize(std::uint32_t size, bool nonPowerOfTwo);

// Each edge rounded up to a power of two (0 stays 0) unless nonPowerOfTwo.
qivcore::geom::RectT<int> RoundRectToPowerOfTwo(const qivcore::geom::RectT<int>& rect, bool nonPowerOfTwo);

} // namespace VTL

/*
 * Builds a WGL rendering context on a given window, or on a small hidden window of its own, and
 * asks the driver what textures it can take. The constructor depends on its order: Create picks a
 * pixel format and makes the context, MakeCurrent binds it, and the swap interval, driver strings
 * and texture limit then go through the current context. A step that fails makes Create return
 * early with renderingContext_ null, which IsValid reports. The free functions at the end hold the
 * power-of-two rules and make no OpenGL calls.
 */
#include "OpenGLContext.h"

#include "DebugFlag.h"
#include "GravnikHost/Gravnik.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "qivcore/debug.h"

#include <GL/glew.h>
#include <GL/wglew.h>
#include <dwmapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VTL {
namespace {

constexpr int kLargestMonitorIndex = 32;
// Serves twice: as the request to ChoosePixelFormat and, through HasFlags, as the test a format
// has to pass.
constexpr DWORD kWindowFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

bool Flag(const char* key)
{
    return GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), key, false);
}

// The smallest power of two not below v; 0 stays 0.
std::uint32_t CeilPowerOfTwo(std::uint32_t v)
{
    if (v == 0)
        return 0;
    std::uint32_t p = 1;
    // Stops at the top bit, since one more shift would make p zero and the loop endless.
    while (p < v && p != 0x80000000u)
        p <<= 1;
    // A v above 0x80000000 has no 32-bit power of two and gives 0. A coordinate of -1 arrives as
    // 0xFFFFFFFF and so gives 0 too, while 720 gives 1024.
    return p < v ? 0 : p;
}

bool HasFlags(DWORD flags, DWORD required) { return (flags & required) == required; }

// The pixel format whose flags hold every required flag: ChoosePixelFormat's choice when it
// does, else the first such format, else the choice after all.
int ChooseLegacyPixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR& descriptor)
{
    const int chosen = ChoosePixelFormat(dc, &descriptor);
    PIXELFORMATDESCRIPTOR described = {};
    // The return value is the highest format index of the device, so one call yields both the
    // description and the bound of the loop below. It is 0 when the call fails, as it does for a
    // chosen of 0.
    int count = DescribePixelFormat(dc, chosen, sizeof described, &described);
    if (chosen != 0 && HasFlags(described.dwFlags, descriptor.dwFlags))
        return chosen;
    if (count == 0)
        count = DescribePixelFormat(dc, 1, 0, nullptr);
    for (int format = 1; format <= count; ++format) {
        PIXELFORMATDESCRIPTOR candidate = {};
        if (DescribePixelFormat(dc, format, sizeof candidate, &candidate) != 0 &&
            HasFlags(candidate.dwFlags, descriptor.dwFlags))
            return format;
    }
    return chosen;
}

// The class name joins the owner's address and the monitor index, so two contexts alive at once do
// not share a class. The window lacks WS_VISIBLE and so starts hidden. A null result leaves Create
// without a device context.
HWND OpenMonitorWindow(const void* owner, int monitorIndex)
{
    const qivcore::geom::RectT<int> bounds = GetMonitorSize(monitorIndex);
    char narrowName[64];
    std::snprintf(narrowName, sizeof narrowName, "OpenGL%p%d", owner, monitorIndex);
    wchar_t className[64] = {};
    // The bound keeps the last element at its initial zero, so the name stays terminated.
    for (std::size_t i = 0; narrowName[i] != '\0' && i + 1 < 64; ++i)
        className[i] = static_cast<unsigned char>(narrowName[i]);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = className;
    // A class left behind by an earlier context at this address serves as well.
    RegisterClassW(&windowClass);
    return CreateWindowExW(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, className, L"Monitor",
                           WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, bounds.left, bounds.top, 8, 8,
                           nullptr, nullptr, instance, nullptr);
}

} // namespace

OpenGLContext::OpenGLContext(HWND window, int monitorIndex, HGLRC shareContext, std::uint32_t options)
    : window_(window), monitorIndex_(std::min(monitorIndex, kLargestMonitorIndex)), textureFormat_(GL_BGRA),
      textureType_(GL_UNSIGNED_BYTE), options_(options)
{
    Lock();
    Create(shareContext);
    MakeCurrent();
    UpdateVsync();
    // glGetString gives null when no context is current; with three nulls the answer is false.
    nonPowerOfTwo_ = DecideNonPowerOfTwoSupport(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                                reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                                                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    // Starts from the member's default of 2048, which remains if the query writes nothing.
    GLint maxSize = static_cast<GLint>(maxTextureSize_);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = LimitMaxTextureSize(static_cast<std::uint32_t>(maxSize), nonPowerOfTwo_);
    Unlock();
}

OpenGLContext::~OpenGLContext()
{
    // The rendering context goes first, then the device context it draws through, then the window
    // that device context belongs to. A window handed in by the caller is left alone.
    if (renderingContext_) {
        if (wglGetCurrentContext() == renderingContext_)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(renderingContext_);
    }
    if (deviceContext_)
        ReleaseDC(window_, deviceContext_);
    if (ownsWindow_ && window_)
        DestroyWindow(window_);
}

void OpenGLContext::Create(HGLRC shareContext)
{
    ownsWindow_ = false;
    if (!window_) {
        window_ = OpenMonitorWindow(this, monitorIndex_);
        ownsWindow_ = window_ != nullptr;
    }
    renderingContext_ = nullptr;
    deviceContext_ = window_ ? GetDC(window_) : nullptr;

    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = kWindowFlags;
    // The extra flag also becomes part of what ChooseLegacyPixelFormat demands, so a format
    // without it is taken just as the last resort.
    if ((options_ & kGravnikOpenGLWithoutShaders) != 0 && IsGravnikEnabled())
        descriptor.dwFlags |= PFD_GENERIC_FORMAT;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    if (!deviceContext_)
        return;

    // Ten bits are tried on a caller's window, not on the hidden one. Both function pointers come
    // from GLEW and are null until it has been initialised.
    if ((options_ & kGravnikOpenGLWithoutShaders) == 0 && !ownsWindow_ && !Flag("VTL.Disable10BitSupport") &&
        wglChoosePixelFormatARB && wglGetPixelFormatAttribivARB)
        TrySetTenBitPixelFormat(descriptor);
    // textureType_ doubles as the success signal of the ten-bit attempt. A window's pixel format
    // can be set once, so the legacy choice must be skipped after a success; after a failure the
    // type is still GL_UNSIGNED_BYTE and this path runs.
    if (textureType_ != GL_UNSIGNED_INT_10_10_10_2 &&
        !SetPixelFormat(deviceContext_, ChooseLegacyPixelFormat(deviceContext_, descriptor), &descriptor))
        return;

    HGLRC legacy = wglCreateContext(deviceContext_);
    if (!legacy)
        return;
    wglMakeCurrent(deviceContext_, legacy);
    renderingContext_ = legacy;
    // wglGetProcAddress needs a current context, so the legacy one is made and bound first. It is
    // already stored as the result in case no newer one follows.
    const auto createContextAttribs =
        reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(wglGetProcAddress("wglCreateContextAttribsARB"));
    HGLRC modern = nullptr;
    if (createContextAttribs && shareContext) {
        // Asks for version 4.1 in the compatibility profile, because a core profile lacks the
        // immediate-mode calls that the overlays use.
        const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                                  WGL_CONTEXT_FLAGS_ARB, 0, WGL_CONTEXT_PROFILE_MASK_ARB,
                                  WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0};
        modern = createContextAttribs(deviceContext_, nullptr, attributes);
    }
    if (modern) {
        // Shared before its first use: a context that has been current may refuse sharing.
        wglShareLists(shareContext, modern);
        glFlush();
        // The switch comes before the deletion, so the context being deleted is no longer the
        // current one.
        wglMakeCurrent(deviceContext_, modern);
        wglDeleteContext(legacy);
        renderingContext_ = modern;
    } else if (shareContext) {
        wglShareLists(shareContext, renderingContext_);
    }
}

bool OpenGLContext::TrySetTenBitPixelFormat(const PIXELFORMATDESCRIPTOR& descriptor)
{
    const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
                              WGL_RED_BITS_ARB, 10, WGL_GREEN_BITS_ARB, 10, WGL_BLUE_BITS_ARB, 10,
                              WGL_ALPHA_BITS_ARB, 2, WGL_DOUBLE_BUFFER_ARB, 1, 0};
    int format = 0;
    UINT count = 0;
    if (!wglChoosePixelFormatARB(deviceContext_, attributes, nullptr, 1, &format, &count) || count < 1)
        return false;
    // The sizes in the request are minimums, so the driver may return a format with more bits.
    // Equality is checked here because the texture type set below stands for exactly 10, 10, 10
    // and 2.
    const int wanted[4][2] = {{WGL_RED_BITS_ARB, 10}, {WGL_GREEN_BITS_ARB, 10}, {WGL_BLUE_BITS_ARB, 10},
                              {WGL_ALPHA_BITS_ARB, 2}};
    for (const auto& [attribute, bits] : wanted) {
        int value = 0;
        if (!wglGetPixelFormatAttribivARB(deviceContext_, format, 0, 1, &attribute, &value) || value != bits)
            return false;
    }
    if (!SetPixelFormat(deviceContext_, format, &descriptor))
        return false;
    textureType_ = GL_UNSIGNED_INT_10_10_10_2;
    return true;
}

// Works on the context current on this thread, so MakeCurrent must come first. Under desktop
// composition the interval is 0 unless the flag forces 1; a failed query counts as no composition
// and gives 1.
void OpenGLContext::UpdateVsync()
{
    const bool forced = Flag("VTL.ForceEnableVsync");
    BOOL composition = FALSE;
    if (FAILED(DwmIsCompositionEnabled(&composition)))
        composition = FALSE;
    if (wglSwapIntervalEXT)
        wglSwapIntervalEXT(!composition || forced ? 1 : 0);
}

bool OpenGLContext::MakeCurrent() const { return wglMakeCurrent(deviceContext_, renderingContext_) != FALSE; }

bool OpenGLContext::SwapBuffers() const { return ::SwapBuffers(deviceContext_) != FALSE; }

qivcore::geom::RectT<int>& OpenGLContext::RoundRectToPowerOfTwo(qivcore::geom::RectT<int>& out,
                                                                const qivcore::geom::RectT<int>& rect) const
{
    out = VTL::RoundRectToPowerOfTwo(rect, nonPowerOfTwo_);
    return out;
}

bool DecideNonPowerOfTwoSupport(const char* extensions, const char* vendor, const char* version)
{
    if (extensions && std::strstr(extensions, "GL_ARB_texture_non_power_of_two"))
        return true;
    // Reached without the extension: an NVIDIA driver is then refused whatever its version says.
    if (vendor && std::strstr(vendor, "NVIDIA"))
        return false;
    // atof reads the leading number and ignores the rest, so "2.1.2 Build" passes as 2.1, while
    // "2.0.6" reads as 2.0 and does not.
    return version && std::atof(version) > 2.0;
}

std::uint32_t LimitMaxTextureSize(std::uint32_t size, bool nonPowerOfTwo)
{
    if (nonPowerOfTwo || size == 0 || (size & (size - 1)) == 0)
        return size;
    std::uint32_t p = 1;
    // The first test ends the loop when the shift overflows past the top bit. A size of 3000
    // climbs to 2048 and stops, as 4096 is above it.
    while ((p << 1) != 0 && (p << 1) <= size)
        p <<= 1;
    return p;
}

qivcore::geom::RectT<int> RoundRectToPowerOfTwo(const qivcore::geom::RectT<int>& rect, bool nonPowerOfTwo)
{
    if (nonPowerOfTwo)
        return rect;
    const auto p = [](int v) { return CeilPowerOfTwo(static_cast<std::uint32_t>(v)); };
    const std::uint32_t left = p(rect.left);
    const std::uint32_t top = p(rect.top);
    // The right and bottom edges are rounded and the sizes are differences between rounded edges:
    // {0, 0, 720, 480} becomes {0, 0, 1024, 512}.
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(p(rect.left + rect.width) - left),
            static_cast<int>(p(rect.top + rect.height) - top)};
}

} // namespace VTL

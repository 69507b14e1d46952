/*
 * Converts a GPU frame into the memory layout that a GL texture of a given format and type
 * expects. The format and type pair first selects a route: the compute library's general
 * conversion, or one of three dedicated kernels kept in caches. The float kernel has its own
 * argument list and is launched from here, while the 10-bit and 8-bit kernels share one
 * dispatcher. The general conversion takes pitches in bytes, but the kernels take them in pixels,
 * so the frame's pixel size must be known for them. Failures come back as negative result codes.
 */
#include "OpenGLDisplayConversion.h"

#include "DisplayConversionKernels.h"
#include "OpenGLFrameDisplay.h"
#include "PixelFormats.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"

#include <GL/glew.h>

namespace VTL {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivcore::classref::InterfaceRef;

// Besides naming a destination layout, these two values give the float kernel its destination flag
// through NotHalfFloat, so their property words must stay distinguishable there.
constexpr qivmediatypes::PixelFormat kHalfFloatNoAlpha = 0x0008031678444340ull;
constexpr qivmediatypes::PixelFormat kFloatNoAlpha = 0x0008031A58444340ull;
constexpr std::int32_t kFailed = static_cast<std::int32_t>(FrameDisplay::kFailed);
constexpr std::size_t kEightArgumentSizeHint = 24;

std::int32_t NotHalfFloat(qivmediatypes::PixelFormat format)
{
    // Only the bits under 0xE count. Property word 0x00080316 leaves 6 and gives 0, a half float;
    // 0x0008031A leaves 0xA and gives 1.
    return (qivmediatypes::PixelFormatHighWord(format) & 0xE) != 6 ? 1 : 0;
}

bool PassesBuffersAsObjects(KSM::DeviceFramework framework)
{
    // Decides how a buffer enters the argument list: as a buffer object for these frameworks,
    // otherwise as the plain value of its pointer.
    return framework == KSM::DeviceFramework::Metal || framework == KSM::DeviceFramework::Vulkan ||
           framework == KSM::DeviceFramework::DirectX;
}

// The float RGBX kernel's eight arguments: both pitches in pixels and both not-half-float flags.
std::int32_t DispatchFloatRgbxKernel(const std::shared_ptr<KSM::Device>& device, KSM::KernelHandle kernel,
                                     const DisplayConversionExtent& groups, const DisplayConversionExtent& workGroup,
                                     void* source, void* destination, std::int32_t sourcePitch,
                                     std::int32_t sourceNotHalf, std::int32_t destinationPitch,
                                     std::int32_t destinationNotHalf, std::int32_t width, std::int32_t height)
{
    KSM::Launcher* launcher = device->GetLauncher();
    if (!launcher)
        return kFailed;
    // The list is owned here and stays alive until the enqueue call has returned.
    std::unique_ptr<KSM::KernelArguments> list = launcher->CreateKernelArguments(kernel, kEightArgumentSizeHint);
    if (!list)
        return kFailed;
    const bool asObjects = PassesBuffersAsObjects(device->GetFramework());
    std::int32_t result = 0;
    // The loop walks the addresses of the two pointers because SetArgument reads the pointer value
    // from memory, whereas SetBufferArgument is given the pointer itself. Once a call fails, the
    // later ones are skipped, so the first error code is the one returned.
    for (void* const* buffer : {&source, &destination}) {
        if (result < 0)
            break;
        result = asObjects ? list->SetBufferArgument(*buffer, 0) : list->SetArgument(buffer, 8, 8);
    }
    // These values carry no names, so their order here is what matches them to the kernel's
    // parameters. It must change together with the kernel.
    for (const std::int32_t* value : {&sourcePitch, &sourceNotHalf, &destinationPitch, &destinationNotHalf, &width, &height}) {
        if (result < 0)
            break;
        result = list->SetArgument(value, 4, 4);
    }
    if (result >= 0)
        result = list->FinalizeArguments();
    // The kernel is launched only with a list that was filled and finalized without error.
    if (result >= 0)
        result = launcher->EnqueueKernel(kernel, list.get(), groups[0], groups[1], workGroup[0], workGroup[1], nullptr);
    return result;
}

} // namespace

OpenGLDisplayConversion ChooseOpenGLDisplayConversion(std::uint32_t format, std::uint32_t type)
{
    using Kind = OpenGLDisplayConversionKind;
    if (format == GL_BGRA) {
        // On a little-endian machine GL_UNSIGNED_BYTE and GL_UNSIGNED_INT_8_8_8_8_REV describe the
        // same byte order in memory, so they share a route.
        switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_UNSIGNED_INT_8_8_8_8_REV:
            return {Kind::Generic, qivmediatypes::kPixelFormat_BGRX_4444_8u};
        case GL_HALF_FLOAT:
            return {Kind::Generic, kHalfFloatNoAlpha};
        case GL_FLOAT:
            return {Kind::Generic, kFloatNoAlpha};
        case GL_UNSIGNED_INT_10_10_10_2:
            // The destination format stays 0 because ConvertForDisplay reads it only for the
            // generic and float routes.
            return {Kind::BGR10uX2u, 0};
        default:
            return {};
        }
    }
    if (format == GL_RGBA) {
        switch (type) {
        case GL_FLOAT:
            // Both float types use one kernel; the destination format alone tells it which float
            // size to write.
            return {Kind::RGBX_4444_32f, kFloatNoAlpha};
        case GL_HALF_FLOAT:
            return {Kind::RGBX_4444_32f, kHalfFloatNoAlpha};
        case GL_UNSIGNED_BYTE:
        case GL_UNSIGNED_INT_8_8_8_8_REV:
            return {Kind::RGBX_4444_8u, 0};
        default:
            return {};
        }
    }
    return {};
}

std::int32_t FrameDisplay::ConvertForDisplay(const FrameRef& frame, void* destination, std::int32_t destinationPitch,
                                             std::uint32_t format, std::uint32_t type,
                                             qivmediatypes::RenderQuality quality)
{
    // Function-local statics, so all displays share one set of caches; the device is passed at
    // each lookup.
    static DisplayConversionKernelCache tenBitKernels("PixelFormatConvert_BGRA_4444_32f_to_BGR10uX2uKernel");
    static DisplayConversionKernelCache floatKernels("PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_32fKernel");
    static DisplayConversionKernelCache byteKernels("PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_8uKernel");

    if (!computeDevice_)
        return kFailed;
    const std::shared_ptr<KSM::Device>& device = computeDevice_;
    const int w = frame->GetWidth();
    const int h = frame->GetHeight();
    const qivmediatypes::PixelFormat f = frame->GetPixelFormat();
    void* source = InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(frame)->GetGPUBuffer();
    const std::int32_t sourceRowBytes = InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(frame)->GetRowBytes();
    const DisplayConversionExtent workGroup = ChooseDisplayConversionWorkGroupSize(*device);
    const DisplayConversionExtent groups = CountDisplayConversionGroups(workGroup, w, h);

    const OpenGLDisplayConversion conversion = ChooseOpenGLDisplayConversion(format, type);
    if (conversion.kind == OpenGLDisplayConversionKind::None)
        return kFailed;
    // This is the one route that honours the requested quality, and it takes both pitches in
    // bytes.
    if (conversion.kind == OpenGLDisplayConversionKind::Generic)
        return KSM::PixelFormatConvert(device, source, sourceRowBytes, f, destination, destinationPitch,
                                       conversion.destinationFormat, w, h, quality, false, nullptr, nullptr,
                                       qivcore::utility::Guid());

    // None and Generic have already returned, so the last branch stands for RGBX_4444_8u. A newly
    // added kind would also end up there unless it is handled first.
    DisplayConversionKernelCache& cache = conversion.kind == OpenGLDisplayConversionKind::BGR10uX2u ? tenBitKernels
                                          : conversion.kind == OpenGLDisplayConversionKind::RGBX_4444_32f
                                              ? floatKernels
                                              : byteKernels;
    const KSM::KernelHandle kernel = cache.GetKernel(device);
    const std::int32_t sourceBytesPerPixel = GetPixelFormatBytesPerPixel(f);
    if (!kernel || sourceBytesPerPixel <= 0)
        return kFailed; // a source of unknown pixel size has no pitch in pixels
    // A row of 30720 bytes at 16 bytes per pixel is a pitch of 1920 pixels, row padding included.
    const std::int32_t sourcePitch = sourceRowBytes / sourceBytesPerPixel;

    if (conversion.kind == OpenGLDisplayConversionKind::RGBX_4444_32f) {
        // Four 32-bit floats take 16 bytes. The only other type that selects this kind is
        // GL_HALF_FLOAT, with four 16-bit floats in 8 bytes.
        const std::int32_t destinationBytesPerPixel = type == GL_FLOAT ? 16 : 8;
        return DispatchFloatRgbxKernel(device, kernel, groups, workGroup, source, destination, sourcePitch,
                                       NotHalfFloat(f), destinationPitch / destinationBytesPerPixel,
                                       NotHalfFloat(conversion.destinationFormat), w, h);
    }
    DisplayConversionArgs arguments;
    arguments.source = source;
    arguments.destination = destination;
    arguments.sourcePitch = sourcePitch;
    // Both layouts left at this point use 4 bytes per pixel, so 7680 bytes become a pitch of 1920.
    arguments.destinationPitch = static_cast<std::uint32_t>(destinationPitch / 4);
    arguments.sourceFormat = f;
    arguments.width = w;
    arguments.height = h;
    return DispatchDisplayConversionKernel(device, kernel, groups, workGroup, arguments);
}

} // namespace VTL

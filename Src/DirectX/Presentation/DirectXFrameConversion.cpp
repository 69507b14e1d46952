/*
 * Queues the conversion of a compute-memory frame into a buffer laid out for a DXGI upload format.
 * ConvertFrameForUpload reads the frame's pointer, pitch and format, then maps the DXGI format to
 * a library pixel format and calls the general converter. Ten-bit output instead goes through
 * ConvertToTenBits, which dispatches a cached kernel of its own.
 */
#include "DirectXFrameConversion.h"

#include "DisplayConversionKernels.h"
#include "PixelFormats.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Vistrel/ResultCodes.h"
#include "qivcore/utility.h"

#include <dxgiformat.h>

namespace VTL {

namespace {

// 10 + 10 + 10 + 2 bits make 32, or 4 bytes.
constexpr std::uint32_t kTenBitPixelBytes = 4;

std::int32_t ConvertToTenBits(const std::shared_ptr<KSM::Device>& device, void* source, std::int32_t sourceRowBytes,
                              qivmediatypes::PixelFormat sourceFormat, void* destination,
                              std::uint64_t destinationPitch, std::int32_t width, std::int32_t height)
{
    // One cache serves every call; the kernel is asked for by device.
    static DisplayConversionKernelCache kernels("PixelFormatConvert_BGRA_4444_32f_to_X2uRGB10uKernel");
    KSM::KernelHandle kernel = kernels.GetKernel(device);
    if (!kernel)
        return GENERIC_FAILURE;
    const int sourcePixelBytes = GetPixelFormatBytesPerPixel(sourceFormat);
    // Guards the division below.
    if (sourcePixelBytes == 0)
        return GENERIC_FAILURE;

    const DisplayConversionExtent workGroupSize = ChooseDisplayConversionWorkGroupSize(*device);
    DisplayConversionArgs arguments;
    arguments.source = source;
    arguments.destination = destination;
    // The kernel takes pitches in pixels, not bytes: with 16-byte source pixels, 30720 / 16 =
    // 1920, and a 7680-byte destination row gives 7680 / 4 = 1920.
    arguments.sourcePitch = sourceRowBytes / sourcePixelBytes;
    arguments.destinationPitch = static_cast<std::uint32_t>(destinationPitch / kTenBitPixelBytes);
    arguments.sourceFormat = sourceFormat;
    arguments.width = width;
    arguments.height = height;
    return DispatchDisplayConversionKernel(device, kernel, CountDisplayConversionGroups(workGroupSize, width, height),
                                           workGroupSize, arguments);
}

} // namespace

bool InComputeMemory(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    return static_cast<bool>(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>::Query(frame.GetUnknown()));
}

std::int32_t ConvertFrameForUpload(const std::weak_ptr<KSM::Device>& computeDevice,
                                   const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, void* destination,
                                   std::uint64_t destinationPitch, std::uint32_t dxgiFormat,
                                   qivmediatypes::RenderQuality quality)
{
    const std::shared_ptr<KSM::Device> device = computeDevice.lock();
    if (!device)
        return GENERIC_FAILURE;
    const std::int32_t width = frame->GetWidth();
    const std::int32_t height = frame->GetHeight();
    const qivmediatypes::PixelFormat sourceFormat = frame->GetPixelFormat();
    // Built directly from the frame, these references throw when the interface is absent, so
    // callers test the frame beforehand.
    const qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
    const qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    void* source = memory->GetGPUBuffer();
    const std::int32_t sourceRowBytes = layout->GetRowBytes();

    qivmediatypes::PixelFormat destinationFormat;
    switch (dxgiFormat) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        destinationFormat = qivmediatypes::kPixelFormat_4444_16f;
        break;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        destinationFormat = qivmediatypes::kPixelFormat_4444_32f;
        break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        destinationFormat = qivmediatypes::kPixelFormat_BGRA_4444_8u;
        break;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        // The quality setting plays no part on this path.
        return ConvertToTenBits(device, source, sourceRowBytes, sourceFormat, destination, destinationPitch, width,
                                height);
    // B8G8R8A8 ends here too; ChooseTextureFormat picks it just for host frames, which are not
    // converted.
    default:
        return GENERIC_FAILURE;
    }
    // Both pitches stay in bytes here, unlike those of the ten-bit kernel.
    return KSM::PixelFormatConvert(device, source, sourceRowBytes, sourceFormat, destination,
                                   static_cast<std::int32_t>(destinationPitch), destinationFormat, width, height,
                                   quality, false, nullptr, nullptr, qivcore::utility::Guid());
}

} // namespace VTL

#pragma once
// The video-frame library: makes video frames in host memory and in the memory of a GPU device.
#include <cstdint>
#include <memory>

#include "Framewyn/VideoFrameInterfaces.h"
#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/PixelAspectRatio.h"
#include "qivmediatypes/PixelFormat.h"

namespace KSM {
class Device;
}

namespace FWY {

// Results of the library: 0 on success, negative HRESULT-style codes on failure.
enum Result : std::int32_t {
    kResult_Success = 0,
    kResult_NotSupported = static_cast<std::int32_t>(0x80004001),
    kResult_Failed = static_cast<std::int32_t>(0x80004005),
    kResult_OutOfMemory = static_cast<std::int32_t>(0x8007000E),
    kResult_InvalidArgument = static_cast<std::int32_t>(0x80070057),
};

// Calls are counted: the first starts the library, the matching last Shutdown stops it.
bool Initialize();
void Shutdown();

// A frame in host memory: one block holding every plane, each row aligned to 64 bytes. With
// clearPixels the memory starts zeroed; with bottomUp the rows are stored last row first (the
// row pitch is then negative). The frame is progressive with its origin at (0, 0).
std::int32_t CreateVideoFrame(qivmediatypes::PixelFormat format, int width, int height,
                              qivmediatypes::PixelAspectRatio pixelAspectRatio,
                              const qivmediatypes::color::ColorSpace& colorSpace, bool clearPixels, bool bottomUp,
                              qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);

// A frame in one buffer of the device (a cl_mem of an OpenCL device, a committed buffer of a
// DirectX device), every plane's rows aligned to 256 bytes. The three numbers, the recycled
// memory and the source frame are reserved (pass 0 and empty references). With clearPixels the
// buffer starts zeroed.
std::int32_t CreateGPUVideoFrame(const std::shared_ptr<KSM::Device>& device, qivmediatypes::PixelFormat format,
                                 int width, int height, qivmediatypes::PixelAspectRatio pixelAspectRatio,
                                 MVN::FieldType fieldType, qivcore::geom::PointT<int> origin,
                                 const qivmediatypes::color::ColorSpace& colorSpace, std::uint64_t reserved1,
                                 std::uint64_t reserved2, std::uint64_t reserved3,
                                 const std::shared_ptr<void>& recycledMemory,
                                 const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& sourceFrame,
                                 bool clearPixels, qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);

} // namespace FWY

#pragma once
#include <cstdint>

#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/RenderQuality.h"

namespace FWY {

// Copies between frames of the same pixel format and size. The pixels are copied unchanged;
// the destination keeps its own colour space. Results as in Framewyn.h.
namespace VideoFrameManipulators {
// Both frames in host memory.
std::int32_t CopyFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& source,
                       const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& destination,
                       qivmediatypes::RenderQuality quality,
                       const qivmediatypes::color::ColorManagementSettings& settings);
} // namespace VideoFrameManipulators

namespace GPUFrameManipulators {
// Both frames on one GPU device; the copy is queued on the device's compute stream.
std::int32_t CopyFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& source,
                       const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& destination,
                       qivmediatypes::RenderQuality quality,
                       const qivmediatypes::color::ColorManagementSettings& settings);
} // namespace GPUFrameManipulators

} // namespace FWY

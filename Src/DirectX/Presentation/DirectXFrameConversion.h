#pragma once
#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"
#include "qivmediatypes/RenderQuality.h"

#include <cstdint>
#include <memory>

namespace KSM {
class Device;
}

namespace VTL {

// True for a frame whose pixels live in a compute device's memory.
bool InComputeMemory(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);

// Converts a frame in the compute device's memory into destination (a buffer handle of the same
// device), rows of destinationPitch bytes for a DXGI upload format: 10 (16-bit floats), 2 (32-bit
// floats) or 28 (8-bit), each pixel blue, green, red, alpha (the texture's views exchange red and
// blue), or 24 (10-bit red, green, blue in the format's own layout). The work is queued, not
// waited for. 0xA00F0001 when the device has gone, for any other format, and for a 10-bit
// conversion whose kernel cannot be had or whose source format has no known pixel size; else
// the conversion's own result. A frame without GPU memory or pixel layout raises the core
// library's null-reference exception. Display thread, under the device's exclusive access.
std::int32_t ConvertFrameForUpload(const std::weak_ptr<KSM::Device>& computeDevice,
                                   const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, void* destination,
                                   std::uint64_t destinationPitch, std::uint32_t dxgiFormat,
                                   qivmediatypes::RenderQuality quality);

} // namespace VTL

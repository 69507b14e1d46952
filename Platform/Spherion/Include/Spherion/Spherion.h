#pragma once
// Immersive (VR) video: flat views of frames that hold an equirectangular picture of the whole
// sphere (360 degrees) or of its front half (180 degrees).
#include <cstdint>
#include <memory>

#include "Mervane/VideoFrame.h"
#include "Spherion/VRDrawContext.h"
#include "TarselFoundation/ParamColor.h"
#include "qivcore/classref.h"

namespace KSM {
class Device;
}

// Counted: each Initialize needs one Terminate.
namespace SPX {

bool Initialize();
void Terminate();

// Results: 0 on success, negative on failure.
enum Result : std::int32_t {
    kResult_Success = 0,
    kResult_NotSupported = static_cast<std::int32_t>(0x80004001),
    kResult_InvalidArgument = static_cast<std::int32_t>(0x80070057),
};

// Whether the content the context describes covers only the front hemisphere.
bool IsContextForVR180(const std::shared_ptr<VRDrawContext>& context);

// Fills every pixel of output with the view the context describes: a pinhole camera of the
// context's horizontal field of view (the vertical one follows from the output's shape) turned
// by roll, then pitch (up positive), then yaw (right positive), sampling the frame's nearest
// pixel. Directions the content does not cover (behind a 180-degree picture) get the background
// colour, opaque. The frame's width spans the covered longitudes, its height latitude 90 to -90.
//
// The CPU form takes host frames in kPixelFormat_BGRA_4444_8u.
std::int32_t RenderVRViewCPU(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                             const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& output,
                             const Tarsel::ParamColor<unsigned char>& background,
                             const std::shared_ptr<VRDrawContext>& context);
// The GPU form takes frames on the device in any format the video-frame library converts.
std::int32_t RenderVRViewGPU(const std::shared_ptr<KSM::Device>& device,
                             const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                             const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& output,
                             const Tarsel::ParamColor<unsigned char>& background,
                             const std::shared_ptr<VRDrawContext>& context);

} // namespace SPX

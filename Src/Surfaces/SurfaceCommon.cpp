/*
 * Keeps a real surface's display features and its monitor's colour state, and converts frames into
 * that monitor's colour space before they are drawn. Drawing takes two steps: DisplayColorSpaceFor
 * decides whether to convert and refreshes the monitor state, then ConvertFrameToColorSpace makes
 * the copy without touching the object. A failed conversion is not an error to the caller, who
 * gets the original frame back. The feature map is empty until InitDisplayFeatures fills it, and
 * its keys are what GetDisplayFeature can answer.
 */
#include "SurfaceCommon.h"

#include "ScopedExclusiveAccess.h"

#include "TraceSite.h"
#include "ResultCodeNames.h"
#include "Vistrel/MonitorsAndWindows.h"
#include "Vistrel/ResultCodes.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Hoxa/Hoxa.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/VideoFrame.h"

namespace VTL {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

// With any other application type, DisplayColorSpaceFor answers null and frames are drawn
// unconverted, whatever convertToDisplay says.
bool HostConvertsToDisplayColorSpace()
{
    const int type = Hoxa::GetApplicationType();
    return type == 5 || type == 8;
}

// A copy of a GPU frame in the colour space, made on the frame's device. A frame that does not
// say which device holds it is refused: nothing could be made on the right device. The frame's
// device is taken in the one order of all devices against the one the caller holds, so two
// surfaces converting each other's frames cannot wait on each other.
ResultCode ConvertGPUFrame(const FrameRef& frame, const qivmediatypes::color::ColorSpace& colorSpace,
                           qivmediatypes::RenderQuality quality,
                           const qivmediatypes::color::ColorManagementSettings& settings,
                           const std::shared_ptr<KSM::Device>& heldDevice, FrameRef& converted)
{
    // The reference is empty when the frame does not offer this interface. That case has its own
    // result code, so that the caller can trace it apart from a failed copy.
    const qivcore::classref::InterfaceRef<FWY::ICompletionEventVideoFrame> completion(frame);
    if (!completion)
        return VALIDATION_FAILED;
    const std::shared_ptr<KSM::Device> device = completion->GetDevice();
    // Held until the function returns, so it covers both the creation of the copy and the copying
    // into it.
    ScopedSecondExclusiveAccess access(heldDevice, device, "VTL::SurfaceCommon::ConvertFrameToDisplayColorSpace");

    FrameRef copy;
    std::int32_t result = FWY::CreateGPUVideoFrame(device, frame->GetPixelFormat(), frame->GetWidth(),
                                                   frame->GetHeight(), frame->GetPixelAspectRatio(),
                                                   frame->GetFieldType(), frame->GetOrigin(), colorSpace, 0, 0, 0,
                                                   nullptr, FrameRef(), false, copy);
    if (result < 0 || !copy)
        return GENERIC_FAILURE;
    result = FWY::GPUFrameManipulators::CopyFrame(frame, copy, quality, settings);
    if (result < 0)
        return GENERIC_FAILURE;
    // Assigned only after both steps succeeded: the caller passes in a reference that already
    // holds the original frame and relies on it surviving a failure.
    converted = copy;
    return SUCCESS;
}

// The host-memory counterpart of ConvertGPUFrame. It takes no device access, and it too leaves
// converted untouched unless it succeeds.
ResultCode ConvertHostFrame(const FrameRef& frame, const qivmediatypes::color::ColorSpace& colorSpace,
                            qivmediatypes::RenderQuality quality,
                            const qivmediatypes::color::ColorManagementSettings& settings, FrameRef& converted)
{
    FrameRef copy;
    std::int32_t result = FWY::CreateVideoFrame(frame->GetPixelFormat(), frame->GetWidth(), frame->GetHeight(),
                                                frame->GetPixelAspectRatio(), colorSpace, false, false, copy);
    if (result < 0 || !copy)
        return GENERIC_FAILURE;
    result = FWY::VideoFrameManipulators::CopyFrame(frame, copy, quality, settings);
    if (result < 0)
        return GENERIC_FAILURE;
    converted = copy;
    return SUCCESS;
}

} // namespace

SurfaceCommon::~SurfaceCommon() = default;

bool SurfaceCommon::SetDisplayFeature(DisplayFeature feature, const boost::any& value)
{
    if (!IsDisplayFeatureConfigurable(feature, value, displayFeatures_))
        return false;
    // The pointer form of any_cast answers null on a type mismatch instead of throwing. The type
    // must match exactly: an int holding 1 is refused, not converted to true.
    const bool* flag = boost::any_cast<bool>(&value);
    if (!flag)
        return false;
    displayFeatures_[feature] = boost::any(*flag);
    return true;
}

bool SurfaceCommon::GetDisplayFeature(DisplayFeature feature, boost::any& out) const
{
    const auto entry = displayFeatures_.find(feature);
    if (entry == displayFeatures_.end())
        return false;
    out = entry->second;
    return true;
}

void SurfaceCommon::InitDisplayFeatures(const DisplayFeatureMap& defaults)
{
    // For example, if a feature is already held as true and the defaults say false, it stays true;
    // a feature not yet held takes its default.
    for (const auto& entry : defaults)
        displayFeatures_.insert(entry);
}

void SurfaceCommon::ReleaseColorState()
{
    // Colour spaces handed out earlier stay alive through their own shared pointers.
    monitorProfile_.reset();
    colorSpace_.reset();
}

std::shared_ptr<qivmediatypes::color::ColorSpace> SurfaceCommon::UpdateMonitorColorSpace(
    const qivcore::classref::InterfaceRef<ISurface>& surface)
{
    // Looked up on each call, so a surface whose monitor index has changed gets the state of its
    // new monitor.
    void* const monitor = GetMonitorID(surface->GetMonitorIndex());
    bool changed = false;
    CreateOrUpdateMonitorColorSpaceByID(monitor, monitorProfile_, colorSpace_, &changed);
    if (changed)
        OnMonitorColorSpaceChanged();
    return colorSpace_;
}

std::shared_ptr<qivmediatypes::color::ColorSpace> SurfaceCommon::DisplayColorSpaceFor(
    const qivcore::classref::InterfaceRef<ISurface>& surface, const FrameRef& frame, bool convertToDisplay)
{
    // Tested before the refresh, so frames that will not be converted cost no monitor lookup and
    // cannot trigger OnMonitorColorSpaceChanged.
    if (!frame || !convertToDisplay || !HostConvertsToDisplayColorSpace())
        return nullptr;
    return UpdateMonitorColorSpace(surface);
}

FrameRef SurfaceCommon::ConvertFrameToColorSpace(const FrameRef& frame,
                                                 const std::shared_ptr<qivmediatypes::color::ColorSpace>& colorSpace,
                                                 qivmediatypes::RenderQuality quality,
                                                 const qivmediatypes::color::ColorManagementSettings& settings,
                                                 const std::shared_ptr<KSM::Device>& heldDevice)
{
    // Starts as the given frame, which makes it the answer on every failure path.
    FrameRef result = frame;
    if (!frame || !colorSpace)
        return result;
    const bool onGPU = static_cast<bool>(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrame>(frame));
    const ResultCode code = onGPU ? ConvertGPUFrame(frame, *colorSpace, quality, settings, heldDevice, result)
                                  : ConvertHostFrame(frame, *colorSpace, quality, settings, result);
    // Only this failure is traced; a GENERIC_FAILURE falls back to the original frame silently.
    if (code == VALIDATION_FAILED)
        VTL_TRACE("Vistrel", 5,
                  "Error: the GPU frame does not name its device; it is drawn without conversion to the display "
                  "color space ("
                      << ErrorCodeToString(code) << ").");
    return result;
}

FrameRef SurfaceCommon::ConvertFrameToDisplayColorSpace(const qivcore::classref::InterfaceRef<ISurface>& surface,
                                                        const FrameRef& frame, bool convertToDisplay,
                                                        qivmediatypes::RenderQuality quality,
                                                        const qivmediatypes::color::ColorManagementSettings& settings,
                                                        const std::shared_ptr<KSM::Device>& heldDevice)
{
    // The colour space is worked out as an argument, so the monitor refresh and its change
    // notification are over before the frame's device is taken.
    return ConvertFrameToColorSpace(frame, DisplayColorSpaceFor(surface, frame, convertToDisplay), quality, settings,
                                    heldDevice);
}

} // namespace VTL

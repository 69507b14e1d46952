#pragma once
#include "DisplayFeatures.h"
#include "Vistrel/ISurface.h"

#include "qivcore/classref.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/RenderQuality.h"

#include <boost/any.hpp>

#include <memory>

struct KrelProfile;

namespace KSM {
class Device;
}

namespace MVN {
class IVideoFrame;
}

namespace VTL {

// What the DirectX and OpenGL real surfaces share: their display features, the colour state of
// the monitor that shows them, and the conversion of frames into that monitor's colour space.
// It has no lock and no thread: every operation runs on the thread of the real-surface
// operation that calls it, which guards these fields as it guards its own state.
class SurfaceCommon {
public:
    SurfaceCommon() = default;
    SurfaceCommon(const SurfaceCommon&) = delete;
    SurfaceCommon& operator=(const SurfaceCommon&) = delete;

    // Called right after the monitor's colour profile was found changed.
    virtual void OnMonitorColorSpaceChanged() = 0;
    virtual ~SurfaceCommon();

    // False for a feature this surface does not accept and for a value that is not a bool.
    bool SetDisplayFeature(DisplayFeature feature, const boost::any& value);
    // False, out untouched, for a feature this surface does not accept.
    bool GetDisplayFeature(DisplayFeature feature, boost::any& out) const;
    // Adds the defaults this surface does not hold yet; values already held stay.
    void InitDisplayFeatures(const DisplayFeatureMap& defaults);
    void ReleaseColorState();

    // Refreshes the monitor's profile and colour space (throttled process-wide) and answers the
    // colour space, empty when none is known.
    std::shared_ptr<qivmediatypes::color::ColorSpace> UpdateMonitorColorSpace(
        const qivcore::classref::InterfaceRef<ISurface>& surface);

    // The frame to draw: a copy converted into the monitor's colour space, made on the frame's own
    // side (its GPU device or host memory), when convertToDisplay is set and the host is of type
    // 5 or 8; the given frame in every other case and whenever the conversion fails. heldDevice
    // is the device the calling thread holds (may be empty): a GPU frame's own device is taken
    // after it in the one order of all devices.
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> ConvertFrameToDisplayColorSpace(
        const qivcore::classref::InterfaceRef<ISurface>& surface,
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay,
        qivmediatypes::RenderQuality quality, const qivmediatypes::color::ColorManagementSettings& settings,
        const std::shared_ptr<KSM::Device>& heldDevice);

    // The same in two steps, for a surface that must not wait for a device under its own lock:
    // the colour space to convert into (empty: draw the frame as it is), read under the lock, then
    // the conversion, which touches no state of the surface.
    std::shared_ptr<qivmediatypes::color::ColorSpace> DisplayColorSpaceFor(
        const qivcore::classref::InterfaceRef<ISurface>& surface,
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay);
    static qivcore::classref::InterfaceRef<MVN::IVideoFrame> ConvertFrameToColorSpace(
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
        const std::shared_ptr<qivmediatypes::color::ColorSpace>& colorSpace, qivmediatypes::RenderQuality quality,
        const qivmediatypes::color::ColorManagementSettings& settings, const std::shared_ptr<KSM::Device>& heldDevice);

private:
    std::shared_ptr<qivmediatypes::color::ColorSpace> colorSpace_;
    std::shared_ptr<KrelProfile*> monitorProfile_;
    DisplayFeatureMap displayFeatures_;
};

} // namespace VTL

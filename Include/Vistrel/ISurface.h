#pragma once
#include "Vistrel/SurfaceTypes.h"

#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivcore/threads.h"
#include "qivmediatypes/PixelFormat.h"

#include <boost/any.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace KSM {
class Device;
}

namespace VTL {

// The public face of a surface: one window (or one monitor's full-screen window) that frames are
// drawn into. Hosts hold surfaces as InterfaceRef<ISurface>. The order of the operations is part
// of the binary interface: never reorder or insert.
class ISurface : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(ISurface, "{DEA26E8D-5FA0-471C-A24F-0F70F4909BBC}");

    ~ISurface() override = default;

    // The executor that owns the surface (the display thread).
    virtual std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor() = 0;
    // The framework that draws the surface; absent when not known.
    virtual boost::optional<DisplayFramework> GetFramework() = 0;
    // The drawable rectangle in pixels. ensure lets a proxy wait for, or make, its real surface.
    virtual qivcore::geom::RectT<int> GetViewBounds(bool ensure) = 0;
    // The scale factor of the window's display, 1.0 when unscaled.
    virtual float GetScaleFactor(bool ensure) = 0;
    // Pixel formats the drawing path supports; empty without a drawing path.
    virtual std::vector<qivmediatypes::PixelFormat> GetSupportedPixelFormats() = 0;
    // The GPU device the surface was made with; may be empty.
    virtual std::shared_ptr<KSM::Device> GetComputeDevice() = 0;
    // Kept for the binary interface; does nothing.
    virtual void NoOperation(std::uint64_t unused) = 0;
    // Re-reads the scale factor and the nearest monitor of the window.
    virtual void UpdateMonitor() = 0;
    // Index of the monitor nearest to the window, -1 when none.
    virtual std::int32_t GetMonitorIndex() = 0;
    // False when the feature is not configurable here or the value has the wrong type.
    virtual bool SetDisplayFeature(DisplayFeature feature, const boost::any& value) = 0;
};

} // namespace VTL

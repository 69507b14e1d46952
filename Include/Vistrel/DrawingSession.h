#pragma once
#include "Vistrel/Export.h"
#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"

#include "TarselFoundation/ParamColor.h"
#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivcore/utility.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/RenderQuality.h"

#include <memory>
#include <string>

namespace VTL {

// The scope of one picture on a surface: constructing it begins drawing, the drawing calls queue
// frames, filled rectangles and text, and destroying it ends drawing, which presents. Beginning
// and ending never throw; the drawing calls throw the core library's null-pointer exception when
// the surface does not answer ISurfacePrivate. Use a session on one thread only. Hosts allocate
// sessions, so the fields are part of the binary interface.
class VTL_API DrawingSession {
public:
    explicit DrawingSession(const qivcore::classref::InterfaceRef<ISurface>& surface);
    ~DrawingSession();

    DrawingSession(const DrawingSession&) = delete;
    DrawingSession& operator=(const DrawingSession&) = delete;

    void DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay,
                        const qivcore::geom::RectT<float>& source, FieldDisplay fieldDisplay,
                        qivmediatypes::RenderQuality quality, const qivcore::geom::RectT<float>& destination,
                        Tarsel::ParamColor<unsigned char> background,
                        const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                        const qivmediatypes::color::ColorManagementSettings& colorManagement);
    // The all-zero rectangle fills the whole surface.
    void DrawFilledRectangle(Tarsel::ParamColor<unsigned char> color, qivcore::geom::RectT<int> rectangle);
    void DrawDebugText(const std::string& text, qivcore::geom::RectT<int> rectangle);

    qivcore::classref::InterfaceRef<ISurface> GetSurface() const;

private:
    qivcore::classref::InterfaceRef<ISurface> surface_;
    qivcore::utility::Timer timer_;
};

} // namespace VTL

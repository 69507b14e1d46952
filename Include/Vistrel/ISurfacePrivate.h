#pragma once
#include "Vistrel/ISurface.h"

#include "Mervane/VideoFrame.h"
#include "Spherion/VRDrawContext.h"
#include "TarselFoundation/ParamColor.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/RenderQuality.h"

#include <windows.h>

#include <string>

namespace VTL {

// Drawing and housekeeping of a surface, used by the drawing session, the asynchronous drawing
// exports and the surface tracking manager. The order of the operations is fixed.
class ISurfacePrivate : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(ISurfacePrivate, "{8E8A0A7A-6D3B-4EBB-97A0-6B7EA829B7A1}");

    ~ISurfacePrivate() override = default;

    // True when the caller runs on the surface's executor thread.
    virtual bool IsOnOwnerThread() = 0;
    // Frees idle pooled GPU memory, aiming at bytes; answers the bytes freed.
    virtual std::uint64_t PurgeMemory(std::uint64_t bytes) = 0;
    virtual void BeginDrawing() = 0;
    // Queues one frame. source and destination are normalised rectangles of the frame and the
    // view; an empty frame reference is allowed.
    virtual void DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay,
                                const qivcore::geom::RectT<float>& source, FieldDisplay fieldDisplay,
                                qivmediatypes::RenderQuality quality, const qivcore::geom::RectT<float>& destination,
                                Tarsel::ParamColor<unsigned char> background,
                                const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                const qivmediatypes::color::ColorManagementSettings& colorManagement) = 0;
    // Fills a rectangle in pixels; the all-zero rectangle is the whole surface.
    virtual void DrawFilledRectangle(Tarsel::ParamColor<unsigned char> color, qivcore::geom::RectT<int> rectangle) = 0;
    virtual void DrawDebugText(const std::string& text, qivcore::geom::RectT<int> rectangle) = 0;
    // Presents the last picture again.
    virtual void Reblit() = 0;
    // Draws what was queued since BeginDrawing and presents it.
    virtual void EndDrawing() = 0;
    // Releases the drawing resources; a second call must be harmless.
    virtual void DestroySurface() = 0;
    // Returns when the GPU has finished the surface's submitted work.
    virtual void WaitForGPU() = 0;
    // "undefined-vendor" when unknown.
    virtual std::string GetGPUVendorName() = 0;
    // A placement fact reported to analytics only.
    virtual bool IsOnSameAdapter() = 0;
    // The window the surface draws into.
    virtual HWND GetView() = 0;
};

} // namespace VTL

/*
 * Brackets a stretch of drawing on one surface: construction begins it, destruction ends it, and
 * the calls between pass straight to the surface's private interface. The timer runs from just
 * before BeginDrawing until after EndDrawing, and its reading goes to analytics when they are
 * available. A debug flag adds a GPU wait before the timed span and another at its end, so that
 * the time then covers this session's GPU work as well.
 */
#include "Vistrel/DrawingSession.h"

#include "DebugFlag.h"
#include "SurfaceDependencies.h"

#include "Tallyon/Tallyon.h"
#include "qivcore/config.h"
#include "qivcore/debug.h"

namespace VTL {
namespace {

// Read at every begin and end, so the switch can be flipped while drawing runs.
bool IsDrawingSessionSyncForced()
{
    return GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTL.ForceDrawingSessionSync", false);
}

// Asks the surface for the interface that holds the drawing calls. Callers use the result at once,
// so a session needs a surface that implements ISurfacePrivate.
qivcore::classref::InterfaceRef<ISurfacePrivate> PrivateFace(const qivcore::classref::InterfaceRef<ISurface>& surface)
{
    return qivcore::classref::InterfaceRef<ISurfacePrivate>(surface);
}

} // namespace

DrawingSession::DrawingSession(const qivcore::classref::InterfaceRef<ISurface>& surface) : surface_(surface)
{
    timer_.Reset();
    qivcore::config::ExecuteTopLevelFunction(
        [this] {
            const auto surface = PrivateFace(surface_);
            // Waiting before the timer starts keeps earlier GPU work out of this session's time.
            if (IsDrawingSessionSyncForced())
                surface->WaitForGPU();
            timer_.Start();
            surface->BeginDrawing();
        },
        nullptr);
}

DrawingSession::~DrawingSession()
{
    qivcore::config::ExecuteTopLevelFunction(
        [this] {
            const auto surface = PrivateFace(surface_);
            surface->EndDrawing();
            // Has to come after EndDrawing and before the timer stops; otherwise the time would
            // leave out GPU work still running.
            if (IsDrawingSessionSyncForced())
                surface->WaitForGPU();
            timer_.Stop();
            if (SurfaceDependency::IsAnalyticsAvailable()) {
                // 16,700,000 ns is logged as 16.7 ms.
                const double milliseconds = static_cast<double>(timer_.ElapsedNanoseconds()) / 1000000.0;
                Tallyon::LogTimeInBucket(milliseconds);
                Tallyon::LogSessionValue(Tallyon::SessionLogKey::DrawingSessionTime, milliseconds);
            }
        },
        nullptr);
}

void DrawingSession::DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                    bool convertToDisplay, const qivcore::geom::RectT<float>& source,
                                    FieldDisplay fieldDisplay, qivmediatypes::RenderQuality quality,
                                    const qivcore::geom::RectT<float>& destination,
                                    Tarsel::ParamColor<unsigned char> background,
                                    const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                    const qivmediatypes::color::ColorManagementSettings& colorManagement)
{
    PrivateFace(surface_)->DrawVideoFrame(frame, convertToDisplay, source, fieldDisplay, quality, destination,
                                          background, vrContext, colorManagement);
}

void DrawingSession::DrawFilledRectangle(Tarsel::ParamColor<unsigned char> color, qivcore::geom::RectT<int> rectangle)
{
    PrivateFace(surface_)->DrawFilledRectangle(color, rectangle);
}

void DrawingSession::DrawDebugText(const std::string& text, qivcore::geom::RectT<int> rectangle)
{
    PrivateFace(surface_)->DrawDebugText(text, rectangle);
}

qivcore::classref::InterfaceRef<ISurface> DrawingSession::GetSurface() const
{
    return surface_;
}

} // namespace VTL

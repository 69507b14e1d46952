#include "AsyncDrawing.h"

#include "TraceSite.h"
#include "SurfaceThread.h"
#include "Vistrel/AsyncDrawing.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/FrameBackgrounds.h"
#include "Vistrel/ISurfacePrivate.h"

#include "qivcore/config.h"
#include "qivcore/debug.h"
#include "qivcore/threads.h"
#include "qivmediatypes/ColorSpace.h"

#include <cmath>
#include <map>
#include <utility>

namespace VTL {
namespace {

using SurfaceRef = qivcore::classref::InterfaceRef<ISurface>;
using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

// The frame waiting to be drawn on one surface.
struct PendingFrame {
    FrameRef frame;
    std::shared_ptr<SPX::VRDrawContext> vrContext;
    qivcore::geom::RectT<float> source;
    FieldDisplay fieldDisplay{};
    qivmediatypes::RenderQuality quality{};
    qivcore::geom::RectT<float> destination;
    Tarsel::ParamColor<unsigned char> background;
    bool drawFlag = false;
};

// Keys compare by the identity of the surface object, so two references to one surface are one key.
using PendingFrameMap = std::map<SurfaceRef, PendingFrame>;

qivcore::threads::RecursiveMutex PendingFrameMutex;
PendingFrameMap PendingFrames;

constexpr unsigned kPendingFrameLockTimeoutMs = 60000;

void TraceLockTimeout(const char* where)
{
    VTL_TRACE("Vistrel", 5, "Error: " << where << ": the pending-frame lock timed out; the frame is dropped.");
}

// Negative and NaN sizes are refused like zero ones: nothing downstream can draw them.
bool HasDrawableSize(const qivcore::geom::RectT<float>& source)
{
    return source.width > 0.0f && source.height > 0.0f && std::isfinite(source.width) && std::isfinite(source.height);
}

void DrawPendingFrame(const SurfaceRef& surface)
{
    PendingFrame pending;
    {
        qivcore::threads::ScopedLock lock(PendingFrameMutex, nullptr, kPendingFrameLockTimeoutMs);
        if (!lock) {
            TraceLockTimeout("DrawPendingFrame");
            return;
        }
        const auto entry = PendingFrames.find(surface);
        if (entry == PendingFrames.end())
            return;
        pending = std::move(entry->second);
        PendingFrames.erase(entry);
    }

    DrawingSession session(surface);
    ClearSurfaceIfFrameRevealsAlpha(session, pending.frame, pending.drawFlag, pending.source, pending.destination,
                                    pending.background, false, pending.quality, false, pending.vrContext);
    session.DrawVideoFrame(pending.frame, pending.drawFlag, pending.source, pending.fieldDisplay, pending.quality,
                           pending.destination, pending.background, pending.vrContext,
                           qivmediatypes::color::ColorManagementSettings());
}

void ClearSurfaceWorker(const SurfaceRef& surface, Tarsel::ParamColor<unsigned char> color)
{
    DrawingSession session(surface);
    session.DrawFilledRectangle(color, qivcore::geom::RectT<int>(0, 0, 0, 0));
}

void ReblitSurfaceWorker(const SurfaceRef& surface)
{
    qivcore::classref::InterfaceRef<ISurfacePrivate>(surface)->Reblit();
}

} // namespace

void DrawVideoFrameAsync(const SurfaceRef& surface, const FrameRef& frame, bool convertToDisplay,
                         const qivcore::geom::RectT<float>& source, FieldDisplay fieldDisplay,
                         qivmediatypes::RenderQuality quality, const qivcore::geom::RectT<float>& destination,
                         Tarsel::ParamColor<unsigned char> background,
                         const std::shared_ptr<SPX::VRDrawContext>& vrContext)
{
    if (!HasDrawableSize(source))
        return;
    // Refuse an unusable surface before its frame is stored: no task would ever take the entry.
    const qivcore::classref::InterfaceRef<ISurfacePrivate> privateFace(surface);
    if (!privateFace)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<ISurfacePrivate>().c_str());
    // A stopped display thread never runs the worker: a stored frame would keep the surface alive.
    if (!privateFace->IsOnOwnerThread()) {
        const auto executor = surface->GetExecutor();
        if (executor && executor->IsStopped()) {
            VTL_TRACE("Vistrel", 6, "VTL::DrawVideoFrameAsync: the surface's display thread has stopped; the frame is dropped.");
            return;
        }
    }

    {
        qivcore::threads::ScopedLock lock(PendingFrameMutex, nullptr, kPendingFrameLockTimeoutMs);
        if (!lock) {
            TraceLockTimeout("VTL::DrawVideoFrameAsync");
            return;
        }
        PendingFrame& pending = PendingFrames[surface];
        pending.frame = frame;
        pending.vrContext = vrContext;
        pending.source = source;
        pending.fieldDisplay = fieldDisplay;
        pending.quality = quality;
        pending.destination = destination;
        pending.background = background;
        pending.drawFlag = convertToDisplay;
    }
    RunOnSurfaceThread(surface, [surface] { DrawPendingFrame(surface); });
}

void ClearSurfaceAsync(const SurfaceRef& surface, Tarsel::ParamColor<unsigned char> color)
{
    RunOnSurfaceThread(surface, [surface, color] { ClearSurfaceWorker(surface, color); });
}

void ReblitSurfaceAsync(const SurfaceRef& surface)
{
    RunOnSurfaceThread(surface, [surface] { ReblitSurfaceWorker(surface); });
}

void ReleasePendingFrames()
{
    PendingFrameMap released;
    {
        qivcore::threads::ScopedLock lock(PendingFrameMutex, nullptr, kPendingFrameLockTimeoutMs);
        if (!lock) {
            TraceLockTimeout("ReleasePendingFrames");
            return;
        }
        released.swap(PendingFrames);
    }
    // The last reference to a surface may go here; its teardown must not run under the lock.
    released.clear();
}

} // namespace VTL

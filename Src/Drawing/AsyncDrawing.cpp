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

// Moves the surface's waiting frame out of the map; false when there is none (or the lock timed out).
bool TakePendingFrame(const SurfaceRef& surface, PendingFrame& out, const char* where)
{
    qivcore::threads::ScopedLock lock(PendingFrameMutex, nullptr, kPendingFrameLockTimeoutMs);
    if (!lock) {
        TraceLockTimeout(where);
        return false;
    }
    const auto entry = PendingFrames.find(surface);
    if (entry == PendingFrames.end())
        return false;
    out = std::move(entry->second);
    PendingFrames.erase(entry);
    return true;
}

void DrawPendingFrame(const SurfaceRef& surface)
{
    PendingFrame pending;
    if (!TakePendingFrame(surface, pending, "DrawPendingFrame"))
        return;

    DrawingSession session(surface);
    ClearSurfaceIfFrameRevealsAlpha(session, pending.frame, pending.drawFlag, pending.source, pending.destination,
                                    pending.background, false, pending.quality, false, pending.vrContext);
    session.DrawVideoFrame(pending.frame, pending.drawFlag, pending.source, pending.fieldDisplay, pending.quality,
                           pending.destination, pending.background, pending.vrContext,
                           qivmediatypes::color::ColorManagementSettings());
}

// The task of a stopped display thread never runs: its frame would keep the surface and the frame
// library's objects alive.
void DropPendingFrame(const SurfaceRef& surface)
{
    PendingFrame dropped;
    if (!TakePendingFrame(surface, dropped, "VTL::DrawVideoFrameAsync"))
        return;
    VTL_TRACE("Vistrel", 6, "VTL::DrawVideoFrameAsync: the surface's display thread has stopped; the frame is dropped.");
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

    bool taskPending = false;
    {
        qivcore::threads::ScopedLock lock(PendingFrameMutex, nullptr, kPendingFrameLockTimeoutMs);
        if (!lock) {
            TraceLockTimeout("VTL::DrawVideoFrameAsync");
            return;
        }
        const auto inserted = PendingFrames.emplace(surface, PendingFrame());
        // An entry that was already there has its task queued: that task takes the newest frame.
        taskPending = !inserted.second;
        PendingFrame& pending = inserted.first->second;
        pending.frame = frame;
        pending.vrContext = vrContext;
        pending.source = source;
        pending.fieldDisplay = fieldDisplay;
        pending.quality = quality;
        pending.destination = destination;
        pending.background = background;
        pending.drawFlag = convertToDisplay;
    }
    // One task per waiting frame, not per call: the display thread's queue and the shut-down
    // that drains it stay bounded whatever the host posts. On the display thread the frame is
    // drawn at once; a task already queued then finds nothing.
    if (taskPending && !privateFace->IsOnOwnerThread())
        return;
    RunOnSurfaceThread(surface, [surface] { DrawPendingFrame(surface); }, [surface] { DropPendingFrame(surface); });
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

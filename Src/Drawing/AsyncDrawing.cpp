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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

// What waits to be done on one surface: the newest frame, the newest clear and a reblit, each with
// the place of its newest request among all requests, so that they run in the order asked for.
// A request of a kind already waiting replaces it (a clear its colour), as a newer frame does.
struct PendingWork {
    std::optional<PendingFrame> frame;
    std::optional<Tarsel::ParamColor<unsigned char>> clearColor;
    bool reblit = false;
    std::uint64_t frameOrder = 0;
    std::uint64_t clearOrder = 0;
    std::uint64_t reblitOrder = 0;
};

// Keys compare by the identity of the surface object, so two references to one surface are one key.
using PendingWorkMap = std::map<SurfaceRef, PendingWork>;

qivcore::threads::RecursiveMutex PendingFrameMutex;
PendingWorkMap PendingFrames;
std::uint64_t LastRequestOrder = 0; // guarded by PendingFrameMutex

constexpr unsigned kPendingFrameLockTimeoutMs = 60000;

void TraceLockTimeout(const char* where)
{
    VTL_TRACE("Vistrel", 5, "Error: " << where << ": the pending-frame lock timed out; the request is dropped.");
}

// Negative and NaN sizes are refused like zero ones: nothing downstream can draw them.
bool HasDrawableSize(const qivcore::geom::RectT<float>& source)
{
    return source.width > 0.0f && source.height > 0.0f && std::isfinite(source.width) && std::isfinite(source.height);
}

// Moves the surface's waiting work out of the map; false when there is none (or the lock timed out).
bool TakePendingWork(const SurfaceRef& surface, PendingWork& out, const char* where)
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

void DrawPendingFrame(const SurfaceRef& surface, const PendingFrame& pending)
{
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

// The surface's task: everything waiting for it, in the order it was asked for; a task that finds
// nothing (another one took it) does nothing.
void RunPendingWork(const SurfaceRef& surface)
{
    PendingWork work;
    if (!TakePendingWork(surface, work, "RunPendingWork"))
        return;
    enum class Kind { Frame, Clear, Reblit };
    std::pair<std::uint64_t, Kind> steps[3];
    std::size_t count = 0;
    if (work.frame)
        steps[count++] = {work.frameOrder, Kind::Frame};
    if (work.clearColor)
        steps[count++] = {work.clearOrder, Kind::Clear};
    if (work.reblit)
        steps[count++] = {work.reblitOrder, Kind::Reblit};
    std::sort(steps, steps + count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (steps[i].second) {
        case Kind::Frame:
            DrawPendingFrame(surface, *work.frame);
            break;
        case Kind::Clear:
            ClearSurfaceWorker(surface, *work.clearColor);
            break;
        case Kind::Reblit:
            ReblitSurfaceWorker(surface);
            break;
        }
    }
}

// The task of a stopped display thread never runs: its frame would keep the surface and the frame
// library's objects alive.
void DropPendingWork(const SurfaceRef& surface)
{
    PendingWork dropped;
    if (!TakePendingWork(surface, dropped, "DropPendingWork") || !dropped.frame)
        return;
    VTL_TRACE("Vistrel", 6, "VTL::DrawVideoFrameAsync: the surface's display thread has stopped; the frame is dropped.");
}

// Stores one request in the surface's entry and makes sure a task will run it. One task per
// surface with waiting work, not per call: the display thread's queue and the shut-down that
// drains it stay bounded whatever the host posts. On the display thread the work is done at once,
// earlier requests first; a task already queued then finds nothing.
void Request(const SurfaceRef& surface, const char* where,
             const std::function<void(PendingWork&, std::uint64_t order)>& store)
{
    // Refuse an unusable surface before its request is stored: no task would ever take the entry.
    const qivcore::classref::InterfaceRef<ISurfacePrivate> privateFace(surface);
    if (!privateFace)
        qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<ISurfacePrivate>().c_str());

    bool taskPending = false;
    {
        qivcore::threads::ScopedLock lock(PendingFrameMutex, nullptr, kPendingFrameLockTimeoutMs);
        if (!lock) {
            TraceLockTimeout(where);
            return;
        }
        const auto inserted = PendingFrames.emplace(surface, PendingWork());
        // An entry that was already there has its task queued: that task takes this request too.
        taskPending = !inserted.second;
        store(inserted.first->second, ++LastRequestOrder);
    }
    if (taskPending && !privateFace->IsOnOwnerThread())
        return;
    RunOnSurfaceThread(surface, [surface] { RunPendingWork(surface); }, [surface] { DropPendingWork(surface); });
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
    Request(surface, "VTL::DrawVideoFrameAsync", [&](PendingWork& work, std::uint64_t order) {
        PendingFrame& pending = work.frame ? *work.frame : work.frame.emplace();
        pending.frame = frame;
        pending.vrContext = vrContext;
        pending.source = source;
        pending.fieldDisplay = fieldDisplay;
        pending.quality = quality;
        pending.destination = destination;
        pending.background = background;
        pending.drawFlag = convertToDisplay;
        work.frameOrder = order;
    });
}

void ClearSurfaceAsync(const SurfaceRef& surface, Tarsel::ParamColor<unsigned char> color)
{
    Request(surface, "VTL::ClearSurfaceAsync", [&](PendingWork& work, std::uint64_t order) {
        work.clearColor = color;
        work.clearOrder = order;
    });
}

void ReblitSurfaceAsync(const SurfaceRef& surface)
{
    Request(surface, "VTL::ReblitSurfaceAsync", [](PendingWork& work, std::uint64_t order) {
        work.reblit = true;
        work.reblitOrder = order;
    });
}

void ReleasePendingFrames()
{
    PendingWorkMap released;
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

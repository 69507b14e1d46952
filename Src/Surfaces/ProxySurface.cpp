#include "ProxySurface.h"

#include "BetaFeatures.h"
#include "LibraryState.h"
#include "PostedWork.h"
#include "TracedLock.h"
#include "TraceSite.h"
#include "SurfaceDependencies.h"
#include "SurfaceThread.h"
#include "SurfaceTrackingManager.h"
#include "SurfaceTypeNames.h"

#include "Vistrel/ViewGeometry.h"

#include "Kestrum/Kestrum.h"
#include "Mervane/Mervane.h"
#include "Tallyon/Tallyon.h"
#include "qivappsupport/BetaFeature.h"
#include "qivcore/allocator.h"
#include "qivcore/string.h"

#include <boost/bind/bind.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <chrono>

namespace VTL {
namespace {

using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;
using Color = Tarsel::ParamColor<unsigned char>;

constexpr auto kCreationWait = std::chrono::hours(24);
const Color kBlack(0, 0, 0);

bool IsTrackingEnabled()
{
    return qivappsupport::feature::IsFeatureEnabled(kSurfaceManagerTrackingFeature);
}

// Waits for a gate for at most 24 hours. On the registered main thread the wait keeps running
// queued main-thread calls, since display-thread work may itself wait on the main thread.
void PassThroughGate(qivcore::threads::Gate& gate)
{
    const auto deadline = std::chrono::steady_clock::now() + kCreationWait;
    if (!qivcore::threads::CurrentThreadIsMainThread()) {
        gate.PassThroughUntil(deadline);
        return;
    }
    while (!gate.PassThroughUntil(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)))) {
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        qivcore::threads::RunPendingMainThreadCalls();
    }
}

// Opens a gate when it goes out of scope, also when an exception passes.
class GateOpener {
public:
    explicit GateOpener(qivcore::threads::Gate& gate) : gate_(gate) {}
    ~GateOpener() { gate_.Open(); }
    GateOpener(const GateOpener&) = delete;
    GateOpener& operator=(const GateOpener&) = delete;

private:
    qivcore::threads::Gate& gate_;
};

bool IsNotEmpty(const RectT<int>& r)
{
    return r.width > 0 && r.height > 0;
}

} // namespace

ProxySurface::ProxySurface(ConstructionKey) : traceIdentifier_(qivcore::utility::Guid::CreateUnique())
{
    const std::string id = qivcore::string::UTF16toStdString(traceIdentifier_.AsString());
    traceName_ = "pp_sfc(" + (id.size() > 29 ? id.substr(29) : std::string()) + ")";
    presentationTimer_.Reset();
    Trace("constructed. ");
}

InterfaceRef<ISurface> ProxySurface::Create(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor, HWND view,
                                            const std::shared_ptr<KSM::Device>& device, std::int32_t monitorIndex,
                                            SurfaceCreator creator, const SurfaceCreationInfo& info, bool synchronous)
{
    return InterfaceRef<ISurface>(Make(std::move(executor), view, device, monitorIndex, std::move(creator), info,
                                       synchronous ? Creation::Synchronous : Creation::Posted));
}

InterfaceRef<ISurface> ProxySurface::CreateDeferred(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor,
                                                    HWND view, const std::shared_ptr<KSM::Device>& device,
                                                    std::int32_t monitorIndex, SurfaceCreator creator,
                                                    const SurfaceCreationInfo& info)
{
    return InterfaceRef<ISurface>(
        Make(std::move(executor), view, device, monitorIndex, std::move(creator), info, Creation::Deferred));
}

InterfaceRef<ProxySurface> ProxySurface::Make(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor, HWND view,
                                              const std::shared_ptr<KSM::Device>& device, std::int32_t monitorIndex,
                                              SurfaceCreator creator, const SurfaceCreationInfo& info,
                                              Creation creation)
{
    const InterfaceRef<ProxySurface> proxy(qivcore::allocator::MakeShared<ProxySurface>(ConstructionKey()));
    proxy->creator_.swap(creator);
    proxy->executor_ = std::move(executor);
    proxy->view_ = view;
    proxy->device_ = device;
    proxy->monitorIndex_ = monitorIndex;
    proxy->fullScreenShown_ = false;
    proxy->framework_ = info.framework;
    proxy->configurableFeatures_ = info.configurableFeatures;
    proxy->SetState(SurfaceState::PendingCreation);

    switch (creation) {
    case Creation::Synchronous:
        proxy->CreateRealSurfaceSynchronously();
        break;
    case Creation::Posted: {
        // The task does not keep the proxy alive: one that the host has already let go needs no
        // real surface. A creation the stopped display thread drops still opens the gate: callers
        // must not wait a day for a surface nobody will make.
        const qivcore::classref::WeakReference weak = proxy.GetWeakReference();
        PostOrElse(
            proxy->executor_,
            [weak] {
                if (const InterfaceRef<ProxySurface> alive{weak})
                    alive->CreateRealSurface();
            },
            [weak] {
                if (const InterfaceRef<ProxySurface> alive{weak})
                    alive->creationGate_.Open();
            });
        break;
    }
    case Creation::Deferred:
        proxy->creationDeferred_ = true;
        break;
    }

    if (MVN::IsGPUAccelerationAvailable() && device) {
        const qivcore::classref::WeakReference weak = proxy.GetWeakReference();
        proxy->purgeRegistration_ = device->RegisterMemoryPurgeCallback(
            [weak](std::uint64_t bytes) { return ProxyPurgeCallback(weak, bytes); });
        proxy->purgeRegistered_ = true;
    }
    return proxy;
}

void ProxySurface::FinishDeferredCreation()
{
    if (!creationDeferred_.exchange(false))
        return;
    WaitForParkedSurfaces();
    // The library mutex was let go for that wait, so shut-down may have run meanwhile; the real
    // surface is made under it again, so creation and shut-down never overlap.
    TracedLock lock(LibraryMutex(), "VTL::CreateVistrel");
    if (!lock || !SurfaceDependency::HasStartupSucceeded()) {
        Trace("gets no real surface: the library is not started.");
        creationGate_.Open();
        return;
    }
    CreateRealSurface();
}

ProxySurface::~ProxySurface()
{
    if (purgeRegistered_ && device_)
        device_->UnregisterMemoryPurgeCallback(purgeRegistration_, 0);

    SetState(SurfaceState::PendingDestory);

    InterfaceRef<ISurfacePrivate> real;
    {
        // No other thread can reach a proxy being destroyed; a lock that timed out is traced, and
        // the real surface is still taken so that it is destroyed.
        TracedLock lock(lock_, "VTL::ProxySurface::~ProxySurface");
        real = InterfaceRef<ISurfacePrivate>(realSurface_);
        realSurface_.reset();
    }
    drawings_.clear();
    if (ReleaseRealSurface(real))
        SetState(SurfaceState::Destroyed);
    Trace("destructed.");
}

bool ProxySurface::ReleaseRealSurface(InterfaceRef<ISurfacePrivate> real)
{
    if (!real)
        return false;
    if (IsTrackingEnabled()) {
        try {
            SurfaceManager::DestroySurface(real);
        } catch (const qivcore::NullPtrException&) {
            // The manager ended with the application (state 9); like the manager's own end, the
            // real surface is released without being destroyed.
        }
        return false;
    }
    if (real->IsOnOwnerThread()) {
        real->DestroySurface();
        return true;
    }
    // Without a display thread to run it, the destruction runs here rather than never.
    auto destroy = [real]() mutable {
        real->DestroySurface();
        real.reset();
    };
    PostOrElse(executor_, destroy, destroy);
    return false;
}

void* ProxySurface::QueryInterface(const qivcore::classref::ClassID& id)
{
    if (id == ISurface::kInterfaceID || id == ProxySurface::kInterfaceID)
        return static_cast<ISurface*>(this);
    if (id == ISurfacePrivate::kInterfaceID)
        return static_cast<ISurfacePrivate*>(this);
    if (id == IFullScreenSurface::kInterfaceID && monitorIndex_ >= 0)
        return static_cast<IFullScreenSurface*>(this);
    return nullptr;
}

// ---- creation and the real surface

InterfaceRef<ISurface> ProxySurface::CreateRealSurface()
{
    {
        TracedLock lock(lock_, "VTL::ProxySurface::CreateRealSurface");
        if (!lock) {
            creationGate_.Open();
            return InterfaceRef<ISurface>();
        }
        if (realSurface_)
            return realSurface_;
        // A proxy destroyed before its creation ran (a replacing create on another device, a
        // destroy while the creation was still queued) must not get a real surface: the window's
        // new surface may already have one.
        if (state_ == SurfaceState::PendingDestory || state_ == SurfaceState::Destroyed) {
            creationGate_.Open();
            return InterfaceRef<ISurface>();
        }
        // A synchronous creation finishing on a host thread while the display thread asks for the
        // surface: one of them makes it, the other has none yet (a second real surface would
        // never be destroyed).
        if (creating_.exchange(true)) {
            Trace("has no real surface yet: another thread is making it; the call is dropped.");
            return InterfaceRef<ISurface>();
        }
    }

    InterfaceRef<ISurface> result;
    InterfaceRef<ISurfacePrivate> orphan;
    bool showAgain = false;
    {
        // Callers waiting for the first attempt must not wait 24 hours because the creator threw.
        GateOpener openGate(creationGate_);
        struct CreatingFlag {
            std::atomic<bool>& creating;
            ~CreatingFlag() { creating = false; }
        } creatingFlag{creating_};
        if (creator_.empty())
            boost::throw_exception(boost::bad_function_call());
        result = creator_();

        TracedLock lock(lock_, "VTL::ProxySurface::CreateRealSurface");
        // Destroyed while its creator ran (a create on another device, a DestroySurface), or not
        // storable: the new real surface is not kept but destroyed, as the proxy's own would be.
        if (result && (!lock || state_ == SurfaceState::PendingDestory || state_ == SurfaceState::Destroyed)) {
            orphan = InterfaceRef<ISurfacePrivate>(result);
            result.reset();
        }
        if (lock)
            realSurface_ = result;
        if (result) {
            SetState(SurfaceState::Created);
            DisplayFeatureMap pending;
            pending.swap(pendingFeatures_);
            for (const auto& feature : pending)
                SetDisplayFeature(feature.first, boost::any(feature.second));
            if (fullScreenShown_) {
                fullScreenShown_ = false;
                showAgain = true;
            }
        }
    }

    if (orphan) {
        Trace("was destroyed while its real surface was made; that surface is destroyed.");
        ReleaseRealSurface(orphan);
    }
    if (result) {
        if (showAgain)
            Show(false);
        if (SurfaceDependency::IsAnalyticsAvailable()) {
            const boost::optional<DisplayFramework> framework = result->GetFramework();
            const std::string name = framework ? DisplayFrameworkName(*framework) : std::string();
            Tallyon::LogSurface(framework ? name : std::string("Proxy Only"), result->GetViewBounds(true),
                                result->GetScaleFactor(true));
            Tallyon::LeaveTrailForCurrentSurface(framework ? name : std::string("undefined-framework"),
                                                 GetGPUVendorName(), IsOnSameAdapter());
        }
    }
    return result;
}

void ProxySurface::CreateRealSurfaceSynchronously()
{
    WaitForParkedSurfaces();
    CreateRealSurface();
}

void ProxySurface::WaitForParkedSurfaces()
{
    if (!IsTrackingEnabled())
        return;
    if (IsOnOwnerThread()) {
        SurfaceManager::RemoveFromPendingDestroy(view_);
        return;
    }
    // Work already posted to the display thread (a parked surface's destruction, a replaced
    // surface's tear-down) runs before this window gets its new real surface. A stopped display
    // thread drops the task: the parked surfaces are then destroyed here, and the wait ends.
    auto done = std::make_shared<qivcore::threads::Gate>();
    const HWND view = view_;
    PostOrElse(
        executor_,
        [view, done] {
            GateOpener open(*done);
            SurfaceManager::RemoveFromPendingDestroy(view);
        },
        [view, done] {
            GateOpener open(*done);
            SurfaceManager::DestroyParkedSurfacesNow(view);
        });
    PassThroughGate(*done);
}

InterfaceRef<ISurface> ProxySurface::GetRealSurface(bool ensure)
{
    if (ensure && !IsOnOwnerThread()) {
        PassThroughGate(creationGate_);
        TracedLock lock(lock_, "VTL::ProxySurface::GetRealSurface");
        return lock ? realSurface_ : InterfaceRef<ISurface>();
    }
    if (ensure) {
        {
            TracedLock lock(lock_, "VTL::ProxySurface::GetRealSurface");
            if (!lock)
                return InterfaceRef<ISurface>();
            if (realSurface_)
                return realSurface_;
            if (state_ == SurfaceState::PendingDestory || state_ == SurfaceState::Destroyed)
                return InterfaceRef<ISurface>();
            if (IsTrackingEnabled())
                SurfaceManager::RemoveFromPendingDestroy(view_);
        }
        return CreateRealSurface();
    }
    TracedLock lock(lock_, "VTL::ProxySurface::GetRealSurface");
    return lock ? realSurface_ : InterfaceRef<ISurface>();
}

void ProxySurface::SetState(SurfaceState state)
{
    TracedLock lock(lock_, "VTL::ProxySurface::SetState");
    if (!lock)
        return;
    state_ = state;
    VTL_TRACE("Vistrel", 9, "<Info> " << traceName_ << " changed state to " << SurfaceStateName(state));
}

void ProxySurface::Trace(const char* text)
{
    VTL_TRACE("Vistrel", 9, "<Info> " << traceName_ << " " << text);
}

InterfaceRef<ISurface> ProxySurface::SelfReference()
{
    return InterfaceRef<ISurface>(static_cast<ISurface*>(this));
}

InterfaceRef<ProxySurface> ProxySurface::GetSharedFromThis()
{
    return InterfaceRef<ProxySurface>(this);
}

// ---- ISurface

std::shared_ptr<qivcore::threads::IAsyncExecutor> ProxySurface::GetExecutor()
{
    return executor_;
}

boost::optional<DisplayFramework> ProxySurface::GetFramework()
{
    return framework_;
}

RectT<int> ProxySurface::GetViewBounds(bool ensure)
{
    const InterfaceRef<ISurface> real = GetRealSurface(ensure);
    return real ? real->GetViewBounds(true) : RectT<int>(0, 0, 0, 0);
}

float ProxySurface::GetScaleFactor(bool ensure)
{
    const InterfaceRef<ISurface> real = GetRealSurface(ensure);
    return real ? real->GetScaleFactor(true) : 1.0f;
}

std::vector<qivmediatypes::PixelFormat> ProxySurface::GetSupportedPixelFormats()
{
    const InterfaceRef<ISurface> real = GetRealSurface(true);
    return real ? real->GetSupportedPixelFormats() : std::vector<qivmediatypes::PixelFormat>();
}

std::shared_ptr<KSM::Device> ProxySurface::GetComputeDevice()
{
    return device_;
}

void ProxySurface::NoOperation(std::uint64_t unused)
{
    if (const InterfaceRef<ISurface> real = GetRealSurface(false))
        real->NoOperation(unused);
}

void ProxySurface::UpdateMonitor()
{
    if (const InterfaceRef<ISurface> real = GetRealSurface(false))
        RunOnSurfaceThread(SelfReference(), [real] { real->UpdateMonitor(); });
}

std::int32_t ProxySurface::GetMonitorIndex()
{
    const InterfaceRef<ISurface> real = GetRealSurface(true);
    return real ? real->GetMonitorIndex() : -1;
}

bool ProxySurface::SetDisplayFeature(DisplayFeature feature, const boost::any& value)
{
    if (!IsDisplayFeatureConfigurable(feature, value, configurableFeatures_))
        return false;

    InterfaceRef<ISurface> real;
    {
        // Checked and stored under one lock, so a value set while the creation finishes is
        // either replayed by it or forwarded here.
        TracedLock lock(lock_, "VTL::ProxySurface::SetDisplayFeature");
        if (!lock)
            return false;
        real = realSurface_;
        if (!real) {
            if (value.type() != typeid(bool))
                return false;
            pendingFeatures_[feature] = boost::any(boost::any_cast<bool>(value));
            return true;
        }
    }
    if (IsOnOwnerThread())
        return real->SetDisplayFeature(feature, value);
    const boost::any copy = value;
    RunOnSurfaceThread(SelfReference(), [real, feature, copy] { real->SetDisplayFeature(feature, copy); });
    return true;
}

// ---- ISurfacePrivate

bool ProxySurface::IsOnOwnerThread()
{
    return executor_->IsCurrentThread();
}

std::uint64_t ProxySurface::PurgeMemory(std::uint64_t bytes)
{
    const InterfaceRef<ISurfacePrivate> real(GetRealSurface(false));
    if (!real)
        return 0;
    if (IsOnOwnerThread())
        return real->PurgeMemory(bytes);
    executor_->Post([real, bytes] { real->PurgeMemory(bytes); }, 0);
    return 0;
}

ProxySurface::ThreadDrawing* ProxySurface::FindThreadDrawing()
{
    const DWORD thread = GetCurrentThreadId();
    const auto found = std::find_if(drawings_.begin(), drawings_.end(),
                                    [thread](const ThreadDrawing& d) { return d.thread == thread; });
    return found == drawings_.end() ? nullptr : &*found;
}

void ProxySurface::ForgetThreadDrawing(const ThreadDrawing* drawing)
{
    drawings_.erase(drawings_.begin() + (drawing - drawings_.data()));
}

void ProxySurface::BeginDrawing()
{
    const InterfaceRef<ISurfacePrivate> real(GetRealSurface(true));
    {
        std::lock_guard<std::mutex> lock(drawingMutex_);
        ThreadDrawing* drawing = FindThreadDrawing();
        if (!drawing) {
            drawings_.push_back(ThreadDrawing());
            drawing = &drawings_.back();
            drawing->thread = GetCurrentThreadId();
        }
        if (++drawing->depth != 1 || !real)
            return;
    }
    try {
        real->BeginDrawing();
    } catch (...) {
        // A picture that did not begin is not under way: no EndDrawing may follow for it.
        std::lock_guard<std::mutex> lock(drawingMutex_);
        if (const ThreadDrawing* drawing = FindThreadDrawing())
            ForgetThreadDrawing(drawing);
        throw;
    }
    std::lock_guard<std::mutex> lock(drawingMutex_);
    if (ThreadDrawing* drawing = FindThreadDrawing())
        drawing->surface = real;
}

void ProxySurface::EndDrawing()
{
    // An EndDrawing without its BeginDrawing on this thread changes nothing; only the surface
    // that began the picture is asked to end it.
    InterfaceRef<ISurfacePrivate> real;
    {
        std::lock_guard<std::mutex> lock(drawingMutex_);
        ThreadDrawing* drawing = FindThreadDrawing();
        if (!drawing || --drawing->depth > 0)
            return;
        real = drawing->surface;
        ForgetThreadDrawing(drawing);
        if (!real)
            return;
        if (presentationTimer_.IsRunning()) {
            presentationTimer_.Stop();
            VTL_TRACE("ProxySurface.PresentationTimer", 6,
                      "Display: " << static_cast<const void*>(this) << " updated. Time since previous update: "
                                  << static_cast<double>(presentationTimer_.ElapsedNanoseconds()) / 1000000.0
                                  << " ms");
        }
    }
    real->EndDrawing();
    std::lock_guard<std::mutex> lock(drawingMutex_);
    presentationTimer_.Reset();
    presentationTimer_.Start();
}

void ProxySurface::DrawVideoFrame(const InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay,
                                  const RectT<float>& source, FieldDisplay fieldDisplay,
                                  qivmediatypes::RenderQuality quality, const RectT<float>& destination,
                                  Color background, const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                  const qivmediatypes::color::ColorManagementSettings& colorManagement)
{
    const InterfaceRef<ISurface> real = GetRealSurface(true);
    if (!real)
        return;
    if (frame) {
        bool fullScreenShown;
        {
            TracedLock lock(lock_, "VTL::ProxySurface::DrawVideoFrame");
            if (!lock)
                return;
            fullScreenShown = fullScreenShown_;
        }
        InterfaceRef<ISurfacePrivate>(real)->DrawVideoFrame(frame, convertToDisplay, source, fieldDisplay, quality,
                                                            destination, fullScreenShown ? kBlack : background,
                                                            vrContext, colorManagement);
        return;
    }

    // No frame: the frame's area is painted black and its surroundings in the background colour.
    if (destination == RectT<float>(0.0f, 0.0f, 1.0f, 1.0f)) {
        DrawFilledRectangle(kBlack, RectT<int>(0, 0, 0, 0));
        return;
    }
    const RectT<int> v = real->GetViewBounds(true);
    RectT<int> d = v;
    ScaleDisplaySizeForDestView(destination, d);
    const bool inside = v.width > 0 && v.height > 0 && d.left >= v.left && d.top >= v.top &&
                        d.left + d.width <= v.left + v.width && d.top + d.height <= v.top + v.height;
    if (!inside) {
        DrawFilledRectangle(kBlack, v);
        return;
    }
    const RectT<int> bands[] = {
        RectT<int>(v.left, v.top, v.width, d.top - v.top),
        RectT<int>(v.left, d.top + d.height, v.width, v.top + v.height - d.top - d.height),
        RectT<int>(v.left, d.top, d.left - v.left, d.height),
        RectT<int>(d.left + d.width, d.top, v.left + v.width - d.left - d.width, d.height),
    };
    for (const RectT<int>& band : bands)
        if (IsNotEmpty(band))
            DrawFilledRectangle(background, band);
    DrawFilledRectangle(kBlack, d);
}

void ProxySurface::DrawFilledRectangle(Color color, RectT<int> rectangle)
{
    if (const InterfaceRef<ISurfacePrivate> real{GetRealSurface(true)})
        real->DrawFilledRectangle(color, rectangle);
}

void ProxySurface::DrawDebugText(const std::string& text, RectT<int> rectangle)
{
    if (const InterfaceRef<ISurfacePrivate> real{GetRealSurface(true)})
        real->DrawDebugText(text, rectangle);
}

void ProxySurface::Reblit()
{
    if (const InterfaceRef<ISurfacePrivate> real{GetRealSurface(true)})
        real->Reblit();
}

void ProxySurface::DestroySurface()
{
    SetState(SurfaceState::PendingDestory);
    const InterfaceRef<ProxySurface> self = GetSharedFromThis();
    // A destroy that the stopped display thread drops runs here: the real surface must not be
    // left undestroyed (after shut-down there is no thread it belongs to).
    RunOnSurfaceThread(SelfReference(), [self] { self->DestroyRealSurface(); }, [self] { self->DestroyRealSurface(); });
}

void ProxySurface::DestroyRealSurface()
{
    if (const InterfaceRef<ISurfacePrivate> real{GetRealSurface(true)})
        real->DestroySurface();
    SetState(SurfaceState::Destroyed);
}

void ProxySurface::WaitForGPU()
{
    if (const InterfaceRef<ISurfacePrivate> real{GetRealSurface(true)})
        real->WaitForGPU();
}

std::string ProxySurface::GetGPUVendorName()
{
    const InterfaceRef<ISurfacePrivate> real(GetRealSurface(true));
    return real ? real->GetGPUVendorName() : std::string("undefined-vendor");
}

bool ProxySurface::IsOnSameAdapter()
{
    const InterfaceRef<ISurfacePrivate> real(GetRealSurface(true));
    return real ? real->IsOnSameAdapter() : false;
}

HWND ProxySurface::GetView()
{
    const InterfaceRef<ISurfacePrivate> real(GetRealSurface(true));
    return real ? real->GetView() : view_;
}

// ---- IFullScreenSurface

void ProxySurface::Show(bool now)
{
    if (now) {
        SetFullScreenVisible(true);
        return;
    }
    const InterfaceRef<ProxySurface> self = GetSharedFromThis();
    RunOnSurfaceThread(SelfReference(), [self] { self->SetFullScreenVisible(true); });
}

void ProxySurface::Hide(bool now)
{
    if (now) {
        SetFullScreenVisible(false);
        return;
    }
    const InterfaceRef<ProxySurface> self = GetSharedFromThis();
    RunOnSurfaceThread(SelfReference(), [self] { self->SetFullScreenVisible(false); });
}

void ProxySurface::SetFullScreenVisible(bool visible)
{
    if (monitorIndex_ < 0 || monitorIndex_ >= SurfaceDependency::MonitorCount())
        return;
    HWND window = SurfaceDependency::GetFullScreenWindow(monitorIndex_);
    // A display change may have hidden the window behind the proxy's back (a refresh down to one
    // monitor hides every full-screen window), so the flag alone does not say it is shown.
    const bool alreadyAsAsked = window && SurfaceDependency::IsViewShown(window) == visible;
    {
        TracedLock lock(lock_, "VTL::ProxySurface::SetFullScreenVisible");
        if (!lock)
            return;
        if (visible == fullScreenShown_ && alreadyAsAsked)
            window = nullptr;
        fullScreenShown_ = visible;
    }
    if (!window)
        return;
    if (visible) {
        SurfaceDependency::ShowWindow(window);
        UpdateMonitor();
    } else {
        SurfaceDependency::HideWindow(window);
    }
}

// ---- purge callback

std::uint64_t ProxyPurgeCallback(const qivcore::classref::WeakReference& proxy, std::uint64_t bytes)
{
    const InterfaceRef<ProxySurface> surface(proxy);
    return surface ? surface->PurgeMemory(bytes) : 0;
}

} // namespace VTL

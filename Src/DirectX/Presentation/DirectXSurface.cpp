/*
 * Shows video frames in a window. Between BeginDrawing and EndDrawing, pictures and rectangles are
 * queued as records, which EndDrawing passes to the frame display together. The surface lock
 * guards the records and the frame display; the drawing path takes the compute device's exclusive
 * access first and the lock second, and keeps the device for the whole picture. The Locked helpers
 * report a lost device as a bool, so that the removal is handled after their lock is gone. Display
 * and context messages arrive through subscriptions that hold the surface weakly.
 */
#include "DirectXSurface.h"

#include "DirectXFrameDisplay.h"
#include "DisplayThread.h"
#include "ScopedExclusiveAccess.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXContextMessages.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Mervane/PlatformWindowManager.h"
#include "Tallyon/Tallyon.h"
#include "Vistrel/FullScreenDisplays.h"
#include "Vistrel/MonitorsAndWindows.h"
#include "qivcore/debug.h"
#include "qivcore/nullptrexception.h"
#include "qivcore/string.h"
#include "qivcore/typename.h"

#include <boost/any.hpp>

#include <sstream>
#include <stdexcept>

namespace VTL {

namespace {

using DeviceAccess = ScopedExclusiveAccess;

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

// An empty reference means that the frame does not offer the interface, which is how callers tell
// GPU frames from host frames.
template <typename T>
qivcore::classref::InterfaceRef<T> Query(const FrameRef& frame)
{
    return qivcore::classref::InterfaceRef<T>::Query(frame.GetUnknown());
}

// A missing device and a framework outside the list both give an empty string, so DestroySurface
// can log without testing the device first.
std::string FrameworkName(const std::shared_ptr<KSM::Device>& device)
{
    if (!device)
        return {};
    switch (device->GetFramework()) {
    case KSM::DeviceFramework::CUDA:
        return "CUDA";
    case KSM::DeviceFramework::OpenCL:
        return "OpenCL";
    case KSM::DeviceFramework::Metal:
        return "Metal";
    case KSM::DeviceFramework::Vulkan:
        return "Vulkan";
    case KSM::DeviceFramework::DirectX:
        return "DirectX";
    }
    return {};
}

} // namespace

// The mutex is recursive, so one thread may lock several times. depth_ changes only while the
// mutex is held, whereas owner_ is atomic because it can be read without the lock. After a timeout
// nothing has changed and Unlock must not be called.
bool DirectXSurface::SurfaceLock::Lock()
{
    if (!mutex_.Lock("VTL::DirectXSurface", qivcore::threads::RecursiveMutex::kDefaultTimeoutMs))
        return false;
    owner_.store(GetCurrentThreadId());
    ++depth_;
    return true;
}

void DirectXSurface::SurfaceLock::Unlock()
{
    // DrawVideoFrame calls GetViewBounds under its own guard, so depth_ goes 1, 2, 1 and the owner
    // stays. It is cleared at the outermost unlock and before the mutex is let go; afterwards the
    // 0 could overwrite the id of the next owner.
    if (--depth_ == 0)
        owner_.store(0);
    mutex_.Unlock();
}

// The surface lock for a scope; an entry whose lock timed out does nothing.
class DirectXSurface::Guard {
public:
    explicit Guard(SurfaceLock& lock) : lock_(lock), locked_(lock.Lock())
    {
        if (!locked_)
            VTL_DX_TRACE(5, "[DirectX] Error: surface lock timed out, call skipped.");
    }
    ~Guard()
    {
        if (locked_)
            lock_.Unlock();
    }
    // A copy would unlock a second time for one Lock and upset the depth count.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    explicit operator bool() const { return locked_; }

private:
    SurfaceLock& lock_;
    bool locked_;
};

// The device's exclusive access, when the surface has a frame display, and then the surface
// lock. Whether there is a frame display is known only under the lock; one made while the lock
// was let go for the device's wait is found on the next round, so no frame display is used
// without the device, and the device is never waited for under the lock.
class DirectXSurface::FrameDisplayEntry {
public:
    // With a device and a frame display this takes two rounds: the first finds them, drops the
    // lock and takes the device, the second locks again and stops because access_ is set.
    // Otherwise the first round is the last. The frame display may disappear between the rounds,
    // so callers test it again, and they test the entry itself for a lock timeout.
    FrameDisplayEntry(DirectXSurface& surface, const char* label)
    {
        for (;;) {
            guard_.emplace(surface.lock_);
            if (!*guard_ || access_ || !surface.device_ || !surface.frameDisplay_)
                return;
            guard_.reset();
            access_.emplace(surface.device_, label);
        }
    }
    explicit operator bool() const { return guard_ && *guard_; }

private:
    std::optional<DeviceAccess> access_; // given back after the lock
    // Members are destroyed in reverse order, so being declared last makes the lock go first.
    std::optional<Guard> guard_;
};

DirectXSurface::DirectXSurface(ConstructionKey) {}

// Registers a dependency on the window, finds a device if none was given and initializes the
// surface. An empty reference reports failure.
qivcore::classref::InterfaceRef<ISurface> DirectXSurface::Create(HWND view, const std::shared_ptr<KSM::Device>& device)
{
    if (!view) {
        VTL_DX_TRACE(5, "[DirectX] Error: inView is null.");
        return {};
    }
    if (!MVN::PlatformWindowManager::AddDependency(view)) {
        VTL_DX_TRACE(5, "[DirectX] Error: inView is unregistered.");
        return {};
    }
    // Noted before the fallback fills surfaceDevice, after which a given device and a found one
    // look alike.
    const bool deviceGiven = static_cast<bool>(device);
    std::shared_ptr<KSM::Device> surfaceDevice = device;
    if (!surfaceDevice) {
        if (const auto context = DirectXContext::GetInstance(true))
            surfaceDevice = DirectXContext::FindKSMDevice(context->GetD3D12Device());
    }
    if (!surfaceDevice) {
        // No surface owns the dependency yet, so it is given back by hand here.
        MVN::PlatformWindowManager::RemoveDependency(view);
        return {};
    }
    const std::shared_ptr<DirectXSurface> surface = qivcore::allocator::MakeShared<DirectXSurface>(ConstructionKey{});
    const qivcore::classref::InterfaceRef<ISurface> reference(surface);
    // The destructor gives the window dependency back from here on.
    surface->view_ = view;
    // Has to be set before Initialize, because Subscribe copies it into the message handlers; with
    // an empty weak pointer they would do nothing.
    surface->weakSelf_ = surface;
    if (surface->Initialize(view, surfaceDevice, deviceGiven) < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to initialize directx surface.");
        return {};
    }
    return reference;
}

// Ends the subscriptions before any member goes. The frame display was initialized with the device
// and is therefore released ahead of it.
DirectXSurface::~DirectXSurface()
{
    Unsubscribe(false);
    MVN::PlatformWindowManager::RemoveDependency(view_);
    Guard guard(lock_);
    records_.clear();
    frameDisplay_.reset();
    device_.reset();
}

// The casts matter because the result is a void pointer: the two interfaces may sit at different
// addresses within the object, and the caller reads the pointer as the interface it asked for. The
// surface's own id is answered with the ISurface part.
void* DirectXSurface::QueryInterface(const qivcore::classref::ClassID& id)
{
    if (id == kInterfaceID || id == ISurface::kInterfaceID)
        return static_cast<ISurface*>(this);
    if (id == ISurfacePrivate::kInterfaceID)
        return static_cast<ISurfacePrivate*>(this);
    return nullptr;
}

qivcore::classref::InterfaceRef<ISurface> DirectXSurface::SelfReference()
{
    return qivcore::classref::InterfaceRef<ISurface>::Query(static_cast<ISurface*>(this));
}

// Stores the window's state under the lock, lets the context recover if it is invalid, then makes
// the frame display. The lock is released in between because CreateFrameDisplay wants the device
// before the lock.
ResultCode DirectXSurface::Initialize(HWND view, const std::shared_ptr<KSM::Device>& device, bool deviceGiven)
{
    {
        Guard guard(lock_);
        if (!guard)
            return GENERIC_FAILURE;
        device_ = device;
        view_ = view;
        deviceGiven_ = deviceGiven;
        scaleFactor_ = GetViewScaleFactor(view);
        monitorIndex_ = FindNearestMonitorIndex(view);
        InitDisplayFeatures(CopyDirectXDefaultDisplayFeatures());
    }
    bool contextValid = false;
    {
        const auto context = DirectXContext::GetInstance(true);
        contextValid = context && context->IsAdapterValid() && context->IsDeviceValid();
    }
    if (!contextValid)
        HandleDeviceRemoval();
    const ResultCode result = CreateFrameDisplay();
    // Subscribing comes last, so no message handler runs on a half-made surface and a failed one
    // leaves no subscriptions behind.
    if (result >= 0)
        Subscribe();
    return result;
}

// BeginDrawingLocked calls this with the device and the lock already held by the thread, so both
// must allow nested use. On failure frameDisplay_ stays empty; the other methods take that as
// having no display, and the next BeginDrawing tries again.
ResultCode DirectXSurface::CreateFrameDisplay()
{
    DeviceAccess access(device_, "VTL::DirectXSurface_Create");
    Guard guard(lock_);
    if (!guard)
        return GENERIC_FAILURE;
    // The old display goes before the new one is made, so the window never has two at once.
    frameDisplay_.reset();
    // A request made for an earlier frame display is answered by a new one.
    forceUpdateRequested_ = false;
    if (frameDisplayHook_)
        frameDisplayHook_();
    // The callback holds a bare this, which is sound because the surface owns the frame display
    // and outlives it.
    frameDisplay_ = qivcore::allocator::MakeUnique<DirectXFrameDisplay>([this] { return lock_.IsHeldByThisThread(); });
    const ResultCode result = frameDisplay_->Initialize(view_, device_, deviceGiven_);
    if (result < 0) {
        frameDisplay_.reset();
        return result;
    }
    // A new frame display knows nothing of a feature set earlier, so the stored value is applied
    // again.
    ApplyHDRDisplayFeature();
    return 0;
}

// The caller holds the surface lock.
void DirectXSurface::DestroyFrameDisplay() { frameDisplay_.reset(); }

void DirectXSurface::ApplyHDRDisplayFeature()
{
    if (!frameDisplay_)
        return;
    boost::any value;
    // The stored value must be a bool, as any_cast throws for another type. An unset feature
    // leaves the display's own setting alone.
    if (GetDisplayFeature(DisplayFeature::HighDynamicRange, value))
        frameDisplay_->SetHDRDisplayFeature(boost::any_cast<bool>(value));
}

// These two results lead to HandleDeviceRemoval; other failures leave the shared context as it is.
bool DirectXSurface::IsDeviceLoss(ResultCode result)
{
    return result == DIRECTX_D3D12_DEVICE_REMOVED || result == DIRECTX_D3D12_DEVICE_RESET;
}

// Lets the context deal with the loss first and then drops this surface's display, which the next
// BeginDrawing makes anew. The methods here call it after their own guard has ended. Exceptions
// are caught and turned into an assertion message.
void DirectXSurface::HandleDeviceRemoval()
{
    std::ostringstream message;
    try {
        {
            const auto context = DirectXContext::GetInstance(false);
            if (context)
                context->HandleDeviceRemoval();
        }
        Guard guard(lock_);
        if (guard)
            DestroyFrameDisplay();
        // Success leaves here, so the assertion below is reached from the handlers alone. Those
        // run from the most derived type to the most general, since runtime_error would otherwise
        // be caught as a plain exception.
        return;
    } catch (const std::runtime_error& error) {
        message << "[DirectX] runtime error exception caught in HandleDeviceRemoval with error " << error.what();
    } catch (const std::exception& error) {
        message << "[DirectX] logic error exception caught in HandleDeviceRemoval with error " << error.what();
    } catch (...) {
        message << "[DirectX] Unknown exception caught in HandleDeviceRemoval";
    }
    if (qivcore::debug::DoSimpleAssert(__FILE__, __LINE__, "VTL::DirectXSurface::HandleDeviceRemoval", "false",
                                       message.str()) &&
        qivcore::debug::IsDebuggerAttached())
        DebugBreak();
}

void DirectXSurface::Subscribe()
{
    // A strong pointer stored in the handlers would keep the surface alive through its own
    // subscriptions. Each handler makes one just for the length of its call and does nothing once
    // the surface has gone.
    const std::weak_ptr<DirectXSurface> weak = weakSelf_;
    const auto bind = [weak](void (DirectXSurface::*handler)()) {
        return [weak, handler] {
            if (const std::shared_ptr<DirectXSurface> surface = weak.lock())
                (surface.get()->*handler)();
        };
    };
    displayConfigurationSubscription_ = MakeMessageSubscription<DisplayConfigurationChanged>(
        GetDisplayConfigurationChangedStationID(), bind(&DirectXSurface::OnDisplayConfigurationChanged), true);
    try {
        contextChangedSubscription_ = MakeMessageSubscription<DirectXContextChanged>(
            GetDirectXMessageStationID(), bind(&DirectXSurface::OnDirectXContextChanged), true);
        forceUpdateSubscription_ = MakeMessageSubscription<SurfaceForceUpdateRequested>(
            GetDirectXMessageStationID(), bind(&DirectXSurface::OnSurfaceForceUpdateRequested), true);
    } catch (const std::exception&) {
        // The station is gone once the application has ended: nothing is published any more.
    }
}

// Runs without the surface lock, so a handler waiting for that lock can still finish. After
// DestroySurface it runs a second time from the destructor, on subscriptions that have already
// ended.
void DirectXSurface::Unsubscribe(bool displayConfigurationFirst)
{
    if (displayConfigurationFirst) {
        DestroyMessageSubscription(displayConfigurationSubscription_);
        DestroyMessageSubscription(contextChangedSubscription_);
        DestroyMessageSubscription(forceUpdateSubscription_);
    } else {
        DestroyMessageSubscription(forceUpdateSubscription_);
        DestroyMessageSubscription(contextChangedSubscription_);
        DestroyMessageSubscription(displayConfigurationSubscription_);
    }
}

void DirectXSurface::OnDisplayConfigurationChanged()
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return;
    frameDisplay_->UpdateOutput(true);
    Tallyon::LogDisplayProfile(GetViewEnablesHDR(view_), false);
}

void DirectXSurface::OnDirectXContextChanged()
{
    {
        // Under the lock, so that no drawing entry uses the frame display while its objects of
        // the old device go; the drawing thread deletes the broken display at its next frame.
        Guard guard(lock_);
        if (guard && frameDisplay_)
            frameDisplay_->MarkBroken();
    }
    ISurfacePrivate& self = *this;
    const bool sameAdapter = self.IsOnSameAdapter();
    const std::string vendor = self.GetGPUVendorName();
    Tallyon::LeaveTrailForCurrentSurface("DirectX", vendor, sameAdapter);
}

// Needs no lock: the flag is atomic and BeginDrawingLocked picks it up. Several requests before
// the next picture count as one.
void DirectXSurface::OnSurfaceForceUpdateRequested() { forceUpdateRequested_ = true; }

std::shared_ptr<qivcore::threads::IAsyncExecutor> DirectXSurface::GetExecutor() { return GetDisplayExecutor(); }

boost::optional<DisplayFramework> DirectXSurface::GetFramework() { return DisplayFramework::DirectX; }

// An empty rectangle means that there is no usable view: the lock timed out, the surface was
// destroyed or the window is not registered. A live view without a frame display answers 8 by 8,
// which callers can tell from the empty case.
qivcore::geom::RectT<int> DirectXSurface::GetViewBounds(bool)
{
    Guard guard(lock_);
    if (!guard || destroyed_ || !view_ || !MVN::PlatformWindowManager::IsRegistered(view_))
        return {0, 0, 0, 0};
    if (!frameDisplay_)
        return {0, 0, 8, 8};
    return frameDisplay_->GetBackBufferRect();
}

float DirectXSurface::GetScaleFactor(bool)
{
    Guard guard(lock_);
    return scaleFactor_;
}

std::vector<qivmediatypes::PixelFormat> DirectXSurface::GetSupportedPixelFormats()
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_)
        return {};
    return frameDisplay_->GetSupportedPixelFormats();
}

std::shared_ptr<KSM::Device> DirectXSurface::GetComputeDevice() { return device_; }

void DirectXSurface::NoOperation(std::uint64_t) {}

// The scale factor is refreshed on each call, the output only when the nearest monitor changes.
// Moving from monitor 0 to 1 updates both; a new scale on the same monitor changes scaleFactor_
// alone.
void DirectXSurface::UpdateMonitor()
{
    Guard guard(lock_);
    if (!guard)
        return;
    scaleFactor_ = GetViewScaleFactor(view_);
    const std::int32_t index = FindNearestMonitorIndex(view_);
    if (index != monitorIndex_) {
        VTL_DX_TRACE(7, "[DirectX] Info: monitor index updated, old: " << monitorIndex_ << ", new: " << index);
        monitorIndex_ = index;
        if (frameDisplay_)
            frameDisplay_->UpdateOutput(true);
    }
}

std::int32_t DirectXSurface::GetMonitorIndex()
{
    Guard guard(lock_);
    return monitorIndex_;
}

// Stores the value first, because ApplyHDRDisplayFeature reads it back from the store. False means
// either that the value was refused or that the lock timed out.
bool DirectXSurface::SetDisplayFeature(DisplayFeature feature, const boost::any& value)
{
    Guard guard(lock_);
    if (!guard)
        return false;
    const bool stored = SurfaceCommon::SetDisplayFeature(feature, value);
    if (stored)
        ApplyHDRDisplayFeature();
    return stored;
}

bool DirectXSurface::IsOnOwnerThread()
{
    const auto executor = GetDisplayExecutor();
    return executor && executor->IsCurrentThread();
}

std::uint64_t DirectXSurface::PurgeMemory(std::uint64_t bytes)
{
    FrameDisplayEntry entry(*this, "VTL::DirectXSurface::PurgeMemory");
    // A valid entry says only that the lock is held; the surface may still have no frame display.
    if (!entry || !frameDisplay_)
        return 0;
    return frameDisplay_->PurgeMemory(bytes);
}

// Needs no lock: a thread's id is stored here by that thread alone, so the comparison cannot
// become true or false for the caller through another thread's BeginDrawing.
bool DirectXSurface::HoldsDrawingAccess() const
{
    return drawingThread_.load() == GetCurrentThreadId();
}

void DirectXSurface::BeginDrawing()
{
    VTL_DX_TRACE(10, "[DirectX] BeginDrawing.");
    // Before the surface lock, as on every path: a second thread's picture waits here, holding
    // nothing, until the first one's EndDrawing has given the device back.
    if (device_ && !HoldsDrawingAccess()) {
        // Kept until EndDrawing on the same thread. A repeated BeginDrawing without an EndDrawing
        // takes nothing more, so the single release there stays balanced.
        AcquireCountedExclusiveAccess(*device_, "DirectXSurface::BeginDrawing");
        drawingThread_.store(GetCurrentThreadId());
    }
    if (BeginDrawingLocked())
        HandleDeviceRemoval();
}

// True means that the device is lost. False covers success and ordinary failures alike, so later
// calls look at frameDisplay_ to learn whether they can draw.
bool DirectXSurface::BeginDrawingLocked()
{
    Guard guard(lock_);
    if (!guard || destroyed_)
        return false;
    {
        // Drawing never makes the context: after shut-down there is none, and the surface ends
        // without a display instead of leaving a context that nothing releases.
        const auto context = DirectXContext::GetInstance(false);
        if (!context || !context->IsAdapterValid() || !context->IsDeviceValid())
            return true;
    }
    if (!frameDisplay_) {
        const ResultCode result = CreateFrameDisplay();
        if (result < 0)
            return IsDeviceLoss(result);
    }
    // Reading and clearing in one step keeps a request that arrives just afterwards for the next
    // picture.
    if (forceUpdateRequested_.exchange(false))
        frameDisplay_->RequestForceUpdate();
    if (frameDisplay_->NeedsUpdate()) {
        const ResultCode result = frameDisplay_->Update();
        if (IsDeviceLoss(result))
            return true;
        if (result < 0) {
            VTL_DX_TRACE(5, "[DirectX] Error: Failed to update surface, reset the surface for retry.");
            // Without a frame display the next BeginDrawing makes a new one, which is the retry.
            DestroyFrameDisplay();
            return false;
        }
    }
    // Drops records left by a picture that was begun but not ended.
    records_.clear();
    return IsDeviceLoss(frameDisplay_->BeginDrawing());
}

// Queues the frame after any color conversion. The lock is taken twice with the conversion in
// between, so the display is tested again before the record is added. Advanced color output and
// the display color space exclude each other, so at most one conversion applies.
void DirectXSurface::DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                    bool convertToDisplay, const qivcore::geom::RectT<float>& source,
                                    FieldDisplay fieldDisplay, qivmediatypes::RenderQuality quality,
                                    const qivcore::geom::RectT<float>& destination,
                                    Tarsel::ParamColor<unsigned char> background,
                                    const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                    const qivmediatypes::color::ColorManagementSettings& colorManagement)
{
    FrameRef queued = frame;
    bool advancedColor = false;
    std::shared_ptr<qivmediatypes::color::ColorSpace> displayColorSpace;
    {
        Guard guard(lock_);
        if (!guard || !frameDisplay_ || destroyed_)
            return;
        advancedColor = IsAdvancedColorOutput();
        if (!advancedColor)
            displayColorSpace = DisplayColorSpaceFor(SelfReference(), frame, convertToDisplay);
    }
    // Outside the lock: the conversions may wait for the exclusive access of the frame's device.
    if (displayColorSpace)
        queued = ConvertFrameToColorSpace(frame, displayColorSpace, quality, colorManagement, device_);
    if (advancedColor) {
        // A frame that cannot be converted is still drawn, as it comes.
        if (const ResultCode result = ConvertFrameForAdvancedColor(frame, queued, quality, colorManagement); result < 0)
            VTL_DX_TRACE(5, "Failed to convert frame for advanced color, color may look shifted, err: "
                                << static_cast<std::int32_t>(result));
    }
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return;
    DrawRecord record;
    record.frame = queued;
    record.vrContext = vrContext;
    record.source = source;
    record.fieldDisplay = fieldDisplay;
    record.quality = quality;
    record.destination = destination;
    record.color = background;
    record.convertToDisplay = convertToDisplay;
    // These are the bounds at queuing time, read through a nested lock.
    record.rectangle = GetViewBounds(true);
    records_.push_back(std::move(record));
}

bool DirectXSurface::IsAdvancedColorOutput() const
{
    if (forcedWorkingSpace_)
        return true;
    return frameDisplay_ && frameDisplay_->IsAdvancedColorOutput();
}

bool DirectXSurface::GetWorkingColorSpace(qivmediatypes::color::ColorSpace& out) const
{
    if (forcedWorkingSpace_) {
        out = *forcedWorkingSpace_;
        return true;
    }
    return frameDisplay_ && frameDisplay_->GetWorkingColorSpace(out);
}

void DirectXSurface::ForceWorkingColorSpaceForTesting(std::optional<qivmediatypes::color::ColorSpace> workingSpace)
{
    Guard guard(lock_);
    forcedWorkingSpace_ = std::move(workingSpace);
}

// Gives the frame in the working color space. output is written on success only, so the caller's
// original frame survives a failure. GPU frames are converted on their own device, host frames are
// uploaded first, and an upload that yields nothing falls back to a conversion in host memory.
ResultCode DirectXSurface::ConvertFrameForAdvancedColor(const FrameRef& frame, FrameRef& output,
                                                        qivmediatypes::RenderQuality quality,
                                                        const qivmediatypes::color::ColorManagementSettings& colorManagement)
{
    if (!frame)
        return GENERIC_FAILURE;
    // Starts as the frame's own space, so without a frame display or a forced space the comparison
    // below finds no difference and the frame passes through unconverted.
    qivmediatypes::color::ColorSpace target = frame->GetColorSpace();
    {
        // Only for the working space: the device accesses below are never taken under the lock.
        Guard guard(lock_);
        if (!guard)
            return GENERIC_FAILURE;
        GetWorkingColorSpace(target);
    }
    if (target.ToGuid() == frame->GetColorSpace().ToGuid()) {
        output = frame;
        return 0;
    }
    DeviceAccess surfaceAccess(device_, "VTL::DirectXSurface_Convert");
    FrameRef gpuSource;
    if (Query<FWY::IGPUVideoFrame>(frame)) {
        gpuSource = frame;
    } else {
        // Half float needs both a quality below 3 and a device that prefers it: quality 2 on such
        // a device gives 16f, quality 3 gives 32f.
        const qivmediatypes::PixelFormat working = quality < 3 && device_ && device_->PrefersHalfFloatFrames()
                                                       ? qivmediatypes::kPixelFormat_4444_16f
                                                       : qivmediatypes::kPixelFormat_4444_32f;
        gpuSource = FWY::GPUFrameManipulators::UploadFrameImmediate(device_, frame, working, quality,
                                                                    qivcore::geom::RectT<int>(0, 0, 0, 0));
    }
    FrameRef converted;
    std::int32_t result = 0;
    if (gpuSource) {
        // Converted where its pixels are: the surface's device after an upload, else the frame's own.
        const auto completion = Query<FWY::ICompletionEventVideoFrame>(gpuSource);
        if (!completion)
            qivcore::config::DoThrowNullPtrException(qivcore::debug::GetTypeName<FWY::ICompletionEventVideoFrame>());
        const std::shared_ptr<KSM::Device> owner = completion->GetDevice();
        // Taken in the one order of all devices, so two surfaces converting each other's frames
        // cannot wait on each other.
        ScopedSecondExclusiveAccess ownerAccess(device_, owner, "VTL::DirectXSurface::ConvertFrameForAdvancedColor");
        // The new frame copies format, size, field type and origin from the source and differs in
        // color space; CopyFrame then does the actual conversion.
        result = FWY::CreateGPUVideoFrame(owner, gpuSource->GetPixelFormat(), gpuSource->GetWidth(),
                                          gpuSource->GetHeight(), gpuSource->GetPixelAspectRatio(),
                                          gpuSource->GetFieldType(), gpuSource->GetOrigin(), target, 0, 0, 0, nullptr,
                                          FrameRef(), false, converted);
        if (result >= 0)
            result = FWY::GPUFrameManipulators::CopyFrame(gpuSource, converted, quality, colorManagement);
    } else {
        result = FWY::CreateVideoFrame(frame->GetPixelFormat(), frame->GetWidth(), frame->GetHeight(),
                                       frame->GetPixelAspectRatio(), target, false, false, converted);
        if (result >= 0) {
            // A new host frame is progressive; the fields of the frame must survive the conversion.
            converted->SetFieldType(frame->GetFieldType());
            result = FWY::VideoFrameManipulators::CopyFrame(frame, converted, quality, colorManagement);
        }
    }
    if (result < 0)
        return result;
    output = converted;
    return 0;
}

// The record carries no frame, and it joins the same list as the video frames, so the order of the
// calls is kept.
void DirectXSurface::DrawFilledRectangle(Tarsel::ParamColor<unsigned char> color, qivcore::geom::RectT<int> rectangle)
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return;
    DrawRecord record;
    record.color = color;
    record.rectangle = rectangle;
    records_.push_back(std::move(record));
}

void DirectXSurface::DrawDebugText(const std::string& text, qivcore::geom::RectT<int> rectangle)
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return;
    // Four zeros stand for the whole view. A rectangle with zero size but a left of 5 is passed on
    // as it is.
    if (rectangle.left == 0 && rectangle.top == 0 && rectangle.width == 0 && rectangle.height == 0)
        rectangle = GetViewBounds(true);
    frameDisplay_->SetDebugText(text, rectangle);
}

void DirectXSurface::Reblit()
{
    if (ReblitLocked())
        HandleDeviceRemoval();
}

bool DirectXSurface::ReblitLocked()
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return false;
    return IsDeviceLoss(frameDisplay_->Reblit());
}

// After a lost device the display's EndDrawing is skipped; other failures of DrawVideoFrames still
// go on to it. Clearing the records lets go of the queued frames even when there was no display to
// draw them.
bool DirectXSurface::EndDrawingLocked()
{
    Guard guard(lock_);
    if (!guard)
        return false;
    bool deviceLost = false;
    if (frameDisplay_ && !destroyed_) {
        deviceLost = IsDeviceLoss(frameDisplay_->DrawVideoFrames(records_));
        if (!deviceLost)
            deviceLost = IsDeviceLoss(frameDisplay_->EndDrawing());
    }
    records_.clear();
    return deviceLost;
}

void DirectXSurface::EndDrawing()
{
    const bool holder = device_ && HoldsDrawingAccess();
    bool deviceLost = false;
    {
        // A thread that did not begin the picture still takes the device before the lock.
        DeviceAccess access(holder ? nullptr : device_, "VTL::DirectXSurface::EndDrawing");
        deviceLost = EndDrawingLocked();
    }
    // The surface lock is free by now, but the thread that began the picture still holds the
    // device, which is given back last.
    if (deviceLost)
        HandleDeviceRemoval();
    if (holder) {
        // The id is cleared before the device is released. In the other order a waiting thread
        // could take the device and store its id, and this 0 would wipe it out.
        drawingThread_.store(0);
        ReleaseCountedExclusiveAccess(*device_);
    }
}

void DirectXSurface::DestroySurface()
{
    Unsubscribe(true);
    {
        FrameDisplayEntry entry(*this, "VTL::DirectXSurface::DestroySurface");
        if (!entry)
            return;
        if (frameDisplay_) {
            // The largest value asks for everything the pools can free. PurgeMemory makes its own
            // entry, which nests in the lock and device access held here.
            static_cast<ISurfacePrivate*>(this)->PurgeMemory(~std::uint64_t(0));
            DestroyFrameDisplay();
        }
        // A repeated call still drops a display but does not flush the logs again.
        if (destroyed_)
            return;
        destroyed_ = true;
    }
    Tallyon::FlushTimeBucketLogging();
    Tallyon::FlushInteropLogging(qivcore::string::StdToUTF8String("DirectX"),
                                 qivcore::string::StdToUTF8String(FrameworkName(device_)));
    ReleaseColorState();
}

// Waits in three stages: for the holder of the device, for the current event of the compute
// stream, and for the frame display. The first two run without the surface lock, so other threads
// can use the surface meanwhile.
void DirectXSurface::WaitForGPU()
{
    if (!device_)
        return;
    {
        Guard guard(lock_);
        if (!guard || !frameDisplay_)
            return;
    }
    // Taken and given back at once: getting it proves that the previous holder, such as a picture
    // being drawn on another thread, has finished.
    device_->AcquireExclusiveAccess("VTL::DirectXSurface::WaitForGPU");
    device_->ReleaseExclusiveAccess();
    if (const std::shared_ptr<KSM::ComputeStream> stream = device_->GetComputeStream()) {
        if (const std::shared_ptr<KSM::ComputeEvent> event = stream->GetCurrentEvent())
            event->Wait();
    }
    // The display may have been dropped during the waits, so it is looked up again under the lock.
    Guard guard(lock_);
    if (guard && frameDisplay_)
        frameDisplay_->WaitForGPU();
}

// Three answers need telling apart: "undefined-vendor" without a context, "Unknown" for the vendor
// value 7, and an empty string for a value outside the list.
std::string DirectXSurface::GetGPUVendorName()
{
    const auto context = DirectXContext::GetInstance(false);
    if (!context)
        return "undefined-vendor";
    switch (context->GetVendor()) {
    case 0:
        return "Apple";
    case 1:
        return "AMD";
    case 2:
        return "Intel";
    case 3:
        return "NVIDIA";
    case 4:
        return "Microsoft";
    case 5:
        return "Adreno";
    case 6:
        return "Mali";
    case 7:
        return "Unknown";
    default:
        return "";
    }
}

bool DirectXSurface::IsOnSameAdapter()
{
    const auto context = DirectXContext::GetInstance(false);
    if (!context)
        return false;
    return !DirectXContext::IsOnSameAdapter(context->GetD3D12Device(), device_);
}

HWND DirectXSurface::GetView() { return view_; }

void DirectXSurface::OnMonitorColorSpaceChanged()
{
    Guard guard(lock_);
    if (guard && frameDisplay_)
        frameDisplay_->UpdateOutput(false);
}

} // namespace VTL

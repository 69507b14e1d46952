#include "DirectXSurface.h"

#include "DirectXFrameDisplay.h"
#include "DisplayThread.h"

#include "DirectX/DirectXContext.h"
#include "DirectX/DirectXTrace.h"

#include "Kestrum/Kestrum.h"
#include "Mervane/PlatformWindowManager.h"
#include "Tallyon/Tallyon.h"
#include "Vistrel/MonitorsAndWindows.h"
#include "qivcore/string.h"

#include <boost/any.hpp>

namespace VTL {

namespace {

// Holds a device's exclusive access for a scope (nothing without a device).
class DeviceAccess {
public:
    DeviceAccess(const std::shared_ptr<KSM::Device>& device, const char* label) : device_(device)
    {
        if (device_)
            device_->AcquireExclusiveAccess(label);
    }
    ~DeviceAccess()
    {
        if (device_)
            device_->ReleaseExclusiveAccess();
    }
    DeviceAccess(const DeviceAccess&) = delete;
    DeviceAccess& operator=(const DeviceAccess&) = delete;

private:
    std::shared_ptr<KSM::Device> device_;
};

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
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    explicit operator bool() const { return locked_; }

private:
    SurfaceLock& lock_;
    bool locked_;
};

DirectXSurface::DirectXSurface(ConstructionKey) {}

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
    const bool deviceGiven = static_cast<bool>(device);
    std::shared_ptr<KSM::Device> surfaceDevice = device;
    if (!surfaceDevice) {
        if (const auto context = DirectXContext::GetInstance(true))
            surfaceDevice = DirectXContext::FindKSMDevice(context->GetD3D12Device());
    }
    if (!surfaceDevice) {
        MVN::PlatformWindowManager::RemoveDependency(view);
        return {};
    }
    const std::shared_ptr<DirectXSurface> surface = qivcore::allocator::MakeShared<DirectXSurface>(ConstructionKey{});
    const qivcore::classref::InterfaceRef<ISurface> reference(surface);
    // The destructor gives the window dependency back from here on.
    surface->view_ = view;
    if (surface->Initialize(view, surfaceDevice, deviceGiven) < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to initialize directx surface.");
        return {};
    }
    return reference;
}

DirectXSurface::~DirectXSurface()
{
    MVN::PlatformWindowManager::RemoveDependency(view_);
    Guard guard(lock_);
    records_.clear();
    frameDisplay_.reset();
    device_.reset();
}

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

ResultCode DirectXSurface::Initialize(HWND view, const std::shared_ptr<KSM::Device>& device, bool deviceGiven)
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
    {
        const auto context = DirectXContext::GetInstance(true);
        if (!context || !context->IsAdapterValid() || !context->IsDeviceValid())
            HandleDeviceRemoval();
    }
    return CreateFrameDisplay();
}

ResultCode DirectXSurface::CreateFrameDisplay()
{
    DeviceAccess access(device_, "VTL::DirectXSurface_Create");
    frameDisplay_.reset();
    frameDisplay_ = qivcore::allocator::MakeUnique<DirectXFrameDisplay>([this] { return lock_.IsHeldByThisThread(); });
    const ResultCode result = frameDisplay_->Initialize(view_, device_, deviceGiven_);
    if (result < 0) {
        frameDisplay_.reset();
        return result;
    }
    ApplyHDRDisplayFeature();
    return 0;
}

void DirectXSurface::DestroyFrameDisplay() { frameDisplay_.reset(); }

void DirectXSurface::ApplyHDRDisplayFeature()
{
    if (!frameDisplay_)
        return;
    boost::any value;
    if (GetDisplayFeature(DisplayFeature::HighDynamicRange, value))
        frameDisplay_->SetHDRDisplayFeature(boost::any_cast<bool>(value));
}

bool DirectXSurface::IsDeviceLoss(ResultCode result)
{
    return result == DIRECTX_D3D12_DEVICE_REMOVED || result == DIRECTX_D3D12_DEVICE_RESET;
}

void DirectXSurface::HandleDeviceRemoval()
{
    DestroyFrameDisplay();
    if (const auto context = DirectXContext::GetInstance(false))
        context->HandleDeviceRemoval();
}

std::shared_ptr<qivcore::threads::IAsyncExecutor> DirectXSurface::GetExecutor() { return GetDisplayExecutor(); }

boost::optional<DisplayFramework> DirectXSurface::GetFramework() { return DisplayFramework::DirectX; }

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
    DeviceAccess access(frameDisplay_ ? device_ : nullptr, "VTL::DirectXSurface::PurgeMemory");
    Guard guard(lock_);
    if (!guard || !frameDisplay_)
        return 0;
    return frameDisplay_->PurgeMemory(bytes);
}

void DirectXSurface::BeginDrawing()
{
    VTL_DX_TRACE(10, "[DirectX] BeginDrawing.");
    if (device_ && !drawingAccessHeld_) {
        device_->AcquireExclusiveAccess("DirectXSurface::BeginDrawing");
        drawingAccessHeld_ = true;
    }
    Guard guard(lock_);
    if (!guard || destroyed_)
        return;
    const auto context = DirectXContext::GetInstance(true);
    if (!context || !context->IsAdapterValid() || !context->IsDeviceValid()) {
        HandleDeviceRemoval();
        return;
    }
    if (!frameDisplay_) {
        const ResultCode result = CreateFrameDisplay();
        if (IsDeviceLoss(result))
            HandleDeviceRemoval();
        if (result < 0)
            return;
    }
    if (frameDisplay_->NeedsUpdate()) {
        const ResultCode result = frameDisplay_->Update();
        if (IsDeviceLoss(result)) {
            HandleDeviceRemoval();
            return;
        }
        if (result < 0) {
            VTL_DX_TRACE(5, "[DirectX] Error: Failed to update surface, reset the surface for retry.");
            DestroyFrameDisplay();
            return;
        }
    }
    records_.clear();
    if (IsDeviceLoss(frameDisplay_->BeginDrawing()))
        HandleDeviceRemoval();
}

void DirectXSurface::DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                    bool convertToDisplay, const qivcore::geom::RectT<float>& source,
                                    FieldDisplay fieldDisplay, qivmediatypes::RenderQuality quality,
                                    const qivcore::geom::RectT<float>& destination,
                                    Tarsel::ParamColor<unsigned char> background,
                                    const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                    const qivmediatypes::color::ColorManagementSettings& colorManagement)
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return;
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> queued = frame;
    if (frameDisplay_->IsAdvancedColorOutput()) {
        // The conversion into the HDR working space is not part of this library yet: the frame is
        // drawn as it comes.
        VTL_DX_TRACE(5, "Failed to convert frame for advanced color, color may look shifted, err: "
                            << static_cast<std::int32_t>(GENERIC_NOT_SUPPORTED));
    } else {
        queued = ConvertFrameToDisplayColorSpace(SelfReference(), frame, convertToDisplay, quality, colorManagement);
    }
    DrawRecord record;
    record.frame = queued;
    record.vrContext = vrContext;
    record.source = source;
    record.fieldDisplay = fieldDisplay;
    record.quality = quality;
    record.destination = destination;
    record.color = background;
    record.convertToDisplay = convertToDisplay;
    record.rectangle = GetViewBounds(true);
    records_.push_back(std::move(record));
}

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
    if (rectangle.left == 0 && rectangle.top == 0 && rectangle.width == 0 && rectangle.height == 0)
        rectangle = GetViewBounds(true);
    frameDisplay_->SetDebugText(text, rectangle);
}

void DirectXSurface::Reblit()
{
    Guard guard(lock_);
    if (!guard || !frameDisplay_ || destroyed_)
        return;
    if (IsDeviceLoss(frameDisplay_->Reblit()))
        HandleDeviceRemoval();
}

void DirectXSurface::EndDrawing()
{
    {
        Guard guard(lock_);
        if (guard) {
            if (frameDisplay_ && !destroyed_) {
                ResultCode result = frameDisplay_->DrawVideoFrames(records_);
                if (IsDeviceLoss(result)) {
                    HandleDeviceRemoval();
                } else {
                    result = frameDisplay_->EndDrawing();
                    if (IsDeviceLoss(result))
                        HandleDeviceRemoval();
                }
            }
            records_.clear();
        }
    }
    if (drawingAccessHeld_) {
        drawingAccessHeld_ = false;
        device_->ReleaseExclusiveAccess();
    }
}

void DirectXSurface::DestroySurface()
{
    {
        DeviceAccess access(frameDisplay_ ? device_ : nullptr, "VTL::DirectXSurface::DestroySurface");
        Guard guard(lock_);
        if (!guard)
            return;
        if (frameDisplay_) {
            static_cast<ISurfacePrivate*>(this)->PurgeMemory(~std::uint64_t(0));
            DestroyFrameDisplay();
        }
        if (destroyed_)
            return;
        destroyed_ = true;
    }
    Tallyon::FlushTimeBucketLogging();
    Tallyon::FlushInteropLogging(qivcore::string::StdToUTF8String("DirectX"),
                                 qivcore::string::StdToUTF8String(FrameworkName(device_)));
    ReleaseColorState();
}

void DirectXSurface::WaitForGPU()
{
    if (!device_)
        return;
    {
        Guard guard(lock_);
        if (!guard || !frameDisplay_)
            return;
    }
    device_->AcquireExclusiveAccess("VTL::DirectXSurface::WaitForGPU");
    device_->ReleaseExclusiveAccess();
    if (const std::shared_ptr<KSM::ComputeStream> stream = device_->GetComputeStream()) {
        if (const std::shared_ptr<KSM::ComputeEvent> event = stream->GetCurrentEvent())
            event->Wait();
    }
    Guard guard(lock_);
    if (guard && frameDisplay_)
        frameDisplay_->WaitForGPU();
}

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

#pragma once
#include "DirectX/Device/D3D12Headers.h"

#include "DirectXSurfaceSubscription.h"
#include "DrawRecord.h"
#include "SurfaceCommon.h"
#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"
#include "Vistrel/ResultCodes.h"

#include "qivcore/allocator.h"
#include "qivcore/classref.h"
#include "qivcore/threads.h"
#include "qivmediatypes/ColorSpace.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KSM {
class Device;
}

namespace VTL {

class DirectXFrameDisplay;

// The real surface of a window when DirectX draws: queues the drawing calls of a frame as
// DrawRecords and has its frame display draw and present them at EndDrawing.
//
// Threads: calls come from the display thread and from hosts drawing on their own threads. Every
// entry that touches the frame display (and through it the pools, the swap chain and the kernel
// cache) holds the surface's recursive lock; BeginDrawing takes the GPU device's exclusive
// access before the lock and keeps it until EndDrawing, and every entry that takes both takes
// them in that order.
class DirectXSurface final : public ISurface, public ISurfacePrivate, public SurfaceCommon {
    struct ConstructionKey {};

public:
    QIVCORE_INTERFACE_ID(DirectXSurface, "{D798774F-5C8E-427F-A81C-9ACF0FCFB8AA}");

    // Empty for a null or unregistered view, without a GPU device (none given and none found on
    // the context's adapter) and when the frame display cannot be set up.
    static qivcore::classref::InterfaceRef<ISurface> Create(HWND view, const std::shared_ptr<KSM::Device>& device);

    explicit DirectXSurface(ConstructionKey);
    ~DirectXSurface() override;
    DirectXSurface(const DirectXSurface&) = delete;
    DirectXSurface& operator=(const DirectXSurface&) = delete;

    void* QueryInterface(const qivcore::classref::ClassID& id) override;

    // ---- ISurface
    std::shared_ptr<qivcore::threads::IAsyncExecutor> GetExecutor() override;
    boost::optional<DisplayFramework> GetFramework() override;
    qivcore::geom::RectT<int> GetViewBounds(bool ensure) override;
    float GetScaleFactor(bool ensure) override;
    std::vector<qivmediatypes::PixelFormat> GetSupportedPixelFormats() override;
    std::shared_ptr<KSM::Device> GetComputeDevice() override;
    void NoOperation(std::uint64_t unused) override;
    void UpdateMonitor() override;
    std::int32_t GetMonitorIndex() override;
    bool SetDisplayFeature(DisplayFeature feature, const boost::any& value) override;

    // ---- ISurfacePrivate
    bool IsOnOwnerThread() override;
    std::uint64_t PurgeMemory(std::uint64_t bytes) override;
    void BeginDrawing() override;
    void DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool convertToDisplay,
                        const qivcore::geom::RectT<float>& source, FieldDisplay fieldDisplay,
                        qivmediatypes::RenderQuality quality, const qivcore::geom::RectT<float>& destination,
                        Tarsel::ParamColor<unsigned char> background,
                        const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                        const qivmediatypes::color::ColorManagementSettings& colorManagement) override;
    void DrawFilledRectangle(Tarsel::ParamColor<unsigned char> color, qivcore::geom::RectT<int> rectangle) override;
    void DrawDebugText(const std::string& text, qivcore::geom::RectT<int> rectangle) override;
    void Reblit() override;
    void EndDrawing() override;
    void DestroySurface() override;
    void WaitForGPU() override;
    std::string GetGPUVendorName() override;
    bool IsOnSameAdapter() override;
    HWND GetView() override;

    // ---- SurfaceCommon
    void OnMonitorColorSpaceChanged() override;

    // The frame brought into the working colour space of the HDR output (the frame itself when
    // it is in it already, or when the output is SDR). A GPU frame is converted on its own
    // device and keeps its pixel format; a host frame is uploaded to the surface's device in a
    // float format and converted there, or on the host in its own format when the upload gives
    // nothing. On failure output is left as it was. Throws qivcore::NullPtrException for a GPU
    // frame that does not name its device.
    ResultCode ConvertFrameForAdvancedColor(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                            qivcore::classref::InterfaceRef<MVN::IVideoFrame>& output,
                                            qivmediatypes::RenderQuality quality,
                                            const qivmediatypes::color::ColorManagementSettings& colorManagement);

    // For tests: the frame display (null when none), used only under the surface lock.
    DirectXFrameDisplay* GetFrameDisplayForTesting() const { return frameDisplay_.get(); }
    bool IsLockHeldByThisThread() const { return lock_.IsHeldByThisThread(); }
    // For tests: while set, the surface treats its output as HDR with this working colour space,
    // whatever the frame display reports (Wine's outputs are all SDR); empty ends it.
    void ForceWorkingColorSpaceForTesting(std::optional<qivmediatypes::color::ColorSpace> workingSpace);
    // For tests: called each time a frame display is about to be made, under the surface lock
    // and with the device's exclusive access held; empty ends it.
    void SetFrameDisplayHookForTesting(std::function<void()> hook) { frameDisplayHook_ = std::move(hook); }

private:
    // The surface's recursive lock, knowing which thread holds it (the pools' owner check).
    class SurfaceLock {
    public:
        bool Lock();
        void Unlock();
        bool IsHeldByThisThread() const { return owner_.load() == GetCurrentThreadId(); }

    private:
        qivcore::threads::RecursiveMutex mutex_;
        std::atomic<DWORD> owner_{0};
        int depth_ = 0; // changed only by the holder
    };
    class Guard;
    class FrameDisplayEntry;

    ResultCode Initialize(HWND view, const std::shared_ptr<KSM::Device>& device, bool deviceGiven);
    // Takes the device and then the lock (again, when called inside BeginDrawing).
    ResultCode CreateFrameDisplay();
    void DestroyFrameDisplay();
    void ApplyHDRDisplayFeature();
    // The frame display's answers, or the forced working space; under the lock.
    bool IsAdvancedColorOutput() const;
    bool GetWorkingColorSpace(qivmediatypes::color::ColorSpace& out) const;
    // Lets the shared context recover and drops the frame display; the next BeginDrawing whose
    // context checks pass builds a new one. Runs without the surface lock: the recovery waits for
    // the main thread, whose listeners take that lock. Lets no exception out.
    void HandleDeviceRemoval();
    static bool IsDeviceLoss(ResultCode result);
    // Whether this thread's BeginDrawing holds the device's exclusive access.
    bool HoldsDrawingAccess() const;
    // The locked parts of the drawing entries; true when device removal must be handled.
    bool BeginDrawingLocked();
    bool EndDrawingLocked();
    bool ReblitLocked();

    void Subscribe();
    // In the order given; never under the surface lock (a running handler may be waiting for it).
    void Unsubscribe(bool displayConfigurationFirst);
    void OnDisplayConfigurationChanged();
    void OnDirectXContextChanged();
    void OnSurfaceForceUpdateRequested();
    qivcore::classref::InterfaceRef<ISurface> SelfReference();

    std::shared_ptr<KSM::Device> device_;
    HWND view_ = nullptr;
    bool deviceGiven_ = true;
    qivcore::allocator::UniquePtr<DirectXFrameDisplay> frameDisplay_;
    std::vector<DrawRecord> records_;
    mutable SurfaceLock lock_;
    std::int32_t monitorIndex_ = 0;
    float scaleFactor_ = 1.0f;
    bool destroyed_ = false;
    // The thread whose BeginDrawing took the device's exclusive access that its EndDrawing has
    // not given back yet (0: none). Only the device's holder writes it, so one thread at a time.
    std::atomic<DWORD> drawingThread_{0};
    // The handlers reach the surface through this, never through a plain pointer.
    std::weak_ptr<DirectXSurface> weakSelf_;
    MessageSubscriptionPtr displayConfigurationSubscription_;
    MessageSubscriptionPtr contextChangedSubscription_;
    MessageSubscriptionPtr forceUpdateSubscription_;
    // Set by the force-update listener without a lock; handed to the frame display under it.
    std::atomic<bool> forceUpdateRequested_{false};
    std::optional<qivmediatypes::color::ColorSpace> forcedWorkingSpace_;
    std::function<void()> frameDisplayHook_;
};

} // namespace VTL

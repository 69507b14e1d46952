#pragma once
#include "DisplayFeatures.h"

#include "Vistrel/IFullScreenSurface.h"
#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"

#include "qivcore/threads.h"
#include "qivcore/utility.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VTL {

// Makes the real surface behind a proxy; an empty answer means none could be made.
using SurfaceCreator = boost::function<qivcore::classref::InterfaceRef<ISurface>()>;

// What the factory tells a proxy about the real surface it will get.
struct SurfaceCreationInfo {
    boost::optional<DisplayFramework> framework;
    // The features that kind of surface accepts, with their defaults.
    DisplayFeatureMap configurableFeatures;
};

// The surface every create export hands out. It is made at once on the caller's thread; the real
// DirectX or OpenGL surface behind it is made by its creator, at once or on the display thread.
// It answers the executor, framework and device itself and forwards the rest to the real
// surface; only creation, UpdateMonitor, DestroySurface, queued show and hide, and
// SetDisplayFeature and PurgeMemory called off the display thread go through the display thread.
//
// Lock order, everywhere: the library mutex, then a proxy's lock, then the surface tracking
// manager's mutex, then a real surface's own locks. Nothing calls into a proxy while holding the
// manager's mutex.
class ProxySurface final : public ISurface, public ISurfacePrivate, public IFullScreenSurface {
    struct ConstructionKey {};

public:
    QIVCORE_INTERFACE_ID(ProxySurface, "{F9B5C755-68CE-4920-82A0-3021CAB4C765}");

    // Never answers an empty reference. With synchronous, the real surface is made before the
    // call returns, on the calling thread.
    static qivcore::classref::InterfaceRef<ISurface> Create(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor,
                                                            HWND view, const std::shared_ptr<KSM::Device>& device,
                                                            std::int32_t monitorIndex, SurfaceCreator creator,
                                                            const SurfaceCreationInfo& info, bool synchronous);

    // As Create with synchronous, except that the real surface is made only by the
    // FinishDeferredCreation that the caller runs next on the same thread. The surface factory
    // uses it so that it need not wait for the display thread while it holds the library mutex.
    static qivcore::classref::InterfaceRef<ISurface> CreateDeferred(
        std::shared_ptr<qivcore::threads::IAsyncExecutor> executor, HWND view,
        const std::shared_ptr<KSM::Device>& device, std::int32_t monitorIndex, SurfaceCreator creator,
        const SurfaceCreationInfo& info);
    // Makes the real surface of a proxy made by CreateDeferred; does nothing for any other proxy
    // or when it has run before.
    void FinishDeferredCreation();

    explicit ProxySurface(ConstructionKey);
    ~ProxySurface() override;
    ProxySurface(const ProxySurface&) = delete;
    ProxySurface& operator=(const ProxySurface&) = delete;

    void* QueryInterface(const qivcore::classref::ClassID& id) override;

    // ISurface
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
    virtual qivcore::classref::InterfaceRef<ProxySurface> GetSharedFromThis();

    // ISurfacePrivate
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

    // IFullScreenSurface
    void Show(bool now) override;
    void Hide(bool now) override;

private:
    enum class Creation { Posted, Synchronous, Deferred };
    static qivcore::classref::InterfaceRef<ProxySurface> Make(std::shared_ptr<qivcore::threads::IAsyncExecutor> executor,
                                                              HWND view, const std::shared_ptr<KSM::Device>& device,
                                                              std::int32_t monitorIndex, SurfaceCreator creator,
                                                              const SurfaceCreationInfo& info, Creation creation);
    qivcore::classref::InterfaceRef<ISurface> CreateRealSurface();
    // Synchronous creation: surfaces of the same window still waiting to be destroyed on the
    // display thread go first, as they do before a posted creation.
    void CreateRealSurfaceSynchronously();
    // With tracking: has the display thread destroy the window's parked real surfaces, and waits.
    void WaitForParkedSurfaces();
    // Destroys a real surface taken from this proxy on its own thread, now or later; true when it
    // was destroyed before the call returned.
    bool ReleaseRealSurface(qivcore::classref::InterfaceRef<ISurfacePrivate> real);
    // ensure: off the display thread wait for the first creation attempt; on it, make the real
    // surface when there is none yet (unless the proxy is being destroyed).
    qivcore::classref::InterfaceRef<ISurface> GetRealSurface(bool ensure);
    void SetState(SurfaceState state);
    void SetFullScreenVisible(bool visible);
    void DestroyRealSurface();
    qivcore::classref::InterfaceRef<ISurface> SelfReference();
    void Trace(const char* text);

    qivcore::threads::RecursiveMutex lock_;
    qivcore::classref::InterfaceRef<ISurface> realSurface_;
    qivcore::utility::Guid traceIdentifier_;
    HWND view_ = nullptr;
    std::shared_ptr<KSM::Device> device_;
    std::uint32_t purgeRegistration_ = 0;
    std::shared_ptr<qivcore::threads::IAsyncExecutor> executor_;
    SurfaceCreator creator_;
    boost::optional<DisplayFramework> framework_;
    DisplayFeatureMap configurableFeatures_;
    std::int32_t monitorIndex_ = -1;
    bool fullScreenShown_ = false;
    SurfaceState state_ = SurfaceState::Unknown;
    qivcore::threads::Gate creationGate_;
    DisplayFeatureMap pendingFeatures_;
    qivcore::utility::Timer presentationTimer_;

    std::string traceName_;     // "pp_sfc(<id>)", made once
    bool purgeRegistered_ = false;
    std::atomic<bool> creationDeferred_{false};
    std::atomic<bool> creating_{false}; // a creator call is under way; set and tested under the lock
    // A picture under way on one thread. The host and the display thread may draw into one proxy
    // in turn, so the nesting is counted per thread: one thread's EndDrawing must never end, or
    // swallow, another's picture.
    struct ThreadDrawing {
        DWORD thread = 0;
        std::int32_t depth = 0;
        // The real surface whose BeginDrawing the outermost BeginDrawing forwarded; only it gets
        // the matching EndDrawing.
        qivcore::classref::InterfaceRef<ISurfacePrivate> surface;
    };
    // The calling thread's picture, or null; drawingMutex_ is held.
    ThreadDrawing* FindThreadDrawing();
    void ForgetThreadDrawing(const ThreadDrawing* drawing);

    // Guards drawings_ and presentationTimer_; never held while calling a real surface.
    std::mutex drawingMutex_;
    std::vector<ThreadDrawing> drawings_;
};

// The device's memory-purge callback of a proxy: the proxy's PurgeMemory while it lives, else 0.
std::uint64_t ProxyPurgeCallback(const qivcore::classref::WeakReference& proxy, std::uint64_t bytes);

} // namespace VTL

#pragma once
#include "OpenGLLayerRecord.h"
#include "SurfaceCommon.h"

#include "Vistrel/ISurface.h"
#include "Vistrel/ISurfacePrivate.h"

#include "qivcore/classref.h"
#include "qivcore/threads.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace KSM {
class Device;
}

namespace VTL {

class FrameDisplay;
class OpenGLContext;
class TexturedFont;

// The real surface that draws with OpenGL into a host window. Frames are queued between
// BeginDrawing and EndDrawing and drawn by the frame display at the next flush (EndDrawing, or a
// fill or text drawn over them); EndDrawing swaps buffers.
//
// Threads: the proxy forwards drawing on the caller's thread, and a GL context is current on one
// thread at a time. So every entry that touches the context, the frame display or its pools
// holds the surface's write lock, and the surface makes its context current on the calling
// thread for the entry and gives the thread back its previous context on leaving. BeginDrawing
// keeps the lock (and the context current) until its EndDrawing.
class OpenGLSurface final : public ISurface, public ISurfacePrivate, public SurfaceCommon {
public:
    QIVCORE_INTERFACE_ID(OpenGLSurface, "{D564FA27-6EA0-4FB8-A3F2-62B9341B4F87}");

    // A surface for a registered view (empty otherwise). device may be empty.
    static qivcore::classref::InterfaceRef<ISurface> Create(HWND view, const std::shared_ptr<KSM::Device>& device);

    OpenGLSurface();
    ~OpenGLSurface() override;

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

    // SurfaceCommon
    void OnMonitorColorSpaceChanged() override;

    void* QueryInterface(const qivcore::classref::ClassID& id) override;

    // The frames queued since the last flush; the caller holds the surface (tests).
    const std::vector<LayerRecord>& GetQueuedLayers() const { return layers_; }
    bool IsDrawing() const { return drawing_; }

private:
    class Entry;

    bool EnterExclusive(unsigned timeoutMs);
    void LeaveExclusive();
    void MakeContextCurrent();
    void ReleaseContext();
    void FlushLayers();

    HWND view_ = nullptr;
    std::shared_ptr<KSM::Device> computeDevice_;
    boost::shared_ptr<OpenGLContext> context_;
    boost::shared_ptr<TexturedFont> font_;
    boost::shared_ptr<FrameDisplay> frameDisplay_;
    std::vector<LayerRecord> layers_;
    bool drawing_ = false;
    qivcore::geom::RectT<int> surfaceRect_;
    float scaleFactor_ = 1.0f;
    qivcore::threads::MultiTenantRecursiveMutex mutex_;
    std::atomic<std::int32_t> monitorIndex_{0};

    // Guarded by the write (or upgrade) lock.
    int contextDepth_ = 0;
    bool contextMadeCurrent_ = false;
    HDC previousDeviceContext_ = nullptr;
    HGLRC previousRenderingContext_ = nullptr;
    bool beginHoldsEntry_ = false;
    bool deviceAccessHeld_ = false;
};

// The vendor of an OpenGL implementation from its GL_VENDOR text (null counts as empty).
std::string NormalizeGPUVendorName(const char* vendor);
// "CUDA", "OpenCL", "Metal", "Vulkan", "DirectX"; empty for any other number.
std::string GetComputeFrameworkName(int framework);
// The source rectangle clamped to the unit square; all zero when nothing of it is left.
qivcore::geom::RectT<float> ClampSourceRect(const qivcore::geom::RectT<float>& source);

} // namespace VTL

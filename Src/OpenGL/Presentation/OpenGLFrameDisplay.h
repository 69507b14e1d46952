#pragma once
#include "OpenGLLayerRecord.h"
#include "OpenGLPoolManagers.h"
#include "OpenGLShaderPrograms.h"

#include "qivcore/geom.h"
#include "qivmediatypes/PixelFormat.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

struct _cl_event;

namespace KSM {
class Device;
}

namespace VTL {

class OpenGLContext;

// The two GPU formats the frame display offers and uploads host frames in.
inline constexpr qivmediatypes::PixelFormat kHalfFloatGpuFormat = 0x0008011661444340ull;
inline constexpr qivmediatypes::PixelFormat kFloatGpuFormat = 0x0008011A41444340ull;

// The textures one layer was uploaded into, bound to units 0, 1, ... in order. Its end releases
// the OpenCL events, unbinds every unit and returns the textures to their pool.
struct LayerUpload {
    LayerUpload() = default;
    ~LayerUpload();
    LayerUpload(const LayerUpload&) = delete;
    LayerUpload& operator=(const LayerUpload&) = delete;

    std::vector<boost::shared_ptr<Texture>> textures;
    std::vector<bool> bottomUp; // per texture: uploaded from a negative row pitch
    std::vector<_cl_event*> clEvents;
    bool useClEventSync = false;
};

// Draws the layers of one flush of an OpenGL surface: each frame is brought to the display's
// compute device or host memory, prepared, uploaded into pooled textures and drawn as one
// textured quad with the program of its pixel format. All-GPU layer lists are composited on the
// GPU first. Display side only, with the surface's context current and the surface's lock held:
// it has no lock of its own.
class FrameDisplay {
public:
    static constexpr std::uint32_t kFailed = 0xA00F0001;
    static constexpr std::uint32_t kOutOfMemory = 0xA00F0006;

    // Builds the programs on the surface's context (made current for the purpose) and restores
    // the caller's current context.
    FrameDisplay(const std::shared_ptr<KSM::Device>& device, const boost::shared_ptr<OpenGLContext>& context);
    ~FrameDisplay();
    FrameDisplay(const FrameDisplay&) = delete;
    FrameDisplay& operator=(const FrameDisplay&) = delete;

    // Draws and empties the layer list into the surface rectangle (at least 1 x 1). A layer that
    // cannot be resolved or prepared stops the flush undrawn (the list is then left as it was).
    void Draw(std::vector<LayerRecord>& layers, const qivcore::geom::RectT<int>& surface);

    std::vector<qivmediatypes::PixelFormat> GetSupportedPixelFormats() const;
    std::uint64_t TrimPools(std::uint64_t bytes);

    // The steps of Draw, each testable alone.
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> ResolveDeviceMismatch(
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, qivmediatypes::RenderQuality quality);
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> PrepareFrame(
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, const std::shared_ptr<SPX::VRDrawContext>& vr,
        const qivcore::geom::RectT<int>& surface, const qivcore::geom::RectT<float>& source,
        FieldDisplay fieldDisplay, qivmediatypes::RenderQuality quality, bool drawAlone,
        qivcore::geom::RectT<float>& destination, Tarsel::ParamColor<unsigned char> color);
    std::int32_t UploadFrame(const LayerRecord& layer, FieldDisplay fieldDisplay, LayerUpload& record,
                             qivmediatypes::RenderQuality quality);
    void DrawLayer(const LayerRecord& layer, const qivcore::geom::RectT<int>& surface,
                   const qivcore::geom::RectT<float>& source, const LayerUpload& record,
                   const qivcore::geom::RectT<float>& destination);
    std::int32_t ConvertForDisplay(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, void* destination,
                                   std::int32_t destinationPitch, std::uint32_t format, std::uint32_t type,
                                   qivmediatypes::RenderQuality quality);

    std::uint32_t GetUpScaleSmoothing() const { return upScaleSmoothing_; }
    std::uint32_t GetDownScaleSmoothing() const { return downScaleSmoothing_; }
    const std::shared_ptr<BufferPool>& GetBufferPool() const { return bufferPool_; }
    const std::shared_ptr<SmallTexturePool>& GetSmallTexturePool() const { return smallTexturePool_; }
    const std::shared_ptr<LargeTexturePool>& GetLargeTexturePool() const { return largeTexturePool_; }

private:
    std::int32_t UploadGpuFrame(const LayerRecord& layer, LayerUpload& record, qivmediatypes::RenderQuality quality,
                                std::int32_t& interop);
    std::int32_t UploadHostFrame(const LayerRecord& layer, FieldDisplay fieldDisplay, LayerUpload& record,
                                 std::int32_t& interop);

    std::shared_ptr<BufferPool> bufferPool_;
    std::shared_ptr<SmallTexturePool> smallTexturePool_;
    std::shared_ptr<LargeTexturePool> largeTexturePool_;
    std::shared_ptr<KSM::Device> computeDevice_;
    boost::shared_ptr<OpenGLContext> context_;
    OpenGLProgramMap programs_;
    std::vector<qivmediatypes::PixelFormat> gpuPixelFormats_;
    std::vector<qivmediatypes::PixelFormat> cpuPixelFormats_;
    std::uint32_t upScaleSmoothing_ = 0;
    std::uint32_t downScaleSmoothing_ = 1;
};

// The filter a layer is drawn with: nearest within 2 pixels of its own size, else linear where
// the smoothing preference for enlarging or reducing asks for it.
std::uint32_t ChooseLayerFilter(const qivcore::geom::RectT<float>& source, const qivcore::geom::RectT<int>& frame,
                                double pixelAspectRatio, const qivcore::geom::RectT<int>& destination,
                                std::uint32_t upScaleSmoothing, std::uint32_t downScaleSmoothing);
// The destination rectangle in surface pixels with the y axis pointing up.
qivcore::geom::RectT<int> LayerDestinationPixels(const qivcore::geom::RectT<float>& destination, int width, int height);

} // namespace VTL

// Frames in the memory of a GPU device.
#include "Framewyn/Framewyn.h"
#include "GPUMemory.h"
#include "Library.h"
#include "VideoFrameBase.h"
#include "qivcore/allocator.h"

namespace FWY {
namespace {

// Device copies between buffers and textures want 256-byte row pitches.
constexpr std::size_t kRowAlignment = 256;

class GPUVideoFrame final : public VideoFrameBase,
                            public IGPUVideoFrame,
                            public ICompletionEventVideoFrame,
                            public IGPUVideoFrameMemoryAccess {
public:
    GPUVideoFrame(FramePicture picture, FrameLayout layout, std::shared_ptr<KSM::Device> device,
                  std::unique_ptr<GPUBuffer> buffer)
        : VideoFrameBase(std::move(picture), std::move(layout), false),
          device_(std::move(device)),
          buffer_(std::move(buffer))
    {
    }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (void* face = QueryCommonInterface(id))
            return face;
        if (id == IGPUVideoFrame::kInterfaceID)
            return static_cast<IGPUVideoFrame*>(this);
        if (id == ICompletionEventVideoFrame::kInterfaceID)
            return static_cast<ICompletionEventVideoFrame*>(this);
        if (id == IGPUVideoFrameMemoryAccess::kInterfaceID)
            return static_cast<IGPUVideoFrameMemoryAccess*>(this);
        return nullptr;
    }

    std::shared_ptr<KSM::Device> GetDevice() const override { return device_; }
    void* GetGPUBuffer() const override { return buffer_->GetNative(); }
    std::size_t GetGPUBufferSize() const override { return GetLayout().size; }

private:
    // The frame keeps its device alive for as long as its buffer lives.
    std::shared_ptr<KSM::Device> device_;
    std::unique_ptr<GPUBuffer> buffer_;
};

} // namespace

std::int32_t CreateGPUVideoFrame(const std::shared_ptr<KSM::Device>& device, qivmediatypes::PixelFormat format,
                                 int width, int height, qivmediatypes::PixelAspectRatio pixelAspectRatio,
                                 MVN::FieldType fieldType, qivcore::geom::PointT<int> origin,
                                 const qivmediatypes::color::ColorSpace& colorSpace, std::uint64_t, std::uint64_t,
                                 std::uint64_t, const std::shared_ptr<void>&,
                                 const qivcore::classref::InterfaceRef<MVN::IVideoFrame>&, bool clearPixels,
                                 qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    frame.reset();
    if (FrameCreationFails())
        return kResult_Failed;
    if (!device || width <= 0 || height <= 0)
        return kResult_InvalidArgument;
    FrameLayout layout;
    if (!ComputeFrameLayout(format, width, height, kRowAlignment, layout))
        return kResult_NotSupported;
    std::unique_ptr<GPUBuffer> buffer;
    const std::int32_t result = AllocateGPUBuffer(*device, layout.size, clearPixels, buffer);
    if (result < 0)
        return result;

    FramePicture picture;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    picture.origin = origin;
    picture.pixelAspectRatio = pixelAspectRatio;
    picture.fieldType = fieldType;
    picture.colorSpace = colorSpace;
    try {
        frame = qivcore::allocator::MakeShared<GPUVideoFrame>(std::move(picture), std::move(layout), device,
                                                              std::move(buffer));
    } catch (...) {
        return kResult_OutOfMemory;
    }
    return kResult_Success;
}

} // namespace FWY

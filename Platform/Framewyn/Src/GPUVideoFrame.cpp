// Frames in the memory of a GPU device.
#include "Framewyn/Framewyn.h"
#include "GPUMemory.h"
#include "Library.h"
#include "TestKernels.h"
#include "VideoFrameBase.h"
#include "qivcore/allocator.h"

namespace FWY {
namespace {

// Device copies between buffers and textures want 256-byte row pitches.
constexpr std::size_t kRowAlignment = 256;

// A frame whose pixels sit in one device buffer that it owns. CompletionEventFace supplies the
// device on which the test kernels run and new frames of the same kind are made. There is no host
// pointer to hand out, so PixelAccess reaches the pixels by staging the whole buffer.
class GPUVideoFrame final : public VideoFrameBase,
                            public IGPUVideoFrame,
                            public CompletionEventFace,
                            public IGPUVideoFrameMemoryAccess,
                            public IGPUTestKernelVideoFrame {
public:
    GPUVideoFrame(FramePicture picture, FrameLayout layout, std::shared_ptr<KSM::Device> device,
                  std::unique_ptr<GPUBuffer> buffer)
        : VideoFrameBase(std::move(picture), std::move(layout), false),
          CompletionEventFace(std::move(device)),
          buffer_(std::move(buffer))
    {
        // Runs once the bases and the buffer are in place, so a constructor that throws earlier
        // leaves the live count unchanged; the destructor takes the one back.
        CountFrame(+1);
    }
    ~GPUVideoFrame() override { CountFrame(-1); }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        // The casts below matter because the result is a void pointer: with several base classes
        // an interface can have its own address inside the object, and a plain this could point at
        // the wrong one.
        if (void* face = QueryCommonInterface(id))
            return face;
        if (id == IGPUVideoFrame::kInterfaceID)
            return static_cast<IGPUVideoFrame*>(this);
        if (id == ICompletionEventVideoFrame::kInterfaceID)
            return static_cast<ICompletionEventVideoFrame*>(this);
        if (id == IGPUVideoFrameMemoryAccess::kInterfaceID)
            return static_cast<IGPUVideoFrameMemoryAccess*>(this);
        if (id == IGPUTestKernelVideoFrame::kInterfaceID)
            return static_cast<IGPUTestKernelVideoFrame*>(this);
        return nullptr;
    }

    void* GetGPUBuffer() const override { return buffer_->GetNative(); }
    // Includes the row padding, as this is the size the buffer was allocated with.
    std::size_t GetGPUBufferSize() const override { return GetLayout().size; }

    std::int32_t RunWriteTest() override
    {
        if (TestKernelsFault())
            *static_cast<volatile int*>(nullptr) = 1;
        return RunTestKernel(*GetDevice(), GetGPUBuffer(), GetGPUBufferSize(), TestKernel::Write);
    }
    std::int32_t RunReduceTest() override
    {
        return RunTestKernel(*GetDevice(), GetGPUBuffer(), GetGPUBufferSize(), TestKernel::Reduce);
    }

    std::int32_t CreateFrameOfSameKind(qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame) const override
    {
        // The same picture on the same device in a new buffer; the pixels are neither copied nor
        // cleared.
        return MakeGPUFrame(GetDevice(), GetPicture(), false, frame);
    }

private:
    // Members are destroyed before base classes, so the buffer is released while the base still
    // holds the device.
    std::unique_ptr<GPUBuffer> buffer_;
};

} // namespace

std::int32_t MakeGPUFrame(const std::shared_ptr<KSM::Device>& device, const FramePicture& picture, bool clearPixels,
                          qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    // A failure on any path below leaves the caller with an empty reference instead of its earlier
    // frame.
    frame.reset();
    if (FrameCreationFails())
        return kResult_Failed;
    if (!device || picture.width <= 0 || picture.height <= 0)
        return kResult_InvalidArgument;
    FrameLayout layout;
    if (!ComputeFrameLayout(picture.format, picture.width, picture.height, kRowAlignment, layout))
        return kResult_NotSupported;
    std::unique_ptr<GPUBuffer> buffer;
    const std::int32_t result = AllocateGPUBuffer(*device, layout.size, clearPixels, buffer);
    if (result < 0)
        return result;
    // Making the frame may throw. The buffer is then still owned by a unique_ptr, here or in the
    // constructor, and is released without further code.
    try {
        frame = qivcore::allocator::MakeShared<GPUVideoFrame>(picture, std::move(layout), device, std::move(buffer));
    } catch (...) {
        return kResult_OutOfMemory;
    }
    return kResult_Success;
}

// The unnamed parameters are accepted and ignored. Presentation time and duration keep the
// defaults of FramePicture, since nothing here sets them.
std::int32_t CreateGPUVideoFrame(const std::shared_ptr<KSM::Device>& device, qivmediatypes::PixelFormat format,
                                 int width, int height, qivmediatypes::PixelAspectRatio pixelAspectRatio,
                                 MVN::FieldType fieldType, qivcore::geom::PointT<int> origin,
                                 const qivmediatypes::color::ColorSpace& colorSpace, std::uint64_t, std::uint64_t,
                                 std::uint64_t, const std::shared_ptr<void>&,
                                 const qivcore::classref::InterfaceRef<MVN::IVideoFrame>&, bool clearPixels,
                                 qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    FramePicture picture;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    picture.origin = origin;
    picture.pixelAspectRatio = pixelAspectRatio;
    picture.fieldType = fieldType;
    picture.colorSpace = colorSpace;
    return MakeGPUFrame(device, picture, clearPixels, frame);
}

} // namespace FWY

// Frames in host memory.
#include <cstring>

#include "Framewyn/Framewyn.h"
#include "HostFrameMemory.h"
#include "Kestrum/Kestrum.h"
#include "Library.h"
#include "VideoFrameBase.h"
#include "qivcore/allocator.h"

namespace FWY {
namespace {

constexpr std::size_t kRowAlignment = kHostFrameAlignment;

// Owns one block of host memory that holds its planes. A frame read back from a device also
// carries that device and a completion event, and its pixels should not be used before
// CompleteHostAccess has waited.
class HostVideoFrame final : public VideoFrameBase,
                             public IVideoFrameMemoryAccess,
                             public IHostVideoFrame,
                             public CompletionEventFace {
public:
    // Takes over memory, which must come from AllocateHostFrameMemory with layout.size bytes. A
    // null sourceDevice hides the completion interface.
    HostVideoFrame(FramePicture picture, FrameLayout layout, bool bottomUp, void* memory,
                   std::shared_ptr<KSM::Device> sourceDevice)
        : VideoFrameBase(std::move(picture), std::move(layout), bottomUp),
          CompletionEventFace(std::move(sourceDevice)),
          memory_(memory)
    {
        CountFrame(+1);
    }
    ~HostVideoFrame() override
    {
        // The size has to equal the one requested, because large blocks are kept under it and
        // handed out for that size again. The layout is still alive here, as bases are destroyed
        // after this body.
        FreeHostFrameMemory(memory_, GetLayout().size);
        CountFrame(-1);
    }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (void* face = QueryCommonInterface(id))
            return face;
        if (id == IVideoFrameMemoryAccess::kInterfaceID)
            return static_cast<IVideoFrameMemoryAccess*>(this);
        if (id == IHostVideoFrame::kInterfaceID)
            return static_cast<IHostVideoFrame*>(this);
        // Only a frame read back from a device depends on a device's work.
        if (id == ICompletionEventVideoFrame::kInterfaceID && GetDevice())
            return static_cast<ICompletionEventVideoFrame*>(this);
        return nullptr;
    }

    // Plane 0's offset is added here but not in GetMemoryBlock. PixelAccess::Open adds plane
    // offsets itself and so needs the bare block.
    void* GetPixelData() override { return GetPlaneData(0); }
    void* GetMemoryBlock() override { return memory_; }
    std::size_t GetDataSize() const override { return GetLayout().size; }
    void* GetPlaneData(int plane) override
    {
        // An index that is not a plane gives null instead of an address outside the block.
        return IsPlane(plane) ? static_cast<unsigned char*>(memory_) + GetPlaneOffset(plane) : nullptr;
    }

    std::int32_t CompleteHostAccess() override
    {
        WaitForCompletion();
        return kResult_Success;
    }

    std::int32_t CreateFrameOfSameKind(qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame) const override
    {
        // The null device makes the new frame a plain host frame even when this one was read back
        // from a device. Row order is kept; pixels are not copied.
        return MakeHostFrame(GetPicture(), false, IsBottomUp(), nullptr, frame);
    }

private:
    void* memory_;
};

} // namespace

FramePicture PictureOf(const MVN::IVideoFrame& frame)
{
    FramePicture picture;
    picture.format = frame.GetPixelFormat();
    picture.width = frame.GetWidth();
    picture.height = frame.GetHeight();
    picture.origin = frame.GetOrigin();
    picture.pixelAspectRatio = frame.GetPixelAspectRatio();
    picture.fieldType = frame.GetFieldType();
    picture.colorSpace = frame.GetColorSpace();
    picture.presentationTime = frame.GetPresentationTime();
    picture.duration = frame.GetDuration();
    return picture;
}

// The event is dropped after the wait, so a second call returns at once.
void CompletionEventFace::WaitForCompletion()
{
    if (event_)
        event_->HostWait();
    event_.reset();
}

std::int32_t MakeHostFrame(const FramePicture& picture, bool clearPixels, bool bottomUp,
                           const std::shared_ptr<KSM::Device>& sourceDevice,
                           qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    frame.reset();
    if (FrameCreationFails())
        return kResult_Failed;
    FrameLayout layout;
    if (picture.width <= 0 || picture.height <= 0)
        return kResult_InvalidArgument;
    if (!ComputeFrameLayout(picture.format, picture.width, picture.height, kRowAlignment, layout))
        return kResult_NotSupported;
    // Kept apart because layout is moved into the frame below and the catch block still needs the
    // size.
    const std::size_t bytes = layout.size;
    void* memory = AllocateHostFrameMemory(bytes);
    if (!memory)
        return kResult_OutOfMemory;
    // Without clearing, a recycled block still holds an earlier frame's bytes. Zero is not black
    // in the Y'CbCr formats: chroma 0 is far from the neutral 128 and decodes to green.
    if (clearPixels)
        std::memset(memory, 0, bytes);
    try {
        frame = qivcore::allocator::MakeShared<HostVideoFrame>(picture, std::move(layout), bottomUp, memory,
                                                               sourceDevice);
    } catch (...) {
        // A frame whose constructor threw never runs its destructor, so the block has to be given
        // back here.
        FreeHostFrameMemory(memory, bytes);
        return kResult_OutOfMemory;
    }
    return kResult_Success;
}

// Origin, field type and times keep the defaults of FramePicture.
std::int32_t CreateVideoFrame(qivmediatypes::PixelFormat format, int width, int height,
                              qivmediatypes::PixelAspectRatio pixelAspectRatio,
                              const qivmediatypes::color::ColorSpace& colorSpace, bool clearPixels, bool bottomUp,
                              qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    FramePicture picture;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    picture.pixelAspectRatio = pixelAspectRatio;
    picture.colorSpace = colorSpace;
    return MakeHostFrame(picture, clearPixels, bottomUp, nullptr, frame);
}

} // namespace FWY

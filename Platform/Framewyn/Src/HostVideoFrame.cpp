// Frames in host memory.
#include <malloc.h>

#include <cstring>

#include "Framewyn/Framewyn.h"
#include "Library.h"
#include "VideoFrameBase.h"
#include "qivcore/allocator.h"

namespace FWY {
namespace {

constexpr std::size_t kRowAlignment = 64;

class HostVideoFrame final : public VideoFrameBase, public IVideoFrameMemoryAccess {
public:
    HostVideoFrame(FramePicture picture, FrameLayout layout, bool bottomUp, void* memory)
        : VideoFrameBase(std::move(picture), std::move(layout), bottomUp), memory_(memory)
    {
    }
    ~HostVideoFrame() override { _aligned_free(memory_); }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        if (void* face = QueryCommonInterface(id))
            return face;
        if (id == IVideoFrameMemoryAccess::kInterfaceID)
            return static_cast<IVideoFrameMemoryAccess*>(this);
        return nullptr;
    }

    void* GetPixelData() override { return memory_; }
    std::size_t GetDataSize() const override { return GetLayout().size; }
    void* GetPlaneData(int plane) override
    {
        return IsPlane(plane) ? static_cast<unsigned char*>(memory_) + GetPlaneOffset(plane) : nullptr;
    }

private:
    void* memory_;
};

} // namespace

std::int32_t CreateVideoFrame(qivmediatypes::PixelFormat format, int width, int height,
                              qivmediatypes::PixelAspectRatio pixelAspectRatio,
                              const qivmediatypes::color::ColorSpace& colorSpace, bool clearPixels, bool bottomUp,
                              qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame)
{
    frame.reset();
    if (FrameCreationFails())
        return kResult_Failed;
    FrameLayout layout;
    if (width <= 0 || height <= 0)
        return kResult_InvalidArgument;
    if (!ComputeFrameLayout(format, width, height, kRowAlignment, layout))
        return kResult_NotSupported;
    void* memory = _aligned_malloc(layout.size, kRowAlignment);
    if (!memory)
        return kResult_OutOfMemory;
    if (clearPixels)
        std::memset(memory, 0, layout.size);

    FramePicture picture;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    picture.pixelAspectRatio = pixelAspectRatio;
    picture.colorSpace = colorSpace;
    try {
        frame = qivcore::allocator::MakeShared<HostVideoFrame>(std::move(picture), std::move(layout), bottomUp, memory);
    } catch (...) {
        _aligned_free(memory);
        return kResult_OutOfMemory;
    }
    return kResult_Success;
}

} // namespace FWY

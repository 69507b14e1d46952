#pragma once
// The picture properties and plane layout that host and GPU frames share.
#include <memory>

#include "FrameLayout.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Mervane/VideoFrame.h"

namespace FWY {

struct FramePicture {
    qivmediatypes::PixelFormat format = 0;
    int width = 0;
    int height = 0;
    qivcore::geom::PointT<int> origin;
    qivmediatypes::PixelAspectRatio pixelAspectRatio;
    MVN::FieldType fieldType = MVN::kFieldType_Progressive;
    qivmediatypes::color::ColorSpace colorSpace;
    std::int64_t presentationTime = 0;
    std::int64_t duration = 0;
};

// The picture of a frame, for making another frame like it.
FramePicture PictureOf(const MVN::IVideoFrame& frame);

class VideoFrameBase : public MVN::IVideoFrame, public IVideoFrame2DPixelMemoryAccess {
public:
    VideoFrameBase(FramePicture picture, FrameLayout layout, bool bottomUp)
        : picture_(std::move(picture)), layout_(std::move(layout)), bottomUp_(bottomUp)
    {
    }

    qivmediatypes::PixelFormat GetPixelFormat() const override { return picture_.format; }
    int GetWidth() const override { return picture_.width; }
    int GetHeight() const override { return picture_.height; }
    qivcore::geom::PointT<int> GetOrigin() const override { return picture_.origin; }
    qivcore::geom::RectT<int> GetRect() const override
    {
        return {picture_.origin.x, picture_.origin.y, picture_.width, picture_.height};
    }
    qivmediatypes::PixelAspectRatio GetPixelAspectRatio() const override { return picture_.pixelAspectRatio; }
    MVN::FieldType GetFieldType() const override { return picture_.fieldType; }
    void SetFieldType(MVN::FieldType fieldType) override { picture_.fieldType = fieldType; }
    std::int64_t GetPresentationTime() const override { return picture_.presentationTime; }
    void SetPresentationTime(std::int64_t ticks) override { picture_.presentationTime = ticks; }
    std::int64_t GetDuration() const override { return picture_.duration; }
    void SetDuration(std::int64_t ticks) override { picture_.duration = ticks; }
    const qivmediatypes::color::ColorSpace& GetColorSpace() const override { return picture_.colorSpace; }

    std::int32_t GetRowBytes() const override { return GetPlaneRowBytes(0); }
    int GetPlaneCount() const override { return static_cast<int>(layout_.planes.size()); }
    std::int32_t GetPlaneRowBytes(int plane) const override
    {
        if (!IsPlane(plane))
            return 0;
        const auto bytes = static_cast<std::int32_t>(layout_.planes[plane].rowBytes);
        return bottomUp_ ? -bytes : bytes;
    }
    int GetPlaneWidth(int plane) const override { return IsPlane(plane) ? layout_.planes[plane].width : 0; }
    int GetPlaneHeight(int plane) const override { return IsPlane(plane) ? layout_.planes[plane].height : 0; }
    std::size_t GetPlaneOffset(int plane) const override
    {
        if (!IsPlane(plane))
            return 0;
        const PlaneLayout& p = layout_.planes[plane];
        // Bottom-up rows: the top row is the last one of the plane's block.
        return bottomUp_ ? p.start + p.rowBytes * static_cast<std::size_t>(p.height - 1) : p.start;
    }

    const FramePicture& GetPicture() const { return picture_; }
    const FrameLayout& GetLayout() const { return layout_; }
    bool IsBottomUp() const { return bottomUp_; }

protected:
    bool IsPlane(int plane) const { return plane >= 0 && plane < static_cast<int>(layout_.planes.size()); }

    // The faces every frame answers; null for any other identifier.
    void* QueryCommonInterface(const qivcore::classref::ClassID& id)
    {
        if (id == MVN::IVideoFrame::kInterfaceID)
            return static_cast<MVN::IVideoFrame*>(this);
        if (id == IVideoFrame2DPixelMemoryAccess::kInterfaceID)
            return static_cast<IVideoFrame2DPixelMemoryAccess*>(this);
        return nullptr;
    }

private:
    FramePicture picture_;
    const FrameLayout layout_;
    const bool bottomUp_;
};

// The completion-event face of GPU frames and of host frames read back from a device.
class CompletionEventFace : public ICompletionEventVideoFrame {
public:
    explicit CompletionEventFace(std::shared_ptr<KSM::Device> device) : device_(std::move(device)) {}

    std::shared_ptr<KSM::Device> GetDevice() const override { return device_; }
    void SetCompletionEvent(std::shared_ptr<KSM::ComputeEvent> event) override { event_ = std::move(event); }
    std::shared_ptr<KSM::ComputeEvent> GetCompletionEvent() const override { return event_; }

protected:
    // Waits for the completion event and drops it; what the host reads after is complete.
    void WaitForCompletion();

private:
    // A GPU frame keeps its device alive for as long as its buffer lives.
    const std::shared_ptr<KSM::Device> device_;
    std::shared_ptr<KSM::ComputeEvent> event_;
};

// Makers behind the public Create functions; they take the whole picture (origin, field type
// and times included). sourceDevice marks a host frame read back from that device.
std::int32_t MakeHostFrame(const FramePicture& picture, bool clearPixels, bool bottomUp,
                           const std::shared_ptr<KSM::Device>& sourceDevice,
                           qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);
std::int32_t MakeGPUFrame(const std::shared_ptr<KSM::Device>& device, const FramePicture& picture, bool clearPixels,
                          qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);

} // namespace FWY

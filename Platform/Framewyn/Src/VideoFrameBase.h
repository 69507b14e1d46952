#pragma once
// The picture properties and plane layout that host and GPU frames share.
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
};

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

    const FrameLayout& GetLayout() const { return layout_; }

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
    const FramePicture picture_;
    const FrameLayout layout_;
    const bool bottomUp_;
};

} // namespace FWY

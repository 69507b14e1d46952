#pragma once
// A video frame of a format and size with no pixels, for tests that only pass frames along.
#include "Mervane/VideoFrame.h"
#include "qivcore/classref.h"
#include "qivmediatypes/ColorSpace.h"

#include <cstdint>

namespace VTLTest {

// A frame of a format and size with no pixels of its own; subclasses add the memory interfaces
// a test needs (QueryInterface answers only IVideoFrame here).
class StubFrame : public MVN::IVideoFrame {
public:
    StubFrame(qivmediatypes::PixelFormat format, int width, int height)
        : format_(format), width_(width), height_(height)
    {
    }
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == MVN::IVideoFrame::kInterfaceID ? static_cast<MVN::IVideoFrame*>(this) : nullptr;
    }
    qivmediatypes::PixelFormat GetPixelFormat() const override { return format_; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    qivcore::geom::PointT<int> GetOrigin() const override { return {}; }
    qivcore::geom::RectT<int> GetRect() const override { return {0, 0, width_, height_}; }
    qivmediatypes::PixelAspectRatio GetPixelAspectRatio() const override { return {}; }
    MVN::FieldType GetFieldType() const override { return fieldType_; }
    void SetFieldType(MVN::FieldType fieldType) override { fieldType_ = fieldType; }
    std::int64_t GetPresentationTime() const override { return 0; }
    void SetPresentationTime(std::int64_t) override {}
    std::int64_t GetDuration() const override { return 0; }
    void SetDuration(std::int64_t) override {}
    const qivmediatypes::color::ColorSpace& GetColorSpace() const override { return colorSpace_; }
    std::int32_t CreateFrameOfSameKind(qivcore::classref::InterfaceRef<MVN::IVideoFrame>&) const override { return -1; }

private:
    qivmediatypes::PixelFormat format_;
    int width_;
    int height_;
    MVN::FieldType fieldType_ = MVN::kFieldType_Progressive;
    qivmediatypes::color::ColorSpace colorSpace_;
};

} // namespace VTLTest

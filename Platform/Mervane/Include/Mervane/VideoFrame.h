#pragma once
#include <cstdint>

#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/PixelAspectRatio.h"
#include "qivmediatypes/PixelFormat.h"

namespace MVN {

// How the rows of a frame belong to fields.
enum FieldType : std::int32_t {
    kFieldType_Progressive = 0,
    kFieldType_UpperFieldFirst = 1,
    kFieldType_LowerFieldFirst = 2,
};

// A video frame: its picture properties. Frames answer further interfaces for their memory
// (the video-frame library's memory-access interfaces).
class IVideoFrame : public virtual qivcore::classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(IVideoFrame, "{FDD15F19-44DB-4C76-B69F-2314A0DC96B5}");
    ~IVideoFrame() override = default;

    virtual qivmediatypes::PixelFormat GetPixelFormat() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Where the frame's top-left pixel lies in the picture it belongs to.
    virtual qivcore::geom::PointT<int> GetOrigin() const = 0;
    // Origin and size together.
    virtual qivcore::geom::RectT<int> GetRect() const = 0;
    virtual qivmediatypes::PixelAspectRatio GetPixelAspectRatio() const = 0;
    virtual FieldType GetFieldType() const = 0;
    virtual void SetFieldType(FieldType fieldType) = 0;
    // When the frame is shown and for how long, in ticks of qivmediatypes::FrameRate; 0 when
    // unknown. Copies made by the frame manipulators carry both over.
    virtual std::int64_t GetPresentationTime() const = 0;
    virtual void SetPresentationTime(std::int64_t ticks) = 0;
    virtual std::int64_t GetDuration() const = 0;
    virtual void SetDuration(std::int64_t ticks) = 0;
    virtual const qivmediatypes::color::ColorSpace& GetColorSpace() const = 0;

    // A new frame of the same kind: same memory (host, or the same GPU device), pixel format,
    // size, origin, pixel aspect ratio, field type, colour space and times; its pixels are not
    // copied. Negative on failure, the reference then stays empty.
    virtual std::int32_t CreateFrameOfSameKind(qivcore::classref::InterfaceRef<IVideoFrame>& frame) const = 0;
};

} // namespace MVN

/*
 * Copies, converts, resizes, deinterlaces and blends video frames held in host memory or in GPU
 * buffers. Most entry points check their arguments, describe the work in a CopyRequest and hand it
 * to Transfer, which tries a GPU buffer copy, then a row copy, then a direct luma-chroma
 * conversion, and last a route through decoded images. DeinterlaceFrame and Composite work on
 * decoded images themselves. Wherever pixels are written through a PixelAccess, the order is Open,
 * write, Commit, and an early return leaves out the Commit. Transfer does not set presentation
 * times or count successful copies; that is left to its callers.
 */
#include "Framewyn/FrameManipulators.h"

#include <algorithm>
#include <cstring>

#include "Framewyn/Framewyn.h"
#include "GPUMemory.h"
#include "ImageOps.h"
#include "Kestrum/Kestrum.h"
#include "Library.h"
#include "PixelAccess.h"
#include "VideoFrameBase.h"
#include "YUVToBGRA.h"

namespace FWY {
namespace {

using qivcore::geom::RectT;
using qivmediatypes::PixelFormat;

// How the rows of the source are taken when it is resized.
enum class FieldMode { Progressive, SeparateFields, FirstField0, FirstField1 };

// Both rectangles are in pixels counted from the frame's own corner, so a frame's origin must be
// taken off first, as ToPixels does. An empty source rectangle asks Transfer to clear the
// destination rectangle; an empty destination rectangle is refused.
struct CopyRequest {
    RectT<int> sourceRect;      // source pixel coordinates
    RectT<int> destinationRect; // destination pixel coordinates
    // When false, pixel values pass through unchanged even if the two frames name different color
    // spaces.
    bool convertColors = true;
    FieldMode fields = FieldMode::Progressive;
};

// The result is null when the frame lacks the interface, so a caller must be ready for a null
// device.
std::shared_ptr<KSM::Device> DeviceOf(const FrameRef& frame)
{
    qivcore::classref::InterfaceRef<ICompletionEventVideoFrame> completion(frame);
    return completion ? completion->GetDevice() : nullptr;
}

bool IsGPUFrame(const FrameRef& frame) { return bool(qivcore::classref::InterfaceRef<IGPUVideoFrame>(frame)); }

RectT<int> WholeFrame(const MVN::IVideoFrame& frame) { return {0, 0, frame.GetWidth(), frame.GetHeight()}; }

// A rectangle of bounds coordinates in the frame's pixel coordinates, clipped to the frame.
RectT<int> ToPixels(const MVN::IVideoFrame& frame, const RectT<int>& rect)
{
    // With origin (10, 20), a 100 x 50 frame and a 40 x 40 rect at (0, 0), left and top clip from
    // -10 and -20 to 0, right becomes 30 and bottom 20, giving {0, 0, 30, 20}.
    const qivcore::geom::PointT<int> origin = frame.GetOrigin();
    const int left = std::max(rect.left - origin.x, 0);
    const int top = std::max(rect.top - origin.y, 0);
    // The far edges are worked out from the unclipped near edges, so cutting off the left or top
    // shortens the rectangle instead of sliding it.
    const int right = std::min(rect.left - origin.x + rect.width, frame.GetWidth());
    const int bottom = std::min(rect.top - origin.y + rect.height, frame.GetHeight());
    // A rectangle that misses the frame becomes all zeros, never a negative size, so callers can
    // detect a miss by testing the width alone.
    if (right <= left || bottom <= top)
        return {0, 0, 0, 0};
    return {left, top, right - left, bottom - top};
}

void TakeTimes(const MVN::IVideoFrame& source, MVN::IVideoFrame& destination)
{
    destination.SetPresentationTime(source.GetPresentationTime());
    destination.SetDuration(source.GetDuration());
}

// Same format and size, no colour change and no resizing: the bytes move as they are.
bool IsPlainCopy(const MVN::IVideoFrame& source, const MVN::IVideoFrame& destination, const CopyRequest& request)
{
    // Equal frame sizes are not enough: both rectangles must also cover their whole frames,
    // because the fast paths that rely on this test ignore the rectangles.
    return source.GetPixelFormat() == destination.GetPixelFormat() && source.GetWidth() == destination.GetWidth() &&
           source.GetHeight() == destination.GetHeight() && request.sourceRect == WholeFrame(source) &&
           request.destinationRect == WholeFrame(destination) &&
           (!request.convertColors || !NeedsColorConversion(source.GetColorSpace(), destination.GetColorSpace()));
}

// No resizing and no colour change between a luma-chroma source and a drawing-format
// destination: the bytes are converted directly, without the float path.
bool IsDirectConversion(const MVN::IVideoFrame& source, const MVN::IVideoFrame& destination,
                        const CopyRequest& request)
{
    // At one size, the fields of an interlaced copy are copied as they are.
    const bool fieldsKept = request.fields == FieldMode::Progressive || request.fields == FieldMode::SeparateFields;
    // The sizes compared are those of the rectangles, not of the frames, so a crop or a copy into
    // part of a larger destination still qualifies. The two first-field modes are kept out because
    // their missing rows have to be built in ShapeSource.
    return fieldsKept && request.sourceRect.width > 0 && request.sourceRect.height > 0 &&
           request.sourceRect.width == request.destinationRect.width &&
           request.sourceRect.height == request.destinationRect.height &&
           (!request.convertColors || !NeedsColorConversion(source.GetColorSpace(), destination.GetColorSpace())) &&
           IsYUVToBGRAConversion(source.GetPixelFormat(), destination.GetPixelFormat());
}

// The caller must have checked that both sides have the same number of planes, since the loop
// indexes the destination by the source's count.
void CopyPlanes(const PixelAccess& from, PixelAccess& to)
{
    // Row by row: the two frames may differ in pitch and in row order.
    for (int plane = 0; plane < from.PlaneCount(); ++plane) {
        const PlaneView& in = from.Plane(plane);
        const PlaneView& out = to.Plane(plane);
        // Pitch is negative for one of the two row orders, so magnitudes are compared. Pitches of
        // 7680 and -8192 give 7680 bytes per row, which stays within both rows.
        const std::size_t rowBytes = static_cast<std::size_t>(std::min(std::abs(in.pitch), std::abs(out.pitch)));
        for (int row = 0; row < in.height; ++row)
            std::memcpy(out.Row(row), in.Row(row), rowBytes);
    }
}

// Returns a picture of exactly the destination rectangle's size; Transfer's final row copy depends
// on that.
Image ShapeSource(const Image& decoded, const CopyRequest& request)
{
    const RectT<int>& from = request.sourceRect;
    const int w = request.destinationRect.width;
    const int h = request.destinationRect.height;
    switch (request.fields) {
        case FieldMode::SeparateFields:
            // Resampling by fields works on a whole picture only; a cropped source leaves the
            // switch and is resampled as one progressive picture.
            if (from == RectT<int>{0, 0, decoded.width, decoded.height})
                return ResampleFields(decoded, w, h);
            break;
        case FieldMode::FirstField0:
        case FieldMode::FirstField1: {
            // The first-field modes ignore the source rectangle and use the whole picture, which
            // matches CopyFrameWithFields, where they are set together with a whole-frame request.
            const Image field = ExtractField(decoded, request.fields == FieldMode::FirstField0 ? 0 : 1);
            if (decoded.height == h && decoded.width == w) {
                // Same size: the kept rows stay exact, the others are interpolated.
                Image out = decoded;
                Deinterlace(out, request.fields == FieldMode::FirstField0 ? 0 : 1);
                return out;
            }
            // Only the kept field is stretched to the full height, so rows taken at the other
            // moment in time do not mix into the result.
            return Resample(field, {0, 0, field.width, field.height}, w, h);
        }
        case FieldMode::Progressive: break;
    }
    return Resample(decoded, from, w, h);
}

// The one copy behind every manipulator.
std::int32_t Transfer(const FrameRef& source, const FrameRef& destination, const CopyRequest& request)
{
    // Tested ahead of the arguments, so when it reports true even a null frame yields
    // kResult_Failed.
    if (FrameCopyFails())
        return kResult_Failed;
    if (!source || !destination || source == destination)
        return kResult_InvalidArgument;
    if (request.destinationRect.width <= 0 || request.destinationRect.height <= 0)
        return kResult_InvalidArgument;
    // These stay null for host frames, which sends any copy with a host side past the buffer copy
    // below to the PixelAccess paths.
    const std::shared_ptr<KSM::Device> sourceDevice = IsGPUFrame(source) ? DeviceOf(source) : nullptr;
    const std::shared_ptr<KSM::Device> destinationDevice = IsGPUFrame(destination) ? DeviceOf(destination) : nullptr;

    if (IsPlainCopy(*source, *destination, request) && sourceDevice && sourceDevice == destinationDevice) {
        // Same format and size on one device give the same layout, so one buffer copy does it.
        qivcore::classref::InterfaceRef<IGPUVideoFrameMemoryAccess> from(source), to(destination);
        // A byte-for-byte copy needs identical layouts, and buffers of different length show that
        // the layouts differ.
        if (from->GetGPUBufferSize() != to->GetGPUBufferSize())
            return kResult_NotSupported;
        return CopyGPUBuffer(*sourceDevice, from->GetGPUBuffer(), to->GetGPUBuffer(), from->GetGPUBufferSize());
    }

    PixelAccess in, out;
    // The second argument of Open says whether the present contents are needed: true for a source,
    // false for a destination about to be overwritten completely.
    std::int32_t result = in.Open(source, true);
    if (result < 0)
        return result;
    const bool whole = request.destinationRect == WholeFrame(*destination);
    // Reached for plain copies where at least one side is a host frame or the devices differ, so
    // the bytes go through host-visible rows.
    if (IsPlainCopy(*source, *destination, request)) {
        result = out.Open(destination, false);
        if (result < 0)
            return result;
        if (in.PlaneCount() != out.PlaneCount())
            return kResult_NotSupported;
        CopyPlanes(in, out);
        return out.Commit();
    }
    if (IsDirectConversion(*source, *destination, request)) {
        // The destination is read only to keep its other pixels (a GPU frame is written whole).
        result = out.Open(destination, !whole);
        if (result < 0)
            return result;
        ConvertYUVToBGRA(in, request.sourceRect, out, request.destinationRect);
        return out.Commit();
    }
    // The general route: decode the source, shape it to the destination size, convert its colors,
    // place it in a full-size target and encode that. The destination's format is checked here,
    // before the destination is opened.
    Image picture;
    if (!DecodeImage(in, picture) || !IsCodecFormat(destination->GetPixelFormat()))
        return kResult_NotSupported;
    // A partly written destination keeps its other pixels, so it is read first.
    result = out.Open(destination, !whole);
    if (result < 0)
        return result;
    // The target always has the size of the whole destination. For a whole copy its first contents
    // do not matter, because the part below covers every pixel; otherwise they are decoded from
    // the destination.
    Image target(destination->GetWidth(), destination->GetHeight());
    if (!whole && !DecodeImage(out, target))
        return kResult_NotSupported;

    Image part;
    // CopyFrameRect gets here when its source rectangle lies outside the frame: the destination
    // rectangle is then filled with zero in all four channels instead of being left alone.
    if (request.sourceRect.width <= 0 || request.sourceRect.height <= 0) {
        part = Image(request.destinationRect.width, request.destinationRect.height);
        std::fill(part.pixels.begin(), part.pixels.end(), Pixel{0, 0, 0, 0});
    } else {
        // Resizing comes before the color conversion, so it blends values of the source's color
        // space.
        part = ShapeSource(picture, request);
        if (request.convertColors)
            ConvertColorSpace(part, source->GetColorSpace(), destination->GetColorSpace());
    }
    // No bounds are checked here. The destination rectangle must lie inside the target, which
    // holds because callers pass a whole frame or a rectangle clipped by ToPixels.
    for (int y = 0; y < part.height; ++y)
        std::copy_n(&part.At(0, y), part.width,
                    &target.At(request.destinationRect.left, request.destinationRect.top + y));
    if (!EncodeImage(target, out))
        return kResult_NotSupported;
    return out.Commit();
}

// Dereferences both frames, so callers must rule out null first. If the frames differ in size, the
// request it builds is a resize.
CopyRequest WholeCopy(const FrameRef& source, const FrameRef& destination,
                      const qivmediatypes::color::ColorManagementSettings& settings)
{
    CopyRequest request;
    request.sourceRect = WholeFrame(*source);
    request.destinationRect = WholeFrame(*destination);
    request.convertColors = settings.enabled;
    return request;
}

std::int32_t CopySameSize(const FrameRef& source, const FrameRef& destination,
                          const qivmediatypes::color::ColorManagementSettings& settings)
{
    // The sizes are compared here because Transfer would not refuse a mismatch but scale the
    // picture to fit.
    if (!source || !destination || source == destination || source->GetWidth() != destination->GetWidth() ||
        source->GetHeight() != destination->GetHeight())
        return kResult_InvalidArgument;
    const std::int32_t result = Transfer(source, destination, WholeCopy(source, destination, settings));
    // Times move only after a successful transfer, so a failed copy keeps the destination's old
    // times.
    if (result >= 0) {
        TakeTimes(*source, *destination);
        CountSuccessfulCopy();
    }
    return result;
}

// Both the "any" and the "invalid" format mean that the caller has no wish, and the frame's own
// format is kept.
PixelFormat ChosenFormat(PixelFormat asked, PixelFormat own)
{
    return asked == qivmediatypes::kPixelFormat_Any || asked == qivmediatypes::kPixelFormat_Invalid ? own : asked;
}

} // namespace

namespace VideoFrameManipulators {

std::int32_t CopyFrame(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality,
                       const qivmediatypes::color::ColorManagementSettings& settings)
{
    if (FrameCopyFails())
        return kResult_Failed;
    // Host frames only; the function of the same name in GPUFrameManipulators takes the GPU pairs.
    if (IsGPUFrame(source) || IsGPUFrame(destination))
        return kResult_NotSupported;
    return CopySameSize(source, destination, settings);
}

std::int32_t CopyFrameWithFields(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality,
                                 MVN::FieldType fieldType,
                                 const qivmediatypes::color::ColorManagementSettings& settings)
{
    if (FrameCopyFails())
        return kResult_Failed;
    // A null frame gives kResult_InvalidArgument, while two valid frames with a GPU frame among
    // them give kResult_NotSupported.
    if (!source || !destination || IsGPUFrame(source) || IsGPUFrame(destination))
        return source && destination ? kResult_NotSupported : kResult_InvalidArgument;
    CopyRequest request = WholeCopy(source, destination, settings);
    // An interlaced copy into a progressive destination keeps the field that comes first and
    // rebuilds the rest: field 0 for upper field first, field 1 otherwise. If the destination is
    // interlaced too, both fields are kept apart while scaling.
    if (fieldType != MVN::kFieldType_Progressive) {
        if (destination->GetFieldType() == MVN::kFieldType_Progressive)
            request.fields =
                fieldType == MVN::kFieldType_UpperFieldFirst ? FieldMode::FirstField0 : FieldMode::FirstField1;
        else
            request.fields = FieldMode::SeparateFields;
    }
    const std::int32_t result = Transfer(source, destination, request);
    if (result >= 0) {
        TakeTimes(*source, *destination);
        CountSuccessfulCopy();
    }
    return result;
}

FrameRef MakeWriteableVideoFrame(const FrameRef& frame, qivmediatypes::RenderQuality)
{
    FrameRef copy;
    if (!frame || IsGPUFrame(frame))
        return copy;
    // The frame itself creates the copy, and CopySameSize then fills in pixels and times. If
    // either step fails the caller gets a null reference, never a half-filled frame.
    if (frame->CreateFrameOfSameKind(copy) < 0 || CopySameSize(frame, copy, {false}) < 0)
        copy.reset();
    return copy;
}

} // namespace VideoFrameManipulators

namespace GPUFrameManipulators {

FrameRef UploadFrameImmediate(const std::shared_ptr<KSM::Device>& device, const FrameRef& frame,
                              PixelFormat targetFormat, qivmediatypes::RenderQuality, const RectT<int>& rect)
{
    FrameRef uploaded;
    if (!device || !frame)
        return uploaded;
    // A rect without a positive width and height stands for the whole frame.
    const bool whole = rect.width <= 0 || rect.height <= 0;
    FramePicture picture = PictureOf(*frame);
    picture.format = ChosenFormat(targetFormat, frame->GetPixelFormat());
    CopyRequest request;
    request.sourceRect = whole ? WholeFrame(*frame) : ToPixels(*frame, rect);
    if (request.sourceRect.width <= 0)
        return uploaded;
    // Nothing needs to move, so the caller receives the very same frame and not a copy; writing to
    // the result would change the input.
    if (whole && IsGPUFrame(frame) && DeviceOf(frame) == device && picture.format == frame->GetPixelFormat())
        return frame;
    // The crop keeps its place in bounds coordinates. A frame with origin (10, 20) and a rect at
    // (30, 40) gives a source corner of (20, 20), and adding the origin back gives (30, 40).
    if (!whole)
        picture.origin = {frame->GetOrigin().x + request.sourceRect.left, frame->GetOrigin().y + request.sourceRect.top};
    picture.width = request.sourceRect.width;
    picture.height = request.sourceRect.height;
    request.destinationRect = {0, 0, picture.width, picture.height};
    if (MakeGPUFrame(device, picture, false, uploaded) < 0 || Transfer(frame, uploaded, request) < 0)
        uploaded.reset();
    return uploaded;
}

FrameRef ReadBackFrame(const FrameRef& frame, PixelFormat format, const RectT<int>& bounds,
                       qivmediatypes::PixelAspectRatio pixelAspectRatio, MVN::FieldType fieldType,
                       qivmediatypes::RenderQuality, bool, PixelFormat,
                       const qivmediatypes::color::ColorSpace& colorSpace,
                       const qivmediatypes::color::ColorManagementSettings& settings)
{
    FrameRef host;
    if (!frame)
        return host;
    FramePicture picture = PictureOf(*frame);
    picture.format = ChosenFormat(format, frame->GetPixelFormat());
    // Bounds set the origin and size of the result but do not crop: the request below takes the
    // whole source, so 960 x 540 bounds on a 1920 x 1080 frame give a picture at half scale.
    if (bounds.width > 0 && bounds.height > 0) {
        picture.origin = {bounds.left, bounds.top};
        picture.width = bounds.width;
        picture.height = bounds.height;
    }
    picture.pixelAspectRatio = pixelAspectRatio;
    picture.fieldType = fieldType;
    // The requested color space is adopted only when conversion is enabled; otherwise the frame
    // would be labelled with a color space its values were never converted to.
    if (colorSpace.IsKnown() && settings.enabled)
        picture.colorSpace = colorSpace;
    if (MakeHostFrame(picture, false, false, DeviceOf(frame), host) < 0)
        return host;
    CopyRequest request = WholeCopy(frame, host, settings);
    // Rows of the two fields mix only when the height changes, so a change of width alone needs no
    // separate handling.
    if (fieldType != MVN::kFieldType_Progressive && frame->GetHeight() != picture.height)
        request.fields = FieldMode::SeparateFields;
    if (Transfer(frame, host, request) < 0)
        host.reset();
    return host;
}

std::int32_t CopyFrame(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality,
                       const qivmediatypes::color::ColorManagementSettings& settings)
{
    if (FrameCopyFails())
        return kResult_Failed;
    if (!IsGPUFrame(source) || !IsGPUFrame(destination))
        return source && destination ? kResult_NotSupported : kResult_InvalidArgument;
    // Refused here because Transfer would accept two devices and carry the pixels through host
    // memory.
    if (DeviceOf(source) != DeviceOf(destination))
        return kResult_NotSupported;
    return CopySameSize(source, destination, settings);
}

std::int32_t CopyFrameRect(const FrameRef& source, const RectT<int>& sourceRect, const FrameRef& destination,
                           const RectT<int>& destinationRect, qivmediatypes::RenderQuality)
{
    if (!source || !destination)
        return kResult_InvalidArgument;
    if (IsGPUFrame(source) && IsGPUFrame(destination) && DeviceOf(source) != DeviceOf(destination))
        return kResult_NotSupported;
    CopyRequest request;
    // Each rectangle is clipped to its own frame, and what is left of the source is resized to
    // what is left of the destination.
    request.sourceRect = ToPixels(*source, sourceRect);
    request.destinationRect = ToPixels(*destination, destinationRect);
    // The presentation time and duration of the destination stay as they were, unlike in a copy of
    // whole frames. Colors are converted whenever the two color spaces call for it, as no settings
    // are passed in.
    const std::int32_t result = Transfer(source, destination, request);
    if (result >= 0)
        CountSuccessfulCopy();
    return result;
}

std::int32_t DeinterlaceFrame(const FrameRef& frame, PKR_DeinterlaceField field)
{
    if (!frame || (field != PKR_DeinterlaceField_Upper && field != PKR_DeinterlaceField_Lower))
        return kResult_InvalidArgument;
    // Works in place: one access is opened for reading, and the finished picture is encoded back
    // through it.
    PixelAccess access;
    std::int32_t result = access.Open(frame, true);
    if (result < 0)
        return result;
    Image picture;
    if (!DecodeImage(access, picture))
        return kResult_NotSupported;
    // Upper maps to field 0 and lower to field 1, the same numbering that ShapeSource uses.
    Deinterlace(picture, field == PKR_DeinterlaceField_Upper ? 0 : 1);
    if (!EncodeImage(picture, access))
        return kResult_NotSupported;
    return access.Commit();
}

std::int32_t Composite(const FrameRef& frame, const FrameRef& background, const FrameRef& target, float opacity,
                       PKR_BlendMode blendMode)
{
    // Only background and target must match in size; the frame on top may have any size, as it is
    // placed by its origin.
    if (!frame || !background || !target || background->GetWidth() != target->GetWidth() ||
        background->GetHeight() != target->GetHeight())
        return kResult_InvalidArgument;
    if (blendMode != PKR_BlendMode_Over)
        return kResult_NotSupported;
    PixelAccess top, under;
    std::int32_t result = top.Open(frame, true);
    if (result >= 0)
        result = under.Open(background, true);
    if (result < 0)
        return result;
    Image over, picture;
    if (!DecodeImage(top, over) || !DecodeImage(under, picture) || !IsCodecFormat(target->GetPixelFormat()))
        return kResult_NotSupported;
    // Blending happens in the background's color space, so the top picture is brought there first
    // and the result is converted to the target's afterwards.
    ConvertColorSpace(over, frame->GetColorSpace(), background->GetColorSpace());
    // The offset is the difference of the origins: a frame at (110, 70) over a background at (100,
    // 50) lands at (10, 20). An opacity of 1.5 counts as 1.
    CompositeOver(over, picture, frame->GetOrigin().x - background->GetOrigin().x,
                  frame->GetOrigin().y - background->GetOrigin().y, std::clamp(opacity, 0.0f, 1.0f));
    ConvertColorSpace(picture, background->GetColorSpace(), target->GetColorSpace());
    PixelAccess out;
    // Opened without reading, since the encoded picture replaces every pixel of the target.
    result = out.Open(target, false);
    if (result < 0)
        return result;
    if (!EncodeImage(picture, out))
        return kResult_NotSupported;
    return out.Commit();
}

} // namespace GPUFrameManipulators
} // namespace FWY

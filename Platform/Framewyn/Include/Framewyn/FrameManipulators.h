#pragma once
// Operations on whole frames: copies with pixel-format and colour-space conversion, crops and
// scales, fields, compositing, and moving frames between host memory and a GPU device.
//
// GPU frames of OpenCL and DirectX devices are worked on through host memory; a copy between
// frames of one format and size on one device stays on the device. Results as in Framewyn.h. Known formats are converted through four float channels; a copy
// between frames of one format and size that needs no colour conversion moves the bytes as they
// are, whatever the format. Luma-chroma pixels copied into BGRA or BGRX at one size with no
// colour-space change are converted directly by fixed-point matrices, within two steps of the
// float path.
#include <cstdint>
#include <memory>

#include "Mervane/VideoFrame.h"
#include "Pictrel/Pictrel.h"
#include "qivcore/classref.h"
#include "qivcore/geom.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/PixelAspectRatio.h"
#include "qivmediatypes/PixelFormat.h"
#include "qivmediatypes/RenderQuality.h"

namespace KSM {
class Device;
}

namespace FWY {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

namespace VideoFrameManipulators {

// Host frames of one size: the pixels converted into the destination's pixel format and, when
// both colour spaces are known and colour management is enabled, into its colour space (through
// linear light, where 1.0 is SDR white and a PQ signal puts it at 100 cd/m2). The destination
// keeps its own picture properties and takes the source's times.
std::int32_t CopyFrame(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality quality,
                       const qivmediatypes::color::ColorManagementSettings& settings);

// As CopyFrame, for frames whose rows belong to fields of the given field type, and the sizes
// may differ. Into a progressive destination (field type 0) an interlaced source gives the
// progressive picture of its first field (field type 1: the rows 0, 2, ...; 2: the rows 1, 3,
// ...); into an interlaced destination each field is resized on its own.
std::int32_t CopyFrameWithFields(const FrameRef& source, const FrameRef& destination,
                                 qivmediatypes::RenderQuality quality, MVN::FieldType fieldType,
                                 const qivmediatypes::color::ColorManagementSettings& settings);

// A host frame with the frame's picture and pixels that the caller may write: a new copy, so
// that other holders of the frame never see the change. Empty on failure.
FrameRef MakeWriteableVideoFrame(const FrameRef& frame, qivmediatypes::RenderQuality quality);

} // namespace VideoFrameManipulators

namespace GPUFrameManipulators {

// The frame (host or GPU) as a frame on the device in targetFormat (kPixelFormat_Any or
// kPixelFormat_Invalid: the frame's own), with the frame's picture properties. A non-empty rect
// (the frame's bounds coordinates) uploads only that part. A GPU frame already on the device in
// that format is answered as it is when the whole frame is asked for. Empty on failure.
FrameRef UploadFrameImmediate(const std::shared_ptr<KSM::Device>& device, const FrameRef& frame,
                              qivmediatypes::PixelFormat targetFormat, qivmediatypes::RenderQuality quality,
                              const qivcore::geom::RectT<int>& rect);

// The frame (GPU or host) as a new host frame in format (kPixelFormat_Any or kPixelFormat_Invalid:
// the frame's own) with the given bounds (their size scales the picture), pixel aspect ratio and
// field type; converted into colorSpace when it is known. The result answers
// ICompletionEventVideoFrame with the frame's device and IHostVideoFrame. The reserved
// arguments are not used. Empty on failure.
FrameRef ReadBackFrame(const FrameRef& frame, qivmediatypes::PixelFormat format, const qivcore::geom::RectT<int>& bounds,
                       qivmediatypes::PixelAspectRatio pixelAspectRatio, MVN::FieldType fieldType,
                       qivmediatypes::RenderQuality quality, bool reserved, qivmediatypes::PixelFormat reservedFormat,
                       const qivmediatypes::color::ColorSpace& colorSpace,
                       const qivmediatypes::color::ColorManagementSettings& settings);

// Two frames of one size on one device; conversion as VideoFrameManipulators::CopyFrame.
std::int32_t CopyFrame(const FrameRef& source, const FrameRef& destination, qivmediatypes::RenderQuality quality,
                       const qivmediatypes::color::ColorManagementSettings& settings);

// The source rectangle of the source (its bounds coordinates, clipped to its bounds) scaled into
// the destination rectangle of the destination (its bounds coordinates); converted as CopyFrame.
// A source rectangle that holds no pixel of the source clears the destination rectangle to
// transparent black. The rest of the destination is left as it was.
std::int32_t CopyFrameRect(const FrameRef& source, const qivcore::geom::RectT<int>& sourceRect,
                           const FrameRef& destination, const qivcore::geom::RectT<int>& destinationRect,
                           qivmediatypes::RenderQuality quality);

// In place: keeps the rows of the field and interpolates the other field's rows from them.
// Luma-chroma frames pass through RGB, so their kept rows may move by a step.
std::int32_t DeinterlaceFrame(const FrameRef& frame, PKR_DeinterlaceField field);

// target := frame drawn over background with the blend mode, the frame's alpha scaled by
// opacity; frames are placed by their bounds. Background and target may be one frame; target
// and background have one size. Only PKR_BlendMode_Over is supported.
std::int32_t Composite(const FrameRef& frame, const FrameRef& background, const FrameRef& target, float opacity,
                       PKR_BlendMode blendMode);

} // namespace GPUFrameManipulators

} // namespace FWY

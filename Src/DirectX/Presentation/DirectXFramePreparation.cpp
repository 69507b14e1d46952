// Preparing a queued frame for drawing: the flat view of an immersive frame, deinterlacing, the
// size limit and drawable format of host frames, and the compute-scaled copy of GPU frames.
#include "DirectXFrameDisplay.h"

#include "DirectXFrameConversion.h"
#include "FieldChoice.h"
#include "PixelFormats.h"
#include "ViewGeometry.h"

#include "DirectX/Device/DirectXTrace.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Pictrel/Pictrel.h"
#include "Spherion/Spherion.h"
#include "Vistrel/ViewGeometry.h"

#include <algorithm>
#include <sstream>

namespace VTL {

namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

// Longest side a prepared host frame may have; larger ones are shrunk in proportion before
// drawing.
constexpr int kMaxHostFrameSide = 16384;

// The field kept: 1 for the field that starts on the second row.
PKR_DeinterlaceField FieldToKeep(std::int32_t fieldType, std::uint32_t fieldDisplay)
{
    return static_cast<PKR_DeinterlaceField>(ShowsSecondField(fieldType, fieldDisplay) ? 1 : 0);
}

// A copy of the frame on its device with one field kept; empty on failure.
FrameRef DeinterlaceGPUFrame(const FrameRef& frame, std::int32_t fieldType, std::uint32_t fieldDisplay,
                             qivmediatypes::RenderQuality quality, const char* copyError, const char* deinterlaceError)
{
    // The deinterlacer works in place, so it gets a copy and the queued frame keeps both fields.
    // Either error text may be null, which drops the trace but still returns an empty frame.
    FrameRef copy;
    if (frame->CreateFrameOfSameKind(copy) < 0 || !copy ||
        FWY::GPUFrameManipulators::CopyFrame(frame, copy, quality, {}) < 0) {
        if (copyError)
            VTL_DX_TRACE(5, copyError);
        return {};
    }
    if (FWY::GPUFrameManipulators::DeinterlaceFrame(copy, FieldToKeep(fieldType, fieldDisplay)) < 0) {
        if (deinterlaceError)
            VTL_DX_TRACE(5, deinterlaceError);
        return {};
    }
    return copy;
}

// Carries over the timing, which a newly created frame does not take from its source.
void CopyFurtherProperties(const FrameRef& from, const FrameRef& to)
{
    to->SetPresentationTime(from->GetPresentationTime());
    to->SetDuration(from->GetDuration());
}

} // namespace

// Renders the flat view of an immersive frame at the destination's size. Frames of a listed format
// in compute memory stay on the device; all others go through 8-bit BGRA in host memory. An empty
// result means failure, and then both rectangles are left as they were.
FrameRef DirectXFrameDisplay::PrepareVRFrameForDisplay(const FrameRef& frame,
                                                       const std::shared_ptr<SPX::VRDrawContext>& vrContext,
                                                       const qivcore::geom::RectT<int>& destination,
                                                       std::uint32_t fieldDisplay, qivmediatypes::RenderQuality quality,
                                                       const Tarsel::ParamColor<unsigned char>& colour,
                                                       qivcore::geom::RectT<float>& sourceRect,
                                                       qivcore::geom::RectT<float>& viewRect)
{
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device || !vrContext || !frame)
        return {};
    const qivmediatypes::PixelFormat format = frame->GetPixelFormat();
    const qivmediatypes::PixelAspectRatio aspect = frame->GetPixelAspectRatio();
    const std::int32_t fieldType = frame->GetFieldType();
    const qivmediatypes::color::ColorSpace colorSpace = frame->GetColorSpace();
    // VR180 contexts get black in place of the caller's colour.
    const Tarsel::ParamColor<unsigned char> background =
        SPX::IsContextForVR180(vrContext) ? Tarsel::ParamColor<unsigned char>{0, 0, 0} : colour;

    FrameRef output;
    if (IsListedGpuPixelFormat(format) && InComputeMemory(frame)) {
        FrameRef source = frame;
        // Only this route removes a field before rendering; the host route passes the field type
        // on to its output instead.
        if (ShowsSingleField(fieldType, fieldDisplay)) {
            source = DeinterlaceGPUFrame(frame, fieldType, fieldDisplay, quality,
                                         "Error: prepare VR frame for display failed: copy frame.",
                                         "Error: prepare VR frame for display failed: deinterlace frame.");
            if (!source)
                return {};
        }
        // The output is progressive with square pixels, as the view is rendered for the
        // destination itself.
        if (FWY::CreateGPUVideoFrame(device, format, destination.width, destination.height, {1, 1},
                                     MVN::kFieldType_Progressive, {0, 0}, colorSpace, 0, 0, 0, nullptr, nullptr,
                                     false, output) < 0 ||
            !output) {
            VTL_DX_TRACE(5, "Error: prepare VR frame for display failed: create frame.");
            return {};
        }
        if (SPX::RenderVRViewGPU(device, source, output, background, vrContext) < 0) {
            VTL_DX_TRACE(5, "Error: prepare VR frame for display failed: render VR view gpu.");
            return {};
        }
    } else {
        FrameRef source = frame;
        // The CPU renderer is always given BGRA: a frame already in that format is used directly,
        // any other is converted at its own size.
        if (format != qivmediatypes::kPixelFormat_BGRA_4444_8u) {
            FrameRef copy;
            if (FWY::CreateVideoFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, frame->GetWidth(), frame->GetHeight(),
                                      aspect, colorSpace, false, false, copy) < 0 ||
                !copy) {
                VTL_DX_TRACE(5, "Error: prepare VR frame for display failed: create frame.");
                return {};
            }
            copy->SetFieldType(static_cast<MVN::FieldType>(fieldType));
            CopyFurtherProperties(frame, copy);
            if (FWY::VideoFrameManipulators::CopyFrameWithFields(frame, copy, quality,
                                                                 static_cast<MVN::FieldType>(fieldType), {}) < 0) {
                VTL_DX_TRACE(5, "Error: prepare VR frame for display failed: copy frame.");
                return {};
            }
            source = copy;
        }
        // Unlike the GPU output, this frame keeps the source's aspect and, just below, its field
        // type.
        if (FWY::CreateVideoFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, destination.width, destination.height,
                                  aspect, colorSpace, false, false, output) < 0 ||
            !output) {
            VTL_DX_TRACE(5, "Error: prepare VR frame for display failed: create frame.");
            return {};
        }
        output->SetFieldType(static_cast<MVN::FieldType>(fieldType));
        if (SPX::RenderVRViewCPU(source, output, background, vrContext) < 0) {
            VTL_DX_TRACE(5, "Error: prepare VR frame for display failed: render VR view cpu.");
            return {};
        }
    }
    // Cropping and placement are already part of the rendered view, so the draw must now take the
    // whole output and fill the whole view.
    sourceRect = kUnityView;
    viewRect = kUnityView;
    return output;
}

// Returns a frame ready for DrawVideoFrame: the input itself when nothing needs changing,
// otherwise a new one. sourceRect goes in as the wanted part and may come back as the whole frame,
// so the caller must draw with the value it holds afterwards. An empty result means failure.
FrameRef DirectXFrameDisplay::PrepareVideoFrameForDisplay(const FrameRef& frame,
                                                          const qivcore::geom::RectT<int>& destination,
                                                          std::uint32_t fieldDisplay,
                                                          qivmediatypes::RenderQuality quality,
                                                          qivcore::geom::RectT<float>& sourceRect,
                                                          qivcore::geom::RectT<float>& viewRect)
{
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device || !frame)
        return {};
    const qivcore::geom::RectT<int> bounds = frame->GetRect();
    const qivmediatypes::PixelFormat format = frame->GetPixelFormat();
    const qivmediatypes::PixelAspectRatio aspect = frame->GetPixelAspectRatio();
    const std::int32_t fieldType = frame->GetFieldType();
    const qivmediatypes::color::ColorSpace colorSpace = frame->GetColorSpace();

    // A host frame of a listed format is prepared as a host frame: the copies below need compute memory.
    if (IsListedGpuPixelFormat(format) && InComputeMemory(frame)) {
        FrameRef source = frame;
        if (ShowsSingleField(fieldType, fieldDisplay)) {
            source = DeinterlaceGPUFrame(frame, fieldType, fieldDisplay, quality, nullptr, nullptr);
            if (!source)
                return {};
        }
        // Works on a copy, so that the scaling decision and the viewport both use the size the
        // picture really takes in the view.
        qivcore::geom::RectT<int> scaled = destination;
        ScaleDisplaySizeForDestView(viewRect, scaled);
        const bool compute = ShouldUseComputeScale(computeDevice_, smoothing_, sourceRect, bounds, aspect, scaled, quality);
        {
            std::ostringstream text;
            text << "Using " << (compute ? "Compute" : "Native") << " Scaling. Dimensions: ";
            FormatRect(text, bounds) << " -> ";
            FormatRect(text, scaled);
            VTL_DX_TRACE(10, text.str());
        }
        // With native scaling the frame goes back uncropped and sourceRect stays as it was,
        // leaving crop and scale to the draw.
        if (!compute)
            return source;

        // Turns the normalized source into pixels and clips it to the frame. For a width of 1920
        // starting at 0, a left of 0.75 and a width of 0.5 give 1440 and 960; the right edge is
        // cut from 2400 to 1920, leaving 480 pixels.
        const int x = RoundHalfUp(bounds.width * sourceRect.left);
        const int y = RoundHalfUp(bounds.height * sourceRect.top);
        const int w = RoundHalfUp(bounds.width * sourceRect.width);
        const int h = RoundHalfUp(bounds.height * sourceRect.height);
        const int left = std::max(x, bounds.left);
        const int top = std::max(y, bounds.top);
        const int right = std::min(x + w, bounds.Right());
        const int bottom = std::min(y + h, bounds.Bottom());
        qivcore::geom::RectT<int> pixels(left, top, right - left, bottom - top);
        // A source outside the frame gives a zero or negative size after clipping, which becomes
        // the empty rectangle here.
        if (pixels.width < 1 || pixels.height < 1)
            pixels = {0, 0, 0, 0};
        const qivcore::geom::RectT<int> viewport = CalculateViewportRect(pixels, aspect, scaled, sourceRect);
        FrameRef scaledFrame;
        // The viewport's size becomes the new frame's size, and its left and top are handed over
        // with it.
        if (FWY::CreateGPUVideoFrame(device, format, viewport.width, viewport.height, {1, 1},
                                     MVN::kFieldType_Progressive, {viewport.left, viewport.top}, colorSpace, 0, 0, 0,
                                     nullptr, nullptr, false, scaledFrame) < 0 ||
            !scaledFrame) {
            VTL_DX_TRACE(5, "Error: prepare video frame for display failed: create frame.");
            return {};
        }
        // This one copy does both crop and scale, from the clipped pixels to the full new frame.
        if (FWY::GPUFrameManipulators::CopyFrameRect(source, pixels, scaledFrame, scaledFrame->GetRect(), quality) < 0) {
            VTL_DX_TRACE(5, "Error: prepare video frame for display failed: copy frame.");
            return {};
        }
        // The crop is now part of the frame; applying the old source again would crop it twice.
        sourceRect = kUnityView;
        return scaledFrame;
    }

    qivmediatypes::PixelFormat drawingFormat =
        qivmediatypes::SelectNearestPixelFormat({format}, format, cpuPixelFormats_, quality, false);
    int width = bounds.width;
    int height = bounds.height;
    if (width > kMaxHostFrameSide || height > kMaxHostFrameSide) {
        // The smaller factor brings both sides within the limit and keeps the shape: 20000x10000
        // gives min(0.8192, 1.6384), so 16384x8192.
        const double s = std::min(double(kMaxHostFrameSide) / width, double(kMaxHostFrameSide) / height);
        width = RoundHalfUp(width * s);
        height = RoundHalfUp(height * s);
    }
    const bool resized = width != bounds.width || height != bounds.height;
    // Below quality 4 the frame keeps its field type, which DrawVideoFrame reads to decide whether
    // to upload a single field.
    bool hostDeinterlace = ShowsSingleField(fieldType, fieldDisplay) && quality >= 4;
    // Resizing and deinterlacing both use a 4444 format, so this may change the drawing format and
    // by that force the copy below.
    if (resized || hostDeinterlace)
        drawingFormat = qivmediatypes::Select4444PixelFormat(drawingFormat, quality);

    FrameRef prepared = frame;
    if (drawingFormat != format || resized) {
        FrameRef copy;
        if (FWY::CreateVideoFrame(drawingFormat, width, height, aspect, colorSpace, false, false, copy) < 0 || !copy) {
            VTL_DX_TRACE(5, "Error: prepare video frame for display failed: create frame.");
            return {};
        }
        // The copy is given the interlaced source type and a progressive target, so no separate
        // pass follows it. For other field choices the copy stays interlaced until the
        // deinterlacer below.
        if (hostDeinterlace && fieldDisplay == 0) {
            copy->SetFieldType(MVN::kFieldType_Progressive);
            hostDeinterlace = false;
        } else {
            copy->SetFieldType(static_cast<MVN::FieldType>(fieldType));
        }
        CopyFurtherProperties(frame, copy);
        // A copy that fails leaves the new frame as it was made: it is drawn all the same.
        FWY::VideoFrameManipulators::CopyFrameWithFields(frame, copy, quality, static_cast<MVN::FieldType>(fieldType),
                                                         {});
        prepared = copy;
    }
    if (hostDeinterlace) {
        // The deinterlacer writes into the pixels, and without a copy above, prepared is still the
        // caller's frame. The call may return an empty frame, so both queries test for that first.
        prepared = FWY::VideoFrameManipulators::MakeWriteableVideoFrame(prepared, quality);
        const auto memory = prepared ? qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>::Query(
                                           prepared.GetUnknown())
                                     : qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>();
        const auto layout = prepared ? qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>::Query(
                                           prepared.GetUnknown())
                                     : qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>();
        if (!memory || !layout) {
            VTL_DX_TRACE(5, "Error: prepare video frame for display failed: deinterlace frame.");
            return {};
        }
        // Marked progressive whatever the deinterlacer answers, so the later draw does not go by
        // the old field type.
        prepared->SetFieldType(MVN::kFieldType_Progressive);
        // Frames the deinterlacer does not take are drawn with both fields.
        PKR_Deinterlace(memory->GetPixelData(), layout->GetRowBytes(),
                        PKR_QIVPixelFormatToPKRPixelFormat(drawingFormat), width, height,
                        FieldToKeep(fieldType, fieldDisplay), quality);
    }
    // On the host route sourceRect is untouched: it is a fraction of the frame, so it fits a
    // shrunken copy as well.
    return prepared;
}

} // namespace VTL

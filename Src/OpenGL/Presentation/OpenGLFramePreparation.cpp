/*
 * Readies the frame of a layer for upload in two steps. ResolveDeviceMismatch moves it to the
 * display's compute device, or leaves it in host memory when the device has no room for it.
 * PrepareFrame then branches on the pixel format: GPU formats are deinterlaced, scaled or
 * VR-rendered on the device, while other formats go through host code that also fits them to the
 * texture limit. The free functions make the numeric choices without touching a frame. A null
 * result means that a step failed, and PrepareFrame may rewrite the destination rectangle, so the
 * caller must draw with the value it gets back.
 */
#include "OpenGLFramePreparation.h"

#include "FieldChoice.h"
#include "OpenGLContext.h"
#include "OpenGLFrameDisplay.h"
#include "PixelFormats.h"
#include "ScopedExclusiveAccess.h"
#include "ViewGeometry.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Spherion/Spherion.h"

#include <algorithm>

namespace VTL {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivcore::classref::InterfaceRef;
using qivcore::geom::RectT;

constexpr std::uint64_t kDeviceReserve = 0x8000000; // 128 MiB
constexpr std::uint64_t kUploadBytesPerPixel = 80;

// The frame's picture attributes that a new frame takes over besides its field type.
void CopyFrameTimes(const FrameRef& from, const FrameRef& to)
{
    to->SetPresentationTime(from->GetPresentationTime());
    to->SetDuration(from->GetDuration());
}

// Makes a host frame with the pixel aspect ratio and times of like, but with a colour space and
// field type of its own, because callers change the field type while deinterlacing. The picture is
// not copied; that is left to the caller. Answers null when the frame cannot be made.
FrameRef MakeHostFrame(qivmediatypes::PixelFormat format, int width, int height, const FrameRef& like,
                       const qivmediatypes::color::ColorSpace& colorSpace, MVN::FieldType fieldType)
{
    FrameRef frame;
    if (FWY::CreateVideoFrame(format, width, height, like->GetPixelAspectRatio(), colorSpace, false, false, frame) < 0 ||
        !frame)
        return FrameRef();
    frame->SetFieldType(fieldType);
    CopyFrameTimes(like, frame);
    return frame;
}

// Works on edges rather than sizes: (0, 0, 100, 100) and (60, 50, 100, 100) share (60, 50, 40,
// 50). Rectangles that only touch count as disjoint and give the zero rectangle.
RectT<int> Intersect(const RectT<int>& a, const RectT<int>& b)
{
    const int left = std::max(a.left, b.left);
    const int top = std::max(a.top, b.top);
    const int right = std::min(a.left + a.width, b.left + b.width);
    const int bottom = std::min(a.top + a.height, b.top + b.height);
    if (right <= left || bottom <= top)
        return RectT<int>(0, 0, 0, 0);
    return RectT<int>(left, top, right - left, bottom - top);
}

} // namespace

bool FitsComputeDeviceForUpload(std::uint64_t deviceMemory, std::uint64_t maxImageWidth, std::uint64_t maxImageHeight,
                                std::uint64_t width, std::uint64_t height)
{
    // The reserve is compared first because the subtraction is unsigned and would wrap on a device
    // of 128 MiB or less. A 3840 x 2160 frame counts as 663,552,000 bytes, which fits the
    // 939,524,096 that a 1 GiB device has left; 7680 x 4320 counts as 2,654,208,000 and does not
    // fit even a 2 GiB device.
    return deviceMemory > kDeviceReserve && width * height * kUploadBytesPerPixel <= deviceMemory - kDeviceReserve &&
           width <= maxImageWidth && height <= maxImageHeight;
}

qivmediatypes::PixelFormat ChooseComputeUploadFormat(qivmediatypes::RenderQuality quality, bool prefersHalfFloat)
{
    if (quality >= 3)
        return kFloatGpuFormat;
    return prefersHalfFloat ? kHalfFloatGpuFormat : kFloatGpuFormat;
}

qivmediatypes::RenderQuality ChooseWorkingQuality(ScaleKind kind, qivmediatypes::RenderQuality quality,
                                                  std::uint32_t upScaleSmoothing, std::uint32_t downScaleSmoothing)
{
    // With the display's initial preferences (0 for enlarging, 1 for reducing), a quality 4 frame
    // is enlarged at 1 but reduced at 4, and a quality 1 frame is reduced at 2.
    switch (kind) {
    case ScaleKind::Native:
        return 1;
    case ScaleKind::Up:
        return upScaleSmoothing ? std::max(quality, 2) : 1;
    case ScaleKind::Down:
        return downScaleSmoothing ? std::max(quality, 2) : 1;
    }
    return 1;
}

PKR_DeinterlaceField ChooseDeinterlaceField(std::int32_t fieldType, std::uint32_t fieldDisplay)
{
    return ShowsSecondField(fieldType, fieldDisplay) ? PKR_DeinterlaceField_Lower : PKR_DeinterlaceField_Upper;
}

std::pair<int, int> FitWithinTextureSize(int width, int height, std::uint32_t maxTextureSize)
{
    const float m = static_cast<float>(maxTextureSize);
    if (width <= static_cast<int>(maxTextureSize) && height <= static_cast<int>(maxTextureSize))
        return {width, height};
    // One factor for both sides keeps the picture's shape, so the pixel aspect ratio stays valid.
    // With a limit of 4096, 8192 x 4320 gives min(0.948, 0.5) = 0.5 and becomes 4096 x 2160.
    const float s = std::min(m / static_cast<float>(height), m / static_cast<float>(width));
    return {RoundHalfUp(s * static_cast<float>(width)), RoundHalfUp(s * static_cast<float>(height))};
}

FrameRef FrameDisplay::ResolveDeviceMismatch(const FrameRef& frame, qivmediatypes::RenderQuality quality)
{
    // Without a compute device the frame keeps its place, and a null frame passes through as null.
    if (!computeDevice_ || !frame)
        return frame;
    FrameRef result = frame;
    const RectT<int> bounds = frame->GetRect();

    const InterfaceRef<FWY::ICompletionEventVideoFrame> gpu(frame);
    // Host frames lack this interface and go straight to the upload check below.
    if (gpu) {
        const std::shared_ptr<KSM::Device> owner = gpu->GetDevice();
        if (owner == computeDevice_)
            return frame;
        {
            // After the display device in the one order of all devices: two surfaces reading back
            // each other's frames cannot wait on each other.
            ScopedSecondExclusiveAccess access(computeDevice_, owner, "VTL::OpenGLFrameDisplay_Mismatch");
            result = FWY::GPUFrameManipulators::ReadBackFrame(
                frame, frame->GetPixelFormat(), bounds, frame->GetPixelAspectRatio(), frame->GetFieldType(), quality,
                false, qivmediatypes::kPixelFormat_Invalid, qivmediatypes::color::ColorSpace(),
                qivmediatypes::color::ColorManagementSettings());
            if (!result)
                return result;
            // The read-back may still be running on the owner's stream. Its event is attached to
            // the new frame and waited for before host access is completed, so the upload below
            // reads finished pixels. An owner without a stream or event leaves nothing to wait
            // for.
            const std::shared_ptr<KSM::ComputeStream> stream = owner ? owner->GetComputeStream() : nullptr;
            const std::shared_ptr<KSM::ComputeEvent> event = stream ? stream->GetCurrentEvent() : nullptr;
            InterfaceRef<FWY::ICompletionEventVideoFrame>(result)->SetCompletionEvent(event);
            if (event)
                event->Wait();
            InterfaceRef<FWY::IHostVideoFrame>(result)->CompleteHostAccess();
        }
    }

    // Negative sizes would turn into huge unsigned numbers, so they count as 0.
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(bounds.width, 0));
    const std::uint64_t h = static_cast<std::uint64_t>(std::max(bounds.height, 0));
    // When the frame does not fit, it stays in host memory, and PrepareFrame takes its host branch
    // unless the format is a listed GPU format.
    if (FitsComputeDeviceForUpload(computeDevice_->GetTotalVideoMemory(), computeDevice_->GetMaxImageWidth(),
                                   computeDevice_->GetMaxImageHeight(), w, h)) {
        const qivmediatypes::PixelFormat target =
            ChooseComputeUploadFormat(quality, computeDevice_->PrefersHalfFloatFrames());
        result = FWY::GPUFrameManipulators::UploadFrameImmediate(computeDevice_, result, target, quality,
                                                                 RectT<int>(0, 0, 0, 0));
    }
    return result;
}

FrameRef FrameDisplay::PrepareFrame(const FrameRef& input, const std::shared_ptr<SPX::VRDrawContext>& vr,
                                    const RectT<int>& surface, const RectT<float>& src, FieldDisplay fieldDisplay,
                                    qivmediatypes::RenderQuality q, bool drawAlone, RectT<float>& dest,
                                    Tarsel::ParamColor<unsigned char> color)
{
    FrameRef frame = input;
    const RectT<int> bounds = frame->GetRect();
    const int w = bounds.width;
    const int h = bounds.height;
    const qivmediatypes::PixelFormat format = frame->GetPixelFormat();
    const qivmediatypes::PixelAspectRatio par = frame->GetPixelAspectRatio();
    const std::int32_t ft = frame->GetFieldType();
    const std::uint32_t fd = static_cast<std::uint32_t>(fieldDisplay);
    const std::uint32_t maxTexture = context_->GetMaxTextureSize();
    // Capped so that the unsigned limit cannot become negative as an int.
    const int m = static_cast<int>(std::min<std::uint32_t>(maxTexture, 0x7FFFFFFF));

    if (vr && SPX::IsContextForVR180(vr))
        color = Tarsel::ParamColor<unsigned char>(0, 0, 0);

    // Device branch, chosen by the pixel format alone. Without a compute device nothing here can
    // run, so the frame goes back unchanged.
    if (IsListedGpuPixelFormat(format)) {
        if (!computeDevice_)
            return frame;
        // DeinterlaceFrame works in place, so it gets a copy and the queued frame keeps both of
        // its fields.
        if (ShowsSingleField(ft, fd)) {
            FrameRef copy;
            if (frame->CreateFrameOfSameKind(copy) < 0 || !copy)
                return FrameRef();
            if (FWY::GPUFrameManipulators::CopyFrame(frame, copy, q, qivmediatypes::color::ColorManagementSettings()) <
                    0 ||
                FWY::GPUFrameManipulators::DeinterlaceFrame(copy, ChooseDeinterlaceField(ft, fd)) < 0)
                return FrameRef();
            frame = copy;
        }
        RectT<int> d = surface;
        ScaleDisplaySizeForDestView(dest, d);
        const qivmediatypes::RenderQuality working =
            ChooseWorkingQuality(ClassifyScaleKind(src, bounds, par, d), q, upScaleSmoothing_, downScaleSmoothing_);
        // A lone layer that needs no better scaling than quality 2 skips compositing: it goes back
        // at its own size with dest untouched, and the scaling is left to the textured quad. Both
        // sides must be below the texture limit, so a frame exactly at the limit takes the long
        // way.
        if (working < 3 && drawAlone && w < m && h < m && !vr)
            return frame;

        // From here on the result is a picture of the whole surface, with square pixels and no
        // fields, whatever the size of the frame.
        FrameRef target;
        if (FWY::CreateGPUVideoFrame(computeDevice_, format, surface.width, surface.height,
                                     qivmediatypes::kPixelAspectRatio_Square, MVN::kFieldType_Progressive,
                                     qivcore::geom::PointT<int>(0, 0), frame->GetColorSpace(), 0, 0, 0, nullptr,
                                     FrameRef(), false, target) < 0 ||
            !target)
            return FrameRef();
        if (vr)
            return SPX::RenderVRViewGPU(computeDevice_, frame, target, color, vr) < 0 ? FrameRef() : target;

        // The part of the frame to show, in pixels. Left and width are rounded separately and can
        // overshoot together: 5 pixels with left 0.5 and width 0.5 give 3 + 3 = 6, which the
        // intersection cuts back to a width of 2.
        const RectT<int> p =
            Intersect(RectT<int>(RoundHalfUp(static_cast<float>(w) * src.left),
                                 RoundHalfUp(static_cast<float>(h) * src.top),
                                 RoundHalfUp(static_cast<float>(w) * src.width),
                                 RoundHalfUp(static_cast<float>(h) * src.height)),
                      bounds);
        const RectT<int> v = CalculateViewportRect(input->GetRect(), input->GetPixelAspectRatio(), d, src);
        // The copy below writes only the viewport v. Where v leaves part of the surface open, the
        // target is first filled with the background colour and v itself with transparent black;
        // where v equals the surface, the fills would be overwritten and are skipped.
        if (!(v == surface)) {
            const InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(target);
            const InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(target);
            const KSM::FillColor fill{color.blue / 255.0f, color.green / 255.0f, color.red / 255.0f, 1.0f};
            if (KSM::FillWithColor(computeDevice_, memory->GetGPUBuffer(), layout->GetRowBytes(), format, 0, 0,
                                   target->GetWidth(), target->GetHeight(), fill) < 0 ||
                KSM::FillWithTransparentBlack(computeDevice_, memory->GetGPUBuffer(), layout->GetRowBytes(), format,
                                              v.left, v.top, v.width, v.height) < 0)
                return FrameRef();
        }
        if (FWY::GPUFrameManipulators::CopyFrameRect(frame, p, target, v, working) < 0)
            return FrameRef();
        // The placement is now part of the picture, so the quad must cover the whole surface.
        // Keeping the old dest would apply the placement twice.
        dest = kUnityView;
        return target;
    }

    // The host VR renderer is given 8-bit BGRA on both sides, so other formats are converted
    // first. Its output has the size of the surface, not of the frame.
    if (vr) {
        FrameRef source = frame;
        if (format != qivmediatypes::kPixelFormat_BGRA_4444_8u) {
            source = MakeHostFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, w, h, frame, frame->GetColorSpace(),
                                   static_cast<MVN::FieldType>(ft));
            if (!source)
                return frame;
            FWY::VideoFrameManipulators::CopyFrameWithFields(frame, source, q, static_cast<MVN::FieldType>(ft),
                                                             qivmediatypes::color::ColorManagementSettings());
        }
        FrameRef target = MakeHostFrame(qivmediatypes::kPixelFormat_BGRA_4444_8u, surface.width, surface.height,
                                        frame, source->GetColorSpace(), static_cast<MVN::FieldType>(ft));
        if (!target)
            return target;
        return SPX::RenderVRViewCPU(source, target, color, vr) < 0 ? FrameRef() : target;
    }

    qivmediatypes::PixelFormat t = qivmediatypes::SelectNearestPixelFormat({format}, format, cpuPixelFormats_, q, true);
    const std::pair<int, int> size = FitWithinTextureSize(w, h, maxTexture);
    // Host frames are deinterlaced only from quality 4, unlike device frames, which are
    // deinterlaced at every quality.
    bool deinterlace = ShowsSingleField(ft, fd) && q >= 4;
    // Resizing and deinterlacing both switch to a 4444 format, so t can differ from format even
    // when the display takes the frame's own format.
    const bool resized = size.first != w || size.second != h;
    if (resized || deinterlace)
        t = qivmediatypes::Select4444PixelFormat(t, q);

    FrameRef result = frame;
    if (t != format || resized) {
        // With field display 0, a copy that is needed anyway goes into a progressive frame and
        // stands in for the deinterlace, so the flag is cleared. If neither format nor size
        // changes, no copy is made and the step below does the work.
        const bool progressiveCopy = deinterlace && fd == 0;
        result = MakeHostFrame(t, size.first, size.second, frame, frame->GetColorSpace(),
                               progressiveCopy ? MVN::kFieldType_Progressive : static_cast<MVN::FieldType>(ft));
        if (result) {
            if (progressiveCopy)
                deinterlace = false;
            FWY::VideoFrameManipulators::CopyFrameWithFields(frame, result, q, static_cast<MVN::FieldType>(ft),
                                                             qivmediatypes::color::ColorManagementSettings());
        }
    }
    if (deinterlace && result) {
        // When no copy was made, result is still the queued frame, and PKR_Deinterlace writes in
        // place; hence the request for a writeable frame. In both cases t and size describe the
        // pixels of result.
        result = FWY::VideoFrameManipulators::MakeWriteableVideoFrame(result, q);
        if (result) {
            result->SetFieldType(MVN::kFieldType_Progressive);
            const InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(result);
            const InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(result);
            PKR_Deinterlace(memory->GetPixelData(), layout->GetRowBytes(), PKR_QIVPixelFormatToPKRPixelFormat(t),
                            size.first, size.second, ChooseDeinterlaceField(ft, fd), q);
        }
    }
    return result;
}

} // namespace VTL

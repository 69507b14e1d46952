/*
 * Prepares the view for a frame: fills what the frame will not cover with the background colour,
 * and lays black or a checkerboard under the frame where that would show. It works out the target
 * given by the destination and the area the picture takes inside it, then decides whether the
 * frame reveals what lies beneath. It has to run before the frame is drawn, since its fills would
 * cover the picture.
 */
#include "TraceSite.h"
#include "PixelFormats.h"
#include "TransparencyGrid.h"
#include "ViewGeometry.h"
#include "Vistrel/FrameBackgrounds.h"
#include "Vistrel/IFullScreenSurface.h"

#include "Mervane/Mervane.h"
#include "Mervane/VideoFrame.h"

namespace VTL {
namespace {

using Color = Tarsel::ParamColor<unsigned char>;
using IntRect = qivcore::geom::RectT<int>;

const Color kBlack(0, 0, 0);

// Channel-layout codes 0 and 0x300 have no alpha channel.
bool CarriesAlpha(qivmediatypes::PixelFormat format)
{
    // The high word 0x00080116 gives 0x100 and carries alpha; 0x00080316 gives 0x300 and does not.
    const std::uint32_t layout = qivmediatypes::PixelFormatHighWord(format) & 0x700;
    return layout != 0 && layout != 0x300;
}

bool IsEmpty(const IntRect& r)
{
    return r.width <= 0 || r.height <= 0;
}

// An empty rectangle must never reach the surface: the surfaces read degenerate rectangles as the
// whole surface.
void FillBand(DrawingSession& session, Color color, const IntRect& band)
{
    if (!IsEmpty(band))
        session.DrawFilledRectangle(color, band);
}

void TraceNothingToCover(const char* what)
{
    VTL_TRACE("Vistrel", 6, "Warning: VTL::ClearSurfaceIfFrameRevealsAlpha: " << what << "; nothing drawn.");
}

} // namespace

void ClearSurfaceIfFrameRevealsAlpha(DrawingSession& session,
                                     const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                     bool convertToDisplay, qivcore::geom::RectT<float> source,
                                     qivcore::geom::RectT<float> destination, Color background, bool checkerboard,
                                     qivmediatypes::RenderQuality quality, bool ignoreAlpha,
                                     const std::shared_ptr<SPX::VRDrawContext>& vrContext)
{
    if (!frame)
        return;
    const qivcore::classref::InterfaceRef<ISurface> surface = session.GetSurface();
    const IntRect view = surface->GetViewBounds(true);
    if (IsEmpty(view)) {
        TraceNothingToCover("the view is empty");
        return;
    }

    IntRect target = view; // where the frame's destination lies in the view
    IntRect area = view;   // where the frame will appear
    // With a VR context both rectangles stay equal to the view, so no bands are drawn and the
    // aspect test below finds no difference.
    if (!vrContext) {
        ScaleDisplaySizeForDestView(destination, target);
        if (IsEmpty(target)) {
            TraceNothingToCover("the destination in the view is empty");
            return;
        }
        area = CalculateViewportRect(frame->GetRect(), frame->GetPixelAspectRatio(), target, source);
        if (IsEmpty(area)) {
            TraceNothingToCover("the frame has no size");
            return;
        }
    }

    const qivmediatypes::PixelFormat format = frame->GetPixelFormat();
    const bool alpha = !ignoreAlpha && CarriesAlpha(format);
    bool reveals = false;
    // A frame with alpha counts as revealing unless no checkerboard is wanted, the GPU is
    // available and its format is listed; that case goes to the aspect test, like a frame without
    // alpha.
    if (alpha && !(!checkerboard && MVN::IsGPUAccelerationAvailable() && IsListedGpuPixelFormat(format))) {
        reveals = true;
    } else {
        // A whole frame letterboxed or pillarboxed shows what lies beneath its area too.
        const double targetAspect = static_cast<double>(target.width) / target.height;
        // A 1920x800 area in a 1920x1080 target gives 2.4 against about 1.78, so it counts as
        // revealing.
        const double areaAspect = static_cast<double>(area.width) / area.height;
        reveals = IsUnityView(source) && !NearlyEqual(targetAspect, areaAspect, 0.01);
    }

    // Has to precede the comparison with black below, so that full-screen surfaces can take the
    // single clear.
    if (qivcore::classref::InterfaceRef<IFullScreenSurface>(surface))
        background = kBlack;

    // The empty rectangle means the whole surface here, so one fill does the work of the bands and
    // the area fill, which would all be black.
    if (background == kBlack && !checkerboard && reveals && target == view) {
        session.DrawFilledRectangle(kBlack, IntRect(0, 0, 0, 0));
        return;
    }

    if (area != view) {
        const int viewRight = view.left + view.width;
        const int viewBottom = view.top + view.height;
        const int areaRight = area.left + area.width;
        const int areaBottom = area.top + area.height;
        const IntRect top(view.left, view.top, view.width, area.top - view.top);
        const IntRect bottom(view.left, areaBottom, view.width, viewBottom - areaBottom);
        IntRect left(view.left, view.top, area.left - view.left, view.height);
        IntRect right(areaRight, view.top, viewRight - areaRight, view.height);
        // Top and bottom bands take the full width, and the side bands are cut to the rows between
        // them so that the corners are not filled twice. For a 1920x1080 view and a 1720x800 area
        // at (100, 140), the sides start at row 140 with 940 rows, then shrink to 800 once the
        // bottom band is taken off.
        if (top.height > 0) {
            FillBand(session, background, top);
            left.height = left.top + left.height - area.top;
            left.top = area.top;
            right.height = right.top + right.height - area.top;
            right.top = area.top;
        }
        if (bottom.height > 0) {
            FillBand(session, background, bottom);
            left.height = areaBottom - left.top;
            right.height = areaBottom - right.top;
        }
        FillBand(session, background, left);
        FillBand(session, background, right);
    }

    if (!reveals)
        return;
    if (checkerboard)
        DrawTransparencyGrid(session, frame->GetColorSpace(), area, quality, convertToDisplay);
    else
        session.DrawFilledRectangle(kBlack, area);
}

} // namespace VTL

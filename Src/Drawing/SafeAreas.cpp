/*
 * Draws safe-area guides and centre-cut lines over a picture that may be zoomed or cropped, using
 * filled rectangles alone. DrawSafeAreas scales the whole picture so that the source rectangle
 * fills the destination, works out the guides in picture pixels, and lets FillCanvasRectangle clip
 * each piece and move it into the view. All guide positions pass through one PixelRounder before
 * the first fill, so a bad value leaves the view untouched rather than half drawn.
 */
#include "CanvasGeometry.h"
#include "TraceSite.h"
#include "ViewGeometry.h"
#include "Vistrel/FrameBackgrounds.h"

#include <algorithm>
#include <cmath>

namespace VTL {
namespace {

using Color = Tarsel::ParamColor<unsigned char>;
using IntRect = qivcore::geom::RectT<int>;
using FloatRect = qivcore::geom::RectT<float>;

const Color kGuideDark(77, 77, 77);
const Color kGuideLight(230, 230, 230);
const Color kCentreCutLight(172, 172, 172);

// Where the pixels of the picture (the whole frame scaled to the view) land in the view. The same
// for every line of one call, so it is worked out once.
struct Canvas {
    IntRect destination; // the view mapped by the destination rectangle
    IntRect visible;     // the part of the picture that the source rectangle shows, in picture pixels
};

// Picture rectangle r, clipped to what the view shows, filled in view pixels.
void FillCanvasRectangle(DrawingSession& session, const Canvas& canvas, Color color, const IntRect& r)
{
    const IntRect& v = canvas.visible;
    const int left = std::max(r.left, v.left);
    const int top = std::max(r.top, v.top);
    const int width = std::min(r.left + r.width, v.left + v.width) - left;
    const int height = std::min(r.top + r.height, v.top + v.height) - top;
    // A piece clipped away entirely has to be dropped, because surfaces read an empty rectangle as
    // the whole surface.
    if (width <= 0 || height <= 0)
        return;
    session.DrawFilledRectangle(color, IntRect(left - v.left + canvas.destination.left,
                                               top - v.top + canvas.destination.top, width, height));
}

// Covers columns l to l + w and rows t to t + h inclusive.
void DrawCanvasOutline(DrawingSession& session, const Canvas& canvas, Color color, const IntRect& r)
{
    // The side columns start one row down because the top row already fills those corners. With
    // width 0 both columns fall on the same pixels and make a single vertical line, which the
    // centre cut relies on.
    FillCanvasRectangle(session, canvas, color, IntRect(r.left, r.top + 1, 1, r.height));
    FillCanvasRectangle(session, canvas, color, IntRect(r.left, r.top, r.width + 1, 1));
    FillCanvasRectangle(session, canvas, color, IntRect(r.left + r.width, r.top + 1, 1, r.height));
    FillCanvasRectangle(session, canvas, color, IntRect(r.left, r.top + r.height, r.width + 1, 1));
}

void DrawCanvasEdgeTicks(DrawingSession& session, const Canvas& canvas, Color color, const IntRect& r)
{
    // Ticks are 12 by 2 pixels and straddle their edge: for a left edge at column 96 the tick
    // spans columns 90 to 101.
    FillCanvasRectangle(session, canvas, color, IntRect(r.left - 6, r.top + r.height / 2, 12, 2));
    FillCanvasRectangle(session, canvas, color, IntRect(r.left + r.width / 2, r.top - 6, 2, 12));
    FillCanvasRectangle(session, canvas, color, IntRect(r.left + r.width - 6, r.top + r.height / 2, 12, 2));
    FillCanvasRectangle(session, canvas, color, IntRect(r.left + r.width / 2, r.top + r.height - 6, 2, 12));
}

IntRect Shifted(const IntRect& r, int by)
{
    return IntRect(r.left + by, r.top + by, r.width, r.height);
}

void TraceRefused(const char* what)
{
    VTL_TRACE("Vistrel", 6, "Warning: VTL::DrawSafeAreas: " << what << "; nothing drawn.");
}

} // namespace

void DrawSafeAreas(DrawingSession& session, FloatRect source, bool showFirst, float firstHorizontal,
                   float firstVertical, bool showSecond, float secondHorizontal, float secondVertical,
                   bool showCentreCut, FloatRect destination)
{
    // The centre cut belongs to the guides: asked for alone, it draws nothing.
    if (!showFirst && !showSecond)
        return;

    const IntRect view = session.GetSurface()->GetViewBounds(true);
    Canvas canvas;
    canvas.destination = view;
    ScaleDisplaySizeForDestView(destination, canvas.destination);
    const IntRect& d = canvas.destination;
    if (!IsFiniteRect(source) || !(source.width > 0.0f) || !(source.height > 0.0f)) {
        TraceRefused("the source rectangle has no positive finite size");
        return;
    }
    if (d.width <= 0 || d.height <= 0) {
        TraceRefused("the destination in the view is empty");
        return;
    }

    // Every value that becomes a coordinate goes through round; one that cannot refuses the call.
    PixelRounder round;
    // The source is in fractions of the frame. Source (0.25, 0.25, 0.5, 0.5) in a 960x540
    // destination gives a 1920x1080 picture whose visible part starts at (480, 270) and measures
    // 960x540.
    const float sx = static_cast<float>(d.width) / source.width;
    const float sy = static_cast<float>(d.height) / source.height;
    canvas.visible = IntRect(round(sx * source.left), round(sy * source.top), round(sx * source.width),
                             round(sy * source.height));

    const int pictureWidth = round(static_cast<float>(d.width) / source.width);
    const int pictureHeight = round(static_cast<float>(d.height) / source.height);
    const float w = static_cast<float>(pictureWidth);
    const float h = static_cast<float>(pictureHeight);

    int cutX[4];
    int cutCount = 0;
    int cutTop = 0;
    int cutLength = 0;
    // Only pictures within 0.1 of 16:9 get cut lines. A height rounded to 0 gives an infinity or
    // NaN in floating point, which fails the test.
    if (showCentreCut && std::fabs(16.0 / 9.0 - static_cast<double>(pictureWidth) / pictureHeight) < 0.1) {
        // Both pairs of cut lines take their rows from the first guide's vertical fraction, even
        // when only the second guide is shown. With h = 1080 and firstVertical = 0.1 they run from
        // row 55 to 1024, just inside the guide's rows 54 and 1025.
        cutTop = round(h * firstVertical * 0.5f + 1.0f);
        cutLength = round(h - h * firstVertical - 3.0f);
        if (showFirst) {
            // For w = 1920 this pair falls at columns 384 and 1536, and the second guide's pair at
            // 312 and 1608.
            cutX[cutCount++] = round(w * 0.4f * 0.5f);
            cutX[cutCount++] = round(w * 0.8f);
        }
        if (showSecond) {
            cutX[cutCount++] = round(w * 0.325f * 0.5f);
            cutX[cutCount++] = round(w * 0.8375f);
        }
    }

    IntRect first;
    // The 1 taken off allows for the outline covering its last column and row: w = 1920 with a
    // fraction of 0.1 gives columns 96 to 1823, which leaves 96 free on both sides.
    if (showFirst)
        first = IntRect(round(w * firstHorizontal * 0.5f), round(h * firstVertical * 0.5f),
                        round(w - w * firstHorizontal - 1.0f), round(h - h * firstVertical - 1.0f));
    IntRect second;
    if (showSecond)
        second = IntRect(round(w * secondHorizontal * 0.5f), round(h * secondVertical * 0.5f),
                         round(w - w * secondHorizontal - 1.0f), round(h - h * secondVertical - 1.0f));

    if (round.Failed()) {
        TraceRefused("the picture is too large or a fraction is not finite");
        return;
    }

    for (int i = 0; i < cutCount; ++i) {
        DrawCanvasOutline(session, canvas, kGuideDark, IntRect(cutX[i] - 1, cutTop - 1, 0, cutLength));
        DrawCanvasOutline(session, canvas, kCentreCutLight, IntRect(cutX[i], cutTop, 0, cutLength));
    }
    // The dark copy sits one pixel up and left and crosses the light one near the corners, so it
    // has to be drawn first or it would cut into the light lines.
    if (showFirst) {
        DrawCanvasEdgeTicks(session, canvas, kGuideDark, Shifted(first, -1));
        DrawCanvasOutline(session, canvas, kGuideDark, Shifted(first, -1));
        DrawCanvasOutline(session, canvas, kGuideLight, first);
        DrawCanvasEdgeTicks(session, canvas, kGuideLight, first);
    }
    if (showSecond) {
        DrawCanvasOutline(session, canvas, kGuideDark, Shifted(second, -1));
        DrawCanvasOutline(session, canvas, kGuideLight, second);
    }
}

} // namespace VTL

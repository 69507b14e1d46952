#pragma once
#include "TarselFoundation/ParamColor.h"
#include "qivcore/geom.h"

#include <string>

namespace VTL {

class TexturedFont;

// Immediate-mode drawing into the current OpenGL context. Rectangles count rows from the top of
// the view; each routine sets its own projection (SetOpenGLViewProjection).

// An orthographic projection of the view's size (origin bottom left), identity model-view, and
// the viewport at the view rectangle.
void SetOpenGLViewProjection(const qivcore::geom::RectT<int>& view);

// Text with a drop shadow, sized so that its longest line and at least 21 lines fit the view.
void DrawOpenGLDebugText(const qivcore::geom::RectT<int>& view, const std::string& text, const TexturedFont& font);

// Fills rect (clipped to the view) with color; an all-zero rect, or one that covers the view,
// clears the view instead.
void DrawOpenGLFilledRectangle(const qivcore::geom::RectT<int>& view, const Tarsel::ParamColor<unsigned char>& color,
                               const qivcore::geom::RectT<int>& rect);

// Size and baseline of DrawOpenGLDebugText's text in a view.
struct DebugTextLayout {
    float size = 0.0f;
    float baseline = 0.0f;
};
DebugTextLayout ComputeDebugTextLayout(int viewWidth, int viewHeight, const std::string& text);

} // namespace VTL

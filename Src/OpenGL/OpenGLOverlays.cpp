/*
 * Draws debug text and filled rectangles with fixed-function OpenGL on whatever context is
 * current. Both drawing routines first set a projection of one unit per pixel with y growing
 * upwards, so rows counted from the top are flipped before they become vertices. Small guard
 * objects put back the current colour and switch off the text's blending when a routine returns;
 * the matrices and the viewport stay as set.
 */
#include "OpenGLOverlays.h"

#include "TexturedFont.h"

#include <GL/glew.h>

#include <algorithm>

namespace VTL {
namespace {

// Puts the current colour back however the drawing ends.
class SavedColor {
public:
    SavedColor() { glGetFloatv(GL_CURRENT_COLOR, color_); }
    ~SavedColor() { glColor4fv(color_); }
    SavedColor(const SavedColor&) = delete;
    SavedColor& operator=(const SavedColor&) = delete;

private:
    GLfloat color_[4] = {};
};

// The blending, alpha test and depth offset of the text, switched off however the drawing ends.
class TextBlendState {
public:
    TextBlendState()
    {
        glEnable(GL_ALPHA_TEST);
        // Fragments with an alpha of 1/16 or less are dropped before they can write colour or
        // depth.
        glAlphaFunc(GL_GREATER, 0.0625f);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, -3.0f);
    }
    ~TextBlendState()
    {
        // These states are disabled rather than restored, so a caller that had blending on finds
        // it off afterwards.
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
    TextBlendState(const TextBlendState&) = delete;
    TextBlendState& operator=(const TextBlendState&) = delete;
};

float Channel(unsigned char value) { return static_cast<float>(value) / 255.0f; }

} // namespace

void SetOpenGLViewProjection(const qivcore::geom::RectT<int>& view)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, view.width, 0.0, view.height, -1.0, 1.0);
    // The model-view matrix stays selected on return, so later matrix calls act on it.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(view.left, view.top, view.width, view.height);
}

DebugTextLayout ComputeDebugTextLayout(int viewWidth, int viewHeight, const std::string& text)
{
    // Every line counts for the width, the last one too.
    std::size_t lineFeeds = 0;
    std::size_t longest = 0;
    std::size_t lineStart = 0;
    // Runs one step past the end, so that a last line without a line feed is measured too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            longest = std::max(longest, i - lineStart);
            lineStart = i + 1;
            if (i < text.size())
                ++lineFeeds;
        }
    }
    const float lines = static_cast<float>(std::max<std::size_t>(lineFeeds, 21));
    // The tighter limit wins. In a 640 by 480 view, short lines give 480 / 23.1, about 20.8, and a
    // line of 100 characters gives 640 / 80 = 8. If the text holds nothing but line feeds, the
    // width term is infinite and the height decides.
    const float size = std::min(static_cast<float>(viewWidth) / (static_cast<float>(longest) * 0.8f),
                                static_cast<float>(viewHeight) / (lines * 1.1f));
    return {size, std::max(0.0f, static_cast<float>(viewHeight) - size)};
}

void DrawOpenGLDebugText(const qivcore::geom::RectT<int>& view, const std::string& text, const TexturedFont& font)
{
    if (text.empty() || view.width < 1 || view.height < 1)
        return;
    SetOpenGLViewProjection(view);
    const DebugTextLayout layout = ComputeDebugTextLayout(view.width, view.height, text);
    const float s = layout.size;
    const SavedColor savedColor;
    const TextBlendState blendState;
    // The black copy, a tenth of the size to the right and below, must come first so that the
    // white text lies over it.
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    font.DrawString(5.0f + s / 10.0f, layout.baseline - s / 10.0f, s, 0.0f, text.c_str());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    font.DrawString(5.0f, layout.baseline, s, 0.0f, text.c_str());
}

void DrawOpenGLFilledRectangle(const qivcore::geom::RectT<int>& view, const Tarsel::ParamColor<unsigned char>& color,
                               const qivcore::geom::RectT<int>& rect)
{
    SetOpenGLViewProjection(view);
    const bool allZero = rect.left == 0 && rect.top == 0 && rect.width == 0 && rect.height == 0;
    const bool coversView = rect.width >= 1 && rect.height >= 1 && rect.left <= view.left && rect.top <= view.top &&
                            rect.Right() >= view.Right() && rect.Bottom() >= view.Bottom();
    if (allZero || coversView) {
        glClearColor(Channel(color.red), Channel(color.green), Channel(color.blue), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // Reached by a rectangle without area that is not all zero, which draws nothing.
    if (rect.width < 1 || rect.height < 1)
        return;
    int left = std::max(rect.left, view.left);
    int top = std::max(rect.top, view.top);
    // In a 640 by 480 view at the origin, {600, 10, 100, 20} is cut to a width of 640 - 600 = 40
    // and keeps its height of 20; y0 becomes 480 - 10 - 20 = 450 and y1 becomes 470.
    int width = std::min(rect.Right(), view.Right()) - left;
    int height = std::min(rect.Bottom(), view.Bottom()) - top;
    // A rectangle outside the view collapses to a quad without area, which fills no pixels.
    if (width < 1 || height < 1)
        left = top = width = height = 0;
    const SavedColor savedColor;
    glShadeModel(GL_FLAT);
    const float x0 = static_cast<float>(left);
    const float x1 = static_cast<float>(left + width);
    const float y0 = static_cast<float>(view.height - top - height);
    const float y1 = static_cast<float>(view.height - top);
    glColor4f(Channel(color.red), Channel(color.green), Channel(color.blue), 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
}

} // namespace VTL

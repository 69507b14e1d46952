/*
 * Draws each overlay into a 640x480 window and compares the pixels read back with an expected
 * picture worked out in the test. Overlay rectangles count rows from the top, while the pixels
 * read back start at the bottom row, so the tests convert between the two. The fixture records the
 * GL state before drawing, and each drawing test checks that the overlay has put it back. The text
 * layout is plain arithmetic and is tested without a window.
 */
#include "OpenGLTestSupport.h"

#include "OpenGL/BuiltInFont.h"
#include "OpenGL/OpenGLOverlays.h"
#include "OpenGL/TexturedFont.h"
#include "OpenGLTransparencyGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VTL {
namespace {

using testing::Rgb;
using testing::WindowContext;
using Rect = qivcore::geom::RectT<int>;
using Color = Tarsel::ParamColor<unsigned char>;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const Rect kView{0, 0, kWidth, kHeight};

bool Same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The colour and enable states the overlays touch, as they stand.
struct GlState {
    float color[4];
    bool blend, alphaTest, polygonOffset, texture;
    GLint program;

    static GlState Read()
    {
        GlState s = {};
        glGetFloatv(GL_CURRENT_COLOR, s.color);
        s.blend = glIsEnabled(GL_BLEND);
        s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
        s.polygonOffset = glIsEnabled(GL_POLYGON_OFFSET_FILL);
        s.texture = glIsEnabled(GL_TEXTURE_2D);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        return s;
    }
    // Names each state that differs, and compares colours with a small tolerance because they are
    // floats.
    void ExpectEqual(const GlState& o) const
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(color[i], o.color[i]) << i;
        EXPECT_EQ(blend, o.blend);
        EXPECT_EQ(alphaTest, o.alphaTest);
        EXPECT_EQ(polygonOffset, o.polygonOffset);
        EXPECT_EQ(texture, o.texture);
        EXPECT_EQ(program, o.program);
    }
};

class OpenGLOverlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.context.IsValid());
        testing::ClearToBlack(kWidth, kHeight);
        // An unusual colour, so an overlay that leaves its own colour or plain white behind is
        // noticed.
        glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
        before = GlState::Read();
    }
    std::vector<std::uint8_t> Pixels() { return testing::ReadPixels(0, 0, kWidth, kHeight); }

    WindowContext gl{kWidth, kHeight};
    GlState before;
};

// A rectangle of four zeros fills the whole view, while one that is empty in another way, such as
// 10,10,0,5, draws nothing.
TEST_F(OpenGLOverlays, FilledRectangleFillsTheClippedRectangleOrClearsTheView)
{
    struct Row {
        Rect rect;
        // Filled area in GL coordinates (rows from the bottom); all-view when it clears.
        int x0, x1, y0, y1;
    };
    // In the first row, -50 to 50 is clipped to columns 0 to 50, and rows 20 to 50 from the top
    // become 480 - 50 = 430 up to 460 from the bottom.
    const Row rows[] = {
        {{-50, 20, 100, 30}, 0, 50, 430, 460},
        {{0, 0, 0, 0}, 0, kWidth, 0, kHeight},
        {{10, 10, 0, 5}, 0, 0, 0, 0},
        {{-10, -10, 700, 500}, 0, kWidth, 0, kHeight},
        {{600, 470, 100, 100}, 600, kWidth, 0, 10},
        {{700, 10, 20, 20}, 0, 0, 0, 0},
    };
    const Rgb red{255, 0, 0};
    const Rgb black{0, 0, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.rect.left << "," << row.rect.top << "," << row.rect.width << ","
                                          << row.rect.height);
        testing::ClearToBlack(kWidth, kHeight);
        DrawOpenGLFilledRectangle(kView, Color(255, 0, 0), row.rect);
        const auto pixels = Pixels();
        // Mismatches are counted and checked once, which avoids up to 307200 separate failures for
        // one bad picture.
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= row.x0 && x < row.x1 && y >= row.y0 && y < row.y1;
                wrong += !Same(testing::PixelAt(pixels, kWidth, x, y), inside ? red : black);
            }
        EXPECT_EQ(wrong, 0);
        GlState::Read().ExpectEqual(before);
    }
}

TEST_F(OpenGLOverlays, CheckerboardStartsWithAForegroundCellAtTheFramesTopLeft)
{
    struct Row {
        Rect frame;
        int cell;
    };
    // The first frame holds whole cells, 25 by 15. The second ends in partial ones: 53 cells of 12
    // leave 4 columns. The third starts outside the view, so its first visible cell is 11 columns
    // by 13 rows.
    const Row rows[] = {{{30, 50, 200, 120}, 8}, {{0, 140, 640, 200}, 12}, {{-5, -3, 100, 40}, 16}};
    const Rgb white{255, 255, 255}, grey{204, 204, 204}, black{0, 0, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.frame.left << "," << row.frame.top << " cell " << row.cell);
        testing::ClearToBlack(kWidth, kHeight);
        DrawOpenGLTransparencyGrid(kView, row.frame, row.cell, row.cell, Color(255, 255, 255), Color(204, 204, 204));
        const auto pixels = Pixels();
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int top = kHeight - 1 - y; // rows from the top
                const int fx = x - row.frame.left, fy = top - row.frame.top;
                Rgb want = black;
                // Cells are counted from the frame's corner, not the view's. The range test comes
                // first because integer division rounds towards zero and would put offsets just
                // outside the frame into cell 0.
                if (fx >= 0 && fx < row.frame.width && fy >= 0 && fy < row.frame.height)
                    want = (fx / row.cell + fy / row.cell) % 2 == 0 ? white : grey;
                // The counter goes up on a mismatch alone, and the first three are reported with
                // their position.
                if (!Same(testing::PixelAt(pixels, kWidth, x, y), want) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << top << " from the top";
            }
        EXPECT_EQ(wrong, 0);
        GlState::Read().ExpectEqual(before);
    }
}

TEST(OpenGLDebugTextLayout, SizeFitsTheLongestLineAndAtLeast21Lines)
{
    struct Row {
        int width, height;
        std::string text;
        float size, baseline;
    };
    // The size is the smaller of width / (0.8 x longest line) and height / (1.1 x lines), with at
    // least 21 lines counted; the baseline is the height minus the size. Forty characters in 800
    // give 25, below 600 / 23.1 = 25.97. Sixty line breaks count as 60 lines and give 600 / 66,
    // and their longest line of zero must not spoil the division.
    const Row rows[] = {
        {800, 600, std::string(40, 'x'), 25.0f, 575.0f},
        {1920, 1080, std::string(200, 'x'), 12.0f, 1068.0f},
        {800, 600, "a\nb\nc\nd", 600.0f / 23.1f, 600.0f - 600.0f / 23.1f},
        {800, 600, std::string(30 * 2, '\n'), 600.0f / 66.0f, 600.0f - 600.0f / 66.0f},
        // The last line counts too: a longest last line sizes the text as if it stood alone.
        {800, 600, "ab\n" + std::string(40, 'x'), 25.0f, 575.0f},
        {800, 600, std::string(40, 'x') + "\nab", 25.0f, 575.0f},
        {100, 10, std::string(1, 'x'), 10.0f / 23.1f, 10.0f - 10.0f / 23.1f},
    };
    for (const Row& row : rows) {
        const DebugTextLayout layout = ComputeDebugTextLayout(row.width, row.height, row.text);
        EXPECT_NEAR(layout.size, row.size, 1e-4) << row.text;
        EXPECT_NEAR(layout.baseline, row.baseline, 1e-3) << row.text;
    }
}

TEST_F(OpenGLOverlays, DebugTextDrawsWhiteTextOverAShadowAndRestoresTheState)
{
    TexturedFont font(GetBuiltInFont().bytes, GetBuiltInFont().size);
    ASSERT_TRUE(font.Load());
    // On blue, both parts of the text can be told apart: white raises red and green, and the
    // shadow lowers blue.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawOpenGLDebugText(kView, "HELLO", font);
    const auto pixels = Pixels();
    // Size min(640 / 4, 480 / 23.1) = 20.78: the glyphs sit on the baseline 459 from the bottom.
    int white = 0, shadow = 0, highest = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = testing::PixelAt(pixels, kWidth, x, y);
            if (p.r > 100 && p.g > 100) {
                ++white;
                highest = std::max(highest, y);
            }
            shadow += p.r < 50 && p.g < 50 && p.b < 50;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(shadow, 20);
    // Some white must lie above the baseline, so text drawn upside down or too low fails.
    EXPECT_GT(highest, 459);
    GlState::Read().ExpectEqual(before);

    // Nothing for an empty text or an empty view.
    glClear(GL_COLOR_BUFFER_BIT);
    DrawOpenGLDebugText(kView, "", font);
    // A view of zero width would otherwise lead to a text size of zero.
    DrawOpenGLDebugText({0, 0, 0, 480}, "HELLO", font);
    const auto untouched = Pixels();
    int drawn = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            drawn += !Same(testing::PixelAt(untouched, kWidth, x, y), Rgb{0, 0, 255});
    EXPECT_EQ(drawn, 0);
}

} // namespace
} // namespace VTL

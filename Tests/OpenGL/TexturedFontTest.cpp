/*
 * Loads textured fonts from memory and checks the glyph tables, the texture and the drawn text.
 * The built-in font serves as the good sample; a byte-reversed copy, damaged copies and a
 * hand-made one-glyph font are derived from or set beside it. A font object is given its bytes,
 * must then be loaded with a GL context current, and can after that be asked for glyphs or drawn.
 * Drawing is checked without pixels, through the vertices that feedback mode returns.
 */
#include "OpenGLTestSupport.h"

#include "OpenGL/BuiltInFont.h"
#include "OpenGL/TexturedFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace VTL {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns a copy, so that tests can reorder or damage the bytes without touching the built-in
// data.
Bytes BuiltInBytes()
{
    const BuiltInFontData font = GetBuiltInFont();
    return Bytes(font.bytes, font.bytes + font.size);
}

std::uint32_t BigEndian32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void PutBigEndian32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The same font in little-endian order: every field of 2 or 4 bytes reversed.
Bytes LittleEndianCopy(Bytes b)
{
    // Starts at 4 because the magic is a sequence of bytes and reads the same in both orders; the
    // seven words after it are reversed.
    for (std::size_t at = 4; at < 32; at += 4)
        std::reverse(b.begin() + at, b.begin() + at + 4);
    // Read as little-endian because the loop above has already turned the count round; done
    // earlier, it would need the other order.
    const std::uint32_t count = static_cast<std::uint32_t>(b[28]) | b[29] << 8 | b[30] << 16 | b[31] << 24;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 32 + 12 * i;
        // A 12-byte record holds two-byte values at 0, 8 and 10. Bytes 2 to 7 are single-byte
        // values and have no order to change.
        for (std::size_t field : {0, 8, 10})
            std::swap(b[record + field], b[record + field + 1]);
    }
    return b;
}

void ExpectSameGlyph(const TexturedFont::Glyph& a, const TexturedFont::Glyph& b, unsigned code)
{
    EXPECT_EQ(a.present, b.present) << code;
    const float av[] = {a.advance, a.textureLeft, a.textureRight, a.textureTop, a.textureBottom,
                        a.left,    a.right,       a.top,          a.bottom};
    const float bv[] = {b.advance, b.textureLeft, b.textureRight, b.textureTop, b.textureBottom,
                        b.left,    b.right,       b.top,          b.bottom};
    // Compared exactly: both copies hold the same integers, so the same divisions must give
    // identical floats.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(av[i], bv[i]) << code << " field " << i;
}

class TexturedFontTest : public ::testing::Test {
protected:
    // Keeps a GL context alive for the whole test, since loading a font creates a texture.
    testing::WindowContext gl{640, 480};
};

TEST_F(TexturedFontTest, BuiltInFontHasTheGlyphSetAndMetrics)
{
    const Bytes bytes = BuiltInBytes();
    // A 32-byte header, 81 records of 12 bytes, and 256 * 256 / 8 = 8192 bytes of texels at one
    // bit each.
    ASSERT_EQ(bytes.size(), 32u + 12u * 81u + 8192u);
    const std::uint8_t magic[] = {0xFF, 't', 'x', 'f'};
    EXPECT_EQ(std::memcmp(bytes.data(), magic, 4), 0);
    EXPECT_EQ(BigEndian32(bytes, 4), 0x12345678u);
    EXPECT_EQ(BigEndian32(bytes, 8), 1u);
    EXPECT_EQ(BigEndian32(bytes, 12), 256u);
    EXPECT_EQ(BigEndian32(bytes, 16), 256u);
    EXPECT_EQ(BigEndian32(bytes, 20), 37u);
    EXPECT_EQ(BigEndian32(bytes, 24), 12u);
    EXPECT_EQ(BigEndian32(bytes, 28), 81u);

    TexturedFont font(bytes.data(), bytes.size());
    ASSERT_TRUE(font.Load());
    EXPECT_TRUE(font.IsByteSwapped());
    EXPECT_NE(font.GetTexture(), 0u);
    EXPECT_FLOAT_EQ(font.GetLetterSpacing(), 0.1f);

    // These are 80 characters; the record of the space makes up the 81 counted in the header.
    const std::string glyphs = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!\"#$%&()*+,./:;?^@";
    for (unsigned code = 0; code < 256; ++code) {
        const TexturedFont::Glyph g = font.GetGlyph(code);
        const bool listed = code != 0 && glyphs.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ(g.present, listed) << code;
        if (!listed)
            continue;
        // Metrics are texels divided by the ascent of 37, which is why the bounds below multiply
        // by 37 to get back to texels.
        EXPECT_FLOAT_EQ(g.advance, 28.0f / 37.0f) << code;
        // Boxes of at most 30 x 37 texels, between the descent and the ascent.
        EXPECT_LE((g.right - g.left) * 37.0f, 30.0f + 1e-4f) << code;
        EXPECT_LE((g.top - g.bottom) * 37.0f, 37.0f + 1e-4f) << code;
        EXPECT_GE(g.bottom * 37.0f, -12.0f - 1e-4f) << code;
        EXPECT_LE(g.top, 1.0f + 1e-6f) << code;
        EXPECT_GT(g.textureRight, g.textureLeft) << code;
        EXPECT_GT(g.textureTop, g.textureBottom) << code;
        // Texture coordinates are shifted by half a texel, so a box touching the top edge may pass
        // 1 by 0.5 / 256.
        EXPECT_LE(g.textureTop, 1.0f + 0.5f / 256) << code;
    }
    // The space's record is there, but a space never draws.
    EXPECT_FALSE(font.GetGlyph(' ').present);

    // A full mipmap chain down to 1 x 1.
    glBindTexture(GL_TEXTURE_2D, font.GetTexture());
    // 256 halved eight times is 1, so level 8 is the last of the chain.
    GLint width = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 8, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(format, GL_LUMINANCE8_ALPHA8);
}

TEST_F(TexturedFontTest, LittleAndBigEndianCopiesLoadAlike)
{
    const Bytes big = BuiltInBytes();
    const Bytes little = LittleEndianCopy(big);
    TexturedFont a(big.data(), big.size());
    TexturedFont b(little.data(), little.size());
    ASSERT_TRUE(a.Load());
    ASSERT_TRUE(b.Load());
    EXPECT_TRUE(a.IsByteSwapped());
    EXPECT_FALSE(b.IsByteSwapped());
    for (unsigned code = 0; code < 256; ++code)
        ExpectSameGlyph(a.GetGlyph(code), b.GetGlyph(code), code);
}

// A one-glyph font of one byte per texel: 4 x 4 texels, ascent 8; code 0x1FF lands in entry 255.
Bytes TinyFont()
{
    Bytes b(32 + 12 + 16, 0);
    // The magic, the byte order mark, format 0 (a byte per texel), width 4, height 4, ascent 8,
    // descent 2 and one glyph.
    const std::uint32_t header[] = {0xFF747866, 0x12345678, 0, 4, 4, 8, 2, 1};
    for (int i = 0; i < 8; ++i)
        PutBigEndian32(b, 4 * i, header[i]);
    // Code 0x01FF, a box of 2 x 3, offsets -1 and -2, advance 6, a padding byte, then the box's
    // position (1, 1) in the texture.
    const std::uint8_t record[] = {0x01, 0xFF, 2, 3, 0xFF /* -1 */, 0xFE /* -2 */, 6, 0, 0x00, 0x01, 0x00, 0x01};
    std::copy(std::begin(record), std::end(record), b.begin() + 32);
    for (int i = 0; i < 16; ++i)
        b[44 + i] = static_cast<std::uint8_t>(i * 16);
    return b;
}

TEST_F(TexturedFontTest, GlyphTablesComeFromTheRecordInFontUnits)
{
    const Bytes bytes = TinyFont();
    TexturedFont font(bytes.data(), bytes.size());
    ASSERT_TRUE(font.Load());
    const TexturedFont::Glyph g = font.GetGlyph(255);
    EXPECT_TRUE(g.present);
    // The high byte of the code, 1, must not select an entry.
    EXPECT_FALSE(font.GetGlyph(1).present);
    EXPECT_FLOAT_EQ(g.advance, 6.0f / 8);
    // The offset gives the left edge and the width is added for the right: -1 / 8 and (-1 + 2) /
    // 8. Vertically, -2 / 8 and (-2 + 3) / 8. The texture box runs from 1 to 1 + 2 = 3 across and
    // 1 + 3 = 4 up, out of 4 texels, plus half a texel.
    EXPECT_FLOAT_EQ(g.left, -1.0f / 8);
    EXPECT_FLOAT_EQ(g.right, 1.0f / 8);
    EXPECT_FLOAT_EQ(g.bottom, -2.0f / 8);
    EXPECT_FLOAT_EQ(g.top, 1.0f / 8);
    EXPECT_FLOAT_EQ(g.textureLeft, 1.0f / 4 + 0.5f / 4);
    EXPECT_FLOAT_EQ(g.textureRight, 3.0f / 4 + 0.5f / 4);
    EXPECT_FLOAT_EQ(g.textureBottom, 1.0f / 4 + 0.5f / 4);
    EXPECT_FLOAT_EQ(g.textureTop, 4.0f / 4 + 0.5f / 4);
    // One byte per texel, given to both channels.
    glBindTexture(GL_TEXTURE_2D, font.GetTexture());
    std::uint8_t texels[32] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(texels[2 * i], i * 16) << i;
        EXPECT_EQ(texels[2 * i + 1], i * 16) << i;
    }
}

TEST_F(TexturedFontTest, DataThatDoesNotHoldWhatItsHeaderSaysIsRefused)
{
    struct Row {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // The count of 82 asks for 12 bytes more than there are. For 2^31 rows of 256 / 8 = 32 bytes
    // the texels would need 2^36 bytes, whose low 32 bits are 0, so a size worked out in 32 bits
    // would appear to fit.
    const Row rows[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(20); }},
        {"one glyph record more than the data holds", [](Bytes& b) { PutBigEndian32(b, 28, 82); }},
        {"a record count past every byte", [](Bytes& b) { PutBigEndian32(b, 28, 0xFFFFFFFF); }},
        {"texels cut short by a byte", [](Bytes& b) { b.pop_back(); }},
        {"texture twice as high as its texels", [](Bytes& b) { PutBigEndian32(b, 16, 512); }},
        {"texture of no width", [](Bytes& b) { PutBigEndian32(b, 12, 0); }},
        {"texture of 2^31 rows", [](Bytes& b) { PutBigEndian32(b, 16, 0x80000000); }},
        {"ascent 0", [](Bytes& b) { PutBigEndian32(b, 20, 0); }},
        {"format 2", [](Bytes& b) { PutBigEndian32(b, 8, 2); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps one kind of damage from hiding another.
        Bytes bytes = BuiltInBytes();
        row.damage(bytes);
        TexturedFont font(bytes.data(), bytes.size());
        EXPECT_FALSE(font.Load());
        EXPECT_FALSE(font.GetGlyph('A').present);
        EXPECT_EQ(font.GetTexture(), 0u);
    }
}

// The first block has means 101 / 4 = 25.25 and 10 / 4 = 2.5, cut to 25 and 2. With one column, 10
// and 21 count twice: 62 / 4 = 15.5, cut to 15. With three columns the new width is 3 / 2 = 1, so
// 8 and 16 give 12 and the 100 is left out.
TEST(TexturedFontMipmaps, EachTexelIsTheTruncatedMeanOfItsBlockWrappingAtTheEdge)
{
    // 2 x 2 -> 1 x 1; channels kept apart.
    EXPECT_EQ(MakeNextMipmapLevel({10, 1, 20, 2, 30, 3, 41, 4}, 2, 2), (Bytes{25, 2}));
    // 1 x 2 -> 1 x 1: the missing column wraps to the row's start.
    EXPECT_EQ(MakeNextMipmapLevel({10, 0, 21, 0}, 1, 2), (Bytes{15, 0}));
    // 3 x 1 -> 1 x 1: the missing row wraps to the column's start.
    EXPECT_EQ(MakeNextMipmapLevel({8, 0, 16, 0, 100, 0}, 3, 1), (Bytes{12, 0}));
}

// Each glyph's pen position, recovered from its quad's left-bottom corner in feedback mode.
std::vector<std::pair<float, float>> PenPositions(const TexturedFont& font, const char* text, float x, float y,
                                                  float size)
{
    std::vector<GLfloat> buffer(4096);
    // The buffer has to be set before feedback mode is entered, or GL refuses the switch. A
    // triangle takes 2 + 3 * 2 = 8 floats, so 4096 hold 256 glyphs.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    font.DrawString(x, y, size, 0.0f, text);
    // Leaving feedback mode returns the number of values written, or a negative number on
    // overflow; the loop then finds nothing.
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<std::pair<float, float>> corners;
    for (GLint i = 0; i < used;) {
        const GLint token = static_cast<GLint>(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            // The token is followed by a vertex count and that many x, y pairs. The first pair is
            // kept and the rest are skipped.
            const int n = static_cast<int>(buffer[i++]);
            corners.emplace_back(buffer[i], buffer[i + 1]);
            i += 2 * n;
        } else {
            ADD_FAILURE() << "unexpected token " << token;
            break;
        }
    }
    // Two triangles per glyph; the first's first vertex is the glyph's left-bottom corner.
    std::vector<std::pair<float, float>> pens;
    std::size_t glyph = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        const TexturedFont::Glyph g = font.GetGlyph(*c);
        if (!g.present)
            continue;
        if (2 * glyph >= corners.size())
            break;
        const auto [cx, cy] = corners[2 * glyph++];
        // The quad begins at pen + size * offset, so taking the scaled offset away gives the pen
        // back.
        pens.emplace_back(cx - size * g.left, cy - size * g.bottom);
    }
    EXPECT_EQ(corners.size(), 2 * glyph);
    return pens;
}

TEST_F(TexturedFontTest, DrawStringAdvancesThePenByTheGlyphAdvanceAndSpacing)
{
    const Bytes bytes = BuiltInBytes();
    TexturedFont font(bytes.data(), bytes.size());
    ASSERT_TRUE(font.Load());
    // One unit becomes one pixel, so the window coordinates from feedback equal those passed to
    // DrawString.
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const float s = 10.0f;
    // The step from one glyph to the next: advance plus letter spacing, about 0.857 of the size,
    // or 8.57 pixels.
    const float u = (28.0f / 37.0f + 0.1f) * s;
    // The rows fix how characters without a quad move the pen. A space adds half the size (5), a
    // tab four sizes (5 + 40 = 45), and a newline returns to x = 5 and goes down one size, from
    // 100 to 90. Characters the font lacks, such as '-' and '_', do not move it at all.
    struct Row {
        const char* text;
        std::vector<std::pair<float, float>> pens;
    };
    // A trailing "A" marks where the pen ended.
    const Row rows[] = {
        {"Ab cA", {{5, 100}, {5 + u, 100}, {5 + 2 * u + 5, 100}, {5 + 3 * u + 5, 100}}},
        {"A-_A", {{5, 100}, {5 + u, 100}}},
        {"A\nA", {{5, 100}, {5, 90}}},
        {"\tA", {{45, 100}}},
        {"A<=>[\\]`{|}~'A", {{5, 100}, {5 + u, 100}}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto pens = PenPositions(font, row.text, 5.0f, 100.0f, s);
        ASSERT_EQ(pens.size(), row.pens.size());
        for (std::size_t i = 0; i < pens.size(); ++i) {
            EXPECT_NEAR(pens[i].first, row.pens[i].first, 1e-3) << i;
            EXPECT_NEAR(pens[i].second, row.pens[i].second, 1e-3) << i;
        }
        // DrawString has to leave texturing off and no texture bound, so that later untextured
        // drawing is not affected.
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
    }
}

} // namespace
} // namespace VTL

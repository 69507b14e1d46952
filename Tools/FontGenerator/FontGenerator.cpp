// Renders the built-in overlay font from an installed outline font into a TXF bitmap font:
// big-endian, one bit per texel, 256 x 256 texels, maximum ascent 37 and descent 12, every glyph
// advancing 28 texels. The same font file always gives the same bytes.
//
// Usage: FontGenerator <font file> <output .txf> <output C array include>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Must stay a multiple of 8, since a texture row is stored as side / 8 = 32 whole bytes.
constexpr int kTextureSide = 256;
constexpr int kAscent = 37;
constexpr int kDescent = 12;
constexpr int kAdvance = 28;
constexpr int kLargestWidth = 30;
constexpr int kLargestHeight = 37;
constexpr int kPixelSize = 36;
// This order is also the order of the glyph records in the output. The 81 characters include the
// space, whose bitmap may be empty.
const std::string kCharacters =
    " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!\"#$%&()*+,./:;?^@";

// The loading loop in main fills everything except x and y, which Pack sets to the lower-left
// texel of the glyph's box.
struct Glyph {
    unsigned char code = 0;
    int width = 0;
    int height = 0;
    int xOffset = 0;
    int yOffset = 0; // bottom row relative to the baseline
    std::vector<std::uint8_t> rows; // width x height, top row first, 0 or 1
    int x = 0;
    int y = 0;
};

// Returns the exit code, so main can report and leave in one statement.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "FontGenerator: %s\n", text.c_str());
    return 1;
}

// High byte first whatever the host's byte order: 0x1234 becomes 0x12, 0x34.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v));
}

// Shelves of glyphs, tallest first, one texel apart; false when they do not fit the texture.
bool Pack(std::vector<Glyph*> order)
{
    // The stable sort keeps equal heights in character order, so the layout is repeatable. The
    // vector is the function's own copy, but positions are written through its pointers into the
    // caller's glyphs.
    std::stable_sort(order.begin(), order.end(), [](const Glyph* a, const Glyph* b) { return a->height > b->height; });
    int x = 0;
    int shelf = 0;
    int shelfHeight = 0;
    for (Glyph* g : order) {
        // With glyphs 20 wide, the twelfth starts at 231 and ends at 251, which fits; the
        // thirteenth would start at 252 and reach 272, so it opens a new shelf at x 0.
        if (x + g->width > kTextureSide) {
            shelf += shelfHeight + 1;
            x = 0;
            shelfHeight = 0;
        }
        g->x = x;
        g->y = shelf;
        x += g->width + 1;
        shelfHeight = std::max(shelfHeight, g->height);
    }
    // The last shelf needs no gap after it: a shelf at 220 with height 36 just fits, one at 221
    // does not.
    return shelf + shelfHeight <= kTextureSide;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return Fail("usage: FontGenerator <font file> <output .txf> <output include>");
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0)
        return Fail("cannot start FreeType");
    if (FT_New_Face(library, argv[1], 0, &face) != 0)
        return Fail(std::string("cannot open ") + argv[1]);
    // A width of 0 tells FreeType to use the height for both.
    if (FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0)
        return Fail("cannot set the pixel size");

    std::vector<Glyph> glyphs;
    for (char c : kCharacters) {
        Glyph g;
        g.code = static_cast<unsigned char>(c);
        // Monochrome rendering gives one bit per pixel, which the unpacking below relies on.
        if (FT_Load_Char(face, g.code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            return Fail(std::string("no glyph for ") + c);
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        g.width = static_cast<int>(bitmap.width);
        g.height = static_cast<int>(bitmap.rows);
        g.xOffset = slot->bitmap_left;
        // bitmap_top measures from the baseline up to the top row, so top 27 with height 34 gives
        // -7: seven rows hang below the baseline.
        g.yOffset = slot->bitmap_top - g.height;
        // The horizontal offset must fit the signed byte it is written to, and the glyph must stay
        // between the descent and ascent announced in the header.
        if (g.width > kLargestWidth || g.height > kLargestHeight || g.xOffset < -128 || g.xOffset > 127 ||
            g.yOffset < -kDescent || g.yOffset + g.height > kAscent)
            return Fail(std::string("glyph out of the font's box: ") + c);
        // Copied out because the next FT_Load_Char reuses the face's glyph slot.
        g.rows.resize(static_cast<std::size_t>(g.width) * g.height);
        // FreeType puts the leftmost pixel in the high bit and starts rows pitch bytes apart.
        // Column 10 is therefore byte 1, shifted right by 5.
        for (int row = 0; row < g.height; ++row)
            for (int column = 0; column < g.width; ++column)
                g.rows[static_cast<std::size_t>(row) * g.width + column] =
                    (bitmap.buffer[row * bitmap.pitch + column / 8] >> (7 - column % 8)) & 1;
        glyphs.push_back(g);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Pointers are taken only once glyphs has stopped growing, as a later push_back could move the
    // elements.
    std::vector<Glyph*> order;
    for (Glyph& g : glyphs)
        order.push_back(&g);
    if (!Pack(order))
        return Fail("the glyphs do not fit the texture");

    // Texture rows count upward: a glyph's bottom row lies at its box's y.
    std::vector<std::uint8_t> texels(kTextureSide / 8 * kTextureSide, 0);
    for (const Glyph& g : glyphs)
        for (int row = 0; row < g.height; ++row)
            for (int column = 0; column < g.width; ++column)
                if (g.rows[static_cast<std::size_t>(row) * g.width + column]) {
                    const int tx = g.x + column;
                    // Flips the rows: a glyph of height 10 at y 28 puts its top row at 37 and its
                    // bottom row at 28.
                    const int ty = g.y + (g.height - 1 - row);
                    // The leftmost texel goes into the low bit here, the reverse of FreeType's
                    // order: tx 10, ty 3 sets mask 4 in byte 97.
                    texels[ty * (kTextureSide / 8) + tx / 8] |= static_cast<std::uint8_t>(1 << (tx % 8));
                }

    std::vector<std::uint8_t> out = {0xFF, 't', 'x', 'f'};
    Put32(out, 0x12345678);
    Put32(out, 1);
    Put32(out, kTextureSide);
    Put32(out, kTextureSide);
    Put32(out, kAscent);
    Put32(out, kDescent);
    Put32(out, static_cast<std::uint32_t>(glyphs.size()));
    // Records follow character order, not packing order, because Pack sorted only pointers. Each
    // takes 12 bytes, counting the zero byte after the advance.
    for (const Glyph& g : glyphs) {
        Put16(out, g.code);
        out.push_back(static_cast<std::uint8_t>(g.width));
        out.push_back(static_cast<std::uint8_t>(g.height));
        // Negative offsets are stored in two's complement, so -3 becomes 0xFD.
        out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(g.xOffset)));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(g.yOffset)));
        out.push_back(static_cast<std::uint8_t>(kAdvance));
        out.push_back(0);
        Put16(out, static_cast<std::uint16_t>(g.x));
        Put16(out, static_cast<std::uint16_t>(g.y));
    }
    out.insert(out.end(), texels.begin(), texels.end());

    // Binary mode keeps a 0x0A byte from being expanded to a line-end pair on Windows.
    std::ofstream txf(argv[2], std::ios::binary);
    txf.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    std::ofstream include(argv[3]);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Five characters and the terminator fit in the eight bytes.
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X,", out[i]);
        include << text << ((i + 1) % 16 == 0 ? "\n" : "");
    }
    // Ends the last, partly filled row: 32 header bytes, 81 records of 12 and 8192 texel bytes
    // make 9196, which leaves 12 values after the full rows of 16.
    include << "\n";
    // A stream that failed to open stays failed through the writes, so one test here covers both
    // paths.
    if (!txf || !include)
        return Fail("cannot write the output");
    return 0;
}

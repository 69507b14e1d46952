/*
 * Turns a textured font held in memory into glyph tables and one GL texture, then draws strings
 * from them with immediate-mode quads. Load checks the header and sizes through FontReader, fills
 * the tables from the glyph records, expands the texels to two bytes each and hands them to
 * CreateTexture, which builds the mipmap chain with MakeNextMipmapLevel. DrawString and GetGlyph
 * only read the tables, so Load has to run first. Glyph boxes are stored divided by the ascent, so
 * one set of tables serves any text size.
 */
#include "TexturedFont.h"

#include <GL/glew.h>

#include <algorithm>

namespace VTL {
namespace {

constexpr std::uint32_t kByteOrderWord = 0x12345678;
constexpr std::size_t kHeaderBytes = 32;
// A 2-byte code, five single bytes, one skipped byte and two 2-byte positions: 2 + 5 + 1 + 4 = 12.
// Must match what the loop in Load reads.
constexpr std::size_t kGlyphRecordBytes = 12;
// Keeps the expanded texture and its mipmaps to a bounded size whatever the header says.
constexpr std::uint32_t kLargestSide = 8192;

// Reads fields of the font's byte order; a read past the end fails and reads nothing more.
class FontReader {
public:
    FontReader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}

    // at_ never passes end_, because Skip clamps and Read checks first, so the difference cannot
    // go negative and wrap to a huge size.
    std::size_t Remaining() const { return static_cast<std::size_t>(end_ - at_); }
    const std::uint8_t* Position() const { return at_; }
    void SetByteSwap(bool swap) { swap_ = swap; }

    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        Read(&v, 4);
        return swap_ ? __builtin_bswap32(v) : v;
    }
    std::uint16_t U16()
    {
        std::uint16_t v = 0;
        Read(&v, 2);
        return swap_ ? __builtin_bswap16(v) : v;
    }
    std::uint8_t U8()
    {
        std::uint8_t v = 0;
        Read(&v, 1);
        return v;
    }
    void Skip(std::size_t n)
    {
        n = std::min(n, Remaining());
        at_ += n;
    }

private:
    // Copies all n bytes or none. On a short read the caller's zero stays and the position does
    // not move. Copying bytes also lets a field lie at an unaligned address.
    void Read(void* out, std::size_t n)
    {
        if (Remaining() < n)
            return;
        std::copy(at_, at_ + n, static_cast<std::uint8_t*>(out));
        at_ += n;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool swap_ = false;
};

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero and
// negatives are ruled out first.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Unbinds and disables texturing however the drawing ends.
class TextureScope {
public:
    explicit TextureScope(GLuint texture)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    ~TextureScope()
    {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    TextureScope(const TextureScope&) = delete;
    TextureScope& operator=(const TextureScope&) = delete;
};

} // namespace

TexturedFont::TexturedFont(const std::uint8_t* data, std::size_t size) : data_(data), end_(data + size) {}

TexturedFont::~TexturedFont()
{
    if (texture_ != 0)
        glDeleteTextures(1, &texture_);
}

bool TexturedFont::Load()
{
    FontReader reader(data_, end_);
    if (reader.Remaining() < kHeaderBytes)
        return false;
    reader.Skip(4);
    // Read while swapping is still off, so a font in the host's byte order yields the word itself.
    // Any other value, such as 0x78563412, turns swapping on for all later fields.
    byteSwap_ = reader.U32() != kByteOrderWord;
    reader.SetByteSwap(byteSwap_);
    const std::uint32_t format = reader.U32();
    const std::uint32_t width = reader.U32();
    const std::uint32_t height = reader.U32();
    const std::uint32_t ascent = reader.U32();
    reader.Skip(4);
    const std::uint32_t count = reader.U32();

    if (format > 1 || width == 0 || height == 0 || width > kLargestSide || height > kLargestSide || ascent == 0 ||
        ascent > 0x7FFFFFFF)
        return false;
    // Format 1 packs eight texels to a byte with rows padded to whole bytes, so a width of 10
    // takes 2 bytes. Format 0 has one byte per texel.
    const std::size_t rowBytes = format == 1 ? (width + 7) / 8 : width;
    const std::size_t texelBytes = rowBytes * height;
    // Dividing instead of multiplying keeps a huge count from overflowing. Once it passes, count *
    // 12 is at most what remains, so the subtraction in the second test cannot wrap.
    if (count > reader.Remaining() / kGlyphRecordBytes ||
        reader.Remaining() - count * kGlyphRecordBytes < texelBytes)
        return false;

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float a = static_cast<float>(ascent);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Codes above 255 fold onto their low byte, and a later record for the same slot replaces
        // the earlier one.
        const unsigned k = reader.U16() & 0xFF;
        const int glyphWidth = reader.U8();
        const int glyphHeight = reader.U8();
        // Offsets and advance are signed bytes: 0xFE means -2, a box starting left of the pen or
        // below the baseline.
        const int xOffset = static_cast<std::int8_t>(reader.U8());
        const int yOffset = static_cast<std::int8_t>(reader.U8());
        const int advance = static_cast<std::int8_t>(reader.U8());
        reader.Skip(1);
        const int x = static_cast<std::int16_t>(reader.U16());
        const int y = static_cast<std::int16_t>(reader.U16());
        present_[k] = 1;
        advance_[k] = static_cast<float>(advance) / a;
        // Texture edges are shifted by half a texel to fall on texel centres: x = 10 and width 8
        // in a 256-wide texture give 10.5 / 256 and 18.5 / 256.
        textureLeft_[k] = static_cast<float>(x) / w + 0.5f / w;
        textureRight_[k] = static_cast<float>(x + glyphWidth) / w + 0.5f / w;
        textureBottom_[k] = static_cast<float>(y) / h + 0.5f / h;
        textureTop_[k] = static_cast<float>(y + glyphHeight) / h + 0.5f / h;
        left_[k] = static_cast<float>(xOffset) / a;
        right_[k] = static_cast<float>(xOffset + glyphWidth) / a;
        bottom_[k] = static_cast<float>(yOffset) / a;
        top_[k] = static_cast<float>(yOffset + glyphHeight) / a;
    }
    // A space moves the pen by half a size and never draws.
    present_[32] = 0;

    const std::uint8_t* texels = reader.Position();
    std::vector<std::uint8_t> expanded(static_cast<std::size_t>(width) * height * 2);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* source = texels + row * rowBytes;
        std::uint8_t* target = expanded.data() + static_cast<std::size_t>(row) * width * 2;
        for (std::uint32_t column = 0; column < width; ++column) {
            const std::uint8_t value =
                format == 1 ? ((source[column / 8] >> (column % 8)) & 1 ? 255 : 0) : source[column];
            // The same value goes to luminance and alpha, so under GL_MODULATE it scales both the
            // colour and the opacity of the text.
            target[2 * column] = value;
            target[2 * column + 1] = value;
        }
    }
    CreateTexture(expanded.data(), static_cast<int>(width), static_cast<int>(height));
    return true;
}

std::vector<std::uint8_t> MakeNextMipmapLevel(const std::vector<std::uint8_t>& level, int width, int height)
{
    const int nextWidth = std::max(1, width >> 1);
    const int nextHeight = std::max(1, height >> 1);
    std::vector<std::uint8_t> next(static_cast<std::size_t>(nextWidth) * nextHeight * 2);
    // The modulo matters once a side has shrunk to 1: for an 8 x 1 level, row 1 wraps to row 0 and
    // the row is averaged with itself. The level must hold width * height * 2 bytes.
    const auto at = [&](int x, int y, int channel) {
        return static_cast<unsigned>(level[(static_cast<std::size_t>(y % height) * width + x % width) * 2 + channel]);
    };
    for (int y = 0; y < nextHeight; ++y)
        for (int x = 0; x < nextWidth; ++x)
            for (int channel = 0; channel < 2; ++channel)
                next[(static_cast<std::size_t>(y) * nextWidth + x) * 2 + channel] = static_cast<std::uint8_t>(
                    (at(2 * x, 2 * y, channel) + at(2 * x + 1, 2 * y, channel) + at(2 * x, 2 * y + 1, channel) +
                     at(2 * x + 1, 2 * y + 1, channel)) /
                    4);
    return next;
}

void TexturedFont::CreateTexture(const std::uint8_t* texels, int width, int height)
{
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
        return;
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Rows are tightly packed. With GL's default alignment of 4, the 2-byte row of a 1-texel-wide
    // level would be taken as padded to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (texels) {
        std::vector<std::uint8_t> level(texels, texels + static_cast<std::size_t>(width) * height * 2);
        int levelWidth = width;
        int levelHeight = height;
        // Runs until both sides have shifted to zero, so 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x
        // 1.
        for (int l = 0; (width >> l) != 0 || (height >> l) != 0; ++l) {
            if (l > 0) {
                // Needs the size of the level being reduced, so levelWidth and levelHeight are
                // updated only afterwards.
                level = MakeNextMipmapLevel(level, levelWidth, levelHeight);
                levelWidth = std::max(1, width >> l);
                levelHeight = std::max(1, height >> l);
            }
            glTexImage2D(GL_TEXTURE_2D, l, GL_LUMINANCE8_ALPHA8, levelWidth, levelHeight, 0, GL_LUMINANCE_ALPHA,
                         GL_UNSIGNED_BYTE, level.data());
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void TexturedFont::DrawString(float x, float y, float s, float slant, const char* text) const
{
    const TextureScope scope(texture_);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    float px = x;
    float py = y;
    // Read as unsigned so that bytes above 127 index the upper half of the tables instead of
    // becoming negative.
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0; ++at) {
        unsigned k = *at;
        if (k == '\n') {
            px = x;
            py -= s;
            continue;
        }
        if (k == '\t') {
            // A tab is a fixed step of four sizes, not a move to the next tab stop.
            px += 4.0f * s;
            continue;
        }
        // A missing letter borrows its other case, so a font with capitals only still shows
        // lower-case text. Space is handled here because Load always clears its present flag.
        if (!present_[k]) {
            if (k >= 'A' && k <= 'Z')
                k += 32;
            else if (k >= 'a' && k <= 'z')
                k -= 32;
            if (k == ' ') {
                px += 0.5f * s;
                continue;
            }
        }
        // A character without a glyph in either case is dropped and leaves the pen where it was.
        if (!present_[k])
            continue;
        // The strip needs this zigzag order: bottom left, top left, bottom right, top right. Only
        // the top corners get the slant, so the baseline stays put.
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(textureLeft_[k], textureBottom_[k]);
        glVertex3f(px + s * left_[k], py + s * bottom_[k], 0.0f);
        glTexCoord2f(textureLeft_[k], textureTop_[k]);
        glVertex3f(px + s * (slant + left_[k]), py + s * top_[k], 0.0f);
        glTexCoord2f(textureRight_[k], textureBottom_[k]);
        glVertex3f(px + s * right_[k], py + s * bottom_[k], 0.0f);
        glTexCoord2f(textureRight_[k], textureTop_[k]);
        glVertex3f(px + s * (slant + right_[k]), py + s * top_[k], 0.0f);
        glEnd();
        // With an ascent of 20, an advance of 10 is stored as 0.5. At size 24 and spacing 0.1 the
        // pen moves 0.6 * 24 = 14.4.
        px += (advance_[k] + letterSpacing_) * s;
    }
}

TexturedFont::Glyph TexturedFont::GetGlyph(unsigned code) const
{
    const unsigned k = code & 0xFF;
    // Filled by position, so the order must follow the fields of Glyph. Swapped floats would still
    // compile.
    return {present_[k] != 0, advance_[k], textureLeft_[k], textureRight_[k], textureTop_[k], textureBottom_[k],
            left_[k],         right_[k],   top_[k],         bottom_[k]};
}

} // namespace VTL

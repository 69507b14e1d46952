#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VTL {

// Overlay text in OpenGL from a TXF textured font: glyph boxes in font units (the font's maximum
// ascent in texels) and one luminance-alpha texture with a full mipmap chain. Needs the context
// current for loading, drawing and destruction.
class TexturedFont {
public:
    // One glyph's entry of the tables (indexed by the low 8 bits of a character code).
    struct Glyph {
        bool present;
        float advance;
        float textureLeft, textureRight, textureTop, textureBottom;
        float left, right, top, bottom;
    };

    // data must outlive Load.
    TexturedFont(const std::uint8_t* data, std::size_t size);
    ~TexturedFont();
    TexturedFont(const TexturedFont&) = delete;
    TexturedFont& operator=(const TexturedFont&) = delete;

    // Reads the font and makes its texture. False, with no glyph and no texture, when the data is
    // shorter than its header, glyph records or texels say, or its sizes or format are unusable.
    bool Load();

    // Makes the texture from W x H luminance-alpha texels (two bytes each), or an empty texture
    // without texels; nothing when a side is not a power of two.
    void CreateTexture(const std::uint8_t* texels, int width, int height);

    // Draws text (zero-terminated) in the current colour, pen from (x, y) on the baseline, glyphs
    // scaled by size; slant shifts each glyph's top edge by slant x size to the right.
    void DrawString(float x, float y, float size, float slant, const char* text) const;

    Glyph GetGlyph(unsigned code) const;
    float GetLetterSpacing() const { return letterSpacing_; }
    std::uint32_t GetTexture() const { return texture_; }
    bool IsByteSwapped() const { return byteSwap_; }

private:
    std::uint32_t texture_ = 0;
    float letterSpacing_ = 0.1f;
    std::uint32_t present_[256] = {};
    float advance_[256] = {};
    float textureTop_[256] = {};
    float textureBottom_[256] = {};
    float textureLeft_[256] = {};
    float textureRight_[256] = {};
    float top_[256] = {};
    float bottom_[256] = {};
    float left_[256] = {};
    float right_[256] = {};
    bool byteSwap_ = false;
    const std::uint8_t* data_;
    const std::uint8_t* end_;
};

// The mipmap level below a W x H luminance-alpha level: each texel the truncated mean of a 2 x 2
// block, indices past the edge wrapping around.
std::vector<std::uint8_t> MakeNextMipmapLevel(const std::vector<std::uint8_t>& level, int width, int height);

} // namespace VTL

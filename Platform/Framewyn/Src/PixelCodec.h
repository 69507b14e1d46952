#pragma once
// Pixels of the known formats decoded into four float channels and encoded back.
//
// A decoded image holds non-linear R'G'B' and alpha in [0, 1] (the frame's own encoding; YCbCr
// formats are turned into R'G'B' with their matrix and range). Formats without alpha decode to
// alpha 1 and encode their fourth byte as 255.
#include <cstdint>
#include <vector>

#include "PixelAccess.h"
#include "qivmediatypes/PixelFormat.h"

namespace FWY {

struct Pixel {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    Pixel& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Pixel& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Whether the format's pixels can be decoded and encoded.
bool IsCodecFormat(qivmediatypes::PixelFormat format);

// How an 8-bit luma-chroma format stores its samples, for converters that work on the bytes.
struct LumaChromaFormat {
    enum class Layout { VUYA, VUYX, UYVY, YUYV, Planar420, FieldPlanar420 };
    Layout layout = Layout::VUYA;
    bool rec709 = false;
    bool fullRange = false;
};

// False for a format that is not one of the codec's luma-chroma formats.
bool FindLumaChromaFormat(qivmediatypes::PixelFormat format, LumaChromaFormat& description);

// The whole picture of an opened frame; false for a format without a codec.
bool DecodeImage(const PixelAccess& access, Image& image);
// Writes an image of the frame's size into an opened frame; false for a format without a codec.
bool EncodeImage(const Image& image, PixelAccess& access);

} // namespace FWY

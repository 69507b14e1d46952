#pragma once
#include "qivmediatypes/RenderQuality.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qivmediatypes {

// A 64-bit pixel-format code: the low word is a four-character tag, the high word a property word.
using PixelFormat = std::uint64_t;

constexpr PixelFormat MakePixelFormat(std::uint32_t highWord, std::uint32_t lowWord)
{
    return (static_cast<PixelFormat>(highWord) << 32) | lowWord;
}
constexpr std::uint32_t PixelFormatHighWord(PixelFormat f) { return static_cast<std::uint32_t>(f >> 32); }
constexpr std::uint32_t PixelFormatLowWord(PixelFormat f) { return static_cast<std::uint32_t>(f); }

// The tag of a code: its four characters in memory order (the first is the lowest byte).
constexpr std::uint32_t PixelFormatTag(const char (&text)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Fields of the property word. The drawing paths read the word directly, so these positions are
// part of every code's meaning.
namespace pixelprops {
constexpr std::uint32_t kLumaChroma = 0x1;       // luma and colour-difference channels, not RGB
constexpr std::uint32_t kDepthMask = 0xE;        // bits per component: (word >> 1) & 7
constexpr std::uint32_t kDepth8 = 0x0;
constexpr std::uint32_t kDepth10 = 0x2;
constexpr std::uint32_t kDepth16 = 0x4;
constexpr std::uint32_t kDepth16Float = 0x6;
constexpr std::uint32_t kDepth24 = 0x8;
constexpr std::uint32_t kDepth32 = 0xA;
constexpr std::uint32_t kFloat = 0x10;           // components are floating point
constexpr std::uint32_t kMatrixMask = 0x60;      // luma-chroma matrix: 0 BT.601, 0x20 BT.709
constexpr std::uint32_t kMatrix709 = 0x20;
constexpr std::uint32_t kVideoRange = 0x80;      // luma 16-235 and chroma 16-240 instead of 0-255
constexpr std::uint32_t kFourthChannelMask = 0x700;
constexpr std::uint32_t kAlpha = 0x100;          // a real alpha channel
constexpr std::uint32_t kUnusedFourth = 0x300;   // a fourth channel that carries nothing
constexpr std::uint32_t kSubsamplingMask = 0x1800;
constexpr std::uint32_t kSubsampling422 = 0x800;
constexpr std::uint32_t kSubsampling420 = 0x1800;
constexpr int kPictureShift = 15;                // picture structure of planar 4:2:0: (word >> 15) & 15
constexpr std::uint32_t kPictureMask = 0xF;
constexpr std::uint32_t kMpeg2Field = 9;         // odd structures hold two fields with their own chroma
constexpr std::uint32_t kMpeg2Frame = 10;
constexpr std::uint32_t kMpeg4Field = 11;
constexpr std::uint32_t kMpeg4Frame = 12;
constexpr std::uint32_t kFamilyMask = 0x180000;  // the fields above apply only when this equals kFamily
constexpr std::uint32_t kFamily = 0x80000;
constexpr std::uint32_t kPlaneMask = 0x600000;
constexpr std::uint32_t kThreePlanes = 0x400000; // separate Y, U and V planes

constexpr std::uint32_t Picture(std::uint32_t structure) { return structure << kPictureShift; }
} // namespace pixelprops

// Every named format: X(name, tag, property word). One table, so that the constants and the list
// of named formats cannot drift apart.
#define QIVMEDIATYPES_PIXEL_FORMATS(X)                                                                                 \
    X(BGRA_4444_8u, "BGRA", kFamily | kAlpha | kDepth8)                                                              \
    X(BGRX_4444_8u, "BGRX", kFamily | kUnusedFourth | kDepth8)                                                       \
    X(ARGB_4444_8u, "ARGB", kFamily | kAlpha | kDepth8)                                                              \
    X(XRGB_4444_8u, "XRGB", kFamily | kUnusedFourth | kDepth8)                                                       \
    X(VUYA_4444_8u, "VUYA", kFamily | kAlpha | kVideoRange | kLumaChroma | kDepth8)                                   \
    X(VUYX_4444_8u, "VUYX", kFamily | kUnusedFourth | kVideoRange | kLumaChroma | kDepth8)                            \
    X(VUYA_4444_8u_709, "VUYA", kFamily | kAlpha | kVideoRange | kMatrix709 | kLumaChroma | kDepth8)                  \
    X(VUYX_4444_8u_709, "VUYX", kFamily | kUnusedFourth | kVideoRange | kMatrix709 | kLumaChroma | kDepth8)           \
    X(UYVY_422_8u, "UYVY", kFamily | kSubsampling422 | kVideoRange | kLumaChroma | kDepth8)                           \
    X(UYVY_422_8u_709, "UYVY", kFamily | kSubsampling422 | kVideoRange | kMatrix709 | kLumaChroma | kDepth8)          \
    X(YUYV_422_8u, "YUYV", kFamily | kSubsampling422 | kVideoRange | kLumaChroma | kDepth8)                           \
    X(YUYV_422_8u_709, "YUYV", kFamily | kSubsampling422 | kVideoRange | kMatrix709 | kLumaChroma | kDepth8)          \
    QIVMEDIATYPES_PLANAR_420(X, MPEG2, FRAME, kMpeg2Frame)                                                            \
    QIVMEDIATYPES_PLANAR_420(X, MPEG2, FIELD, kMpeg2Field)                                                            \
    QIVMEDIATYPES_PLANAR_420(X, MPEG4, FRAME, kMpeg4Frame)                                                            \
    QIVMEDIATYPES_PLANAR_420(X, MPEG4, FIELD, kMpeg4Field)                                                            \
    X(4444_16f, "@CDa", kFamily | kAlpha | kFloat | kDepth16Float)                                                   \
    X(4444_32f, "@CDA", kFamily | kAlpha | kFloat | kDepth32)

// The four variants (matrix, range) of one planar 4:2:0 picture structure.
#define QIVMEDIATYPES_PLANAR_420(X, siting, picture, structure)                                                       \
    X(YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_601, "I420",                                                   \
      kThreePlanes | kFamily | Picture(structure) | kSubsampling420 | kVideoRange | kLumaChroma | kDepth8)             \
    X(YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_601_FullRange, "I420",                                         \
      kThreePlanes | kFamily | Picture(structure) | kSubsampling420 | kLumaChroma | kDepth8)                           \
    X(YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_709, "I420",                                                   \
      kThreePlanes | kFamily | Picture(structure) | kSubsampling420 | kVideoRange | kMatrix709 | kLumaChroma | kDepth8) \
    X(YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_709_FullRange, "I420",                                         \
      kThreePlanes | kFamily | Picture(structure) | kSubsampling420 | kMatrix709 | kLumaChroma | kDepth8)

#define QIVMEDIATYPES_DEFINE_PIXEL_FORMAT(name, tag, props)                                                            \
    constexpr PixelFormat kPixelFormat_##name = MakePixelFormat([] {                                                   \
        using namespace pixelprops;                                                                                     \
        return static_cast<std::uint32_t>(props);                                                                       \
    }(), PixelFormatTag(tag));
QIVMEDIATYPES_PIXEL_FORMATS(QIVMEDIATYPES_DEFINE_PIXEL_FORMAT)
#undef QIVMEDIATYPES_DEFINE_PIXEL_FORMAT

// No format at all.
constexpr PixelFormat kPixelFormat_Invalid = 0;
// In a list of accepted formats: frames of the device are taken in whatever format they have.
constexpr PixelFormat kPixelFormat_Any = MakePixelFormat(0, PixelFormatTag("@Any"));

struct NamedPixelFormat {
    const char* name; // the constant's name without "kPixelFormat_"
    PixelFormat format;
};

// Every named format above, in the table's order (kPixelFormat_Invalid and kPixelFormat_Any are
// not formats of pixels and are not listed).
const std::vector<NamedPixelFormat>& GetNamedPixelFormats();

// Bits per component; 0 when the word's fields do not apply.
int GetPixelFormatComponentBits(PixelFormat format);
// A real alpha channel.
bool PixelFormatHasAlpha(PixelFormat format);

// The interleaved four-channel format a frame of this format is drawn in when it must be
// resampled or deinterlaced on the host: 8-bit BGRA (with alpha) or BGRX for formats of 8 bits or
// less, kPixelFormat_4444_16f for half floats and for 10- and 16-bit formats below quality 3,
// kPixelFormat_4444_32f otherwise. The four drawable 4:4:4:4 formats answer themselves.
PixelFormat Select4444PixelFormat(PixelFormat format, RenderQuality quality);

// The format of `targets` a frame of `format` is best drawn in. The first of `candidates` (formats
// the frame can be given in cheaply) that is a target wins, then `format` itself; otherwise the
// target nearest to `format`: its 4:4:4:4 choice (Select4444PixelFormat) when listed, else the
// one keeping alpha and depth best (the first of equals). `allowLumaChroma` false skips targets
// with luma and colour-difference channels. A target list holding kPixelFormat_Any takes the
// first candidate, or `format` when there is none. kPixelFormat_Invalid when no target is usable.
PixelFormat SelectNearestPixelFormat(const std::vector<PixelFormat>& candidates, PixelFormat format,
                                     const std::vector<PixelFormat>& targets, RenderQuality quality,
                                     bool allowLumaChroma);

} // namespace qivmediatypes

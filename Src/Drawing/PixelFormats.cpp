/*
 * Decodes bit fields in a pixel format's high word to find its bytes per pixel, and looks whole
 * formats up in a fixed list. The size depends on the depth, layout, subsampling and plane fields,
 * tested in an order where the earlier cases take precedence.
 */
#include "PixelFormats.h"

#include <algorithm>
#include <iterator>

namespace VTL {
namespace {

using qivmediatypes::MakePixelFormat;
using qivmediatypes::PixelFormat;

constexpr std::uint32_t kDecodableMask = 0x180000;
constexpr std::uint32_t kDecodable = 0x80000;
constexpr std::uint32_t kDepthMask = 0xE;
constexpr std::uint32_t kLayoutMask = 0x700;
constexpr std::uint32_t kSubsamplingMask = 0x1800;
constexpr std::uint32_t kPlaneMask = 0x600000;

// Turns the three-bit depth code into bits per sample. Codes 6 and 7, and words whose decodable
// field is not 0x80000, give 0, which the caller's arithmetic carries through to a size of 0.
int DepthBits(std::uint32_t high)
{
    static constexpr int kDepths[8] = {8, 10, 16, 16, 24, 32, 0, 0};
    if ((high & kDecodableMask) != kDecodable)
        return 0;
    return kDepths[(high & kDepthMask) >> 1];
}

// Four entries share the high word 0x00080006 and differ only in the low word, so the high word
// alone cannot identify a format.
constexpr PixelFormat kListed[] = {
    MakePixelFormat(0x00080116, 0x61444340), MakePixelFormat(0x00080316, 0x78444340),
    MakePixelFormat(0x00084316, 0x6C525040), MakePixelFormat(0x0008011A, 0x41444340),
    MakePixelFormat(0x0008031A, 0x58444340), MakePixelFormat(0x0008431A, 0x32525040),
    MakePixelFormat(0x00080100, 0x61646340), MakePixelFormat(0x00080104, 0x61644340),
    MakePixelFormat(0x0008531A, 0x58565540), MakePixelFormat(0x00080006, 0x37515040),
    MakePixelFormat(0x00080006, 0x50515040), MakePixelFormat(0x00080006, 0x32515040),
    MakePixelFormat(0x00080002, 0x314C4840), MakePixelFormat(0x00080006, 0x324C4840),
    MakePixelFormat(0x00080987, 0x32367640), MakePixelFormat(0x000809A7, 0x32377640),
    MakePixelFormat(0x00080187, 0x31367940), MakePixelFormat(0x00080287, 0x33367940),
    MakePixelFormat(0x00080387, 0x32367940), MakePixelFormat(0x000801A7, 0x31377940),
    MakePixelFormat(0x000802A7, 0x33377940), MakePixelFormat(0x000803A7, 0x32377940),
    MakePixelFormat(0x00080181, 0x30347940), MakePixelFormat(0x00080281, 0x32347940),
    MakePixelFormat(0x00080381, 0x31347940), MakePixelFormat(0x000801A1, 0x30357940),
    MakePixelFormat(0x000802A1, 0x32357940), MakePixelFormat(0x000803A1, 0x31357940),
};
static_assert(std::size(kListed) == 28, "the GPU drawing paths know 28 formats");

} // namespace

int GetPixelFormatBytesPerPixel(PixelFormat format)
{
    const std::uint32_t high = qivmediatypes::PixelFormatHighWord(format);
    const bool decodable = (high & kDecodableMask) == kDecodable;
    const int d = DepthBits(high);
    const std::uint32_t layout = high & kLayoutMask;
    const std::uint32_t subsampling = (high & kSubsamplingMask) >> 11;
    const std::uint32_t plane = high & kPlaneMask;

    if (plane == 0x400000)
        return d / 8;
    // Four samples a pixel: 0x00080116 has depth code 3, so 16 bits, and takes 16 * 4 / 8 = 8
    // bytes.
    if (decodable && subsampling == 0 && layout != 0)
        return d * 4 / 8;
    if (decodable && subsampling == 1) {
        if ((high & 0x1) && plane == 0x200000)
            return 2;
        // Two samples a pixel: 0x00080987 has 16 bits and takes 4 bytes.
        if (d != 10)
            return d * 2 / 8;
        return layout == 0x300 ? 4 : 0;
    }
    // Ten-bit formats that get this far take 4 bytes. This has to precede the three-sample rule,
    // which would give 30 / 8 = 3.
    if (d == 10)
        return 4;
    if (decodable && subsampling == 0 && layout == 0)
        return d * 3 / 8;
    return 0;
}

bool IsListedGpuPixelFormat(PixelFormat format)
{
    return std::find(std::begin(kListed), std::end(kListed), format) != std::end(kListed);
}

} // namespace VTL

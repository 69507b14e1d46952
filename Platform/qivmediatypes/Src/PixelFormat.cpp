#include "qivmediatypes/PixelFormat.h"

#include <algorithm>

namespace qivmediatypes {
namespace {

using namespace pixelprops;

bool IsDecodable(std::uint32_t props) { return (props & kFamilyMask) == kFamily; }

bool IsLumaChroma(PixelFormat format) { return (PixelFormatHighWord(format) & kLumaChroma) != 0; }

bool Contains(const std::vector<PixelFormat>& list, PixelFormat format)
{
    return std::find(list.begin(), list.end(), format) != list.end();
}

// How close a drawing format keeps a frame's alpha, depth and colour model; higher is closer.
int Closeness(PixelFormat format, PixelFormat target)
{
    int score = 0;
    if (PixelFormatHasAlpha(format) == PixelFormatHasAlpha(target))
        score += 4;
    if (GetPixelFormatComponentBits(target) >= GetPixelFormatComponentBits(format))
        score += 2;
    if (IsLumaChroma(format) == IsLumaChroma(target))
        score += 1;
    return score;
}

} // namespace

const std::vector<NamedPixelFormat>& GetNamedPixelFormats()
{
#define QIVMEDIATYPES_LIST_PIXEL_FORMAT(name, tag, props) {#name, kPixelFormat_##name},
    static const std::vector<NamedPixelFormat> formats{QIVMEDIATYPES_PIXEL_FORMATS(QIVMEDIATYPES_LIST_PIXEL_FORMAT)};
#undef QIVMEDIATYPES_LIST_PIXEL_FORMAT
    return formats;
}

int GetPixelFormatComponentBits(PixelFormat format)
{
    const std::uint32_t props = PixelFormatHighWord(format);
    if (!IsDecodable(props))
        return 0;
    static constexpr int kBits[8] = {8, 10, 16, 16, 24, 32, 0, 0};
    return kBits[(props & kDepthMask) >> 1];
}

bool PixelFormatHasAlpha(PixelFormat format)
{
    const std::uint32_t props = PixelFormatHighWord(format);
    return IsDecodable(props) && (props & kFourthChannelMask) == kAlpha;
}

PixelFormat Select4444PixelFormat(PixelFormat format, RenderQuality quality)
{
    if (format == kPixelFormat_BGRA_4444_8u || format == kPixelFormat_BGRX_4444_8u ||
        format == kPixelFormat_4444_16f || format == kPixelFormat_4444_32f)
        return format;
    const std::uint32_t props = PixelFormatHighWord(format);
    const int bits = GetPixelFormatComponentBits(format);
    if (bits <= 8)
        return PixelFormatHasAlpha(format) ? kPixelFormat_BGRA_4444_8u : kPixelFormat_BGRX_4444_8u;
    if ((props & kDepthMask) == kDepth16Float)
        return kPixelFormat_4444_16f;
    if (bits <= 16 && quality < 3)
        return kPixelFormat_4444_16f;
    return kPixelFormat_4444_32f;
}

PixelFormat SelectNearestPixelFormat(const std::vector<PixelFormat>& candidates, PixelFormat format,
                                     const std::vector<PixelFormat>& targets, RenderQuality quality,
                                     bool allowLumaChroma)
{
    if (Contains(targets, kPixelFormat_Any))
        return candidates.empty() ? format : candidates.front();

    const auto usable = [&](PixelFormat target) {
        return target != kPixelFormat_Invalid && Contains(targets, target) && (allowLumaChroma || !IsLumaChroma(target));
    };
    for (PixelFormat candidate : candidates)
        if (usable(candidate))
            return candidate;
    if (usable(format))
        return format;
    const PixelFormat wide = Select4444PixelFormat(format, quality);
    if (usable(wide))
        return wide;

    PixelFormat best = kPixelFormat_Invalid;
    int bestScore = -1;
    for (PixelFormat target : targets) {
        if (!usable(target))
            continue;
        const int score = Closeness(format, target);
        if (score > bestScore) {
            best = target;
            bestScore = score;
        }
    }
    return best;
}

} // namespace qivmediatypes

/*
 * Tests bit fields in a pixel format's high word: the family must match, the subsampling bits must
 * be zero and some fourth-channel bit must be set.
 */
#include "PixelFormatFlagPattern.h"

namespace VTL {

bool MatchesPixelFormatFlagPattern(qivmediatypes::PixelFormat format)
{
    using namespace qivmediatypes::pixelprops;
    const std::uint32_t properties = qivmediatypes::PixelFormatHighWord(format);
    return (properties & kFamilyMask) == kFamily && (properties & kSubsamplingMask) == 0 &&
           (properties & kFourthChannelMask) != 0;
}

bool DiffersFromPixelFormatFlagPattern(qivmediatypes::PixelFormat format)
{
    return !MatchesPixelFormatFlagPattern(format);
}

} // namespace VTL

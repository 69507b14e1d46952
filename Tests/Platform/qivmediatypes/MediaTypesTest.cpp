/*
 * Covers two independent parts of qivmediatypes: turning a rectangle with non-square pixels into a
 * square-pixel one, and deciding when two color spaces are the same. For color spaces, equality
 * and the Guid from ToGuid must agree, so the same pairs are put through both.
 */
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/PixelAspectRatio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qivcore::geom::RectT;
using qivmediatypes::PixelAspectRatio;
using namespace qivmediatypes::color;

TEST(PixelAspect, RectWidthIsScaledToSquarePixels)
{
    // The expected width is the width times numerator over denominator: 720 * 16 / 15 = 768, and 3
    // * 1 / 2 = 1.5, which becomes 2. A zero in either part of the ratio leaves the width
    // unchanged, which also avoids a division by zero.
    const struct {
        RectT<int> rect;
        PixelAspectRatio par;
        int width;
    } cases[] = {
        {{10, 20, 720, 576}, {16, 15}, 768},   // PAL 4:3
        {{0, 0, 720, 480}, {8, 9}, 640},       // NTSC 4:3
        {{0, 0, 1440, 1080}, {4, 3}, 1920},    // anamorphic HD
        {{0, 0, 3, 2}, {1, 2}, 2},             // 1.5 rounds away from zero
        {{0, 0, 1920, 1080}, qivmediatypes::kPixelAspectRatio_Square, 1920},
        {{0, 0, 1920, 1080}, {0, 1}, 1920},    // no usable ratio: unchanged
        {{0, 0, 1920, 1080}, {4, 0}, 1920},
    };
    for (const auto& c : cases) {
        const auto out = qivmediatypes::AdjustPixelAspectRectToSquarePixelRect(c.rect, c.par);
        // Only the width may change; position and height carry over.
        EXPECT_EQ(out, (RectT<int>{c.rect.left, c.rect.top, c.width, c.rect.height}))
            << c.rect.width << " at " << c.par.numerator << ":" << c.par.denominator;
    }
}

TEST(ColorSpaceIdentity, SpacesAreEqualByPrimariesWhiteAndTransfer)
{
    const Chromaticity r{0.64, 0.33}, g{0.30, 0.60}, b{0.15, 0.06}, d65{0.3127, 0.3290};
    const ColorSpace srgb("sRGB", r, g, b, d65, TransferFunction::SRGB);

    EXPECT_EQ(ColorSpace(), ColorSpace());
    EXPECT_FALSE(ColorSpace().IsKnown());
    EXPECT_TRUE(srgb.IsKnown());
    EXPECT_NE(srgb, ColorSpace());
    // The name is only a label and takes no part in equality.
    EXPECT_EQ(srgb, ColorSpace("another name", r, g, b, d65, TransferFunction::SRGB));
    // A gamma given with a transfer function that has none does not count.
    EXPECT_EQ(srgb, ColorSpace("sRGB", r, g, b, d65, TransferFunction::SRGB, 2.2));
    EXPECT_EQ(srgb.GetGamma(), 0.0);

    // Each entry departs from srgb in one property: a primary, the white point or the transfer
    // function. A comparison that skipped one of these would fail on its entry.
    const ColorSpace different[] = {
        {"", {0.68, 0.32}, g, b, d65, TransferFunction::SRGB},
        {"", r, {0.265, 0.69}, b, d65, TransferFunction::SRGB},
        {"", r, g, {0.15, 0.07}, d65, TransferFunction::SRGB},
        {"", r, g, b, {0.3457, 0.3585}, TransferFunction::SRGB},
        {"", r, g, b, d65, TransferFunction::Gamma, 2.2},
        {"", r, g, b, d65, TransferFunction::PQ},
    };
    for (const auto& other : different)
        EXPECT_NE(srgb, other);
    // With the Gamma transfer function the exponent does count.
    EXPECT_NE(ColorSpace("", r, g, b, d65, TransferFunction::Gamma, 2.2),
              ColorSpace("", r, g, b, d65, TransferFunction::Gamma, 2.4));

    // The identity follows equality: same spaces share it, every other space has its own.
    EXPECT_TRUE(ColorSpace().ToGuid().IsNull());
    EXPECT_FALSE(srgb.ToGuid().IsNull());
    EXPECT_EQ(srgb.ToGuid(), ColorSpace("another name", r, g, b, d65, TransferFunction::SRGB).ToGuid());
    EXPECT_EQ(srgb.ToGuid(), ColorSpace("sRGB", r, g, b, d65, TransferFunction::SRGB, 2.2).ToGuid());
    std::vector<qivcore::utility::Guid> ids{srgb.ToGuid()};
    for (const auto& other : different)
        ids.push_back(other.ToGuid());
    ids.push_back(ColorSpace("", r, g, b, d65, TransferFunction::Gamma, 2.4).ToGuid());
    // Compares each pair once. The list holds eight spaces: srgb, the six variants and the 2.4
    // gamma one.
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]) << i << " and " << j;
}

// 0.0 and -0.0 compare equal but differ in their sign bit, so an identity taken from the raw bytes
// would split two equal spaces.
TEST(ColorSpaceIdentity, NegativeZeroHasTheIdentityOfZero)
{
    const Chromaticity r{0.64, 0.33}, g{0.30, 0.60}, d65{0.3127, 0.3290};
    const ColorSpace zero("", r, g, {0.0, 0.06}, d65, TransferFunction::Linear);
    const ColorSpace negativeZero("", r, g, {-0.0, 0.06}, d65, TransferFunction::Linear);
    ASSERT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.ToGuid(), negativeZero.ToGuid());
}

} // namespace

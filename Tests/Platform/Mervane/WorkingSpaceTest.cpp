// The working colour spaces of HDR output and the BT.2020 primaries test.
#include <gtest/gtest.h>

#include "Mervane/ColorSpaceUtils.h"
#include "Mervane/WorkingSpace.h"

namespace {

using qivmediatypes::color::Chromaticity;
using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;

// The white point shared by both working spaces.
constexpr Chromaticity kD65{0.3127, 0.3290};

// Compares exactly, without a tolerance, because these spaces are fixed constants and not read
// from a profile. The primaries of the PQ space are covered by the first case of the next test.
TEST(MervaneWorkingSpace, ScRGBIsLinear709AndHDR10IsPQ2020)
{
    const ColorSpace& scRGB = MVN::WorkingSpace::OR709();
    ASSERT_TRUE(scRGB.IsKnown());
    EXPECT_EQ(scRGB.GetRed(), (Chromaticity{0.64, 0.33}));
    EXPECT_EQ(scRGB.GetGreen(), (Chromaticity{0.30, 0.60}));
    EXPECT_EQ(scRGB.GetBlue(), (Chromaticity{0.15, 0.06}));
    EXPECT_EQ(scRGB.GetWhite(), kD65);
    EXPECT_EQ(scRGB.GetTransferFunction(), TransferFunction::Linear);

    const ColorSpace& hdr10 = MVN::WorkingSpace::OR2100PQ();
    ASSERT_TRUE(hdr10.IsKnown());
    EXPECT_EQ(hdr10.GetWhite(), kD65);
    EXPECT_EQ(hdr10.GetTransferFunction(), TransferFunction::PQ);
    EXPECT_NE(scRGB, hdr10);
    // Compares addresses, not values: a second call has to return the same object, so references
    // to it can be kept.
    EXPECT_EQ(&MVN::WorkingSpace::OR709(), &scRGB) << "one object for the process";
}

// The matching cases vary the name, white point and transfer function. The PQ cases that must fail
// share D65 and PQ with HDR10, so only the primaries can tell them apart; one of them differs in
// blue alone.
TEST(MervaneColorSpaceUtils, RecognisesTheBT2020PrimariesWhateverElseDiffers)
{
    const Chromaticity r2020{0.708, 0.292}, g2020{0.170, 0.797}, b2020{0.131, 0.046};
    struct Case {
        ColorSpace space;
        bool expected;
        const char* what;
    };
    const Case cases[] = {
        {MVN::WorkingSpace::OR2100PQ(), true, "the HDR10 working space"},
        {ColorSpace("HLG", r2020, g2020, b2020, kD65, TransferFunction::HLG), true, "BT.2100 HLG"},
        {ColorSpace("2020 gamma", r2020, g2020, b2020, {0.314, 0.351}, TransferFunction::Gamma, 2.4), true,
         "another white point and transfer function"},
        {ColorSpace("rounded", {0.7080, 0.2920}, {0.1700, 0.7970}, {0.1310, 0.0460}, kD65, TransferFunction::PQ),
         true, "primaries written to four decimals"},
        {MVN::WorkingSpace::OR709(), false, "the scRGB working space"},
        {ColorSpace("P3", {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, kD65, TransferFunction::PQ), false,
         "Display P3 primaries"},
        {ColorSpace("one off", r2020, g2020, {0.150, 0.060}, kD65, TransferFunction::PQ), false,
         "one primary differs"},
        {ColorSpace(), false, "an unknown colour space"},
    };
    // A failed check does not stop the loop, and the streamed text names the case.
    for (const Case& c : cases)
        EXPECT_EQ(MVN::ColorSpaceUtils::IsUsing2020ColorPrimaries(c.space), c.expected) << c.what;
}

} // namespace

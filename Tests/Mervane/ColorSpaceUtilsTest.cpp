/*
 * Checks that a color space is taken for BT.2020 by its red, green and blue primaries, and not by
 * its name, white point or transfer function.
 */
#include "Mervane/ColorSpaceUtils.h"

#include <gtest/gtest.h>

namespace {

using qivmediatypes::color::Chromaticity;
using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;

TEST(MervaneColorSpaceUtils, Bt2020PrimariesAreRecognisedWhateverTheWhiteAndTransfer)
{
    const Chromaticity d65{0.3127, 0.3290};
    struct Row {
        const char* name;
        ColorSpace space;
        bool bt2020;
    };
    // The "P3 red" row keeps BT.2020's green and blue and the PQ transfer, so only comparing red
    // can refuse it. The last row is a default color space, which must also answer no.
    const Row rows[] = {
        {"BT.2100 PQ", {"Rec. 2100 PQ", {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, d65, TransferFunction::PQ}, true},
        {"BT.2020 gamma, other white", {"2020", {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.314, 0.351},
                                         TransferFunction::Gamma, 2.4}, true},
        {"BT.709", {"Rec. 709", {0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, d65, TransferFunction::Gamma, 2.4}, false},
        {"P3 red", {"mixed", {0.680, 0.320}, {0.170, 0.797}, {0.131, 0.046}, d65, TransferFunction::PQ}, false},
        {"unknown", ColorSpace(), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MVN::ColorSpaceUtils::IsUsing2020ColorPrimaries(row.space), row.bt2020) << row.name;
}

} // namespace

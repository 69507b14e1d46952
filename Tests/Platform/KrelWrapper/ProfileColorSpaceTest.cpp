/*
 * Checks how ICC bytes become a profile, a colour space and a match result. IccProfileBuilder
 * makes the bytes, CreateKrelProfileFromICC accepts or refuses them, and KrelProfileToColorSpace
 * reads primaries, white point, tone curve and name. There are two levels of failure: malformed
 * bytes make no profile, while a well-formed profile that is not a usable RGB matrix makes a
 * profile but no colour space.
 */
#include "IccProfileBuilder.h"

#include "KrelWrapper/KrelWrapper.h"
#include "KrelWrapper/TestControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using KrelW::testing::CreateKrelProfileFromICC;
using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;

// Tag values are stored in steps of 1/65536, so chromaticities computed back from them come close
// but are not equal.
constexpr double kChromaticityTolerance = 1.5e-4;

void ExpectPrimaries(const ColorSpace& space, const Primaries& p)
{
    EXPECT_NEAR(space.GetRed().x, p.rx, kChromaticityTolerance);
    EXPECT_NEAR(space.GetRed().y, p.ry, kChromaticityTolerance);
    EXPECT_NEAR(space.GetGreen().x, p.gx, kChromaticityTolerance);
    EXPECT_NEAR(space.GetGreen().y, p.gy, kChromaticityTolerance);
    EXPECT_NEAR(space.GetBlue().x, p.bx, kChromaticityTolerance);
    EXPECT_NEAR(space.GetBlue().y, p.by, kChromaticityTolerance);
    EXPECT_NEAR(space.GetWhite().x, p.wx, kChromaticityTolerance);
    EXPECT_NEAR(space.GetWhite().y, p.wy, kChromaticityTolerance);
}

// Samples f evenly from 0 to 1 with both ends included, so entries must be at least 2 to avoid
// dividing by zero. Results of f must stay within 0 to 1 to fit 16 bits.
std::vector<std::uint16_t> SampledCurve(int entries, const std::function<double(double)>& f)
{
    std::vector<std::uint16_t> table;
    for (int i = 0; i < entries; ++i)
        table.push_back(std::uint16_t(std::lround(f(double(i) / (entries - 1)) * 65535.0)));
    return table;
}

// The sRGB curve from encoded to linear light, a straight line near black and a power above it:
// 0.5 gives about 0.214.
double SRGBDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// In the order g, a, b, c, d of parametric function 3: (a * x + b)^g from d upwards and c * x
// below it. This is the same curve as SRGBDecode.
const std::vector<double> kSRGBParameters = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

// Bradford adaptation from D65 to D50, as profiles store it.
const std::array<std::array<double, 3>, 3> kD65ToD50 = {{{1.0478112, 0.0228866, -0.0501270},
                                                         {0.0295424, 0.9904844, -0.0170491},
                                                         {-0.0092345, 0.0150436, 0.7521316}}};

// Converts chromaticity and luminance to XYZ, then applies the D50 matrix row by row. The D65
// white 0.3127, 0.3290 comes out at about 0.964, 1.000, 0.825, which is D50.
std::array<double, 3> Adapted(double x, double y, double luminance)
{
    const std::array<double, 3> v = {x / y * luminance, luminance, (1 - x - y) / y * luminance};
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[r] = kD65ToD50[r][0] * v[0] + kD65ToD50[r][1] * v[1] + kD65ToD50[r][2] * v[2];
    return out;
}

// Each case adds only its curves to the same primaries, so a failure points to the curve reading.
// A gamma of 0 is expected wherever the transfer function is not Gamma, even for the curve given
// as gamma 1.0.
TEST(ProfileColorSpace, ToneCurvesAreNamed)
{
    const struct {
        const char* what;
        std::function<void(IccProfileBuilder&)> curves;
        TransferFunction transfer;
        double gamma;
    } cases[] = {
        {"one-entry gamma", [](auto& b) { b.CurvesGamma(2.2); }, TransferFunction::Gamma, 2.2},
        {"identity curve", [](auto& b) { b.CurveIdentity("rTRC").CurveIdentity("gTRC").CurveIdentity("bTRC"); },
         TransferFunction::Linear, 0.0},
        {"gamma 1.0 is linear", [](auto& b) { b.CurvesGamma(1.0); }, TransferFunction::Linear, 0.0},
        {"parametric power",
         [](auto& b) { b.Parametric("rTRC", 0, {1.8}).Parametric("gTRC", 0, {1.8}).Parametric("bTRC", 0, {1.8}); },
         TransferFunction::Gamma, 1.8},
        {"parametric sRGB",
         [](auto& b) {
             b.Parametric("rTRC", 3, kSRGBParameters).Parametric("gTRC", 3, kSRGBParameters)
                 .Parametric("bTRC", 3, kSRGBParameters);
         },
         TransferFunction::SRGB, 0.0},
        {"sampled power 2.4",
         [](auto& b) {
             // The samples carry no exponent, so the reader has to find 2.4 from the shape of the
             // table.
             const auto t = SampledCurve(1024, [](double x) { return std::pow(x, 2.4); });
             b.CurveTable("rTRC", t).CurveTable("gTRC", t).CurveTable("bTRC", t);
         },
         TransferFunction::Gamma, 2.4},
        {"sampled sRGB",
         [](auto& b) {
             const auto t = SampledCurve(1024, SRGBDecode);
             b.CurveTable("rTRC", t).CurveTable("gTRC", t).CurveTable("bTRC", t);
         },
         TransferFunction::SRGB, 0.0},
        {"channels differ", [](auto& b) { b.CurveGamma("rTRC", 2.2).CurveGamma("gTRC", 2.2).CurveGamma("bTRC", 1.8); },
         TransferFunction::Unknown, 0.0},
        {"no shape of a known kind",
         [](auto& b) {
             // A step: entries 0 to 7 are 0 (7/15 is below 0.5) and entries 8 to 15 are 65535,
             // which neither a power nor the sRGB curve fits.
             const auto t = SampledCurve(16, [](double x) { return x < 0.5 ? 0.0 : 1.0; });
             b.CurveTable("rTRC", t).CurveTable("gTRC", t).CurveTable("bTRC", t);
         },
         TransferFunction::Unknown, 0.0},
        {"curves missing", [](auto&) {}, TransferFunction::Unknown, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IccProfileBuilder builder;
        AddPrimaries(builder, kDisplayP3);
        c.curves(builder);
        const auto space = KrelW::KrelProfileToColorSpace(CreateKrelProfileFromICC(builder.Build()));
        // A null here ends the whole test, leaving the later cases unrun, because the next lines
        // dereference space.
        ASSERT_NE(space, nullptr);
        ExpectPrimaries(*space, kDisplayP3);
        EXPECT_EQ(space->GetTransferFunction(), c.transfer);
        // Far tighter than the stored precision: 2.2 is kept as 2.19921875 and 1.8 as about
        // 1.800003, so the reader must return the rounded gamma.
        EXPECT_NEAR(space->GetGamma(), c.gamma, 1e-9);
    }
}

TEST(ProfileColorSpace, AdaptedColourantsGiveTheDevicesOwnPrimaries)
{
    // The layout of the usual sRGB monitor profile: colourants and white stored adapted to D50.
    IccProfileBuilder builder;
    // The stored values are relative to D50. Only by undoing the matrix in the adaptation tag can
    // the reader arrive at the D65 primaries expected below.
    builder.XyzValues("rXYZ", Adapted(kSRGB.rx, kSRGB.ry, 0.2126))
        .XyzValues("gXYZ", Adapted(kSRGB.gx, kSRGB.gy, 0.7152))
        .XyzValues("bXYZ", Adapted(kSRGB.bx, kSRGB.by, 0.0722))
        .XyzValues("wtpt", Adapted(kSRGB.wx, kSRGB.wy, 1.0))
        .Adaptation(kD65ToD50)
        .LocalizedDescription(u"sRGB m\u00f6nitor")
        .Parametric("rTRC", 3, kSRGBParameters)
        .Parametric("gTRC", 3, kSRGBParameters)
        .Parametric("bTRC", 3, kSRGBParameters);
    const auto space = KrelW::KrelProfileToColorSpace(CreateKrelProfileFromICC(builder.Build()));
    ASSERT_NE(space, nullptr);
    ExpectPrimaries(*space, kSRGB);
    EXPECT_EQ(space->GetTransferFunction(), TransferFunction::SRGB);
    // The UTF-16 name comes back as UTF-8, where U+00F6 is the two bytes C3 B6. The n after them
    // is not a hex digit, so it ends the escape.
    EXPECT_EQ(space->GetName(), "sRGB m\xc3\xb6nitor");
}

TEST(ProfileColorSpace, DescriptionNamesTheSpace)
{
    IccProfileBuilder builder;
    AddPrimaries(builder, kDisplayP3).CurvesGamma(2.2).TextDescription("Display P3 2.2");
    const auto space = KrelW::KrelProfileToColorSpace(CreateKrelProfileFromICC(builder.Build()));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->GetName(), "Display P3 2.2");
}

TEST(ProfileColorSpace, MalformedBytesMakeNoProfile)
{
    IccProfileBuilder valid;
    AddPrimaries(valid, kSRGB).CurvesGamma(2.2);
    const auto good = valid.Build();
    // Shows that the unchanged bytes are accepted, so the refusals below come from the edits
    // alone.
    ASSERT_NE(CreateKrelProfileFromICC(good), nullptr);

    auto noSignature = good;
    // Offset 36 holds the first letter of "acsp".
    noSignature[36] = 'x';
    auto truncated = good;
    // The seven tags make 344 bytes. Cutting 4 leaves the size in the header too large and the
    // last curve, which ends at 342, incomplete.
    truncated.resize(truncated.size() - 4);
    // Ends just before the tag count.
    const std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 128);
    for (const auto& bytes : {noSignature, truncated, headerOnly, std::vector<std::uint8_t>{}})
        EXPECT_EQ(CreateKrelProfileFromICC(bytes), nullptr);
}

TEST(ProfileColorSpace, ProfilesWithoutAnRGBMatrixGiveNoColorSpace)
{
    const struct {
        const char* what;
        std::function<std::vector<std::uint8_t>()> build;
    } cases[] = {
        {"grey profile", [] {
             // The tags are those of a good RGB profile; only the colour space in the header
             // differs.
             IccProfileBuilder b("GRAY");
             return AddPrimaries(b, kSRGB).CurvesGamma(2.2).Build();
         }},
        {"green colourant missing", [] {
             IccProfileBuilder b;
             return b.Xyz("rXYZ", 0.64, 0.33).Xyz("bXYZ", 0.15, 0.06).Xyz("wtpt", 0.3127, 0.329).CurvesGamma(2.2).Build();
         }},
        // The first tag of a signature is the one read, so each broken tag comes before a good one.
        {"tag beyond the end", [] {
             IccProfileBuilder b;
             b.BrokenEntry("gXYZ", 100000, 20);
             return AddPrimaries(b, kSRGB).CurvesGamma(2.2).Build();
         }},
        {"tag entry wraps around", [] {
             IccProfileBuilder b;
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would pass a plain check of
             // offset plus size against the file length.
             b.BrokenEntry("rXYZ", 0xFFFFFFF0u, 0x20);
             return AddPrimaries(b, kSRGB).CurvesGamma(2.2).Build();
         }},
        {"colourant of another type", [] {
             IccProfileBuilder b;
             // As long as a real XYZ tag, but its type signature is zero.
             b.Raw("rXYZ", std::vector<std::uint8_t>(20, 0));
             return AddPrimaries(b, kSRGB).CurvesGamma(2.2).Build();
         }},
        {"adaptation cannot be undone", [] {
             IccProfileBuilder b;
             // The empty braces give a matrix of zeros, which has no inverse.
             return AddPrimaries(b, kSRGB).CurvesGamma(2.2).Adaptation({}).Build();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto profile = CreateKrelProfileFromICC(c.build());
        // Keeps the two levels apart: the profile itself must be made, or the null colour space
        // below would prove nothing.
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(KrelW::KrelProfileToColorSpace(profile), nullptr);
    }
    // No profile comes in two forms, a null shared pointer and one that holds a null handle; both
    // give no colour space.
    EXPECT_EQ(KrelW::KrelProfileToColorSpace({}), nullptr);
    EXPECT_EQ(KrelW::KrelProfileToColorSpace(std::make_shared<KrelProfile*>(nullptr)), nullptr);
}

TEST(ProfileMatching, SameBytesMatchAndNoProfileMatchesOnlyNoProfile)
{
    IccProfileBuilder srgb, p3;
    AddPrimaries(srgb, kSRGB).CurvesGamma(2.2);
    AddPrimaries(p3, kDisplayP3).CurvesGamma(2.2);
    const auto a = CreateKrelProfileFromICC(srgb.Build());
    // Built and created a second time, so a match has to come from equal contents and not from a
    // shared handle.
    const auto sameAsA = CreateKrelProfileFromICC(srgb.Build());
    const auto b = CreateKrelProfileFromICC(p3.Build());
    const std::shared_ptr<KrelProfile*> empty;
    const auto holdsNone = std::make_shared<KrelProfile*>(nullptr);

    EXPECT_TRUE(KrelW::KrelProfilesMatch(a, a));
    EXPECT_TRUE(KrelW::KrelProfilesMatch(a, sameAsA));
    EXPECT_FALSE(KrelW::KrelProfilesMatch(a, b));
    EXPECT_FALSE(KrelW::KrelProfilesMatch(a, empty));
    EXPECT_FALSE(KrelW::KrelProfilesMatch(holdsNone, a));
    // The two forms of no profile count as equal to each other.
    EXPECT_TRUE(KrelW::KrelProfilesMatch(empty, holdsNone));
    EXPECT_TRUE(KrelW::KrelProfilesMatch(empty, empty));
    // Profiles of the same colour space give equal colour spaces.
    EXPECT_EQ(*KrelW::KrelProfileToColorSpace(a), *KrelW::KrelProfileToColorSpace(sameAsA));
    // Both profiles have gamma 2.2, so the difference has to come from the primaries.
    EXPECT_NE(*KrelW::KrelProfileToColorSpace(a), *KrelW::KrelProfileToColorSpace(b));
}

} // namespace

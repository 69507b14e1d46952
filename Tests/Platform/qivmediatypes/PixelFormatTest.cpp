/*
 * Holds the pixel format codes to the meaning that drawing code reads from their bits, then checks
 * how a drawable format is chosen. Decode unpacks the high word on its own, and its result is
 * compared row by row with the hand-written kExpected table and with the library's named list. The
 * selection tests build on those formats: fixed cases pin down each preference, and a final sweep
 * runs many formats against the target lists of two drawing paths. The row order of kExpected has
 * to follow the library's list.
 */
#include "qivmediatypes/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace {

using namespace qivmediatypes;

// What a reader of the property word H finds, decoded here with the drawing paths' own masks.
struct Decoded {
    // The matrix and range flags mean something only when lumaChroma is set. The numeric fields
    // hold the raw bit groups, except bits and bytesPerPixel, which are computed.
    bool decodable, lumaChroma, bt709, videoRange, threePlanes;
    int bits, fourth, subsampling, picture, bytesPerPixel;
};

// Takes the word apart by masks: bit 0 luma-chroma, bits 1 to 3 depth index, bits 5 and 6 matrix,
// bit 7 range, bits 8 to 10 fourth channel, bits 11 and 12 subsampling, bits 15 to 18 picture
// structure. Fields no rule sets stay zero.
Decoded Decode(PixelFormat format)
{
    const std::uint32_t h = PixelFormatHighWord(format);
    Decoded d{};
    d.decodable = (h & 0x180000) == 0x80000;
    // Indexes 2 and 3 both mean 16 bits. For 0x00080116, 0x116 >> 1 is 0x8B, whose low three bits
    // are 3, so 16; 0x0008011A gives index 5, so 32.
    static constexpr int kBits[8] = {8, 10, 16, 16, 24, 32, 0, 0};
    d.bits = d.decodable ? kBits[(h >> 1) & 7] : 0;
    d.fourth = (h >> 8) & 7;
    d.subsampling = (h >> 11) & 3;
    d.lumaChroma = h & 1;
    d.bt709 = (h & 0x60) == 0x20;
    d.videoRange = (h & 0x80) != 0;
    d.picture = (h >> 15) & 15;
    // Three planes need luma-chroma, a picture value from 9 to 14 and both subsampling bits set.
    d.threePlanes = (h & 1) && d.picture >= 9 && d.picture <= 14 && (h & 0x1800) == 0x1800;
    // Bytes of one pixel of the first plane, by the first rule that applies.
    const std::uint32_t planes = h & 0x600000, layout = h & 0x700;
    // The order matters. A 10-bit 4:4:4 format without a fourth channel must meet the 10-bit rule,
    // giving 4 bytes, before the last rule, where 10 * 3 / 8 would give 3. For 4444_16f the second
    // rule gives 16 * 4 / 8 = 8. If no rule applies, the size stays 0.
    if (planes == 0x400000)
        d.bytesPerPixel = d.bits / 8;
    else if (d.decodable && d.subsampling == 0 && layout != 0)
        d.bytesPerPixel = d.bits * 4 / 8;
    else if (d.decodable && d.subsampling == 1)
        d.bytesPerPixel = ((h & 1) && planes == 0x200000) ? 2 : d.bits != 10 ? d.bits * 2 / 8 : layout == 0x300 ? 4 : 0;
    else if (d.bits == 10)
        d.bytesPerPixel = 4;
    else if (d.decodable && d.subsampling == 0 && layout == 0)
        d.bytesPerPixel = d.bits * 3 / 8;
    return d;
}

// True for a decodable word with no subsampling and a nonzero fourth-channel field. That field
// need not be alpha: an unused channel, value 3, counts too.
bool InterleavedWithFourthChannel(PixelFormat format)
{
    const std::uint32_t h = PixelFormatHighWord(format);
    return (h & 0x180000) == 0x80000 && (h & 0x1800) == 0 && (h & 0x700) != 0;
}

// Values of the three-bit field at bit 8, in the form Decode returns them.
enum Fourth { kNone = 0, kAlpha = 1, kUnused = 3 };
// Values of the two-bit field at bit 11; 4:2:0 has both bits set.
enum Sub { k444 = 0, k422 = 1, k420 = 3 };

// One row of the hand-written table. The bt709 and videoRange columns are compared only for
// luma-chroma rows, so their false in the other rows claims nothing.
struct Expected {
    PixelFormat format;
    const char* name;
    bool lumaChroma, bt709, videoRange;
    int bits, fourth, subsampling, picture, bytesPerPixel;
};

// Expands to four rows, 601 and 709 each in video and full range, and builds both the constant and
// its name text from the same arguments. The last row has no trailing comma, so the place of use
// supplies it. Bytes per pixel is 1, for the first plane.
#define PLANAR_420(siting, picture, structure)                                                                         \
    {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_601,                                               \
     "YUV_420_" #siting "_" #picture "_PICTURE_PLANAR_8u_601", true, false, true, 8, kNone, k420, structure, 1},       \
    {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_601_FullRange,                                     \
     "YUV_420_" #siting "_" #picture "_PICTURE_PLANAR_8u_601_FullRange", true, false, false, 8, kNone, k420,          \
     structure, 1},                                                                                                    \
    {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_709,                                               \
     "YUV_420_" #siting "_" #picture "_PICTURE_PLANAR_8u_709", true, true, true, 8, kNone, k420, structure, 1},        \
    {kPixelFormat_YUV_420_##siting##_##picture##_PICTURE_PLANAR_8u_709_FullRange,                                     \
     "YUV_420_" #siting "_" #picture "_PICTURE_PLANAR_8u_709_FullRange", true, true, false, 8, kNone, k420,           \
     structure, 1}

// Rows are matched to GetNamedPixelFormats by index, so a new format goes at the same position in
// both. The picture values are odd for FIELD and even for FRAME, which the table test relies on.
const Expected kExpected[] = {
    {kPixelFormat_BGRA_4444_8u, "BGRA_4444_8u", false, false, false, 8, kAlpha, k444, 0, 4},
    {kPixelFormat_BGRX_4444_8u, "BGRX_4444_8u", false, false, false, 8, kUnused, k444, 0, 4},
    {kPixelFormat_ARGB_4444_8u, "ARGB_4444_8u", false, false, false, 8, kAlpha, k444, 0, 4},
    {kPixelFormat_XRGB_4444_8u, "XRGB_4444_8u", false, false, false, 8, kUnused, k444, 0, 4},
    {kPixelFormat_VUYA_4444_8u, "VUYA_4444_8u", true, false, true, 8, kAlpha, k444, 0, 4},
    {kPixelFormat_VUYX_4444_8u, "VUYX_4444_8u", true, false, true, 8, kUnused, k444, 0, 4},
    {kPixelFormat_VUYA_4444_8u_709, "VUYA_4444_8u_709", true, true, true, 8, kAlpha, k444, 0, 4},
    {kPixelFormat_VUYX_4444_8u_709, "VUYX_4444_8u_709", true, true, true, 8, kUnused, k444, 0, 4},
    {kPixelFormat_UYVY_422_8u, "UYVY_422_8u", true, false, true, 8, kNone, k422, 0, 2},
    {kPixelFormat_UYVY_422_8u_709, "UYVY_422_8u_709", true, true, true, 8, kNone, k422, 0, 2},
    {kPixelFormat_YUYV_422_8u, "YUYV_422_8u", true, false, true, 8, kNone, k422, 0, 2},
    {kPixelFormat_YUYV_422_8u_709, "YUYV_422_8u_709", true, true, true, 8, kNone, k422, 0, 2},
    PLANAR_420(MPEG2, FRAME, 10),
    PLANAR_420(MPEG2, FIELD, 9),
    PLANAR_420(MPEG4, FRAME, 12),
    PLANAR_420(MPEG4, FIELD, 11),
    {kPixelFormat_4444_16f, "4444_16f", false, false, false, 16, kAlpha, k444, 0, 8},
    {kPixelFormat_4444_32f, "4444_32f", false, false, false, 32, kAlpha, k444, 0, 16},
};

TEST(PixelFormatTable, EveryNamedFormatReadsAsTheDrawingPathsExpect)
{
    // Must stop the test on a mismatch, because the loop indexes the library's list by the size of
    // this table.
    ASSERT_EQ(GetNamedPixelFormats().size(), std::size(kExpected));
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        const Expected& e = kExpected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(GetNamedPixelFormats()[i].format, e.format);
        EXPECT_EQ(std::string(GetNamedPixelFormats()[i].name), e.name);

        const Decoded d = Decode(e.format);
        EXPECT_TRUE(d.decodable);
        EXPECT_EQ(d.lumaChroma, e.lumaChroma);
        EXPECT_EQ(d.bits, e.bits);
        EXPECT_EQ(GetPixelFormatComponentBits(e.format), e.bits);
        EXPECT_EQ(d.fourth, e.fourth);
        EXPECT_EQ(PixelFormatHasAlpha(e.format), e.fourth == kAlpha);
        EXPECT_EQ(d.subsampling, e.subsampling);
        EXPECT_EQ(d.bytesPerPixel, e.bytesPerPixel);
        EXPECT_EQ(d.picture, e.picture);
        EXPECT_EQ(d.threePlanes, e.subsampling == k420);
        // Only a three-plane field picture carries separate chroma for its second field.
        EXPECT_EQ(d.threePlanes && d.picture % 2 == 1, std::string(e.name).find("FIELD") != std::string::npos);
        // Only interleaved formats with a fourth channel are stored bottom-up.
        EXPECT_EQ(InterleavedWithFourthChannel(e.format), e.subsampling == k444);
        if (e.lumaChroma) {
            EXPECT_EQ(d.bt709, e.bt709);
            EXPECT_EQ(d.videoRange, e.videoRange);
        }
        // Device formats have tags beginning with '@'; host formats do not.
        EXPECT_EQ((PixelFormatLowWord(e.format) & 0xFF) == 0x40, e.bits > 8);
    }
}

TEST(PixelFormatTable, CodesAreDistinctAndTheFloatFormatsHaveTheirFixedValues)
{
    // Seeded with the two special codes, so a named format fails the insert if it repeats another
    // or equals one of these.
    std::set<PixelFormat> codes{kPixelFormat_Invalid, kPixelFormat_Any};
    for (const auto& named : GetNamedPixelFormats())
        EXPECT_TRUE(codes.insert(named.format).second) << named.name;
    // The high word 0x00080116 and the low word 0x61644340 form this code, so a change to how the
    // two words are packed shows up here.
    EXPECT_EQ(kPixelFormat_4444_16f, 0x0008011661444340u);
    EXPECT_EQ(kPixelFormat_4444_32f, 0x0008011A41444340u);
    EXPECT_EQ(kPixelFormat_Invalid, 0u);
    EXPECT_FALSE(Decode(kPixelFormat_Any).decodable);
}

const PixelFormat kBGRA = kPixelFormat_BGRA_4444_8u, kBGRX = kPixelFormat_BGRX_4444_8u, k16f = kPixelFormat_4444_16f,
                  k32f = kPixelFormat_4444_32f;

// The answer is one of four formats. An 8-bit source stays 8-bit at any listed quality and takes
// BGRA or BGRX by whether it has alpha. Deeper sources go to a float format, where quality 3 lifts
// 10-bit and 16-bit integer sources from 16f to 32f, while a 32-bit float is not reduced even at
// quality 1.
TEST(Select4444PixelFormat, KeepsAlphaAndDepth)
{
    const struct {
        PixelFormat format;
        RenderQuality quality;
        PixelFormat expected;
    } cases[] = {
        {kBGRA, 4, kBGRA},
        {kBGRX, 4, kBGRX},
        {k16f, 4, k16f},
        {k32f, 1, k32f},
        {kPixelFormat_ARGB_4444_8u, 1, kBGRA},
        {kPixelFormat_XRGB_4444_8u, 1, kBGRX},
        {kPixelFormat_VUYA_4444_8u_709, 4, kBGRA},
        {kPixelFormat_UYVY_422_8u, 4, kBGRX},
        {kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601, 4, kBGRX},
        {MakePixelFormat(0x00080187, 0x31367940), 1, k16f}, // 16-bit luma-chroma device format
        {MakePixelFormat(0x00080002, 0x314C4840), 2, k16f}, // 10-bit below quality 3
        {MakePixelFormat(0x00080002, 0x314C4840), 3, k32f},
        {MakePixelFormat(0x00080104, 0x61644340), 3, k32f}, // 16-bit integer at quality 3
        {MakePixelFormat(0x00080316, 0x78444340), 4, k16f}, // half floats stay half floats
        {MakePixelFormat(0x0008431A, 0x32525040), 1, k32f},
        {kPixelFormat_Invalid, 1, kBGRX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select4444PixelFormat(c.format, c.quality), c.expected)
            << std::hex << c.format << " at quality " << std::dec << c.quality;
}

TEST(SelectNearestPixelFormat, PrefersCandidatesThenTheFormatThenTheNearestTarget)
{
    const std::vector<PixelFormat> sdr{kBGRA, kBGRX};
    const std::vector<PixelFormat> withYuv{kBGRA, kBGRX, kPixelFormat_UYVY_422_8u, kPixelFormat_VUYA_4444_8u};
    // Preferences run from top to bottom: a candidate that is a target, in candidate order; then
    // the format itself; then a substitute near it. In the second case ARGB is no target, so BGRX
    // wins by coming before BGRA, although the format has alpha. With k32f wanted but absent, BGRA
    // beats the earlier listed BGRX because it keeps alpha. The target kPixelFormat_Any accepts
    // the first candidate even with luma-chroma refused, and an empty or wholly refused target
    // list gives kPixelFormat_Invalid.
    const struct {
        const char* what;
        std::vector<PixelFormat> candidates;
        PixelFormat format;
        std::vector<PixelFormat> targets;
        bool allowLumaChroma;
        PixelFormat expected;
    } cases[] = {
        {"listed format", {kBGRX}, kBGRX, sdr, false, kBGRX},
        {"first listed candidate", {kPixelFormat_ARGB_4444_8u, kBGRX, kBGRA}, kPixelFormat_ARGB_4444_8u, sdr, false,
         kBGRX},
        {"format without candidates", {}, kBGRA, sdr, false, kBGRA},
        {"alpha kept", {kPixelFormat_VUYA_4444_8u}, kPixelFormat_VUYA_4444_8u, sdr, false, kBGRA},
        {"no alpha to keep", {kPixelFormat_UYVY_422_8u}, kPixelFormat_UYVY_422_8u, sdr, false, kBGRX},
        {"luma-chroma target allowed", {kPixelFormat_UYVY_422_8u}, kPixelFormat_UYVY_422_8u, withYuv, true,
         kPixelFormat_UYVY_422_8u},
        {"luma-chroma target refused", {kPixelFormat_UYVY_422_8u}, kPixelFormat_UYVY_422_8u, withYuv, false, kBGRX},
        {"nearest when the 4:4:4:4 choice is missing", {k32f}, k32f, {kBGRX, kBGRA}, false, kBGRA},
        {"deep format to a float target", {}, MakePixelFormat(0x00080104, 0x61644340), {kBGRA, k16f, k32f}, false,
         k16f},
        {"any", {kPixelFormat_UYVY_422_8u}, kBGRA, {k16f, kPixelFormat_Any}, false, kPixelFormat_UYVY_422_8u},
        {"nothing usable", {kBGRA}, kBGRA, {}, false, kPixelFormat_Invalid},
        {"only refused targets", {}, kBGRA, {kPixelFormat_UYVY_422_8u}, false, kPixelFormat_Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectNearestPixelFormat(c.candidates, c.format, c.targets, 1, c.allowLumaChroma), c.expected)
            << c.what;
}

// Sweeps the named formats and three extra codes through three qualities. Whatever goes in, the
// answer must be in the target list passed, never kPixelFormat_Invalid.
TEST(SelectNearestPixelFormat, AnswersAreAlwaysDrawable)
{
    // Adds inputs that no table row covers: the invalid code, a 10-bit format and 0x0008531A,
    // whose subsampling field is 2.
    std::vector<PixelFormat> formats{kPixelFormat_Invalid, MakePixelFormat(0x00080002, 0x314C4840),
                                     MakePixelFormat(0x0008531A, 0x58565540)};
    for (const auto& named : GetNamedPixelFormats())
        formats.push_back(named.format);
    std::vector<PixelFormat> openGL{kBGRA, kBGRX};
    // Starts at 2 because BGRA and BGRX are already in the list, and leaves out the last two
    // entries, the float formats. Both limits depend on the order of the named list.
    for (std::size_t i = 2; i < GetNamedPixelFormats().size() - 2; ++i)
        openGL.push_back(GetNamedPixelFormats()[i].format);
    const std::vector<PixelFormat> directX{kBGRA, kBGRX};
    const std::set<PixelFormat> fourByFour{kBGRA, kBGRX, k16f, k32f};

    for (PixelFormat format : formats) {
        for (RenderQuality quality : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << std::hex << format << " at quality " << quality);
            EXPECT_EQ(fourByFour.count(Select4444PixelFormat(format, quality)), 1u);
            const PixelFormat dx = SelectNearestPixelFormat({format}, format, directX, quality, false);
            EXPECT_NE(std::find(directX.begin(), directX.end(), dx), directX.end());
            // Luma-chroma must be allowed here, since this target list contains such formats; the
            // shorter list above has none and passes false.
            const PixelFormat gl = SelectNearestPixelFormat({format}, format, openGL, quality, true);
            EXPECT_NE(std::find(openGL.begin(), openGL.end(), gl), openGL.end());
        }
    }
}

} // namespace

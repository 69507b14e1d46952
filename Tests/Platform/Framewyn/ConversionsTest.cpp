// Pixel-format conversions on the host and on the OpenCL device, checked against the formulas.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FrameTestSupport.h"

namespace FramewynTests {
namespace {

using namespace qivmediatypes;

// Expected picks the byte positions by this value. Planar and FieldPlanar share plane order and
// horizontal siting and differ in which chroma row a luma row uses.
enum class Layout { VUYA, VUYX, UYVY, YUYV, Planar, FieldPlanar, RGB };

// One row of the source table. The two flags choose the constants of the formulas, and Expected
// does not read them for Layout::RGB, whose pixels are read back as they are.
struct SourceCase {
    const char* name;
    PixelFormat format;
    Layout layout;
    bool rec709;
    // Read by Expected for the two planar layouts; the interleaved luma-chroma layouts pass a
    // literal false instead.
    bool fullRange;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SourceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// Both parameterised suites draw on this table. The names become parts of test names, so each must
// be unique and made of letters, digits and underscores.
const SourceCase kSources[] = {
    SourceCase{"BGRA", kPixelFormat_BGRA_4444_8u, Layout::RGB, false, true},
    SourceCase{"BGRX", kPixelFormat_BGRX_4444_8u, Layout::RGB, false, true},
    SourceCase{"ARGB", kPixelFormat_ARGB_4444_8u, Layout::RGB, false, true},
    SourceCase{"XRGB", kPixelFormat_XRGB_4444_8u, Layout::RGB, false, true},
    SourceCase{"Half", kPixelFormat_4444_16f, Layout::RGB, false, true},
    SourceCase{"Float", kPixelFormat_4444_32f, Layout::RGB, false, true},
    SourceCase{"VUYA601", kPixelFormat_VUYA_4444_8u, Layout::VUYA, false, false},
    SourceCase{"VUYA709", kPixelFormat_VUYA_4444_8u_709, Layout::VUYA, true, false},
    SourceCase{"VUYX601", kPixelFormat_VUYX_4444_8u, Layout::VUYX, false, false},
    SourceCase{"VUYX709", kPixelFormat_VUYX_4444_8u_709, Layout::VUYX, true, false},
    SourceCase{"UYVY601", kPixelFormat_UYVY_422_8u, Layout::UYVY, false, false},
    SourceCase{"UYVY709", kPixelFormat_UYVY_422_8u_709, Layout::UYVY, true, false},
    SourceCase{"YUYV601", kPixelFormat_YUYV_422_8u, Layout::YUYV, false, false},
    SourceCase{"YUYV709", kPixelFormat_YUYV_422_8u_709, Layout::YUYV, true, false},
    SourceCase{"Frame420_601", kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, Layout::Planar, false, false},
    SourceCase{"Frame420_709", kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_709, Layout::Planar, true, false},
    SourceCase{"Frame420_601Full", kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_601_FullRange, Layout::Planar,
               false, true},
    SourceCase{"Frame420_709Full", kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange, Layout::Planar,
               true, true},
    SourceCase{"Field420_709", kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709, Layout::FieldPlanar, true,
               false},
    SourceCase{"Field420_601Full", kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601_FullRange,
               Layout::FieldPlanar, false, true},
};

// The luma-chroma sources of the table.
std::vector<SourceCase> LumaChromaSources()
{
    std::vector<SourceCase> sources;
    for (const SourceCase& c : kSources)
        if (c.layout != Layout::RGB)
            sources.push_back(c);
    return sources;
}

// The colour the formulas give for pixel (x, y) of the source.
Colour Expected(const SourceCase& c, const FrameRef& frame, int x, int y)
{
    // For the planar layouts this is the luma row; the chroma rows are fetched separately.
    const unsigned char* row = Row(frame, 0, y);
    switch (c.layout) {
        case Layout::VUYA: return FromYCbCr(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], c.rec709, false, row[x * 4 + 3] / 255.0);
        // The fourth byte holds noise from FillSource and must not influence the result, so alpha
        // stays at its default of 1.
        case Layout::VUYX: return FromYCbCr(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], c.rec709, false);
        case Layout::UYVY: {
            // Two pixels share four bytes, and x / 2 * 4 finds the start of their group. For x = 5
            // that is byte 8, with luma at pair[3], byte 11. Both pixels take the same Cb and Cr,
            // without interpolation.
            const unsigned char* pair = row + x / 2 * 4;
            return FromYCbCr(pair[1 + (x & 1) * 2], pair[0], pair[2], c.rec709, false);
        }
        case Layout::YUYV: {
            // Same grouping as UYVY with luma on the even bytes: x = 5 starts at byte 8 and has
            // its luma in byte 10.
            const unsigned char* pair = row + x / 2 * 4;
            return FromYCbCr(pair[(x & 1) * 2], pair[1], pair[3], c.rec709, false);
        }
        case Layout::Planar:
        case Layout::FieldPlanar: {
            qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
            const int chromaRows = layout->GetPlaneHeight(1);
            // A field picture keeps the chroma of each field in every other chroma row.
            int cy = y / 2;
            if (c.layout == Layout::FieldPlanar) {
                // Luma rows 0 and 2 use chroma row 0, rows 1 and 3 row 1, rows 4 and 6 row 2, rows
                // 5 and 7 row 3. The parity of y is the parity of cy, so a line never takes its
                // colour from the other field.
                cy = (y / 4) * 2 + (y & 1);
                // Stepping back by two keeps the field's parity. With three chroma rows, y = 5
                // gives 3, which becomes 1 and not the last row, 2.
                while (cy >= chromaRows)
                    cy -= 2;
                // A single chroma row serves both fields: y = 1 gives 1, the loop takes it to -1,
                // and this brings it back to 0.
                cy = std::max(cy, 0);
            }
            // Chroma is repeated over both columns of a pair, so pixels 4 and 5 both read chroma
            // column 2.
            return FromYCbCr(row[x], Row(frame, 1, cy)[x / 2], Row(frame, 2, cy)[x / 2], c.rec709, c.fullRange);
        }
        // No formula is involved: the expected colour is the source's own pixel, so a conversion
        // between RGB formats has to keep the values.
        case Layout::RGB: return ReadRGB(frame, x, y);
    }
    // Each enumerator returns above; this gives the function a value for anything outside them.
    return {};
}

// Float sources get values in [0, 1], integer ones noise in every byte.
void FillSource(const SourceCase& c, const FrameRef& frame)
{
    // The fixed seed makes a failure repeatable. For the float formats the noise is overwritten
    // below, since random bits could form NaN, infinity or values far outside [0, 1].
    FillNoise(frame, 7);
    const PixelFormat f = c.format;
    if (f != kPixelFormat_4444_16f && f != kPixelFormat_4444_32f)
        return;
    // x counts channels, not pixels, hence the width times four; alpha gets varying values too.
    for (int y = 0; y < frame->GetHeight(); ++y)
        for (int x = 0; x < frame->GetWidth() * 4; ++x) {
            // Each value is a whole number of 1/255 steps: x = 7, y = 0 gives 259 % 256 = 3, so
            // 3/255.
            const float v = static_cast<float>((x * 37 + y * 11) % 256) / 255.0f;
            if (f == kPixelFormat_4444_32f) {
                std::memcpy(Row(frame, 0, y) + x * 4, &v, 4);
            } else {
                // The half holds a rounded v. That does not disturb the comparison, because
                // Expected reads the stored half back instead of computing v again.
                const _Float16 h = static_cast<_Float16>(v);
                std::memcpy(Row(frame, 0, y) + x * 2, &h, 2);
            }
        }
}

// Luma-chroma pixels go into the 8-bit drawing formats through fixed-point matrices, which may
// round a step further from the formulas than the float path does.
constexpr double kTwoSteps = 2.0 + 1e-9;

// Runs one source through the host path and the device path with the same expectations, so both
// are held to the formulas and not merely to each other.
class FramewynConversion : public ::testing::TestWithParam<SourceCase> {
protected:
    // Each test gets a device of its own. Whether it initialised is asserted in the test body,
    // before the first conversion.
    void SetUp() override { device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL); }

    // The source converted into format: on the host, or uploaded to the device and read back.
    FrameRef Convert(const FrameRef& source, PixelFormat format, bool onDevice)
    {
        if (!onDevice) {
            // Same size as the source, so no resampling takes part and pixels can be compared one
            // to one.
            FrameRef destination = HostFrame(format, source->GetWidth(), source->GetHeight());
            // EXPECT is used because the fatal ASSERT macros need a function returning void. After
            // a failure the frame is still returned and compared.
            EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrameWithFields(source, destination, 3,
                                                                        MVN::kFieldType_Progressive, {}),
                      FWY::kResult_Success);
            return destination;
        }
        // The target format is requested here, so the conversion under test happens in the upload;
        // the read-back below asks for the format the frame already has.
        const FrameRef uploaded = FWY::GPUFrameManipulators::UploadFrameImmediate(device_, source, format, 3, {});
        EXPECT_TRUE(uploaded);
        // Hands the empty reference to the caller, whose ASSERT_TRUE ends the test before anything
        // dereferences it.
        if (!uploaded)
            return uploaded;
        // Checks that the result really is a device frame, so that a host frame cannot pass for an
        // upload.
        EXPECT_TRUE(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrame>(uploaded));
        EXPECT_EQ(uploaded->GetPixelFormat(), format);
        return FWY::GPUFrameManipulators::ReadBackFrame(uploaded, format, uploaded->GetRect(),
                                                        uploaded->GetPixelAspectRatio(), MVN::kFieldType_Progressive,
                                                        3, false, kPixelFormat_Invalid, {}, {});
    }

    std::shared_ptr<KSM::Device> device_;
};

// Each source goes through three sizes, three targets and two paths, 18 conversions in all. The
// source is filled once per size and reused.
TEST_P(FramewynConversion, MatchesTheFormulasOnHostAndDevice)
{
    const SourceCase& c = GetParam();
    ASSERT_TRUE(device_->IsInitialized());
    // 33x17 leaves a last column and row without a partner in subsampled formats, 6x4 has none
    // left over, and 1x1 is the smallest picture, where a chroma sample covers a single pixel.
    for (auto size : {std::pair<int, int>{33, 17}, {6, 4}, {1, 1}}) {
        const FrameRef source = HostFrame(c.format, size.first, size.second);
        ASSERT_TRUE(source);
        FillSource(c, source);
        for (PixelFormat target : {kPixelFormat_BGRA_4444_8u, kPixelFormat_4444_16f, kPixelFormat_4444_32f})
            for (bool onDevice : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " target " << std::hex
                                                << target << (onDevice ? " device" : " host"));
                const FrameRef converted = Convert(source, target, onDevice);
                ASSERT_TRUE(converted);
                // The largest error over the picture is gathered and checked once, so a bad
                // conversion gives one failure and not one for each pixel.
                double worst = 0;
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x)
                        worst = std::max(worst, LSBDifference(ReadRGB(converted, x, y), Expected(c, source, x, y)));
                // The condition as a whole selects the limit: two steps need both an 8-bit target
                // and a luma-chroma source. Float targets are held to one step of 1/255 as well.
                EXPECT_LE(worst, target == kPixelFormat_BGRA_4444_8u && c.layout != Layout::RGB ? kTwoSteps : kOneStep);
            }
    }
}

// Replaces GoogleTest's running index with the table's name, so a case can be filtered by, for
// example, "VUYA709".
std::string CaseName(const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sources, FramewynConversion, ::testing::ValuesIn(kSources), CaseName);

// Bars of the primaries and secondaries at full and three-quarter level, between grey ramps:
// saturated colours reach the extremes of every matrix, greys its neutral axis.
Colour BarColour(int x, int y, int width)
{
    // B, G, R: white, yellow, cyan, green, magenta, red, blue, black.
    static const int kBars[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}};
    // Rows repeat in sixes: 0 to 3 are bars, 4 and 5 ramps. Pictures of one or two rows therefore
    // hold bars alone, while one of five rows has a single ramp row.
    if (y % 6 >= 4) {
        // A width of 1 would divide by zero, so it gets middle grey. At width 7, column 3 gives 3
        // / 6 = 0.5.
        const double v = width > 1 ? static_cast<double>(x) / (width - 1) : 0.5;
        return {v, v, v};
    }
    const double level = y % 2 ? 0.75 : 1.0;
    // Bars are three columns wide and repeat after 24. The odd width puts colour edges inside
    // chroma pairs: columns 2 and 3 share a sample but are white and yellow.
    const int* bar = kBars[(x / 3) % 8];
    return {bar[0] * level, bar[1] * level, bar[2] * level};
}

// The bars encoded into the source's format by the float path; alpha, where there is one, varies.
FrameRef BarsSource(const SourceCase& c, int width, int height, bool bottomUp)
{
    const FrameRef bars = HostFrame(kPixelFormat_4444_32f, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour colour = BarColour(x, y, width);
            // Channels go in the order B, G, R, A, the one in which ReadRGB reads this format.
            const float pixel[4] = {static_cast<float>(colour.b), static_cast<float>(colour.g),
                                    static_cast<float>(colour.r), 1.0f};
            std::memcpy(Row(bars, 0, y) + x * 16, pixel, sizeof pixel);
        }
    const FrameRef source = HostFrame(c.format, width, height, bottomUp);
    // Encoding loses colour where chroma is shared, but that does not affect the checks: Expected
    // starts from the encoded bytes, not from BarColour.
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(bars, source, 3, {}), FWY::kResult_Success);
    // The bars have alpha 1 throughout, which would hide a conversion that writes a constant. Here
    // alpha differs from pixel to pixel, for example 265 % 256 = 9 at x = 5, y = 0.
    if (c.layout == Layout::VUYA)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Row(source, 0, y)[x * 4 + 3] = static_cast<unsigned char>((x * 53 + y * 19) % 256);
    return source;
}

// Needs no device, since these copies run between host frames. A separate fixture lets the tests
// take the luma-chroma sources alone.
class FramewynDirectConversion : public ::testing::TestWithParam<SourceCase> {};

// Five sizes, seven copies and two targets make 70 conversions per source. Each checks the colours
// inside the target rectangle and the untouched pixels around it.
TEST_P(FramewynDirectConversion, CropsFieldsAndBottomUpRowsMatchTheFormulasWithinTwoSteps)
{
    const SourceCase& c = GetParam();
    // A crop is given by its margins in the source; into the destination it goes at (dx, dy),
    // the rest of the destination keeping its marker.
    struct Copy {
        const char* name;
        int left, top, right, bottom, dx, dy;
        // interlaced takes effect only in the whole-frame branch below; the rectangle copy takes
        // no field type.
        bool sourceBottomUp, destinationBottomUp, interlaced;
    };
    // Odd left and top margins start the copy in the middle of a chroma pair, so the first pixel
    // is the second of its group. Even ones start on a group boundary.
    const Copy copies[] = {
        {"whole", 0, 0, 0, 0, 0, 0, false, false, false},
        {"whole interlaced", 0, 0, 0, 0, 0, 0, false, false, true},
        {"odd crop", 1, 1, 2, 0, 3, 2, false, false, false},
        {"even crop", 2, 2, 1, 1, 1, 1, false, false, false},
        {"odd crop of three rows", 3, 3, 0, 2, 0, 1, false, false, false},
        {"bottom-up source", 1, 0, 0, 1, 0, 0, true, false, false},
        {"bottom-up destination", 0, 1, 1, 0, 2, 0, false, true, false},
    };
    for (auto size : {std::pair<int, int>{1, 1}, {2, 2}, {7, 5}, {38, 21}, {131, 67}})
        for (const Copy& copy : copies)
            for (PixelFormat target : {kPixelFormat_BGRA_4444_8u, kPixelFormat_BGRX_4444_8u}) {
                const int w = size.first, h = size.second;
                // Margins are cut down for small pictures so that the rectangle stays inside the
                // source and is never empty. At 2x2 the "odd crop" has left = 1 and cw = max(2 - 1
                // - 2, 1) = 1.
                const int left = std::min(copy.left, w - 1), top = std::min(copy.top, h - 1);
                const int cw = std::max(w - left - copy.right, 1), ch = std::max(h - top - copy.bottom, 1);
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << copy.name << " into " << std::hex << target);
                const FrameRef source = BarsSource(c, w, h, copy.sourceBottomUp);
                ASSERT_TRUE(source);
                // An offset also brings a margin on the far side, so overruns show on both sides.
                // For 7x5 the "odd crop" is 4x4 at (3, 2) in an 8x8 destination: one column
                // remains on the right and two rows below.
                const int dw = cw + copy.dx + (copy.dx ? 1 : 0), dh = ch + copy.dy + (copy.dy ? 2 : 0);
                const FrameRef destination = HostFrame(target, dw, dh, copy.destinationBottomUp);
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x)
                        PutBGRA(destination, x, y, 1, 2, 3, 4);
                // Tests the clamped rectangle, not the copy's name: at 1x1 the "bottom-up source"
                // copy shrinks to the whole picture and comes here too.
                if (cw == w && ch == h && copy.dx == 0 && copy.dy == 0) {
                    const MVN::FieldType fieldType =
                        copy.interlaced ? MVN::kFieldType_UpperFieldFirst : MVN::kFieldType_Progressive;
                    // The frame and the call get the same field type. The expected colours do not
                    // depend on it, because a copy at equal size must give the same pixels
                    // interlaced or not.
                    destination->SetFieldType(fieldType);
                    ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrameWithFields(source, destination, 3, fieldType, {}),
                              FWY::kResult_Success);
                } else {
                    ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrameRect(source, {left, top, cw, ch}, destination,
                                                                       {copy.dx, copy.dy, cw, ch}, 3),
                              FWY::kResult_Success);
                }
                double worst = 0;
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x) {
                        // The raw bytes are needed for the marker and for the fourth byte of BGRX,
                        // which ReadRGB reports as 1 without looking at it.
                        const unsigned char* p = Row(destination, 0, y) + x * 4;
                        const bool inside = x >= copy.dx && x < copy.dx + cw && y >= copy.dy && y < copy.dy + ch;
                        if (!inside) {
                            ASSERT_TRUE(p[0] == 1 && p[1] == 2 && p[2] == 3 && p[3] == 4) << "outside at " << x << "," << y;
                            continue;
                        }
                        // Undoes the offset and adds the crop's origin: in the 7x5 "odd crop",
                        // destination (3, 2) is source (1, 1).
                        Colour expected = Expected(c, source, left + x - copy.dx, top + y - copy.dy);
                        if (target == kPixelFormat_BGRX_4444_8u) {
                            ASSERT_EQ(p[3], 255) << x << "," << y;
                            // A VUYA source has varying alpha, whereas ReadRGB returns 1 for BGRX,
                            // so the expected alpha must be 1 as well.
                            expected.a = 1;
                        }
                        worst = std::max(worst, LSBDifference(ReadRGB(destination, x, y), expected));
                    }
                EXPECT_LE(worst, kTwoSteps);
            }
}

// A large picture is converted in bands of rows side by side; the result is the one that strips
// small enough to be converted whole give, also when the copy begins at an odd row and column.
// A picture of many pixels in one row has fewer rows than bands.
TEST_P(FramewynDirectConversion, LargePicturesComeOutAsWhenConvertedInStrips)
{
    const SourceCase& c = GetParam();
    struct Picture {
        int w, h;
        // Given as left, top, width, height. The first crop spans columns 3 to 1281 of 1283 and
        // rows 1 to 729 of 731, leaving a column and a row unused at the far edges.
        qivcore::geom::RectT<int> crop;
    };
    for (const Picture& picture : {Picture{1283, 731, {3, 1, 1279, 729}}, Picture{524289, 1, {3, 0, 524285, 1}}}) {
        const int w = picture.w, h = picture.h;
        const FrameRef source = HostFrame(c.format, w, h);
        ASSERT_TRUE(source);
        // Noise reaches byte combinations no real colour has. That is fine here, as the conversion
        // is compared with itself and no formula is involved.
        FillNoise(source, 11);
        for (const qivcore::geom::RectT<int> rect : {qivcore::geom::RectT<int>{0, 0, w, h}, picture.crop}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " from " << rect.left << "," << rect.top);
            const FrameRef banded = HostFrame(kPixelFormat_BGRA_4444_8u, rect.width, rect.height);
            const FrameRef strips = HostFrame(kPixelFormat_BGRA_4444_8u, rect.width, rect.height);
            ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrameRect(source, rect, banded, {0, 0, rect.width, rect.height}, 3),
                      FWY::kResult_Success);
            // An odd strip height makes the strips start on even and odd rows in turn: 0, 37, 74.
            // In the full 731-row picture, 19 strips cover 703 rows and the last has 28.
            const int stripRows = 37;
            for (int y = 0; y < rect.height; y += stripRows) {
                const int rows = std::min(stripRows, rect.height - y);
                // The source row includes the crop's top, while the destination row counts from 0,
                // so the strips join up without gaps.
                ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrameRect(source, {rect.left, rect.top + y, rect.width, rows},
                                                                   strips, {0, y, rect.width, rows}, 3),
                          FWY::kResult_Success);
            }
            // The match must be exact, with no rounding allowance. The length is the pixels'
            // bytes, not the row pitch, so padding is not compared.
            for (int y = 0; y < rect.height; ++y)
                ASSERT_EQ(std::memcmp(Row(banded, 0, y), Row(strips, 0, y), static_cast<std::size_t>(rect.width) * 4), 0)
                    << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LumaChromaSources, FramewynDirectConversion, ::testing::ValuesIn(LumaChromaSources()), CaseName);

// Into luma-chroma formats: grey has no colour difference, and its luma is the range's scale.
TEST(FramewynEncoding, GreyBecomesLumaWithNeutralChromaAtOddSizes)
{
    struct Target {
        PixelFormat format;
        bool fullRange;
    };
    for (const Target t : {Target{kPixelFormat_UYVY_422_8u, false}, Target{kPixelFormat_YUYV_422_8u_709, false},
                           Target{kPixelFormat_VUYA_4444_8u, false},
                           Target{kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, false},
                           Target{kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709_FullRange, true}})
        for (auto size : {std::pair<int, int>{5, 3}, {33, 17}}) {
            SCOPED_TRACE(testing::Message() << std::hex << t.format << std::dec << " " << size.first << "x" << size.second);
            const FrameRef grey = HostFrame(kPixelFormat_BGRA_4444_8u, size.first, size.second);
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x) {
                    // Neighbouring greys differ, so pixels sharing a chroma sample have unlike
                    // luma and chroma must still come out neutral.
                    const int v = (x * 29 + y * 53) % 256;
                    PutBGRA(grey, x, y, v, v, v);
                }
            const FrameRef encoded = HostFrame(t.format, size.first, size.second);
            ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrame(grey, encoded, 3, {}), FWY::kResult_Success);
            // Back to BGRA: the grey comes back within a step.
            const FrameRef back = HostFrame(kPixelFormat_BGRA_4444_8u, size.first, size.second);
            ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrame(encoded, back, 3, {}), FWY::kResult_Success);
            double worst = 0;
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x)
                    worst = std::max(worst, LSBDifference(ReadRGB(back, x, y), ReadRGB(grey, x, y)));
            // Limited range has 219 luma steps for 255 grey steps, so rounding luma costs up to
            // about 0.58 of a grey step and rounding back another 0.5. As both greys are whole
            // numbers, that amounts to one step at most.
            EXPECT_LE(worst, kOneStep);
            // The stored samples are checked directly for the planar formats, where each plane
            // holds one sample per byte. This catches an encoder and decoder that are wrong in
            // matching ways.
            if (t.format == kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601 ||
                t.format == kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709_FullRange) {
                qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(encoded);
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x) {
                        const double v = ((x * 29 + y * 53) % 256) / 255.0;
                        // Grey 255 must be stored as 235 in limited range and 255 in full range;
                        // grey 0 as 16 and 0.
                        EXPECT_NEAR(Row(encoded, 0, y)[x], t.fullRange ? v * 255 : 16 + v * 219, 1.0);
                    }
                for (int p = 1; p < 3; ++p)
                    for (int y = 0; y < layout->GetPlaneHeight(p); ++y)
                        for (int x = 0; x < layout->GetPlaneWidth(p); ++x)
                            ASSERT_NEAR(Row(encoded, p, y)[x], 128, 1) << "plane " << p << " at " << x << "," << y;
            }
        }
}

// A frame of one colour keeps it when resized, whatever its chroma layout and its odd size.
TEST(FramewynResizingCopy, UniformFramesStayUniformWhenResized)
{
    struct Case {
        PixelFormat format;
        bool fullRange;
    };
    // These give R, G and B inside [0, 1] in both ranges, so clamping hides no error; limited
    // range gives about 0.87, 0.54 and 0.31. Unequal Cb and Cr make swapped chroma visible.
    const int y8 = 150, u8 = 90, v8 = 170;
    for (const Case c : {Case{kPixelFormat_UYVY_422_8u, false}, Case{kPixelFormat_VUYA_4444_8u, false},
                         Case{kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, false},
                         Case{kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601_FullRange, true}})
        for (MVN::FieldType fieldType : {MVN::kFieldType_Progressive, MVN::kFieldType_UpperFieldFirst}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " field type " << fieldType);
            // With seven columns the last UYVY group has one pixel, and with five rows the last
            // 4:2:0 chroma row covers one luma row; resizing must not bring in colour from beyond
            // either edge.
            const FrameRef source = HostFrame(c.format, 7, 5);
            qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(source);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    unsigned char* row = Row(source, 0, y);
                    if (c.format == kPixelFormat_UYVY_422_8u) {
                        // Both pixels of a pair write the same Cb and Cr, so the second write
                        // changes nothing.
                        row[x / 2 * 4] = u8;
                        row[x / 2 * 4 + 1 + (x & 1) * 2] = y8;
                        row[x / 2 * 4 + 2] = v8;
                    } else if (c.format == kPixelFormat_VUYA_4444_8u) {
                        row[x * 4] = v8;
                        row[x * 4 + 1] = u8;
                        row[x * 4 + 2] = y8;
                        row[x * 4 + 3] = 255;
                    } else {
                        row[x] = y8;
                    }
                }
            // The interleaved formats already have their chroma from the loop above; the planar
            // ones get Cb in plane 1 and Cr in plane 2.
            if (layout->GetPlaneCount() == 3)
                for (int p = 1; p < 3; ++p)
                    for (int y = 0; y < layout->GetPlaneHeight(p); ++y)
                        std::memset(Row(source, p, y), p == 1 ? u8 : v8, layout->GetPlaneWidth(p));
            // The matrix is fixed to BT.601, so a 709 format added to the list would need a flag
            // of its own.
            const Colour expected = FromYCbCr(y8, u8, v8, false, c.fullRange);
            // One size enlarges and one shrinks, both by uneven ratios, so sample positions fall
            // between source pixels and any weights that do not add up to one shift the colour.
            for (auto size : {std::pair<int, int>{15, 11}, {3, 2}}) {
                const FrameRef resized = HostFrame(kPixelFormat_4444_32f, size.first, size.second);
                resized->SetFieldType(fieldType);
                ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrameWithFields(source, resized, 3, fieldType, {}),
                          FWY::kResult_Success);
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x)
                        ASSERT_LE(LSBDifference(ReadRGB(resized, x, y), expected), kOneStep) << x << "," << y;
            }
        }
}

} // namespace
} // namespace FramewynTests

// The image renderer's format mapping, planar buffers and deinterlace.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Framewyn/Framewyn.h"
#include "Pictrel/Pictrel.h"

namespace {

using namespace qivmediatypes;
using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

// The result says nothing of colour matrix or range: the 601, 709 and FullRange names come out as
// plain layouts. What does survive is the split between frame and field pictures, as Planar and
// FieldPlanar, because PKR_Deinterlace treats their chroma differently.
TEST(PictrelPixelFormat, MapsEachDrawnFormatToItsLayout)
{
    struct Case {
        PixelFormat from;
        PKR_PixelFormat to;
    };
    // Any and Invalid both give PKR_PixelFormat_Invalid, a value that PKR_Deinterlace refuses with
    // a negative result.
    for (const Case& c : {Case{kPixelFormat_BGRA_4444_8u, PKR_PixelFormat_BGRA_8u},
                          Case{kPixelFormat_BGRX_4444_8u, PKR_PixelFormat_BGRX_8u},
                          Case{kPixelFormat_XRGB_4444_8u, PKR_PixelFormat_XRGB_8u},
                          Case{kPixelFormat_VUYA_4444_8u_709, PKR_PixelFormat_VUYA_8u},
                          Case{kPixelFormat_UYVY_422_8u, PKR_PixelFormat_UYVY_8u},
                          Case{kPixelFormat_YUYV_422_8u_709, PKR_PixelFormat_YUYV_8u},
                          Case{kPixelFormat_4444_16f, PKR_PixelFormat_BGRA_16f},
                          Case{kPixelFormat_4444_32f, PKR_PixelFormat_BGRA_32f},
                          Case{kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange,
                               PKR_PixelFormat_YUV420_Planar_8u},
                          Case{kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601, PKR_PixelFormat_YUV420_FieldPlanar_8u},
                          Case{kPixelFormat_Any, PKR_PixelFormat_Invalid}, Case{kPixelFormat_Invalid, PKR_PixelFormat_Invalid}})
        EXPECT_EQ(PKR_QIVPixelFormatToPKRPixelFormat(c.from), c.to) << std::hex << c.from;
}

// The renderer finds the planes where the frame library put them.
TEST(PictrelPlanarBuffers, AgreeWithTheFrameLibrarysPlaneLayout)
{
    // 4:2:0 halves the chroma planes each way, so odd sizes make the rounding count: 33x17 halves
    // to 16.5x8.5. Both libraries have to round alike, or the chroma addresses and pitches part
    // company.
    for (PixelFormat format : {kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601,
                               kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709})
        for (auto size : {std::pair<int, int>{1, 1}, {33, 17}, {64, 31}, {1920, 1080}}) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
            FrameRef frame;
            ASSERT_EQ(FWY::CreateVideoFrame(format, size.first, size.second, {}, {}, false, false, frame),
                      FWY::kResult_Success);
            qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
            qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
            void* planes[3] = {};
            int32_t pitches[3] = {};
            ASSERT_EQ(PKR_GetPlanarBuffers(memory->GetPixelData(), PKR_QIVPixelFormatToPKRPixelFormat(format), size.first,
                                           size.second, planes, pitches),
                      0);
            for (int p = 0; p < 3; ++p) {
                // Addresses are compared, not contents, so the order of the planes and the offsets
                // between them must agree as well as their pitches.
                EXPECT_EQ(planes[p], memory->GetPlaneData(p)) << "plane " << p;
                EXPECT_EQ(pitches[p], layout->GetPlaneRowBytes(p)) << "plane " << p;
            }
        }
    void* planes[3];
    int32_t pitches[3];
    char data[64];
    // A negative result is a refusal: here for a packed format, then a null buffer, then a zero
    // width. Only the return value is read, so planes and pitches can stay uninitialised.
    EXPECT_LT(PKR_GetPlanarBuffers(data, PKR_PixelFormat_BGRA_8u, 4, 4, planes, pitches), 0);
    EXPECT_LT(PKR_GetPlanarBuffers(nullptr, PKR_PixelFormat_YUV420_Planar_8u, 4, 4, planes, pitches), 0);
    EXPECT_LT(PKR_GetPlanarBuffers(data, PKR_PixelFormat_YUV420_Planar_8u, 0, 4, planes, pitches), 0);
}

struct DeinterlaceCase {
    const char* name;
    PKR_PixelFormat format;
    int rowBytes; // used bytes of a row
    // When true, the picture's first row is stored last and the test passes a negative pitch.
    bool bottomUp;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages; without it the
// struct would be dumped as raw bytes.
void PrintTo(const DeinterlaceCase& c, std::ostream* os) { *os << c.name; }

class PictrelDeinterlace : public ::testing::TestWithParam<DeinterlaceCase> {};

// Reads channel i of a row, counting channels and not pixels. The result is a float in every
// format, so one comparison serves bytes, halves and floats alike.
float Sample(const DeinterlaceCase& c, const unsigned char* row, int i)
{
    if (c.format == PKR_PixelFormat_BGRA_32f) {
        float f;
        // memcpy reads the value without asking for an aligned address or breaking the aliasing
        // rules on a byte buffer.
        std::memcpy(&f, row + i * 4, 4);
        return f;
    }
    if (c.format == PKR_PixelFormat_BGRA_16f) {
        _Float16 h;
        std::memcpy(&h, row + i * 2, 2);
        return static_cast<float>(h);
    }
    return row[i];
}

// The counterpart of Sample. The test stores whole numbers below 200, which a byte, a half and a
// float each hold exactly, so storing adds no error of its own.
void Store(const DeinterlaceCase& c, unsigned char* row, int i, int value)
{
    if (c.format == PKR_PixelFormat_BGRA_32f) {
        const float f = static_cast<float>(value);
        std::memcpy(row + i * 4, &f, 4);
    } else if (c.format == PKR_PixelFormat_BGRA_16f) {
        const _Float16 h = static_cast<_Float16>(value);
        std::memcpy(row + i * 2, &h, 2);
    } else {
        row[i] = static_cast<unsigned char>(value);
    }
}

// Fills a picture with a known pattern, deinterlaces it in place for each field and works out
// every sample again from the pattern. The original rows need no copy, since value() can give them
// at any time.
TEST_P(PictrelDeinterlace, KeepsTheFieldsRowsAndAveragesTheOthers)
{
    const DeinterlaceCase& c = GetParam();
    // An odd row count puts rows 0 and 6 in the same field. Upper keeps both; Lower has to rebuild
    // both from a single neighbour, so the two edge cases are covered in one pass.
    const int rows = 7, pitch = c.rowBytes + 16;
    const int sampleBytes = c.format == PKR_PixelFormat_BGRA_32f ? 4 : (c.format == PKR_PixelFormat_BGRA_16f ? 2 : 1);
    const int samples = c.rowBytes / sampleBytes;
    for (PKR_DeinterlaceField field : {PKR_DeinterlaceField_Upper, PKR_DeinterlaceField_Lower}) {
        SCOPED_TRACE(field);
        // The 0xEE fill marks the 16 padding bytes of each row; the last of them is checked at the
        // end to catch writes past the used bytes.
        std::vector<unsigned char> memory(static_cast<size_t>(pitch) * rows, 0xEE);
        // The picture's top row and pitch, whichever way the rows are stored.
        unsigned char* top = c.bottomUp ? memory.data() + (rows - 1) * pitch : memory.data();
        // With this sign, top + y * signedPitch is picture row y in either storage order.
        // Bottom-up, row 1 lies one pitch before row 0 in memory.
        const int signedPitch = c.bottomUp ? -pitch : pitch;
        // The modulo keeps values within a byte and breaks the even slope, so a mean can differ
        // from the row it replaces. For sample 7, rows 4, 5 and 6 hold 169, 199 and 29, and row 5
        // rebuilt is (169 + 29) / 2 = 99.
        auto value = [](int y, int i) { return (y * 30 + i * 7) % 200; };
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < samples; ++i)
                Store(c, top + y * signedPitch, i, value(y, i));
        // UYVY spends two bytes on a pixel, the other formats here four channels: 12 UYVY bytes
        // are 6 pixels, 20 BGRA bytes are 5.
        const int width = c.format == PKR_PixelFormat_UYVY_8u ? samples / 2 : samples / 4;
        ASSERT_EQ(PKR_Deinterlace(top, signedPitch, c.format, width, rows, field, 4), 0);
        // The parity of the kept rows: Upper keeps 0, 2, 4 and 6, Lower keeps 1, 3 and 5.
        const int kept = field == PKR_DeinterlaceField_Upper ? 0 : 1;
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < samples; ++i) {
                double expected = value(y, i);
                // A row of the other field becomes the mean of the rows above and below. The first
                // and last rows have one neighbour, so they copy it: for Lower, row 0 takes row 1
                // and row 6 takes row 5.
                if ((y & 1) != kept) {
                    if (y == 0 || y == rows - 1)
                        expected = value(y == 0 ? 1 : rows - 2, i);
                    else
                        expected = (value(y - 1, i) + value(y + 1, i)) / 2.0;
                }
                // The two neighbours sum to 60y + 14i less multiples of 200, which is even, so the
                // expected mean is whole. A byte result that is off by one therefore exceeds the
                // tolerance.
                ASSERT_NEAR(Sample(c, top + y * signedPitch, i), expected, 0.5) << "row " << y << " sample " << i;
            }
        // The padding after each row is not touched.
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(memory[static_cast<size_t>(y) * pitch + pitch - 1], 0xEE);
    }
}

// Row sizes are written as units times bytes; a UYVY unit of 4 bytes is a pair of pixels, so its
// rows are 6 wide. The names become test name suffixes and must be unique, with no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Formats, PictrelDeinterlace,
                         ::testing::Values(DeinterlaceCase{"BGRA", PKR_PixelFormat_BGRA_8u, 5 * 4, false},
                                           DeinterlaceCase{"BGRABottomUp", PKR_PixelFormat_BGRA_8u, 5 * 4, true},
                                           DeinterlaceCase{"UYVY", PKR_PixelFormat_UYVY_8u, 3 * 4, false},
                                           DeinterlaceCase{"Half", PKR_PixelFormat_BGRA_16f, 3 * 8, false},
                                           DeinterlaceCase{"Float", PKR_PixelFormat_BGRA_32f, 3 * 16, true}),
                         [](const ::testing::TestParamInfo<DeinterlaceCase>& info) { return std::string(info.param.name); });

// Runs the same 6x8 picture through both planar layouts; luma must come out alike and only the
// chroma may differ.
TEST(PictrelDeinterlacePlanar, FramePicturesKeepTheirChromaAndFieldPicturesDeinterlaceIt)
{
    for (PixelFormat format : {kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601,
                               kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601}) {
        const bool field = format == kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601;
        SCOPED_TRACE(field ? "field picture" : "frame picture");
        FrameRef frame;
        ASSERT_EQ(FWY::CreateVideoFrame(format, 6, 8, {}, {}, false, false, frame), FWY::kResult_Success);
        qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
        qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
        // Every plane gets rows of 100 and 200 in turn, so the two fields are flat and a single
        // sample tells which field a row came from. Each plane is walked with its own pitch and
        // height.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < layout->GetPlaneHeight(p); ++y)
                std::memset(static_cast<unsigned char*>(memory->GetPlaneData(p)) + y * layout->GetPlaneRowBytes(p),
                            (y & 1) ? 200 : 100, layout->GetPlaneWidth(p));
        ASSERT_EQ(PKR_Deinterlace(memory->GetPixelData(), layout->GetRowBytes(), PKR_QIVPixelFormatToPKRPixelFormat(format),
                                  6, 8, PKR_DeinterlaceField_Upper, 4),
                  0);
        // Reads the first sample of row y in plane p. Rows are uniform, so one sample stands for
        // the whole row.
        auto at = [&](int p, int y) {
            return static_cast<unsigned char*>(memory->GetPlaneData(p))[y * layout->GetPlaneRowBytes(p)];
        };
        EXPECT_EQ(at(0, 0), 100);
        EXPECT_EQ(at(0, 1), 100); // mean of two kept rows of 100
        EXPECT_EQ(at(0, 7), 100); // last row: the kept row above
        // The chroma planes have 4 rows. Row 1 starts at 200; in a field picture it becomes the
        // mean of rows 0 and 2, which is 100, and in a frame picture it is left alone.
        EXPECT_EQ(at(1, 1), field ? 100 : 200);
        EXPECT_EQ(at(2, 1), field ? 100 : 200);
    }
}

// Each call spoils one argument and keeps the others usable, so a refusal can be put down to that
// argument.
TEST(PictrelDeinterlaceFailure, RefusesWhatItCannotDo)
{
    unsigned char row[64] = {};
    EXPECT_LT(PKR_Deinterlace(nullptr, 64, PKR_PixelFormat_BGRA_8u, 4, 4, PKR_DeinterlaceField_Upper, 4), 0);
    EXPECT_LT(PKR_Deinterlace(row, 16, PKR_PixelFormat_Invalid, 4, 1, PKR_DeinterlaceField_Upper, 4), 0);
    EXPECT_LT(PKR_Deinterlace(row, 8, PKR_PixelFormat_BGRA_8u, 4, 1, PKR_DeinterlaceField_Upper, 4), 0); // pitch too small
    EXPECT_LT(PKR_Deinterlace(row, 16, PKR_PixelFormat_BGRA_8u, 4, 1, static_cast<PKR_DeinterlaceField>(5), 4), 0);
}

} // namespace

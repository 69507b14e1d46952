// Pixel-format conversions on the host and on the OpenCL device, checked against the formulas.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "FrameTestSupport.h"

namespace FramewynTests {
namespace {

using namespace qivmediatypes;

enum class Layout { VUYA, VUYX, UYVY, YUYV, Planar, FieldPlanar, RGB };

struct SourceCase {
    const char* name;
    PixelFormat format;
    Layout layout;
    bool rec709;
    bool fullRange;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// The colour the formulas give for pixel (x, y) of the source.
Colour Expected(const SourceCase& c, const FrameRef& frame, int x, int y)
{
    const unsigned char* row = Row(frame, 0, y);
    switch (c.layout) {
        case Layout::VUYA: return FromYCbCr(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], c.rec709, false, row[x * 4 + 3] / 255.0);
        case Layout::VUYX: return FromYCbCr(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], c.rec709, false);
        case Layout::UYVY: {
            const unsigned char* pair = row + x / 2 * 4;
            return FromYCbCr(pair[1 + (x & 1) * 2], pair[0], pair[2], c.rec709, false);
        }
        case Layout::YUYV: {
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
                cy = (y / 4) * 2 + (y & 1);
                while (cy >= chromaRows)
                    cy -= 2;
                cy = std::max(cy, 0);
            }
            return FromYCbCr(row[x], Row(frame, 1, cy)[x / 2], Row(frame, 2, cy)[x / 2], c.rec709, c.fullRange);
        }
        case Layout::RGB: return ReadRGB(frame, x, y);
    }
    return {};
}

// Float sources get values in [0, 1], integer ones noise in every byte.
void FillSource(const SourceCase& c, const FrameRef& frame)
{
    FillNoise(frame, 7);
    const PixelFormat f = c.format;
    if (f != kPixelFormat_4444_16f && f != kPixelFormat_4444_32f)
        return;
    for (int y = 0; y < frame->GetHeight(); ++y)
        for (int x = 0; x < frame->GetWidth() * 4; ++x) {
            const float v = static_cast<float>((x * 37 + y * 11) % 256) / 255.0f;
            if (f == kPixelFormat_4444_32f) {
                std::memcpy(Row(frame, 0, y) + x * 4, &v, 4);
            } else {
                const _Float16 h = static_cast<_Float16>(v);
                std::memcpy(Row(frame, 0, y) + x * 2, &h, 2);
            }
        }
}

class FramewynConversion : public ::testing::TestWithParam<SourceCase> {
protected:
    void SetUp() override { device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL); }

    // The source converted into format: on the host, or uploaded to the device and read back.
    FrameRef Convert(const FrameRef& source, PixelFormat format, bool onDevice)
    {
        if (!onDevice) {
            FrameRef destination = HostFrame(format, source->GetWidth(), source->GetHeight());
            EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrameWithFields(source, destination, 3,
                                                                        MVN::kFieldType_Progressive, {}),
                      FWY::kResult_Success);
            return destination;
        }
        const FrameRef uploaded = FWY::GPUFrameManipulators::UploadFrameImmediate(device_, source, format, 3, {});
        EXPECT_TRUE(uploaded);
        if (!uploaded)
            return uploaded;
        EXPECT_TRUE(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrame>(uploaded));
        EXPECT_EQ(uploaded->GetPixelFormat(), format);
        return FWY::GPUFrameManipulators::ReadBackFrame(uploaded, format, uploaded->GetRect(),
                                                        uploaded->GetPixelAspectRatio(), MVN::kFieldType_Progressive,
                                                        3, false, kPixelFormat_Invalid, {}, {});
    }

    std::shared_ptr<KSM::Device> device_;
};

TEST_P(FramewynConversion, MatchesTheFormulasWithinOneStepOnHostAndDevice)
{
    const SourceCase& c = GetParam();
    ASSERT_TRUE(device_->IsInitialized());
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
                double worst = 0;
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x)
                        worst = std::max(worst, LSBDifference(ReadRGB(converted, x, y), Expected(c, source, x, y)));
                EXPECT_LE(worst, kOneStep);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FramewynConversion,
    ::testing::Values(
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
        SourceCase{"Frame420_709Full", kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange, Layout::Planar,
                   true, true},
        SourceCase{"Field420_709", kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_709, Layout::FieldPlanar, true,
                   false},
        SourceCase{"Field420_601Full", kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_601_FullRange,
                   Layout::FieldPlanar, false, true}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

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
            EXPECT_LE(worst, kOneStep);
            if (t.format == kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601 ||
                t.format == kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709_FullRange) {
                qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(encoded);
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x) {
                        const double v = ((x * 29 + y * 53) % 256) / 255.0;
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
    const int y8 = 150, u8 = 90, v8 = 170;
    for (const Case c : {Case{kPixelFormat_UYVY_422_8u, false}, Case{kPixelFormat_VUYA_4444_8u, false},
                         Case{kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, false},
                         Case{kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601_FullRange, true}})
        for (MVN::FieldType fieldType : {MVN::kFieldType_Progressive, MVN::kFieldType_UpperFieldFirst}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " field type " << fieldType);
            const FrameRef source = HostFrame(c.format, 7, 5);
            qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(source);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    unsigned char* row = Row(source, 0, y);
                    if (c.format == kPixelFormat_UYVY_422_8u) {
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
            if (layout->GetPlaneCount() == 3)
                for (int p = 1; p < 3; ++p)
                    for (int y = 0; y < layout->GetPlaneHeight(p); ++y)
                        std::memset(Row(source, p, y), p == 1 ? u8 : v8, layout->GetPlaneWidth(p));
            const Colour expected = FromYCbCr(y8, u8, v8, false, c.fullRange);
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

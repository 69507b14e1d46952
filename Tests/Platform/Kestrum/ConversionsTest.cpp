// The library's pixel conversions, fills, image copies and display kernels against a host
// reference of their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "DeviceBuffers.h"
#include "qivmediatypes/PixelFormat.h"

namespace {

using namespace qivmediatypes;
using kestrumtest::At;
using kestrumtest::FloatToHalf;
using kestrumtest::HalfToFloat;
using kestrumtest::Put;

// Written as raw values; the tables pair them with HalfX and FloatX, whose fourth channel Load
// reports as 1 whatever memory holds.
constexpr PixelFormat k16fX = 0x0008031678444340;
constexpr PixelFormat k32fX = 0x0008031A58444340;

// How the bytes of a picture are arranged. Formats that differ only in colour matrix or range
// share one layout, as UYVY and UYVY_709 do; FromYuv takes those two properties from the format
// itself.
enum class Layout { Bgra8, Bgrx8, Argb8, Xrgb8, Vuya8, Vuyx8, Uyvy, Yuyv, Frame420, Field420, Half, HalfX, Float, FloatX };

struct FormatCase {
    const char* name;
    PixelFormat format;
    Layout layout;
};

// Tests also pick entries by position (0, 6, 7, 12, 13 and 15), so a new format belongs at the
// end, or those indices have to move with it.
const FormatCase kSources[] = {
    {"BGRA", kPixelFormat_BGRA_4444_8u, Layout::Bgra8},
    {"BGRX", kPixelFormat_BGRX_4444_8u, Layout::Bgrx8},
    {"ARGB", kPixelFormat_ARGB_4444_8u, Layout::Argb8},
    {"XRGB", kPixelFormat_XRGB_4444_8u, Layout::Xrgb8},
    {"VUYA", kPixelFormat_VUYA_4444_8u, Layout::Vuya8},
    {"VUYX_709", kPixelFormat_VUYX_4444_8u_709, Layout::Vuyx8},
    {"UYVY", kPixelFormat_UYVY_422_8u, Layout::Uyvy},
    {"UYVY_709", kPixelFormat_UYVY_422_8u_709, Layout::Uyvy},
    {"YUYV", kPixelFormat_YUYV_422_8u, Layout::Yuyv},
    {"420_MPEG2_FRAME_601", kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, Layout::Frame420},
    {"420_MPEG4_FRAME_709_Full", kPixelFormat_YUV_420_MPEG4_FRAME_PICTURE_PLANAR_8u_709_FullRange, Layout::Frame420},
    {"420_MPEG2_FIELD_601_Full", kPixelFormat_YUV_420_MPEG2_FIELD_PICTURE_PLANAR_8u_601_FullRange, Layout::Field420},
    {"420_MPEG4_FIELD_709", kPixelFormat_YUV_420_MPEG4_FIELD_PICTURE_PLANAR_8u_709, Layout::Field420},
    {"16f", kPixelFormat_4444_16f, Layout::Half},
    {"16fX", k16fX, Layout::HalfX},
    {"32f", kPixelFormat_4444_32f, Layout::Float},
    {"32fX", k32fX, Layout::FloatX},
};

// No YUV layout appears here, because the library answers kErrorFormatNotSupported for a 4:2:2
// destination. Entries 0 and 4 are also used by position.
const FormatCase kDestinations[] = {
    {"BGRA", kPixelFormat_BGRA_4444_8u, Layout::Bgra8}, {"BGRX", kPixelFormat_BGRX_4444_8u, Layout::Bgrx8},
    {"16f", kPixelFormat_4444_16f, Layout::Half},        {"16fX", k16fX, Layout::HalfX},
    {"32f", kPixelFormat_4444_32f, Layout::Float},       {"32fX", k32fX, Layout::FloatX},
};

// Channels as fractions, nominally 0 to 1, though float pictures may lie outside. The initialisers
// rely on the order blue, green, red, alpha.
struct Pixel {
    double b, g, r, a;
};

double Clamp01(double v)
{
    return std::min(1.0, std::max(0.0, v));
}

// Luma and colour-difference bytes to RGB by the matrix and range of the format.
Pixel FromYuv(int y, int u, int v, PixelFormat format, double alpha)
{
    // The matrix and the range are both coded in the high word: the two bits under 0x60 must equal
    // 0x20 for the 709 weights, and 0x80 marks video range.
    const std::uint32_t h = PixelFormatHighWord(format);
    const bool bt709 = (h & 0x60) == 0x20, video = (h & 0x80) != 0;
    // Weights of V on red, U on green, V on green, U on blue.
    static const double weights[2][2][4] = {
        {{1.3965235, -0.34279296, -0.71134764, 1.7650781}, {1.5960274, -0.39176172, -0.81296873, 2.0172305}},
        {{1.5686485, -0.18659253, -0.46629566, 1.8483516}, {1.7927411, -0.21324861, -0.53290933, 2.1124017}},
    };
    // The two flags serve as indices: 601 before 709, full range before video range.
    const double* w = weights[bt709][video];
    // Video range shifts and stretches luma. Byte 16 gives 1.1643835 * (0.062745 - 0.0625), about
    // 0.0003, and byte 235 gives about 1.0003, which the clamp below brings to 1.
    const double luma = (video ? 1.1643835 : 1.0) * (y / 255.0 + (video ? -0.0625 : 0.0));
    // Exactly one half is subtracted, not 128/255, so the neutral byte 128 still leaves about
    // 0.002. The tolerances are tight enough that this detail of the formula matters.
    const double cb = u / 255.0 - 0.5, cr = v / 255.0 - 0.5;
    return {Clamp01(luma + w[3] * cb), Clamp01(luma + w[1] * cb + w[2] * cr), Clamp01(luma + w[0] * cr), alpha};
}

bool IsPlanar(Layout layout)
{
    return layout == Layout::Frame420 || layout == Layout::Field420;
}

// Bytes of one row that carry pixels, without padding. For the planar layouts this is the luma row
// only.
std::int64_t RowBytes(Layout layout, int width)
{
    switch (layout) {
        case Layout::Uyvy:
        // Two pixels share four bytes, and an odd last pixel still takes a whole group: width 13
        // needs 4 * 7 = 28 bytes.
        case Layout::Yuyv: return 4 * ((width + 1) / 2);
        case Layout::Frame420:
        case Layout::Field420: return width;
        case Layout::Half:
        case Layout::HalfX: return 8 * width;
        case Layout::Float:
        case Layout::FloatX: return 16 * width;
        default: return 4 * width;
    }
}

// A picture in host memory, laid out as the device keeps it.
struct Picture {
    FormatCase format;
    int width, height;
    // Bytes from one row to the next, of luma in a planar picture. Chroma rows use half of it, so
    // it must be even there.
    std::int64_t pitch;
    std::vector<std::uint8_t> bytes;

    std::int64_t ChromaPitch() const { return pitch / 2; }
    // Rounded up so that an odd last luma row has chroma too: height 7 has 4 chroma rows.
    int ChromaRows() const { return (height + 1) / 2; }
    // The planes follow one another without gaps: luma, then U, then V. Both offsets depend on
    // pitch and height, so bytes has to be sized again when either changes.
    std::size_t UPlane() const { return std::size_t(pitch * height); }
    std::size_t VPlane() const { return UPlane() + std::size_t(ChromaPitch() * ChromaRows()); }
};

Picture MakePicture(const FormatCase& format, int width, int height, std::int64_t padding)
{
    // The row is rounded up to 16 bytes before the padding is added. A 13 pixel BGRA row takes 52
    // bytes, becomes 64, and with a padding of 16 the pitch is 80.
    Picture p{format, width, height, (RowBytes(format.layout, width) + 15) / 16 * 16 + padding, {}};
    std::size_t size = std::size_t(p.pitch * height);
    // Room for U and V. A planar 13x7 picture with padding 16 has pitch 32, so 224 luma bytes are
    // followed by two planes of 16 * 4 bytes, 352 in all.
    if (IsPlanar(format.layout))
        size += 2 * std::size_t(p.ChromaPitch() * p.ChromaRows());
    // Zeros matter beyond tidiness: the fill test recognises untouched row padding by them.
    p.bytes.assign(size, 0);
    return p;
}

// Random content: any bytes, or float channels a little beyond 0 to 1 so that clamping shows.
void FillRandom(Picture& p, std::mt19937& rng)
{
    // Drawn as int because the standard distribution does not accept 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<float> channel(-0.1f, 1.1f);
    const bool half = p.format.layout == Layout::Half || p.format.layout == Layout::HalfX;
    const bool single = p.format.layout == Layout::Float || p.format.layout == Layout::FloatX;
    // Any byte is a valid 8-bit sample, so these layouts are filled whole, padding and chroma
    // planes included. Random bytes read as floats could be NaN or infinite, so float channels are
    // drawn as values below.
    if (!half && !single) {
        for (auto& b : p.bytes)
            b = static_cast<std::uint8_t>(byte(rng));
        return;
    }
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width * 4; ++x) {
            // Four channels per pixel, of 2 or 4 bytes each. Row padding keeps what it held.
            const std::size_t at = std::size_t(y * p.pitch) + std::size_t(x) * (half ? 2 : 4);
            if (half)
                Put(p.bytes, at, FloatToHalf(channel(rng)));
            else
                Put(p.bytes, at, channel(rng));
        }
}

// The reference reading of pixel (x, y).
Pixel Load(const Picture& p, int x, int y)
{
    // For planar layouts this is also the offset of the luma row, since luma starts the buffer.
    const std::size_t row = std::size_t(y * p.pitch);
    const auto byteAt = [&](std::size_t offset) { return int(p.bytes[offset]); };
    // Valid for the layouts with four bytes per pixel only; the other cases work out their own
    // offsets.
    const std::size_t px = row + std::size_t(x) * 4;
    const PixelFormat f = p.format.format;
    switch (p.format.layout) {
        case Layout::Bgra8: return {byteAt(px) / 255.0, byteAt(px + 1) / 255.0, byteAt(px + 2) / 255.0, byteAt(px + 3) / 255.0};
        case Layout::Bgrx8: return {byteAt(px) / 255.0, byteAt(px + 1) / 255.0, byteAt(px + 2) / 255.0, 1.0};
        // Alpha comes first in memory, so the colour offsets run backwards to reach the order of
        // Pixel.
        case Layout::Argb8: return {byteAt(px + 3) / 255.0, byteAt(px + 2) / 255.0, byteAt(px + 1) / 255.0, byteAt(px) / 255.0};
        case Layout::Xrgb8: return {byteAt(px + 3) / 255.0, byteAt(px + 2) / 255.0, byteAt(px + 1) / 255.0, 1.0};
        case Layout::Vuya8: return FromYuv(byteAt(px + 2), byteAt(px + 1), byteAt(px), f, byteAt(px + 3) / 255.0);
        case Layout::Vuyx8: return FromYuv(byteAt(px + 2), byteAt(px + 1), byteAt(px), f, 1.0);
        case Layout::Uyvy: {
            // The group holds U, Y0, V, Y1. Pixel x = 3 lies in the second group, takes its luma
            // from byte 3 and shares U and V with pixel 2.
            const std::size_t pair = row + std::size_t(x / 2) * 4;
            return FromYuv(byteAt(pair + 1 + 2 * (x % 2)), byteAt(pair), byteAt(pair + 2), f, 1.0);
        }
        case Layout::Yuyv: {
            // The group holds Y0, U, Y1, V, so luma sits on even bytes and pixel x = 3 reads byte
            // 2 of the second group.
            const std::size_t pair = row + std::size_t(x / 2) * 4;
            return FromYuv(byteAt(pair + 2 * (x % 2)), byteAt(pair + 1), byteAt(pair + 3), f, 1.0);
        }
        case Layout::Frame420:
        case Layout::Field420: {
            // A field picture's luma row y belongs to field y % 2, whose chroma rows alternate with the other's.
            int chromaRow = p.format.layout == Layout::Frame420 ? y / 2 : (y / 4) * 2 + y % 2;
            // Luma rows 0 to 7 of a field picture map to chroma rows 0, 1, 0, 1, 2, 3, 2, 3. With
            // height 10 there are 5 chroma rows and luma row 9 would ask for row 5, so it is held
            // at row 4. The frame mapping stays in range by itself.
            chromaRow = std::min(chromaRow, p.ChromaRows() - 1);
            // Neighbouring columns share a chroma sample unchanged; the reference does not
            // interpolate.
            const std::size_t chroma = std::size_t(chromaRow * p.ChromaPitch()) + std::size_t(x / 2);
            return FromYuv(byteAt(row + std::size_t(x)), byteAt(p.UPlane() + chroma), byteAt(p.VPlane() + chroma), f,
                           1.0);
        }
        case Layout::Half:
        case Layout::HalfX: {
            const std::size_t at = row + std::size_t(x) * 8;
            // Channel i of the pixel, stored as blue, green, red, alpha. Values outside 0 to 1 are
            // returned as they are.
            const auto c = [&](int i) { return double(HalfToFloat(At<std::uint16_t>(p.bytes, at + 2 * i))); };
            return {c(0), c(1), c(2), p.format.layout == Layout::Half ? c(3) : 1.0};
        }
        case Layout::Float:
        case Layout::FloatX: {
            const std::size_t at = row + std::size_t(x) * 16;
            const auto c = [&](int i) { return double(At<float>(p.bytes, at + 4 * i)); };
            return {c(0), c(1), c(2), p.format.layout == Layout::Float ? c(3) : 1.0};
        }
    }
    return {};
}

// The largest difference from the reference one pixel of a destination may show: one unit of
// its last place (within 1 LSB), and what half floats lose of the value.
double Tolerance(Layout layout, double value)
{
    // The 1e-9 absorbs rounding in the double arithmetic, so a difference of exactly one 8-bit
    // step passes. For halves the margin follows the value: 0.5 allows 0.5 / 1024, about 0.00049,
    // and values below 1/16 all get the margin of 1/16.
    switch (layout) {
        case Layout::Bgra8:
        case Layout::Bgrx8: return 1.0 / 255.0 + 1e-9;
        case Layout::Half:
        case Layout::HalfX: return std::max(std::fabs(value), 1.0 / 16) / 1024.0;
        default: return 1e-5;
    }
}

// The reference pixel written into a destination layout and read back.
Pixel Expected(Layout destination, Pixel p)
{
    // Only 8-bit destinations clamp. A float source value of 1.1 is expected unchanged in a float
    // or half destination, but as 1 in BGRA.
    if (destination == Layout::Bgra8 || destination == Layout::Bgrx8)
        p = {Clamp01(p.b), Clamp01(p.g), Clamp01(p.r), Clamp01(p.a)};
    // Alpha of the source is dropped here. Load also gives 1 when it reads these layouts, so the
    // comparison does not depend on what the fourth channel stores.
    if (destination == Layout::Bgrx8 || destination == Layout::HalfX || destination == Layout::FloatX)
        p.a = 1.0;
    return p;
}

// Compares every pixel of the destination with the reference; reports the first few differences.
void ExpectPicture(const Picture& source, const Picture& destination)
{
    // The limit is checked between pixels, not channels, so the pixel that reaches it still
    // reports all its wrong channels.
    int failures = 0;
    for (int y = 0; y < source.height && failures < 3; ++y)
        for (int x = 0; x < source.width && failures < 3; ++x) {
            const Pixel want = Expected(destination.format.layout, Load(source, x, y));
            const Pixel got = Load(destination, x, y);
            const double wants[] = {want.b, want.g, want.r, want.a}, gots[] = {got.b, got.g, got.r, got.a};
            // The comparison is negated instead of using a greater-than test, because a NaN result
            // compares false either way and has to count as a failure.
            for (int c = 0; c < 4; ++c)
                if (!(std::fabs(gots[c] - wants[c]) <= Tolerance(destination.format.layout, wants[c]))) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << gots[c]
                                  << " instead of " << wants[c];
                    ++failures;
                }
        }
}

// Runs conversions on the device, buffers and queue supplied by the OpenCL base fixture.
class PixelFormatConvertTest : public kestrumtest::OpenCLDeviceTest {
protected:
    // Passes on the library's result code, 0 for success. The formats, pitches and size come from
    // the two pictures, and the size is the source's. Calls block unless told otherwise, so the
    // output can be read directly afterwards.
    int Convert(const Picture& source, void* from, const Picture& destination, void* to, bool blocking = true)
    {
        return KSM::PixelFormatConvert(device_, from, source.pitch, source.format.format, to,
                                       static_cast<std::int32_t>(destination.pitch), destination.format.format,
                                       source.width, source.height, 2, blocking, nullptr, nullptr, {});
    }
};

TEST_F(PixelFormatConvertTest, EverySourceIntoEveryDestinationFollowsTheFormulas)
{
    // A fixed seed repeats the same pictures on each run, so a reported pixel can be looked up
    // again.
    std::mt19937 rng(7);
    // Odd sizes, and a field picture whose height is 2 more than a multiple of four.
    const std::pair<int, int> sizes[] = {{13, 7}, {6, 10}};
    for (const auto& size : sizes)
        for (const FormatCase& from : kSources)
            for (const FormatCase& to : kDestinations) {
                SCOPED_TRACE(std::string(from.name) + " to " + to.name + " at " + std::to_string(size.first) + "x" +
                             std::to_string(size.second));
                // Source and destination get different padding, so a mix-up of the two pitches
                // shows even when the formats match: BGRA to BGRA at width 13 uses 80 and 96.
                Picture source = MakePicture(from, size.first, size.second, 16);
                FillRandom(source, rng);
                Picture destination = MakePicture(to, size.first, size.second, 32);
                void* in = Upload(source.bytes);
                void* out = Upload(destination.bytes);
                ASSERT_EQ(Convert(source, in, destination, out), 0);
                // The host copy takes over the device's bytes and keeps its pitch and format, so
                // Load can read the result like any other picture.
                destination.bytes = Read(out, destination.bytes.size());
                ExpectPicture(source, destination);
            }
}

TEST_F(PixelFormatConvertTest, QueuedConversionIsDoneByTheNextEvent)
{
    std::mt19937 rng(11);
    Picture source = MakePicture(kSources[6], 301, 203, 0);
    FillRandom(source, rng);
    Picture destination = MakePicture(kDestinations[4], 301, 203, 0);
    void* in = Upload(source.bytes);
    void* out = Upload(destination.bytes);
    // Not blocking: a result of 0 says the conversion was accepted, not that the pixels are there.
    ASSERT_EQ(Convert(source, in, destination, out, false), 0);
    // The event is created after the conversion was queued, and waiting for it has to cover that
    // earlier work. This order is what the test is about.
    device_->GetLauncher()->CreateEvent()->Wait();
    std::vector<std::uint8_t> bytes(destination.bytes.size());
    // A non-blocking read: bytes must stay alive and must not be looked at until clFinish returns.
    ASSERT_EQ(clEnqueueReadBuffer(queue_, static_cast<cl_mem>(out), CL_FALSE, 0, bytes.size(), bytes.data(), 0,
                                  nullptr, nullptr),
              CL_SUCCESS);
    clFinish(queue_);
    destination.bytes = bytes;
    ExpectPicture(source, destination);
}

TEST_F(PixelFormatConvertTest, RefusedConversionsAnswerACodeAndWriteNothing)
{
    const Picture bgra = MakePicture(kSources[0], 13, 7, 0);
    // Source and destination hold different byte patterns, so a single byte copied by a refused
    // call would show in the final count.
    void* in = Upload(std::vector<std::uint8_t>(bgra.bytes.size(), 0x55));
    void* out = Upload(std::vector<std::uint8_t>(bgra.bytes.size() * 4, 0xAA));
    const std::int64_t row = bgra.pitch;
    // Each row spoils one thing in an otherwise valid 13x7 call. A BGRA row needs 52 bytes, so
    // pitch 48 is too short. Height 70 needs 70 * 64 bytes where the source has 448. A 4:2:0 pitch
    // of 13 holds the luma row, but its half is 6 bytes where 13 pixels need 7 chroma samples.
    const struct {
        const char* what;
        void* source;
        std::int64_t sourcePitch;
        PixelFormat sourceFormat;
        void* destination;
        std::int32_t destinationPitch;
        PixelFormat destinationFormat;
        int width, height;
        int expected;
    } cases[] = {
        {"destination in 4:2:2", in, row, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_UYVY_422_8u, 13, 7,
         KSM::kErrorFormatNotSupported},
        {"unknown source", in, row, MakePixelFormat(0x00080104, 0x61644340), out, 64, kPixelFormat_BGRA_4444_8u, 13, 7,
         KSM::kErrorFormatNotSupported},
        {"source row longer than its pitch", in, 48, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_BGRA_4444_8u, 13,
         7, KSM::kErrorInvalidValue},
        {"bottom-up pitch", in, -row, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_BGRA_4444_8u, 13, 7,
         KSM::kErrorInvalidValue},
        {"picture beyond the source buffer", in, row, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_BGRA_4444_8u, 13,
         70, KSM::kErrorInvalidValue},
        {"null destination", in, row, kPixelFormat_BGRA_4444_8u, nullptr, 64, kPixelFormat_BGRA_4444_8u, 13, 7,
         KSM::kErrorInvalidValue},
        {"chroma rows narrower than the picture", in, 13, kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, out,
         64, kPixelFormat_BGRA_4444_8u, 13, 7, KSM::kErrorInvalidValue},
        {"negative width", in, row, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_BGRA_4444_8u, -1, 7,
         KSM::kErrorInvalidValue},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSM::PixelFormatConvert(device_, c.source, c.sourcePitch, c.sourceFormat, c.destination,
                                          c.destinationPitch, c.destinationFormat, c.width, c.height, 2, true, nullptr,
                                          nullptr, {}),
                  c.expected)
            << c.what;
    // All other arguments are valid, so the refusal comes from the non-null shared pointer, which
    // the other calls leave null.
    EXPECT_EQ(KSM::PixelFormatConvert(device_, in, row, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_BGRA_4444_8u,
                                      13, 7, 2, true, std::make_shared<int>(0), nullptr, {}),
              KSM::kErrorInvalidValue);

    // A launch the device refuses is answered with its code.
    KSM::testing::SetLaunchFailure(*device_, 0);
    // The same call without the injected failure would be a plain valid copy. Only the sign is
    // checked, as the code is the device's own.
    EXPECT_LT(KSM::PixelFormatConvert(device_, in, row, kPixelFormat_BGRA_4444_8u, out, 64, kPixelFormat_BGRA_4444_8u,
                                      13, 7, 2, true, nullptr, nullptr, {}),
              0);
    KSM::testing::SetLaunchFailure(*device_, std::nullopt);

    const auto bytes = Read(out, bgra.bytes.size() * 4);
    // Covers every refused call above at once: all 1792 bytes must still be 0xAA.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xAA), std::ptrdiff_t(bytes.size()));
}

// A plain test without the OpenCL fixture, so it does not need an OpenCL device to run.
TEST(PixelFormatConvert, DevicesWithoutAnOpenCLContextAnswerNoContext)
{
    for (auto framework : {KSM::DeviceFramework::DirectX, KSM::DeviceFramework::CUDA}) {
        auto device = KSM::testing::CreateTestDevice(framework);
        // Its address is no OpenCL buffer, so the calls have to refuse on account of the device
        // before they use the pointers.
        int dummy = 0;
        EXPECT_EQ(KSM::PixelFormatConvert(device, &dummy, 64, kPixelFormat_BGRA_4444_8u, &dummy, 64,
                                          kPixelFormat_BGRA_4444_8u, 1, 1, 2, true, nullptr, nullptr, {}),
                  KSM::kErrorNoContext);
        EXPECT_EQ(KSM::FillWithTransparentBlack(device, &dummy, 64, kPixelFormat_BGRA_4444_8u, 0, 0, 1, 1),
                  KSM::kErrorNoContext);
    }
    // Device and buffers are all null here, and the answer is still the missing context, so the
    // device is judged before the buffers.
    EXPECT_EQ(KSM::PixelFormatConvert(nullptr, nullptr, 64, kPixelFormat_BGRA_4444_8u, nullptr, 64,
                                      kPixelFormat_BGRA_4444_8u, 1, 1, 2, true, nullptr, nullptr, {}),
              KSM::kErrorNoContext);
}

using FillTest = kestrumtest::OpenCLDeviceTest;

TEST_F(FillTest, ColourThenTransparentBlackOverARectangle)
{
    for (const FormatCase& format : kDestinations) {
        SCOPED_TRACE(format.name);
        // A row of 9 BGRA pixels fills 36 bytes of a 64 byte pitch, which leaves 28 bytes per row
        // to reveal writes past the picture.
        Picture picture = MakePicture(format, 9, 7, 16);
        void* buffer = Upload(picture.bytes);
        // The components are checked in the order of Pixel: 0.2 as blue, 0.6 as red, 0.8 as alpha.
        // In BGRA the bytes come to 51, 102, 153 and 204.
        const KSM::FillColor colour{0.2f, 0.4f, 0.6f, 0.8f};
        ASSERT_EQ(KSM::FillWithColor(device_, buffer, picture.pitch, format.format, 0, 0, 9, 7, colour), 0);
        // Queued after the full fill and laid over part of it, so the result also depends on the
        // two fills running in order. The rectangle covers columns 2 to 5 and rows 1 to 3.
        ASSERT_EQ(KSM::FillWithTransparentBlack(device_, buffer, picture.pitch, format.format, 2, 1, 4, 3), 0);
        // The fills take no blocking flag, so their completion is awaited before the buffer is
        // read.
        device_->GetLauncher()->CreateEvent()->Wait();
        const auto bytes = Read(buffer, picture.bytes.size());
        picture.bytes = bytes;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                // Expected sets alpha to 1 for the layouts without alpha, so transparent black is
                // expected as opaque black there.
                const Pixel want = Expected(format.layout, inside ? Pixel{0, 0, 0, 0} : Pixel{0.2, 0.4, 0.6, 0.8});
                const Pixel got = Load(picture, x, y);
                EXPECT_NEAR(got.b, want.b, Tolerance(format.layout, want.b)) << x << ", " << y;
                EXPECT_NEAR(got.r, want.r, Tolerance(format.layout, want.r)) << x << ", " << y;
                EXPECT_NEAR(got.a, want.a, Tolerance(format.layout, want.a)) << x << ", " << y;
            }
        // The row padding is not written.
        for (int y = 0; y < 7; ++y)
            for (std::int64_t i = RowBytes(format.layout, 9); i < picture.pitch; ++i)
                ASSERT_EQ(bytes[std::size_t(y * picture.pitch + i)], 0) << "row " << y;
    }
    // Without extra padding the pitch is 48 bytes, room for 12 pixels in each of 7 rows. Starting
    // at column 10 with width 4 ends at 14, and starting at row 5 with height 3 ends at 8; both
    // pass the end although they begin inside.
    Picture bgra = MakePicture(kDestinations[0], 9, 7, 0);
    void* buffer = Upload(bgra.bytes);
    // Rectangles reaching beyond the rows or the buffer are refused.
    EXPECT_EQ(KSM::FillWithTransparentBlack(device_, buffer, bgra.pitch, kPixelFormat_BGRA_4444_8u, 10, 0, 4, 1),
              KSM::kErrorInvalidValue);
    EXPECT_EQ(KSM::FillWithTransparentBlack(device_, buffer, bgra.pitch, kPixelFormat_BGRA_4444_8u, 0, 5, 4, 3),
              KSM::kErrorInvalidValue);
    EXPECT_EQ(KSM::FillWithTransparentBlack(device_, buffer, bgra.pitch, kPixelFormat_BGRA_4444_8u, -1, 0, 4, 1),
              KSM::kErrorInvalidValue);
    // The rectangle itself would fit, so the format alone decides the answer.
    EXPECT_EQ(KSM::FillWithTransparentBlack(device_, buffer, bgra.pitch, kPixelFormat_UYVY_422_8u, 0, 0, 2, 1),
              KSM::kErrorFormatNotSupported);
}

class CopyBufferToImageTest : public kestrumtest::OpenCLDeviceTest {
protected:
    void SetUp() override
    {
        OpenCLDeviceTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before it touches device_.
        if (IsSkipped())
            return;
        if (device_->GetMaxImageWidth() == 0)
            GTEST_SKIP() << "the device makes no images";
    }

    // Creates an RGBA image with 8 bits per channel. An error is recorded without stopping the
    // test, and the handle is returned regardless.
    cl_mem MakeImage(int width, int height)
    {
        const cl_image_format format{CL_RGBA, CL_UNORM_INT8};
        // Zeroed because OpenCL requires the row and slice pitches to be 0 when no host memory is
        // given.
        cl_image_desc description{};
        description.image_type = CL_MEM_OBJECT_IMAGE2D;
        description.image_width = size_t(width);
        description.image_height = size_t(height);
        cl_int error = CL_SUCCESS;
        cl_mem image = clCreateImage(device_->GetOpenCLContext(), CL_MEM_READ_WRITE, &format, &description, nullptr,
                                     &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return image;
    }
};

TEST_F(CopyBufferToImageTest, ImageHoldsThePictureInRGBAOrder)
{
    std::mt19937 rng(3);
    // One source each of packed RGB, 4:2:2, planar field and half floats. BGRA and the halves
    // carry alpha, which is what the opaque flag has to override.
    for (const FormatCase& from : {kSources[0], kSources[7], kSources[12], kSources[13]})
        for (bool opaque : {false, true}) {
            SCOPED_TRACE(std::string(from.name) + (opaque ? " opaque" : ""));
            Picture source = MakePicture(from, 11, 5, 8);
            FillRandom(source, rng);
            // The picture starts after a few leading bytes of its buffer.
            std::vector<std::uint8_t> bytes(64, 0);
            // The picture begins at byte 64, the offset handed to the copy. Ignoring it would read
            // the leading zeros as pixels.
            bytes.insert(bytes.end(), source.bytes.begin(), source.bytes.end());
            void* buffer = Upload(bytes);
            // One pixel larger than the picture each way, so the copy has to go by the given size
            // and not by the image's.
            auto image = KSM::WrapOpenCLImage(MakeImage(12, 6), true);
            ASSERT_EQ(KSM::CopyBufferToImage(device_, buffer, 64, source.pitch, from.format, image, 11, 5, opaque, true),
                      0);
            std::vector<std::uint8_t> rgba(12 * 6 * 4);
            const size_t origin[3] = {0, 0, 0}, region[3] = {12, 6, 1};
            // A row pitch of 0 asks OpenCL for tightly packed rows, here 12 * 4 = 48 bytes.
            ASSERT_EQ(clEnqueueReadImage(queue_, static_cast<cl_mem>(image->GetNativeImage()), CL_TRUE, origin, region,
                                         0, 0, rgba.data(), 0, nullptr, nullptr),
                      CL_SUCCESS);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 11; ++x) {
                    // The image stores 8-bit fractions, so half float values beyond 0 to 1 are
                    // expected clamped, as for a BGRA buffer.
                    Pixel want = Expected(Layout::Bgra8, Load(source, x, y));
                    if (opaque)
                        want.a = 1.0;
                    // Rows advance by the image's width of 12, not the picture's 11: pixel (1, 1)
                    // is at byte 52. Red comes first and blue third, the reverse of the buffer.
                    const std::size_t at = std::size_t((y * 12 + x) * 4);
                    EXPECT_NEAR(rgba[at] / 255.0, want.r, 1.0 / 255 + 1e-9) << x << ", " << y;
                    EXPECT_NEAR(rgba[at + 2] / 255.0, want.b, 1.0 / 255 + 1e-9) << x << ", " << y;
                    EXPECT_NEAR(rgba[at + 3] / 255.0, want.a, 1.0 / 255 + 1e-9) << x << ", " << y;
                }
        }
    // Pitch and buffer would suffice for 5x4 pixels, so the refusal comes from the image being
    // only 4 wide.
    auto small = KSM::WrapOpenCLImage(MakeImage(4, 4), true);
    void* buffer = Allocate(4096);
    EXPECT_EQ(KSM::CopyBufferToImage(device_, buffer, 0, 64, kPixelFormat_BGRA_4444_8u, small, 5, 4, false, true),
              KSM::kErrorInvalidValue);
    EXPECT_EQ(KSM::CopyBufferToImage(device_, buffer, 0, 64, kPixelFormat_BGRA_4444_8u, nullptr, 4, 4, false, true),
              KSM::kErrorInvalidValue);
}

// The kernels of "DisplayConversions", called as the frame displays call them.
class DisplayConversionsTest : public kestrumtest::OpenCLDeviceTest {
protected:
    struct Output {
        std::vector<std::uint8_t> bytes;
        std::uint32_t pitch; // pixels
    };

    // Runs the kernel over a width x height source of four floats (isFloat) or halves with a row
    // pitch of pitch pixels (negative: bottom-up); arguments in the displays' order.
    Output Run(const char* name, const Picture& source, std::int32_t pitch, int isFloat, std::size_t outputPixelBytes,
               int destinationIsFloat)
    {
        // Failures in this function use EXPECT, because ASSERT needs a function returning void.
        KSM::KernelHandle kernel = KSM::LoadKernel(device_, "DisplayConversions", name);
        EXPECT_NE(kernel, nullptr);
        void* in = Upload(source.bytes);
        // Output rows are 5 pixels longer than the picture, 18 for a width of 13, so a kernel that
        // took the width for the pitch would shift each row.
        Output out{std::vector<std::uint8_t>(std::size_t(source.width + 5) * source.height * outputPixelBytes),
                   std::uint32_t(source.width + 5)};
        void* to = Upload(out.bytes);
        KSM::Launcher* launcher = device_->GetLauncher();
        // A negative destinationIsFloat selects the kernels with seven arguments, which have no
        // such parameter.
        const bool eightArguments = destinationIsFloat >= 0;
        // The sizes match the 4-byte arguments alone, six or five of them; the two 8-byte buffer
        // arguments are not part of the sum.
        auto arguments = launcher->CreateKernelArguments(kernel, eightArguments ? 24 : 20);
        EXPECT_TRUE(arguments);
        EXPECT_GE(arguments->SetArgument(&in, 8, 8), 0);
        EXPECT_GE(arguments->SetArgument(&to, 8, 8), 0);
        EXPECT_GE(arguments->SetArgument(&pitch, 4, 4), 0);
        // The two signatures also differ in order: here isFloat precedes the output pitch, below
        // it follows. Both are 4 bytes wide, so a swap would not show in the argument sizes.
        if (eightArguments) {
            EXPECT_GE(arguments->SetArgument(&isFloat, 4, 4), 0);
            EXPECT_GE(arguments->SetArgument(&out.pitch, 4, 4), 0);
            EXPECT_GE(arguments->SetArgument(&destinationIsFloat, 4, 4), 0);
        } else {
            EXPECT_GE(arguments->SetArgument(&out.pitch, 4, 4), 0);
            EXPECT_GE(arguments->SetArgument(&isFloat, 4, 4), 0);
        }
        // Copied into variables of exactly 4 bytes because SetArgument takes an address and a
        // size.
        const std::int32_t width = source.width, height = source.height;
        EXPECT_GE(arguments->SetArgument(&width, 4, 4), 0);
        EXPECT_GE(arguments->SetArgument(&height, 4, 4), 0);
        EXPECT_EQ(arguments->FinalizeArguments(), 0);
        // Group counts are rounded up to cover the picture: 13x7 needs one group of 16x16, which
        // spans more positions than there are pixels.
        EXPECT_GE(launcher->EnqueueKernel(kernel, arguments.get(), (width + 15) / 16, (height + 15) / 16, 16, 16,
                                          nullptr),
                  0);
        // The launch is only queued, so the output is read after an event created behind it has
        // completed.
        launcher->CreateEvent()->Wait();
        out.bytes = Read(to, out.bytes.size());
        return out;
    }
};

int Unorm10(double v)
{
    // Rounds to nearest with ties away from zero: 0.5 * 1023 = 511.5 becomes 512, and 1.1 is
    // clamped to 1023.
    return int(std::lround(Clamp01(v) * 1023));
}

void ExpectTenBits(std::uint32_t word, int shift, double value, const char* channel)
{
    // Cuts one 10-bit field out of the word and allows a difference of one step for rounding.
    EXPECT_LE(std::abs(int((word >> shift) & 1023) - Unorm10(value)), 1) << channel;
}

TEST_F(DisplayConversionsTest, KernelsWriteTheDisplayLayoutsFromBothRowOrders)
{
    std::mt19937 rng(5);
    for (const FormatCase& from : {kSources[13], kSources[15]})
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::string(from.name) + (bottomUp ? " bottom-up" : ""));
            const int isFloat = from.layout == Layout::Float ? 1 : 0;
            Picture source = MakePicture(from, 13, 7, 0);
            // Replaces the pitch of MakePicture with 16 whole pixels, since the kernels count the
            // pitch in pixels: 256 bytes for floats, 128 for halves. The bytes are sized again to
            // match before they are filled.
            source.pitch = (13 + 3) * (isFloat ? 16 : 8);
            source.bytes.assign(std::size_t(source.pitch * 7), 0);
            FillRandom(source, rng);
            // Only the sign changes; the buffer passed to the kernel is the same. With -16, output
            // row 0 is expected from stored row 6, which for floats starts at byte 1536.
            const std::int32_t pitchPixels = (bottomUp ? -1 : 1) * 16;
            // The picture's row y, as the kernel reads it.
            const auto pixel = [&](int x, int y) { return Load(source, x, bottomUp ? 6 - y : y); };

            // Passing -1 picks the shorter argument list. The two RGBX_32f runs below use the
            // longer one, where the last value asks for floats (16 bytes per pixel) or halves (8
            // bytes).
            const Output x2 = Run("PixelFormatConvert_BGRA_4444_32f_to_X2uRGB10uKernel", source, pitchPixels, isFloat, 4, -1);
            const Output gl = Run("PixelFormatConvert_BGRA_4444_32f_to_BGR10uX2uKernel", source, pitchPixels, isFloat, 4, -1);
            const Output rgbx8 = Run("PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_8uKernel", source, pitchPixels, isFloat, 4, -1);
            const Output rgbx32 = Run("PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_32fKernel", source, pitchPixels, isFloat, 16, 1);
            const Output rgbx16 = Run("PixelFormatConvert_BGRA_4444_32f_to_RGBX_4444_32fKernel", source, pitchPixels, isFloat, 8, 0);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x) {
                    SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                    const Pixel p = pixel(x, y);
                    // One index serves all five outputs, because Run gives each the same pitch of
                    // source width + 5 pixels.
                    const std::size_t index = std::size_t(y) * x2.pitch + std::size_t(x);
                    const auto word = At<std::uint32_t>(x2.bytes, index * 4);
                    // Red is in the lowest ten bits, then green, then blue, with the top two bits
                    // set. Pure red comes to 0xC00003FF.
                    ExpectTenBits(word, 0, p.r, "R");
                    ExpectTenBits(word, 10, p.g, "G");
                    ExpectTenBits(word, 20, p.b, "B");
                    EXPECT_EQ(word >> 30, 3u);
                    const auto glWord = At<std::uint32_t>(gl.bytes, index * 4);
                    // The opposite packing: blue is on top and the two set bits are at the bottom.
                    // Pure red comes to 0x00000FFF.
                    ExpectTenBits(glWord, 22, p.b, "B");
                    ExpectTenBits(glWord, 12, p.g, "G");
                    ExpectTenBits(glWord, 2, p.r, "R");
                    EXPECT_EQ(glWord & 3u, 3u);
                    // Compared in units of the byte, so 1.0 is one step. The value is clamped
                    // first because the source runs from -0.1 to 1.1.
                    EXPECT_NEAR(rgbx8.bytes[index * 4], Clamp01(p.r) * 255, 1.0);
                    EXPECT_NEAR(rgbx8.bytes[index * 4 + 2], Clamp01(p.b) * 255, 1.0);
                    EXPECT_EQ(rgbx8.bytes[index * 4 + 3], 255);
                    // Not clamped: float output has to carry values outside 0 to 1 through, nearly
                    // exactly.
                    EXPECT_NEAR(At<float>(rgbx32.bytes, index * 16), p.r, 1e-6);
                    EXPECT_NEAR(At<float>(rgbx32.bytes, index * 16 + 8), p.b, 1e-6);
                    EXPECT_EQ(At<float>(rgbx32.bytes, index * 16 + 12), 1.0f);
                    // The half output gets the wider margin, since a float source loses precision
                    // when it is narrowed.
                    EXPECT_NEAR(HalfToFloat(At<std::uint16_t>(rgbx16.bytes, index * 8)), p.r, Tolerance(Layout::Half, p.r));
                    // The fourth half, at byte 6 of the pixel, must be exactly 1 whatever alpha
                    // the source had.
                    EXPECT_EQ(HalfToFloat(At<std::uint16_t>(rgbx16.bytes, index * 8 + 6)), 1.0f);
                }
        }
}

} // namespace

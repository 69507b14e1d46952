// Frames moved between host and device, cropped, scaled, deinterlaced, composited and converted
// between colour spaces; the frames' own operations; failures.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <gtest/gtest.h>

#include "FrameTestSupport.h"
#include "Framewyn/TestControls.h"

namespace FramewynTests {
namespace {

using namespace qivmediatypes;
using qivcore::classref::InterfaceRef;
using Rect = qivcore::geom::RectT<int>;

// A picture whose every pixel differs from its neighbours.
void PaintIndex(const FrameRef& frame)
{
    // The arguments are blue, green, red, alpha: pixel (3, 2) becomes 24, 16, 5, 252. Blue and
    // green repeat after 32 pixels, well beyond the pictures used here. Coordinates count from the
    // frame's top left whatever its row order.
    for (int y = 0; y < frame->GetHeight(); ++y)
        for (int x = 0; x < frame->GetWidth(); ++x)
            PutBGRA(frame, x, y, x * 8 % 256, y * 8 % 256, (x + y) % 256, 255 - x % 256);
}

// Device and queue are taken from the frame itself, so a frame of any OpenCL device can be read.
// The casts rule out DirectX frames.
std::vector<unsigned char> DeviceBytes(const FrameRef& frame)
{
    InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
    auto device = InterfaceRef<FWY::ICompletionEventVideoFrame>(frame)->GetDevice();
    auto queue = static_cast<cl_command_queue>(device->GetComputeStream()->GetNativeHandle());
    std::vector<unsigned char> bytes(memory->GetGPUBufferSize());
    // The read blocks, so the bytes are complete on return; they include the row padding.
    EXPECT_EQ(clEnqueueReadBuffer(queue, static_cast<cl_mem>(memory->GetGPUBuffer()), CL_TRUE, 0, bytes.size(),
                                  bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return bytes;
}

// Passes the frame's own rectangle, aspect ratio and field type, so the host copy covers the whole
// picture and keeps its origin. The result is empty on failure, which callers test for.
FrameRef ReadBack(const FrameRef& frame, PixelFormat format = kPixelFormat_Invalid)
{
    return FWY::GPUFrameManipulators::ReadBackFrame(frame, format, frame->GetRect(), frame->GetPixelAspectRatio(),
                                                    frame->GetFieldType(), 3, false, kPixelFormat_Invalid, {}, {});
}

// The all-zero rectangle stands for the whole frame here. CopyFrameRect reads the same rectangle
// as one that holds no pixel, so the two must not be confused.
FrameRef Upload(const std::shared_ptr<KSM::Device>& device, const FrameRef& frame, PixelFormat format)
{
    return FWY::GPUFrameManipulators::UploadFrameImmediate(device, frame, format, 3, {0, 0, 0, 0});
}

// Compares pixels through ReadRGB and not bytes, so row order, pitch and format may differ. A
// fatal failure leaves only this function; the calling test goes on.
void ExpectSamePicture(const FrameRef& a, const FrameRef& b, double tolerance = 0)
{
    // The sizes come first because the loop reads b at the coordinates of a.
    ASSERT_EQ(a->GetWidth(), b->GetWidth());
    ASSERT_EQ(a->GetHeight(), b->GetHeight());
    for (int y = 0; y < a->GetHeight(); ++y)
        for (int x = 0; x < a->GetWidth(); ++x)
            ASSERT_LE(LSBDifference(ReadRGB(a, x, y), ReadRGB(b, x, y)), tolerance) << "at " << x << "," << y;
}

class FramewynDeviceRoundTrip : public OpenCLDeviceTest {};

TEST_F(FramewynDeviceRoundTrip, TopDownAndBottomUpFramesGiveTheSamePicture)
{
    const FrameRef topDown = HostFrame(kPixelFormat_BGRA_4444_8u, 13, 7, false);
    const FrameRef bottomUp = HostFrame(kPixelFormat_BGRA_4444_8u, 13, 7, true);
    PaintIndex(topDown);
    PaintIndex(bottomUp);
    // The same picture, stored in opposite row orders.
    EXPECT_NE(std::memcmp(InterfaceRef<FWY::IVideoFrameMemoryAccess>(topDown)->GetMemoryBlock(),
                          InterfaceRef<FWY::IVideoFrameMemoryAccess>(bottomUp)->GetMemoryBlock(), 13 * 4),
              0);
    const FrameRef fromTop = Upload(device_, topDown, kPixelFormat_BGRA_4444_8u);
    const FrameRef fromBottom = Upload(device_, bottomUp, kPixelFormat_BGRA_4444_8u);
    ASSERT_TRUE(fromTop && fromBottom);
    // Whole device buffers are compared: an upload has to bring both row orders into one, or the
    // same picture would sit in memory in two ways.
    EXPECT_EQ(DeviceBytes(fromTop), DeviceBytes(fromBottom));
    ExpectSamePicture(ReadBack(fromBottom), topDown);

    // A host copy between the two row orders keeps the picture too.
    const FrameRef copy = HostFrame(kPixelFormat_BGRA_4444_8u, 13, 7, true);
    // Rows have to be matched by their place in the picture; a plain copy of the memory block
    // would turn the picture upside down.
    ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrame(topDown, copy, 3, {}), FWY::kResult_Success);
    ExpectSamePicture(copy, topDown);
}

TEST_F(FramewynDeviceRoundTrip, ReadBackThenUploadIsTheIdentity)
{
    for (PixelFormat format : {kPixelFormat_4444_16f, kPixelFormat_4444_32f, kPixelFormat_BGRA_4444_8u}) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        FrameRef frame;
        // Aspect ratio, field order and origin all differ from the defaults, so a step that drops
        // one of them is caught below.
        ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, format, 21, 9, PixelAspectRatio(4, 3), MVN::kFieldType_LowerFieldFirst,
                                           {5, 6}, {}, 0, 0, 0, nullptr, FrameRef(), false, frame),
                  FWY::kResult_Success);
        // Any float bit pattern but NaN survives; keep to ordinary values.
        const FrameRef host = HostFrame(format, 21, 9);
        // The noise stays only in the 8-bit format; in the float formats the loop below replaces
        // each sample, since random bits could form a NaN.
        FillNoise(host, 3);
        if (format != kPixelFormat_BGRA_4444_8u)
            for (int y = 0; y < 9; ++y)
                for (int i = 0; i < 21 * 4; ++i) {
                    // The remainder is taken first and then divided, giving values from 0 to 1:
                    // sample 10 of row 2 is 132 % 97 = 35, hence 35 / 96, about 0.365.
                    const float v = (i * 13 + y) % 97 / 96.0f;
                    if (format == kPixelFormat_4444_32f) {
                        // The bytes are copied instead of written through a float pointer, which
                        // would break the aliasing rules for a byte row.
                        std::memcpy(Row(host, 0, y) + i * 4, &v, 4);
                    } else {
                        const _Float16 h = static_cast<_Float16>(v);
                        // Half floats lie 2 bytes apart, so the same sample index reaches half as
                        // far as in the 32-bit format.
                        std::memcpy(Row(host, 0, y) + i * 2, &h, 2);
                    }
                }
        const FrameRef filled = Upload(device_, host, format);
        ASSERT_TRUE(filled);
        // The upload takes its origin and field type from the plain host frame. Copying into the
        // prepared frame fills in the pixels and leaves that frame's own properties in place.
        ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrame(filled, frame, 3, {}), FWY::kResult_Success);
        // Set after the copy and only on the device frame, so the values found in the read-back
        // frame can come from nowhere else.
        frame->SetPresentationTime(1001);
        frame->SetDuration(50);

        const FrameRef back = ReadBack(frame);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetRect(), frame->GetRect());
        EXPECT_EQ(back->GetFieldType(), MVN::kFieldType_LowerFieldFirst);
        EXPECT_EQ(back->GetPixelAspectRatio(), PixelAspectRatio(4, 3));
        EXPECT_EQ(back->GetPresentationTime(), 1001);
        EXPECT_EQ(back->GetDuration(), 50);
        const FrameRef again = Upload(device_, back, format);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetRect(), frame->GetRect());
        // Bytes, not colours, are compared, so even a rounding of the last bit on the way to the
        // host and back would show.
        EXPECT_EQ(DeviceBytes(again), DeviceBytes(frame));
    }
}

TEST_F(FramewynDeviceRoundTrip, AFrameAlreadyOnTheDeviceInTheFormatIsKept)
{
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 4, 4);
    const FrameRef onDevice = Upload(device_, host, kPixelFormat_4444_32f);
    ASSERT_TRUE(onDevice);
    // Compares references: the very same frame has to come back, with no copy made.
    // kPixelFormat_Any accepts whatever format the frame has.
    EXPECT_EQ(Upload(device_, onDevice, kPixelFormat_4444_32f), onDevice);
    EXPECT_EQ(Upload(device_, onDevice, kPixelFormat_Any), onDevice);
    // The format already fits, so only the different device forces a new frame. The device is a
    // temporary here; the returned frame keeps it alive.
    const FrameRef other = Upload(KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL), onDevice,
                                  kPixelFormat_4444_32f);
    ASSERT_TRUE(other);
    EXPECT_NE(other, onDevice);
}

TEST_F(FramewynDeviceRoundTrip, UploadOfARectangleTakesThatPartWithItsOrigin)
{
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 16, 8);
    PaintIndex(host);
    const FrameRef part = FWY::GPUFrameManipulators::UploadFrameImmediate(device_, host, kPixelFormat_BGRA_4444_8u, 3,
                                                                          {3, 2, 5, 4});
    ASSERT_TRUE(part);
    // The part remembers where it was cut from: its origin is (3, 2), not (0, 0).
    EXPECT_EQ(part->GetRect(), (Rect{3, 2, 5, 4}));
    const FrameRef back = ReadBack(part);
    // Pixels are addressed from the frame's own corner and not from its origin, so pixel (0, 0) of
    // the part is pixel (3, 2) of the host frame.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(LSBDifference(ReadRGB(back, x, y), ReadRGB(host, x + 3, y + 2)), 0);
}

TEST_F(FramewynDeviceRoundTrip, FailuresAnswerNothingAndLeaveNoFrame)
{
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 8, 8);
    // Taken after the host frame is made, since that one lives to the end of the test. Any growth
    // by the last line is a frame that a failed call left behind.
    const std::int64_t frames = FWY::testing::GetLiveFrameCount();

    // With only the copy failing, the destination may already exist when the upload gives up and
    // has to be released again.
    FWY::testing::SetFrameCopyFails(true);
    EXPECT_FALSE(Upload(device_, host, kPixelFormat_4444_32f));
    FWY::testing::SetFrameCopyFails(false);
    // Now the frame itself cannot be made, which has to stop an upload and a read-back alike.
    // EXPECTs keep a failed check from skipping the reset.
    FWY::testing::SetFrameCreationFails(true);
    EXPECT_FALSE(Upload(device_, host, kPixelFormat_4444_32f));
    EXPECT_FALSE(ReadBack(host));
    FWY::testing::SetFrameCreationFails(false);
    // No layout for the format, no conversion into it, no device.
    EXPECT_FALSE(Upload(device_, host, MakePixelFormat(0, PixelFormatTag("none"))));
    EXPECT_FALSE(Upload(device_, host, MakePixelFormat(0x00080006, PixelFormatTag("@Q7x"))));
    EXPECT_FALSE(Upload(nullptr, host, kPixelFormat_4444_32f));
    EXPECT_EQ(FWY::testing::GetLiveFrameCount(), frames);
}

// DirectX devices stage through upload and readback buffers; they run no self-test kernels.
TEST(FramewynDirectXRoundTrip, ReadBackThenUploadIsTheIdentity)
{
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::DirectX);
    ASSERT_TRUE(device->IsInitialized());
    // Stored bottom up, so this one round trip covers the change of row order as well as the
    // conversion from 8 bits to float and back.
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 9, 5, true);
    PaintIndex(host);
    const FrameRef onDevice = Upload(device, host, kPixelFormat_4444_32f);
    ASSERT_TRUE(onDevice);
    EXPECT_EQ(InterfaceRef<FWY::ICompletionEventVideoFrame>(onDevice)->GetDevice(), device);
    const FrameRef back = ReadBack(onDevice, kPixelFormat_BGRA_4444_8u);
    ASSERT_TRUE(back);
    // No tolerance is given: each of the 256 levels has to survive the trip through 32-bit floats
    // exactly.
    ExpectSamePicture(back, host);
    EXPECT_EQ(FWY::GPUFrameManipulators::DeinterlaceFrame(onDevice, PKR_DeinterlaceField_Upper), FWY::kResult_Success);
    // The interface is there on a DirectX frame, but running the test answers with a negative
    // result, the sign used for failure.
    EXPECT_LT(InterfaceRef<FWY::IGPUTestKernelVideoFrame>(onDevice)->RunWriteTest(), 0);
}

class FramewynTestKernels : public OpenCLDeviceTest {};

TEST_F(FramewynTestKernels, BothKernelsRunAndFailWhenTheyCannotBuild)
{
    FrameRef frame;
    ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, kPixelFormat_4444_16f, 16, 16, kPixelAspectRatio_Square,
                                       MVN::kFieldType_Progressive, {0, 0}, {}, 0, 0, 0, nullptr, FrameRef(), false, frame),
              FWY::kResult_Success);
    InterfaceRef<FWY::IGPUTestKernelVideoFrame> test(frame);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->RunWriteTest(), FWY::kResult_Success);
    EXPECT_EQ(test->RunReduceTest(), FWY::kResult_Success);
    // Both kernels have just run with success, so a failure now shows that a run does not get by
    // on the earlier build.
    FWY::testing::SetTestKernelsBroken(true);
    EXPECT_LT(test->RunWriteTest(), 0);
    EXPECT_LT(test->RunReduceTest(), 0);
    FWY::testing::SetTestKernelsBroken(false);
    // Host frames do not offer the interface at all, unlike DirectX frames, which offer it and
    // fail when run.
    EXPECT_FALSE(InterfaceRef<FWY::IGPUTestKernelVideoFrame>(HostFrame(kPixelFormat_BGRA_4444_8u, 4, 4)));
}

class FramewynCropAndScale : public OpenCLDeviceTest {};

TEST_F(FramewynCropAndScale, CopiesTheSourceRectangleIntoTheDestinationRectangle)
{
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 16, 8);
    PaintIndex(host);
    const FrameRef source = Upload(device_, host, kPixelFormat_4444_32f);
    // One copy without scaling: the destination has the size of the part of the source rectangle
    // that lies inside the frame.
    struct Case {
        const char* name;
        Rect sourceRect;
        qivcore::geom::PointT<int> origin; // of the destination
        int width, height;
    };
    // The last rectangle runs to (22, 16) on a 16 x 8 frame, which leaves 4 x 2 pixels. The
    // destination has just that size, so clipped pixels stay in place and are not stretched.
    for (const Case& c : {Case{"crop", {4, 2, 6, 4}, {0, 0}, 6, 4}, Case{"crop with origin", {1, 1, 3, 3}, {100, 50}, 3, 3},
                          Case{"clipped", {12, 6, 10, 10}, {0, 0}, 4, 2}}) {
        SCOPED_TRACE(c.name);
        FrameRef destination;
        ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, kPixelFormat_4444_32f, c.width, c.height, kPixelAspectRatio_Square,
                                           MVN::kFieldType_Progressive, c.origin, {}, 0, 0, 0, nullptr, FrameRef(),
                                           false, destination),
                  FWY::kResult_Success);
        // The destination rectangle is in the coordinates of the destination's origin: for the
        // second case it is {100, 50, 3, 3}, and {0, 0, 3, 3} would lie outside the frame.
        ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrameRect(source, c.sourceRect, destination, destination->GetRect(), 3),
                  FWY::kResult_Success);
        const FrameRef back = ReadBack(destination);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_LE(LSBDifference(ReadRGB(back, x, y), ReadRGB(host, c.sourceRect.left + x, c.sourceRect.top + y)),
                          0.01)
                    << x << "," << y;
    }
}

TEST_F(FramewynCropAndScale, ScalesBlocksToTheirColoursAndEmptySourcesToTransparentBlack)
{
    // 2 x 2 blocks of one colour each: halving the size gives one pixel per block.
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 8, 4);
    // Integer division gives both pixels of a pair the same value: blue runs 0, 60, 120, 180
    // across the blocks and green is 0 or 200.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            PutBGRA(host, x, y, (x / 2) * 60, (y / 2) * 200, 10);
    const FrameRef source = Upload(device_, host, kPixelFormat_BGRA_4444_8u);
    FrameRef half;
    ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, kPixelFormat_BGRA_4444_8u, 4, 2, kPixelAspectRatio_Square,
                                       MVN::kFieldType_Progressive, {0, 0}, {}, 0, 0, 0, nullptr, FrameRef(), false, half),
              FWY::kResult_Success);
    // Both rectangles cover their whole frames, 8 x 4 into 4 x 2, so each result pixel falls on
    // exactly one block. Pixels mixed within a block are all equal, which is why no tolerance is
    // needed.
    ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrameRect(source, source->GetRect(), half, half->GetRect(), 3),
              FWY::kResult_Success);
    FrameRef back = ReadBack(half);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_LE(LSBDifference(ReadRGB(back, x, y), ReadRGB(host, 2 * x, 2 * y)), 0) << x << "," << y;

    // A source rectangle outside the frame holds no pixel.
    ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrameRect(source, {0, 0, 0, 0}, half, half->GetRect(), 3),
              FWY::kResult_Success);
    // The frame still held the scaled blocks before this copy, so zeros now mean that the copy
    // wrote them and did not just skip its work.
    back = ReadBack(half);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const Colour c = ReadRGB(back, x, y);
            // No channel of an 8-bit picture can be negative, so a sum of zero makes each one
            // zero, alpha too.
            EXPECT_EQ(c.r + c.g + c.b + c.a, 0);
        }
}

TEST_F(FramewynCropAndScale, DeinterlacingKeepsOneFieldAndInterpolatesTheOther)
{
    const FrameRef host = HostFrame(kPixelFormat_BGRA_4444_8u, 3, 6);
    // Red tells the fields apart, 0 on even rows and 250 on odd ones, while blue rises by 40 per
    // row, so a line taken from the wrong neighbour shows.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            PutBGRA(host, x, y, y * 40, 100 + x, (y & 1) ? 250 : 0);
    for (PKR_DeinterlaceField field : {PKR_DeinterlaceField_Upper, PKR_DeinterlaceField_Lower}) {
        SCOPED_TRACE(field);
        // Uploaded anew for each field, because deinterlacing changes the frame in place and the
        // first pass would spoil the input of the second.
        const FrameRef frame = Upload(device_, host, kPixelFormat_4444_16f);
        ASSERT_EQ(FWY::GPUFrameManipulators::DeinterlaceFrame(frame, field), FWY::kResult_Success);
        const FrameRef back = ReadBack(frame, kPixelFormat_BGRA_4444_8u);
        // The upper field is made of the even rows, the lower field of the odd ones.
        const int kept = field == PKR_DeinterlaceField_Upper ? 0 : 1;
        for (int y = 0; y < 6; ++y) {
            Colour expected = ReadRGB(host, 1, y);
            if ((y & 1) != kept) {
                // At the edges the one existing neighbour serves for both: row 0 takes row 1 twice
                // and row 5 takes row 4 twice. In the middle, with the lower field kept, row 2
                // averages rows 1 and 3: blue (40 + 120) / 2 = 80, red 250.
                const int above = y - 1 >= 0 ? y - 1 : y + 1, below = y + 1 < 6 ? y + 1 : y - 1;
                const Colour a = ReadRGB(host, 1, above), b = ReadRGB(host, 1, below);
                expected = {(a.b + b.b) / 2, (a.g + b.g) / 2, (a.r + b.r) / 2, 1};
            }
            // The average passes through half floats and back to 8 bits, so one step of rounding
            // is allowed.
            EXPECT_LE(LSBDifference(ReadRGB(back, 1, y), expected), kOneStep) << "row " << y;
        }
    }
    // The value 2 is neither field of the enumeration, and the frame is a host frame besides.
    EXPECT_EQ(FWY::GPUFrameManipulators::DeinterlaceFrame(host, static_cast<PKR_DeinterlaceField>(2)),
              FWY::kResult_InvalidArgument);
}

TEST_F(FramewynCropAndScale, CompositeDrawsTheFrameOverTheBackgroundAtItsPlace)
{
    const FrameRef back = HostFrame(kPixelFormat_BGRA_4444_8u, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            PutBGRA(back, x, y, 200, 0, 0);
    const FrameRef background = Upload(device_, back, kPixelFormat_4444_32f);
    // A half-transparent red 2 x 2 frame placed at (1, 2) of the background.
    FrameRef red;
    ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, kPixelFormat_4444_32f, 2, 2, kPixelAspectRatio_Square,
                                       MVN::kFieldType_Progressive, {1, 2}, {}, 0, 0, 0, nullptr, FrameRef(), false, red),
              FWY::kResult_Success);
    const FrameRef redHost = HostFrame(kPixelFormat_BGRA_4444_8u, 2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            PutBGRA(redHost, x, y, 0, 0, 255, 128);
    // The uploaded picture has its origin at (0, 0). Copying it into the red frame leaves that
    // frame at (1, 2), which is what places it in the composite.
    ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrame(Upload(device_, redHost, kPixelFormat_4444_32f), red, 3, {}),
              FWY::kResult_Success);

    // The background is both the backdrop and the output, so the blend has to work in place.
    ASSERT_EQ(FWY::GPUFrameManipulators::Composite(red, background, background, 1.0f, PKR_BlendMode_Over),
              FWY::kResult_Success);
    // The result is read from the background, which no longer holds its first picture; expected
    // values are therefore computed from the constants.
    const FrameRef result = ReadBack(background, kPixelFormat_BGRA_4444_8u);
    const double a = 128 / 255.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The frame covers columns 1 and 2 and rows 2 and 3. Row 3 is the last one, so no
            // lower limit is needed.
            const bool covered = x >= 1 && x < 3 && y >= 2;
            // Colour takes blue, green, red, alpha. The red is not premultiplied, so it is
            // weighted by its alpha: with a about 0.502, blue falls from 0.784 to about 0.391, red
            // becomes 0.502, and alpha stays 1 over an opaque background.
            const Colour expected = covered ? Colour{200 / 255.0 * (1 - a), 0, a, 1} : Colour{200 / 255.0, 0, 0, 1};
            EXPECT_LE(LSBDifference(ReadRGB(result, x, y), expected), kOneStep) << x << "," << y;
        }
    // A blend mode that is not known is unsupported, while writing the result into the foreground
    // frame is an invalid argument.
    EXPECT_EQ(FWY::GPUFrameManipulators::Composite(red, background, background, 1.0f, static_cast<PKR_BlendMode>(0)),
              FWY::kResult_NotSupported);
    EXPECT_EQ(FWY::GPUFrameManipulators::Composite(red, background, red, 1.0f, PKR_BlendMode_Over),
              FWY::kResult_InvalidArgument);
}

// Both spaces are linear and share one white point, so converting between them is a single matrix
// on the primaries, with no transfer curve or white adaptation to blur the expected numbers.
qivmediatypes::color::ColorSpace LinearSpace(const char* name, bool wide)
{
    using qivmediatypes::color::Chromaticity;
    const Chromaticity white{0.3127, 0.3290};
    if (wide)
        return {name, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, white,
                qivmediatypes::color::TransferFunction::Linear};
    return {name, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, white, qivmediatypes::color::TransferFunction::Linear};
}

TEST(FramewynColourSpace, CopiesConvertIntoTheDestinationsColourSpace)
{
    const auto narrow = LinearSpace("709 linear", false), wide = LinearSpace("2020 linear", true);
    const FrameRef red = HostFrame(kPixelFormat_4444_32f, 2, 1, false, narrow);
    for (int x = 0; x < 2; ++x) {
        // Full red with opaque alpha, written to both pixels; at 4 floats each, the second one
        // starts 16 bytes in.
        const float pixel[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // B, G, R, A
        std::memcpy(Row(red, 0, 0) + x * 16, pixel, 16);
    }
    // The BT.709 red in BT.2020 primaries (the published conversion matrix's first column).
    const FrameRef inWide = HostFrame(kPixelFormat_4444_32f, 2, 1, false, wide);
    ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrame(red, inWide, 3, {}), FWY::kResult_Success);
    // Reads the second pixel, so a conversion that stops after the first is noticed.
    const Colour c = ReadRGB(inWide, 1, 0);
    EXPECT_NEAR(c.r, 0.6274, 1e-3);
    EXPECT_NEAR(c.g, 0.0691, 1e-3);
    EXPECT_NEAR(c.b, 0.0164, 1e-3);
    EXPECT_EQ(inWide->GetColorSpace(), wide);

    // Back on the device: the inverse transform.
    auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    // The upload has to carry the wide colour space along: if it were lost, the next copy would
    // have nothing to convert from and red would stay near 0.627.
    const FrameRef onDevice = Upload(device, inWide, kPixelFormat_4444_32f);
    FrameRef narrowOnDevice;
    ASSERT_EQ(FWY::CreateGPUVideoFrame(device, kPixelFormat_4444_32f, 2, 1, kPixelAspectRatio_Square,
                                       MVN::kFieldType_Progressive, {0, 0}, narrow, 0, 0, 0, nullptr, FrameRef(), false,
                                       narrowOnDevice),
              FWY::kResult_Success);
    ASSERT_EQ(FWY::GPUFrameManipulators::CopyFrame(onDevice, narrowOnDevice, 3, {}), FWY::kResult_Success);
    const Colour back = ReadRGB(ReadBack(narrowOnDevice), 0, 0);
    // The tolerance covers the rounding of two matrix steps in 32-bit floats.
    EXPECT_NEAR(back.r, 1.0, 1e-4);
    EXPECT_NEAR(back.g, 0.0, 1e-4);
    EXPECT_NEAR(back.b, 0.0, 1e-4);

    // Colour management off, or an unknown colour space: the values stay.
    const FrameRef kept = HostFrame(kPixelFormat_4444_32f, 2, 1, false, wide);
    // The false switches colour management off for this copy. The spaces still differ, so a red of
    // exactly 1.0 shows that no matrix was applied.
    ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrame(red, kept, 3, {false}), FWY::kResult_Success);
    EXPECT_EQ(ReadRGB(kept, 0, 0).r, 1.0);
    // Made without a colour space, so the destination gives the copy nothing to convert into.
    const FrameRef unknown = HostFrame(kPixelFormat_4444_32f, 2, 1);
    ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrame(red, unknown, 3, {}), FWY::kResult_Success);
    EXPECT_EQ(ReadRGB(unknown, 0, 0).r, 1.0);
}

// Rows of field 0 black, of field 1 white.
FrameRef StripedFrame(int width, int height)
{
    const FrameRef frame = HostFrame(kPixelFormat_BGRA_4444_8u, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Even rows belong to field 0, odd rows to field 1.
            const int v = (y & 1) ? 255 : 0;
            PutBGRA(frame, x, y, v, v, v);
        }
    frame->SetFieldType(MVN::kFieldType_UpperFieldFirst);
    return frame;
}

TEST(FramewynFieldCopy, FieldsStayApartWhenResizedAndGiveOneFieldWhenMadeProgressive)
{
    // Every row differs from its neighbours as much as it can, so any mixing of the fields gives a
    // grey far from both expected values.
    const FrameRef striped = StripedFrame(4, 8);
    struct Case {
        const char* name;
        // Chooses the field to keep when the destination is progressive. It counts instead of the
        // source's own type: the striped frame stays upper field first even in the lower field
        // case.
        MVN::FieldType fieldType;        // of the copy's field argument
        MVN::FieldType destinationField; // of the destination
        int height;
        int expectedEven, expectedOdd; // grey of the even and odd rows of the result
    };
    // Interlaced to interlaced scales each field by itself, so 8 rows become 4 that still
    // alternate 0, 255. Into a progressive frame only the first field is used: all black for upper
    // field first, all white for lower.
    for (const Case& c : {Case{"interlaced resized", MVN::kFieldType_UpperFieldFirst, MVN::kFieldType_UpperFieldFirst, 4, 0, 255},
                          Case{"upper field first made progressive", MVN::kFieldType_UpperFieldFirst,
                               MVN::kFieldType_Progressive, 8, 0, 0},
                          Case{"lower field first made progressive", MVN::kFieldType_LowerFieldFirst,
                               MVN::kFieldType_Progressive, 4, 255, 255}}) {
        SCOPED_TRACE(c.name);
        // The width changes from 4 to 6 in each case, so the copy has to scale even where the
        // height stays 8.
        const FrameRef copy = HostFrame(kPixelFormat_4444_16f, 6, c.height);
        copy->SetFieldType(c.destinationField);
        ASSERT_EQ(FWY::VideoFrameManipulators::CopyFrameWithFields(striped, copy, 4, c.fieldType, {}),
                  FWY::kResult_Success);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_NEAR(ReadRGB(copy, x, y).g * 255, (y & 1) ? c.expectedOdd : c.expectedEven, 0.5)
                    << x << "," << y;
    }
}

TEST(FramewynWriteableFrame, IsACopyThatDoesNotChangeTheOriginal)
{
    // Bottom up, with a colour space, field type and time that are not the defaults, so the copy
    // is checked for each of them.
    const FrameRef frame = HostFrame(kPixelFormat_BGRA_4444_8u, 5, 3, true, LinearSpace("linear", false));
    PaintIndex(frame);
    frame->SetFieldType(MVN::kFieldType_LowerFieldFirst);
    frame->SetPresentationTime(77);
    const FrameRef writable = FWY::VideoFrameManipulators::MakeWriteableVideoFrame(frame, 4);
    ASSERT_TRUE(writable);
    EXPECT_NE(writable, frame);
    EXPECT_EQ(writable->GetFieldType(), MVN::kFieldType_LowerFieldFirst);
    EXPECT_EQ(writable->GetPresentationTime(), 77);
    EXPECT_EQ(writable->GetColorSpace(), frame->GetColorSpace());
    ExpectSamePicture(writable, frame);
    // The first pixel was black, and this gives it a small colour. If the two frames shared
    // memory, the original would change with it and the next check would fail.
    PutBGRA(writable, 0, 0, 1, 2, 3);
    EXPECT_NE(LSBDifference(ReadRGB(writable, 0, 0), ReadRGB(frame, 0, 0)), 0);
    // An empty frame gives an empty result.
    EXPECT_FALSE(FWY::VideoFrameManipulators::MakeWriteableVideoFrame(FrameRef(), 4));
}

class FramewynFrameOperations : public OpenCLDeviceTest {};

TEST_F(FramewynFrameOperations, ANewFrameOfTheSameKindHasTheSamePictureAndMemory)
{
    // An odd width in a format that stores pixels in pairs, stored bottom up: the new frame has to
    // repeat both the rounded row size and the negative pitch.
    const FrameRef host = HostFrame(kPixelFormat_UYVY_422_8u, 7, 3, true, LinearSpace("linear", true));
    host->SetFieldType(MVN::kFieldType_UpperFieldFirst);
    host->SetPresentationTime(5);
    host->SetDuration(6);
    FrameRef gpu;
    ASSERT_EQ(FWY::CreateGPUVideoFrame(device_, kPixelFormat_4444_32f, 9, 2, PixelAspectRatio(2, 1),
                                       MVN::kFieldType_LowerFieldFirst, {3, 4}, {}, 0, 0, 0, nullptr, FrameRef(), false,
                                       gpu),
              FWY::kResult_Success);
    // One loop for both kinds: the caller needs no knowledge of where a frame's memory is to get
    // another like it.
    for (const FrameRef& frame : {host, gpu}) {
        FrameRef like;
        ASSERT_EQ(frame->CreateFrameOfSameKind(like), FWY::kResult_Success);
        ASSERT_TRUE(like);
        // A new frame, not a second reference to the old one.
        EXPECT_NE(like, frame);
        EXPECT_EQ(like->GetPixelFormat(), frame->GetPixelFormat());
        EXPECT_EQ(like->GetRect(), frame->GetRect());
        EXPECT_EQ(like->GetPixelAspectRatio(), frame->GetPixelAspectRatio());
        EXPECT_EQ(like->GetFieldType(), frame->GetFieldType());
        EXPECT_EQ(like->GetColorSpace(), frame->GetColorSpace());
        EXPECT_EQ(like->GetPresentationTime(), frame->GetPresentationTime());
        EXPECT_EQ(like->GetDuration(), frame->GetDuration());
        // The signed pitch is compared, so a top-down frame made from a bottom-up one would fail
        // here.
        EXPECT_EQ(InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(like)->GetRowBytes(),
                  InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(frame)->GetRowBytes());
        EXPECT_EQ(bool(InterfaceRef<FWY::IGPUVideoFrame>(like)), bool(InterfaceRef<FWY::IGPUVideoFrame>(frame)));
    }
    FrameRef like;
    ASSERT_EQ(gpu->CreateFrameOfSameKind(like), FWY::kResult_Success);
    // The new frame is on the same device object, not just on one of the same framework.
    EXPECT_EQ(InterfaceRef<FWY::ICompletionEventVideoFrame>(like)->GetDevice(), device_);
    FWY::testing::SetFrameCreationFails(true);
    // The reference still holds the frame made above, and a failed call has to empty it, or a
    // caller could take the old frame for the new one.
    EXPECT_EQ(host->CreateFrameOfSameKind(like), FWY::kResult_Failed);
    EXPECT_FALSE(like);
    FWY::testing::SetFrameCreationFails(false);
}

TEST_F(FramewynFrameOperations, AReadBackFrameIsAHostFrameThatWaitsForItsCompletionEvent)
{
    const FrameRef plain = HostFrame(kPixelFormat_BGRA_4444_8u, 4, 4);
    EXPECT_TRUE(InterfaceRef<FWY::IHostVideoFrame>(plain));
    EXPECT_FALSE(InterfaceRef<FWY::ICompletionEventVideoFrame>(plain)); // depends on no device

    const FrameRef gpu = Upload(device_, plain, kPixelFormat_4444_32f);
    EXPECT_FALSE(InterfaceRef<FWY::IHostVideoFrame>(gpu));
    const FrameRef back = ReadBack(gpu);
    ASSERT_TRUE(back);
    // Unlike the plain host frame above, a read-back frame answers both interfaces, since its
    // memory is filled by work on a device.
    InterfaceRef<FWY::ICompletionEventVideoFrame> completion(back);
    InterfaceRef<FWY::IHostVideoFrame> host(back);
    ASSERT_TRUE(completion && host);
    EXPECT_EQ(completion->GetDevice(), device_);
    // Replaces whatever event the read-back left with one known to be set, so the checks below do
    // not depend on how the read-back finished.
    completion->SetCompletionEvent(device_->GetComputeStream()->GetCurrentEvent());
    EXPECT_TRUE(completion->GetCompletionEvent());
    // Has to be called before the host touches the pixels: it waits for the event and then drops
    // it, so the frame no longer depends on the device's work.
    EXPECT_EQ(host->CompleteHostAccess(), FWY::kResult_Success);
    EXPECT_FALSE(completion->GetCompletionEvent());
}

} // namespace
} // namespace FramewynTests

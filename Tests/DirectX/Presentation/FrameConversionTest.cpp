/*
 * Uploads a computed test picture into an OpenCL device frame, has ConvertFrameForUpload write it
 * into a zeroed device buffer, and compares the bytes read back with values worked out on the CPU.
 * The picture is a formula of position and channel, so the upload and the check need share no
 * stored image. The fixture owns the device and the helpers that upload, convert and read back;
 * each test's frames and buffers must be gone before its teardown counts what is left. Refusals
 * are checked by result code, and some also by the destination still being zero. The last test
 * swaps the kernel's program and rebuilds the device context to see when the kernel is loaded
 * again.
 */
#include "DirectXFrameConversion.h"
#include "MappedComputeBuffer.h"

#include "FakeComputeDevice.h"
#include "StubComputeFrame.h"

#include "Framewyn/Framewyn.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Vistrel/ResultCodes.h"
#include "qivcore/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace VTL {
namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;

// Four-channel float formats with an unused fourth channel, which reads as opaque.
constexpr qivmediatypes::PixelFormat kBGRX16f = qivmediatypes::MakePixelFormat(0x00080316, 0x78444340);
constexpr qivmediatypes::PixelFormat kBGRX32f = qivmediatypes::MakePixelFormat(0x0008031A, 0x58444340);

constexpr std::uint32_t kFormat16f = 10, kFormat32f = 2, kFormat10Bit = 24, kFormat8Bit = 28;
constexpr char kTenBitKernel[] = "PixelFormatConvert_BGRA_4444_32f_to_X2uRGB10uKernel";

// Half floats of the values the test uses (zero and normal numbers of at most 11 significant bits).
std::uint16_t ToHalf(float value)
{
    // Zero needs its own path: its exponent field is 0, so the rebias below would give -112 and
    // spill into the sign bit.
    if (value == 0.0f)
        return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    // Moves the exponent from the float bias of 127 to the half bias of 15. The result must lie in
    // 1 to 30, and nothing checks that; the smallest non-zero test value, 1/64, gives 121 - 127 +
    // 15 = 9.
    const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    // Keeps the top 10 of the 23 mantissa bits and cuts the rest without rounding, which loses
    // nothing for the values described above. For example, 0.5 has exponent 14 and mantissa 0,
    // giving 0x3800.
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
}

float FromHalf(std::uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const float mantissa = static_cast<float>(half & 0x3FF);
    // Exponent 0 marks zero and subnormals, which have no implied leading 1. For 0x3800 the other
    // branch gives 1.0 * 2^-1 = 0.5. Exponent 31 has no case of its own: infinity comes out as
    // 65536, which still differs from every expected value, as those lie between 0 and 1.
    const float magnitude =
        exponent == 0 ? mantissa * std::ldexp(1.0f, -24) : (1.0f + mantissa / 1024.0f) * std::ldexp(1.0f, exponent - 15);
    return (half & 0x8000) ? -magnitude : magnitude;
}

// Reads a three-bit field of the packed format value. MakeFrame writes 16-bit samples when it
// holds 3 and 32-bit floats otherwise, so a source format of another sample type would be filled
// wrongly.
bool IsHalf(qivmediatypes::PixelFormat format) { return ((format >> 33) & 7) == 3; }
bool HasAlpha(qivmediatypes::PixelFormat format) { return ((format >> 40) & 7) == 1; }

// Channel c (blue, green, red, alpha) of pixel (x, y): multiples of 1/64 from 0 to 1, exact in
// every format the test reads.
float SourceValue(int x, int y, int c) { return static_cast<float>((x * 7 + y * 13 + c * 29) % 65) / 64.0f; }

// What the destination holds for a source channel: opaque where the source has no alpha.
float ExpectedValue(qivmediatypes::PixelFormat source, int x, int y, int c)
{
    // MakeFrame still stores SourceValue in the unused fourth channel, so a conversion that merely
    // copied it would be caught: at pixel (0, 0) it holds 87 % 65 = 22, that is 22/64, where 1 is
    // expected.
    return (c == 3 && !HasAlpha(source)) ? 1.0f : SourceValue(x, y, c);
}

int Unorm(float value, int maximum)
{
    // Clamps first, then rounds to nearest with halves going up: 0.5 at a maximum of 255 is 127.5
    // and becomes 128.
    return static_cast<int>(std::floor(std::clamp(value, 0.0f, 1.0f) * maximum + 0.5f));
}

std::uint32_t DestinationPixelBytes(std::uint32_t dxgiFormat)
{
    switch (dxgiFormat) {
    case kFormat16f:
        return 8;
    case kFormat32f:
        return 16;
    // Covers the 8-bit and 10-bit formats, and also any number not listed, so a new wider format
    // needs its own case.
    default:
        return 4;
    }
}

class FrameConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, which is why it
        // checks the device again before asking for counts.
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        if (!device_->IsInitialized())
            GTEST_SKIP() << "no OpenCL device";
    }

    void TearDown() override
    {
        if (!device_ || !device_->IsInitialized())
            return;
        // The locals of the test body are already destroyed at this point, so a buffer still
        // counted was left behind by a conversion or a helper.
        EXPECT_EQ(KSM::testing::GetDeviceMemoryCounts(*device_).buffers, 0u);
        EXPECT_EQ(KSM::testing::GetHostMemoryCounts(*device_).buffers, 0u);
    }

    // A frame of the device holding the test picture, uploaded through a mapped host buffer.
    FrameRef MakeFrame(qivmediatypes::PixelFormat format, int width, int height)
    {
        FrameRef frame;
        // The checks in this helper are EXPECT because ASSERT can only be used in functions
        // returning void. A failed creation therefore goes on to the test below, which hands back
        // the empty frame.
        EXPECT_EQ(FWY::CreateGPUVideoFrame(device_, format, width, height, qivmediatypes::kPixelAspectRatio_Square,
                                           MVN::kFieldType_Progressive, {0, 0}, qivmediatypes::color::ColorSpace(), 0,
                                           0, 0, nullptr, FrameRef(), true, frame),
                  FWY::kResult_Success);
        if (!frame)
            return frame;
        const qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
        const qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
        // The picture is laid out with the row pitch the frame itself reports, so one linear copy
        // of the whole block puts every row in its place. Bytes past the width stay zero.
        const std::size_t pitch = static_cast<std::size_t>(layout->GetRowBytes());
        std::vector<std::uint8_t> bytes(pitch * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const float value = SourceValue(x, y, c);
                    std::uint8_t* at = bytes.data() + y * pitch;
                    // Samples are packed four to a pixel: channel 2 of pixel 3 is sample 14, at
                    // byte 28 of the row for half floats and byte 56 for 32-bit floats.
                    if (IsHalf(format)) {
                        const std::uint16_t half = ToHalf(value);
                        std::memcpy(at + (x * 4 + c) * 2, &half, 2);
                    } else {
                        std::memcpy(at + (x * 4 + c) * 4, &value, 4);
                    }
                }
            }
        }
        MappedComputeBuffer staging(device_, bytes.size(), KSM::kAllocateHostWrites);
        staging.Map();
        // A data pointer equal to the buffer handle would mean there is no host address to write
        // to; Read makes the same distinction.
        EXPECT_NE(staging.GetData(), staging.GetBuffer());
        std::memcpy(staging.GetData(), bytes.data(), bytes.size());
        // The buffer has to be unmapped before the copy, since OpenCL leaves the result undefined
        // when a command reads a buffer that is still mapped for writing.
        EXPECT_EQ(staging.Unmap(), 0);
        std::shared_ptr<KSM::Event> copied;
        EXPECT_GE(device_->GetLauncher()->CopyMemory(staging.GetBuffer(), memory->GetGPUBuffer(), bytes.size(),
                                                     &copied, true),
                  0);
        // The staging buffer goes out of scope on return, so it is given the event of the copy
        // that reads from it.
        staging.SetCompletionEvent(copied);
        return frame;
    }

    // The first size bytes of a device buffer, once the work queued so far is done.
    std::vector<std::uint8_t> Read(void* buffer, std::size_t size)
    {
        MappedComputeBuffer readBack(device_, size, 0);
        std::shared_ptr<KSM::Event> copied;
        EXPECT_GE(device_->GetLauncher()->CopyMemory(buffer, readBack.GetBuffer(), size, &copied, true), 0);
        // The copy has to be finished before the buffer is mapped and its contents are taken.
        if (copied)
            copied->Wait();
        readBack.Map();
        // Sized and zeroed up front, so callers always get size bytes, even when mapping yields no
        // host address.
        std::vector<std::uint8_t> bytes(size);
        if (readBack.GetData() && readBack.GetData() != readBack.GetBuffer())
            std::memcpy(bytes.data(), readBack.GetData(), size);
        return bytes;
    }

    // A zeroed device buffer given back at the end of the scope.
    struct DeviceBuffer {
        // The zero fill is what gives the later checks their meaning: a non-zero byte in the
        // padding, or after a refused call, can only have been written by the code under test.
        DeviceBuffer(KSM::Device& device, std::size_t size)
            : device(device), handle(device.GetDeviceMemoryManager()->Allocate(size, 0, KSM::kAllocateZeroed))
        {
        }
        ~DeviceBuffer() { device.GetDeviceMemoryManager()->Free(handle, nullptr); }
        KSM::Device& device;
        void* handle;
    };

    // Converts a width x height test frame and reads the destination back.
    std::int32_t Convert(qivmediatypes::PixelFormat source, std::uint32_t dxgiFormat, int width, int height,
                         std::size_t pitch, std::vector<std::uint8_t>& bytes)
    {
        FrameRef frame = MakeFrame(source, width, height);
        DeviceBuffer destination(*device_, pitch * height);
        // The destination is read back whatever the result, so bytes holds pitch * height bytes
        // after a failure too. The read comes before the end of the scope, where the destination
        // is freed.
        const std::int32_t result = ConvertFrameForUpload(device_, frame, destination.handle, pitch, dxgiFormat, 1);
        bytes = Read(destination.handle, pitch * height);
        return result;
    }

    std::shared_ptr<KSM::Device> device_;
};

// Every mismatch against the CPU reference, as text (empty when none); padding must stay zero.
std::string CompareWithReference(const std::vector<std::uint8_t>& bytes, qivmediatypes::PixelFormat source,
                                 std::uint32_t dxgiFormat, int width, int height, std::size_t pitch)
{
    std::string mismatches;
    auto report = [&](int x, int y, int c, double got, double expected) {
        // Stops adding pixel entries once the text has reached 400 characters, so a wholly wrong
        // picture does not flood the log. The padding messages below bypass this limit but come at
        // most once per row.
        if (mismatches.size() < 400)
            mismatches += "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) +
                          ": " + std::to_string(got) + " expected " + std::to_string(expected) + "\n";
    };
    const std::uint32_t pixelBytes = DestinationPixelBytes(dxgiFormat);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + y * pitch;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + x * pixelBytes;
            for (int c = 0; c < 4; ++c) {
                const float expected = ExpectedValue(source, x, y, c);
                if (dxgiFormat == kFormat16f || dxgiFormat == kFormat32f) {
                    float got;
                    if (dxgiFormat == kFormat16f) {
                        std::uint16_t half;
                        std::memcpy(&half, pixel + c * 2, 2);
                        got = FromHalf(half);
                    } else {
                        std::memcpy(&got, pixel + c * 4, 4);
                    }
                    // Float destinations must match exactly, as the test values need no rounding
                    // there. A NaN also counts as a mismatch, because it compares unequal to
                    // everything.
                    if (got != expected)
                        report(x, y, c, got, expected);
                } else if (dxgiFormat == kFormat8Bit) {
                    // One step of difference is allowed, so the device may round differently from
                    // Unorm: for 1/64 the reference is 4, and 3 to 5 pass.
                    if (std::abs(pixel[c] - Unorm(expected, 255)) > 1)
                        report(x, y, c, pixel[c], Unorm(expected, 255));
                } else if (c < 3) {
                    // Red in the low bits, then green, then blue; the top two bits are free.
                    std::uint32_t word;
                    std::memcpy(&word, pixel, 4);
                    // Channels count from blue, so the shift runs backwards: red (c = 2) by 0,
                    // green by 10 and blue by 20.
                    const int got = static_cast<int>((word >> ((2 - c) * 10)) & 0x3FF);
                    if (std::abs(got - Unorm(expected, 1023)) > 1)
                        report(x, y, c, got, Unorm(expected, 1023));
                }
            }
        }
        // With 37 pixels of 4 bytes and a pitch of 200, this checks bytes 148 to 199 of the row.
        for (std::size_t i = static_cast<std::size_t>(width) * pixelBytes; i < pitch; ++i) {
            if (row[i] != 0) {
                mismatches += "row " + std::to_string(y) + " written past its width\n";
                break;
            }
        }
    }
    return mismatches;
}

TEST_F(FrameConversionTest, FloatFramesConvertIntoEachUploadFormatAsTheCPUReference)
{
    const qivmediatypes::PixelFormat sources[] = {qivmediatypes::kPixelFormat_4444_16f,
                                                  qivmediatypes::kPixelFormat_4444_32f, kBGRX16f, kBGRX32f};
    const std::uint32_t formats[] = {kFormat16f, kFormat32f, kFormat8Bit, kFormat10Bit};
    // With the 52 extra bytes, the pitch is 348 for 8-byte pixels and 644 for 16-byte pixels,
    // neither a whole number of pixels. A conversion that counted such a pitch in whole pixels
    // would misplace the rows after the first.
    constexpr int kWidth = 37, kHeight = 5;
    for (qivmediatypes::PixelFormat source : sources) {
        for (std::uint32_t format : formats) {
            SCOPED_TRACE(testing::Message() << std::hex << "source " << source << std::dec << ", DXGI format "
                                            << format);
            // Rows padded past the picture, so the pitch is honoured and nothing spills into it.
            const std::size_t pitch = kWidth * DestinationPixelBytes(format) + 52;
            std::vector<std::uint8_t> bytes;
            EXPECT_GE(Convert(source, format, kWidth, kHeight, pitch, bytes), 0);
            // Comparing the text with an empty string makes a failure print the mismatching pixels
            // themselves.
            EXPECT_EQ(CompareWithReference(bytes, source, format, kWidth, kHeight, pitch), "");
        }
    }
}

TEST_F(FrameConversionTest, OtherFormatsAndAGoneDeviceAreRefusedWithoutWork)
{
    FrameRef frame = MakeFrame(qivmediatypes::kPixelFormat_4444_32f, 8, 2);
    // Sized for 16 bytes per pixel, the largest layout used here, so the pitch and size suit every
    // call in this test.
    DeviceBuffer destination(*device_, 8 * 2 * 16);
    for (std::uint32_t format : {87u, 0u, 11u}) {
        EXPECT_EQ(ConvertFrameForUpload(device_, frame, destination.handle, 8 * 16, format, 1), GENERIC_FAILURE)
            << format;
    }
    const std::vector<std::uint8_t> bytes = Read(destination.handle, 8 * 2 * 16);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));

    std::weak_ptr<KSM::Device> gone;
    {
        auto other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        gone = other;
    }
    // The format and frame are ones the conversion otherwise accepts, which leaves the expired
    // device as the reason for the refusal.
    EXPECT_EQ(ConvertFrameForUpload(gone, frame, destination.handle, 8 * 16, kFormat32f, 1), GENERIC_FAILURE);
}

TEST_F(FrameConversionTest, TenBitsRefuseASourceOfUnknownPixelSizeAndADeviceBeyondTheKernelTable)
{
    DeviceBuffer source(*device_, 64);
    DeviceBuffer destination(*device_, 32);
    // A frame over a real device buffer whose pixel format has no known pixel size.
    const FrameRef undecodable(qivcore::allocator::MakeShared<VTLTest::StubComputeFrame>(
        qivmediatypes::MakePixelFormat(0, 0x40404040), 4, 2, source.handle, 64, 32));
    EXPECT_EQ(ConvertFrameForUpload(device_, undecodable, destination.handle, 16, kFormat10Bit, 1), GENERIC_FAILURE);

    FrameRef frame = MakeFrame(qivmediatypes::kPixelFormat_4444_32f, 4, 2);
    // The indices lie on both sides of the kernel table, so a negative index must be refused just
    // like one that is too large.
    for (int index : {4, 9, -1}) {
        auto beyond = std::make_shared<VTLTest::FakeComputeDevice>(KSM::DeviceFramework::OpenCL,
                                                                   KSM::DeviceVendor::NVIDIA, index);
        EXPECT_EQ(ConvertFrameForUpload(beyond, frame, destination.handle, 16, kFormat10Bit, 1), GENERIC_FAILURE)
            << index;
    }
    // One destination serves all the refused calls above, so a single read shows whether any of
    // them wrote to it.
    const std::vector<std::uint8_t> bytes = Read(destination.handle, 32);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

// Writes 0x12345678 for every pixel, so that the test sees which build of the kernel ran.
const char kMarkerProgram[] = R"CL(
__kernel void PixelFormatConvert_BGRA_4444_32f_to_X2uRGB10uKernel(__global const void* source,
    __global uint* destination, int sourcePitch, uint destinationPitch, int sourceIsFloat, int width, int height)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x < width && y < height)
        destination[(long)y * destinationPitch + x] = 0x12345678u;
}
)CL";

TEST_F(FrameConversionTest, TheTenBitKernelIsLoadedOncePerDeviceIdentity)
{
    constexpr int kWidth = 4, kHeight = 2;
    constexpr std::size_t kPitch = kWidth * 4;
    auto firstWord = [](const std::vector<std::uint8_t>& bytes) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data(), 4);
        return word;
    };
    // The expected word for pixel (0, 0), with red lowest: red is 58/64, giving 927, green is
    // 29/64, giving 464, and blue is 0, so the word is 927 + 464 * 1024 = 0x7439F. It cannot be
    // confused with the marker.
    const std::uint32_t converted = static_cast<std::uint32_t>(Unorm(SourceValue(0, 0, 2), 1023)) |
                                    static_cast<std::uint32_t>(Unorm(SourceValue(0, 0, 1), 1023)) << 10 |
                                    static_cast<std::uint32_t>(Unorm(SourceValue(0, 0, 0), 1023)) << 20;
    std::vector<std::uint8_t> bytes;

    ASSERT_GE(Convert(qivmediatypes::kPixelFormat_4444_32f, kFormat10Bit, kWidth, kHeight, kPitch, bytes), 0);
    // The mask drops the top two bits, which the format leaves free. Unlike CompareWithReference,
    // this allows no rounding difference.
    EXPECT_EQ(firstWord(bytes) & 0x3FFFFFFF, converted);

    // Another build of the program is not picked up while the device keeps its identity...
    KSM::testing::AddOpenCLProgram("DisplayConversions", kMarkerProgram);
    ASSERT_GE(Convert(qivmediatypes::kPixelFormat_4444_32f, kFormat10Bit, kWidth, kHeight, kPitch, bytes), 0);
    // Still the converted value although the marker program is already registered, which shows
    // that the loaded kernel was reused.
    EXPECT_EQ(firstWord(bytes) & 0x3FFFFFFF, converted);

    // ...and is loaded once the device's context was made again.
    ASSERT_TRUE(KSM::testing::RebuildNativeContext(*device_));
    // Convert makes its frame and buffers anew on each call, so nothing created in the old context
    // is used after the rebuild.
    ASSERT_GE(Convert(qivmediatypes::kPixelFormat_4444_32f, kFormat10Bit, kWidth, kHeight, kPitch, bytes), 0);
    // The whole word is compared here, since the marker kernel writes all 32 bits.
    EXPECT_EQ(firstWord(bytes), 0x12345678u);

    // A kernel that cannot be loaded is refused, and not asked for again until the next rebuild.
    KSM::testing::AddOpenCLProgram("DisplayConversions", "__kernel void Other(void) {}");
    // The program has to be replaced before the rebuild, because the first conversion after it is
    // the one that loads the kernel. This program lacks the kernel's name, so that load fails.
    ASSERT_TRUE(KSM::testing::RebuildNativeContext(*device_));
    EXPECT_EQ(Convert(qivmediatypes::kPixelFormat_4444_32f, kFormat10Bit, kWidth, kHeight, kPitch, bytes),
              GENERIC_FAILURE);
    KSM::testing::AddOpenCLProgram("DisplayConversions", kMarkerProgram);
    // A usable program is registered again, yet the call still fails: the failed load is
    // remembered for this device identity just as a successful one is.
    EXPECT_EQ(Convert(qivmediatypes::kPixelFormat_4444_32f, kFormat10Bit, kWidth, kHeight, kPitch, bytes),
              GENERIC_FAILURE);
    // The rebuild clears the remembered failure, and the next conversion loads the marker kernel.
    ASSERT_TRUE(KSM::testing::RebuildNativeContext(*device_));
    ASSERT_GE(Convert(qivmediatypes::kPixelFormat_4444_32f, kFormat10Bit, kWidth, kHeight, kPitch, bytes), 0);
    EXPECT_EQ(firstWord(bytes), 0x12345678u);
}

} // namespace
} // namespace VTL

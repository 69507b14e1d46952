// Frames in host memory: plane layout, writable memory, copies.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/TestControls.h"
#include "qivcore/TestControls.h"

namespace {

using FrameRef = qivcore::classref::InterfaceRef<MVN::IVideoFrame>;
using qivmediatypes::MakePixelFormat;

constexpr qivmediatypes::PixelFormat kRGBA8 = MakePixelFormat(0x00080100, 0x41424752);
constexpr qivmediatypes::PixelFormat kRGBA32f = MakePixelFormat(0x0008011A, 0x41444340);
constexpr qivmediatypes::PixelFormat kRGB16 = MakePixelFormat(0x00080006, 0x37515040);
constexpr qivmediatypes::PixelFormat kYUV422Packed8 = MakePixelFormat(0x00080800, 0x59565955);
constexpr qivmediatypes::PixelFormat kYUV420Planar8 = MakePixelFormat(0x000D1801, 0x30323449);
constexpr qivmediatypes::PixelFormat kYUV420Planar16 = MakePixelFormat(0x000D1805, 0x36313449);
constexpr qivmediatypes::PixelFormat kYUV420Field8 = MakePixelFormat(0x000C9801, 0x44463449);

// Each call builds a new object, so comparing a frame's colour space with Rec709() compares values
// and not identity.
qivmediatypes::color::ColorSpace Rec709()
{
    using qivmediatypes::color::Chromaticity;
    return qivmediatypes::color::ColorSpace("Rec709", Chromaticity{0.64, 0.33}, Chromaticity{0.30, 0.60},
                                            Chromaticity{0.15, 0.06}, Chromaticity{0.3127, 0.3290},
                                            qivmediatypes::color::TransferFunction::Gamma, 2.4);
}

// Integer division drops the remainder after the value was raised by alignment - 1: 132 to 64
// gives 195 / 64 = 3, hence 192, while 128 stays 128. The alignment must not be zero, but need not
// be a power of two.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The check is an EXPECT because gtest's ASSERT macros need a function that returns void. After a
// failed creation the reference comes back as creation left it, so a test that goes on to use the
// memory should check it first.
FrameRef MakeFrame(qivmediatypes::PixelFormat format, int width, int height, bool clear = false, bool bottomUp = false)
{
    FrameRef frame;
    EXPECT_EQ(FWY::CreateVideoFrame(format, width, height, qivmediatypes::PixelAspectRatio(1, 1),
                                    qivmediatypes::color::ColorSpace(), clear, bottomUp, frame),
              FWY::kResult_Success);
    return frame;
}

// The expected size of one plane in its own samples, not in picture pixels: the chroma planes of a
// 1920 x 1080 4:2:0 picture are 960 x 540.
struct PlaneShape {
    int width;
    int height;
    // Bytes from one sample to the next within a row: 4 for packed RGBA8, 2 for packed 4:2:2, 1
    // for an 8-bit plane.
    size_t bytesPerSample;
};

struct LayoutCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    qivmediatypes::PixelFormat format;
    int width;
    int height;
    // In memory order; its length is also the expected plane count.
    std::vector<PlaneShape> planes;
};

// gtest finds this by argument-dependent lookup and prints the name in failures; without it the
// parameter would be shown as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class FramewynHostFrameLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every plane has its size and a pitch that holds a row, padded to 64 bytes, and every byte of
// every row of every plane can be written and read back without touching another plane.
TEST_P(FramewynHostFrameLayout, PlanesHoldWritableRowsOfTheRightPitch)
{
    const LayoutCase& c = GetParam();
    FrameRef frame = MakeFrame(c.format, c.width, c.height);
    ASSERT_TRUE(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    ASSERT_TRUE(layout);
    ASSERT_TRUE(memory);
    // Fatal on purpose of the loops below: they run to the layout's count and index c.planes with
    // it, so a larger count would read past the vector.
    ASSERT_EQ(layout->GetPlaneCount(), static_cast<int>(c.planes.size()));
    EXPECT_EQ(layout->GetRowBytes(), layout->GetPlaneRowBytes(0));

    for (int p = 0; p < layout->GetPlaneCount(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(layout->GetPlaneWidth(p), c.planes[p].width);
        EXPECT_EQ(layout->GetPlaneHeight(p), c.planes[p].height);
        const std::int32_t pitch = layout->GetPlaneRowBytes(p);
        // A row of 33 RGBA8 pixels takes 132 bytes and gets a pitch of 192; 7 RGB16 pixels take 42
        // bytes and get 64.
        EXPECT_EQ(static_cast<size_t>(pitch), AlignUp(c.planes[p].width * c.planes[p].bytesPerSample, 64));
        // One past the plane's last row, padding included; it may touch the end of the block but
        // not pass it.
        const size_t end = layout->GetPlaneOffset(p) + size_t(pitch) * c.planes[p].height;
        EXPECT_LE(end, memory->GetDataSize());
        // The plane pointer and the plane offset are two ways to the same byte and must agree.
        // This holds for top-down frames, where the top row is the first in memory.
        EXPECT_EQ(static_cast<unsigned char*>(memory->GetPlaneData(p)),
                  static_cast<unsigned char*>(memory->GetMemoryBlock()) + layout->GetPlaneOffset(p));
        auto* data = static_cast<unsigned char*>(memory->GetPlaneData(p));
        // The value names plane and row: plane 2, row 5 is filled with 37. The whole pitch is
        // written, so the padding has to be writable too.
        for (int row = 0; row < c.planes[p].height; ++row)
            std::memset(data + size_t(row) * pitch, p * 16 + row % 16, pitch);
    }
    // A second pass, after all planes are filled: had two planes shared bytes, the later one would
    // have overwritten the earlier and the mismatch shows here. Checking inside the first loop
    // would miss that.
    for (int p = 0; p < layout->GetPlaneCount(); ++p) {
        const auto* data = static_cast<const unsigned char*>(memory->GetPlaneData(p));
        const std::int32_t pitch = layout->GetPlaneRowBytes(p);
        for (int row = 0; row < c.planes[p].height; ++row)
            for (int i = 0; i < pitch; ++i)
                ASSERT_EQ(data[size_t(row) * pitch + i], p * 16 + row % 16) << "plane " << p << " row " << row;
    }
}

// Odd sizes round the chroma planes up, so 33 x 17 has chroma of 17 x 9; rounding down would leave
// the last column and row without colour. The lambda turns the case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Formats, FramewynHostFrameLayout,
    ::testing::Values(LayoutCase{"RGBA8", kRGBA8, 1920, 1080, {{1920, 1080, 4}}},
                      LayoutCase{"RGBA8Odd", kRGBA8, 33, 17, {{33, 17, 4}}},
                      LayoutCase{"RGBA32f", kRGBA32f, 100, 3, {{100, 3, 16}}},
                      LayoutCase{"RGB16", kRGB16, 7, 2, {{7, 2, 6}}},
                      LayoutCase{"YUV422Packed", kYUV422Packed8, 720, 4, {{720, 4, 2}}},
                      LayoutCase{"YUV420", kYUV420Planar8, 1920, 1080, {{1920, 1080, 1}, {960, 540, 1}, {960, 540, 1}}},
                      LayoutCase{"YUV420Odd", kYUV420Planar8, 33, 17, {{33, 17, 1}, {17, 9, 1}, {17, 9, 1}}},
                      LayoutCase{"YUV420Deep", kYUV420Planar16, 64, 8, {{64, 8, 2}, {32, 4, 2}, {32, 4, 2}}},
                      LayoutCase{"YUV420Field", kYUV420Field8, 16, 16, {{16, 16, 1}, {8, 8, 1}, {8, 8, 1}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(FramewynHostFrame, KeepsItsPictureProperties)
{
    FrameRef frame;
    ASSERT_EQ(FWY::CreateVideoFrame(kRGBA8, 640, 480, qivmediatypes::PixelAspectRatio(10, 11), Rec709(), false, false,
                                    frame),
              FWY::kResult_Success);
    EXPECT_EQ(frame->GetPixelFormat(), kRGBA8);
    EXPECT_EQ(frame->GetWidth(), 640);
    EXPECT_EQ(frame->GetHeight(), 480);
    // Creation takes neither an origin nor a field type for a host frame, so these start at (0, 0)
    // and progressive.
    EXPECT_EQ(frame->GetRect(), (qivcore::geom::RectT<int>{0, 0, 640, 480}));
    EXPECT_EQ(frame->GetOrigin(), (qivcore::geom::PointT<int>{0, 0}));
    EXPECT_EQ(frame->GetPixelAspectRatio(), qivmediatypes::PixelAspectRatio(10, 11));
    EXPECT_EQ(frame->GetFieldType(), MVN::kFieldType_Progressive);
    EXPECT_EQ(frame->GetColorSpace(), Rec709());
    // The counterpart of the device frame's check: a host frame must not answer the GPU
    // interfaces, as code uses them to tell the two kinds apart.
    EXPECT_FALSE(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrame>(frame));
    EXPECT_FALSE(qivcore::classref::InterfaceRef<FWY::IGPUVideoFrameMemoryAccess>(frame));
}

TEST(FramewynHostFrame, ClearedFrameStartsZeroed)
{
    FrameRef frame = MakeFrame(kYUV420Planar8, 64, 32, true);
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    const auto* data = static_cast<const unsigned char*>(memory->GetMemoryBlock());
    // The whole block is compared, all three planes with their padding: 2048 bytes of luma and
    // twice 1024 of chroma.
    EXPECT_EQ(std::vector<unsigned char>(data, data + memory->GetDataSize()),
              std::vector<unsigned char>(memory->GetDataSize(), 0));
}

// Gives null for an empty frame or one without host memory. The pointer does not keep the frame
// alive; once the frame is gone it serves only for comparing addresses.
void* MemoryOf(const FrameRef& frame)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    return memory ? memory->GetMemoryBlock() : nullptr;
}

TEST(FramewynHostFrame, ALargeFramesMemoryGoesToTheNextFrameOfItsSizeAndIsClearedWhenAskedFor)
{
    void* first = nullptr;
    {
        // The inner scope matters: the memory is given back when the last reference goes, which
        // has to happen before the next frames are made.
        FrameRef frame = MakeFrame(kRGBA8, 1920, 1080);
        first = MemoryOf(frame);
        ASSERT_NE(first, nullptr);
        // Dirties the first row, so that the zero check on the reused memory below cannot pass by
        // luck.
        std::memset(first, 0x5A, 1920 * 4);
    }
    {
        // Another size does not take it; the same size does, zeroed when a cleared frame is asked for.
        FrameRef other = MakeFrame(kRGBA8, 1920, 1088);
        // Made before the frame of the same size, while the returned block is still free to be
        // taken by mistake.
        EXPECT_NE(MemoryOf(other), first);
        FrameRef same = MakeFrame(kRGBA8, 1920, 1080, true);
        EXPECT_EQ(MemoryOf(same), first);
        // Reading through the old address is valid again because the new frame now owns that
        // block.
        const auto* data = static_cast<const unsigned char*>(first);
        EXPECT_EQ(std::vector<unsigned char>(data, data + 1920 * 4), std::vector<unsigned char>(1920 * 4, 0));
    }

    // What is kept is bounded: forty 8 MB frames given back keep at most 128 MB.
    std::vector<FrameRef> frames;
    // A frame takes 7680 x 1080 = 8294400 bytes, so forty come to about 316 MB and at most sixteen
    // fit under the limit.
    for (int i = 0; i < 40; ++i)
        frames.push_back(MakeFrame(kRGBA8, 1920, 1080));
    // All forty are alive until here, so forty separate blocks come back at once; making and
    // dropping them one by one could reuse a single block.
    frames.clear();
    EXPECT_GT(FWY::testing::GetKeptHostFrameBytes(), 0u);
    EXPECT_LE(FWY::testing::GetKeptHostFrameBytes(), std::size_t(128) << 20);
    // Small frames are not kept.
    const std::size_t kept = FWY::testing::GetKeptHostFrameBytes();
    // The returned reference is a temporary, so the frame is gone at the end of this statement,
    // before the count is read again.
    MakeFrame(kRGBA8, 64, 64);
    EXPECT_EQ(FWY::testing::GetKeptHostFrameBytes(), kept);
}

TEST(FramewynHostFrame, BottomUpFrameHasNegativePitchAndTopRowLast)
{
    FrameRef frame = MakeFrame(kYUV420Planar8, 64, 32, false, true);
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    EXPECT_EQ(layout->GetRowBytes(), -64);
    size_t end = 0;
    for (int p = 0; p < layout->GetPlaneCount(); ++p) {
        const std::int32_t pitch = layout->GetPlaneRowBytes(p);
        ASSERT_LT(pitch, 0);
        // The plane pointer addresses the top row, which lies last in memory: for the 32 luma rows
        // it is 31 x 64 = 1984 bytes into the block. Adding the negative pitch moves down the
        // picture and back in memory.
        auto* top = static_cast<unsigned char*>(memory->GetPlaneData(p));
        // The bottom row is the plane's first row in memory, right after the previous plane.
        auto* bottom = top + std::ptrdiff_t(layout->GetPlaneHeight(p) - 1) * pitch;
        EXPECT_EQ(bottom, static_cast<unsigned char*>(memory->GetMemoryBlock()) + end);
        // The pitch is negated before the cast, as a negative value would become a huge size_t.
        // The sum runs 2048, 3072, 4096.
        end += size_t(-pitch) * layout->GetPlaneHeight(p);
    }
    EXPECT_EQ(end, memory->GetDataSize());
    // The frame's (address, pitch) pair is its top row with the negative pitch.
    EXPECT_EQ(memory->GetPixelData(), memory->GetPlaneData(0));
}

TEST(FramewynHostFrame, RefusesUnknownFormatsAndEmptySizes)
{
    FrameRef frame;
    const qivmediatypes::color::ColorSpace none;
    EXPECT_EQ(FWY::CreateVideoFrame(MakePixelFormat(0, 0x41424752), 16, 16, {}, none, false, false, frame),
              FWY::kResult_NotSupported);
    EXPECT_FALSE(frame);
    // Packed 4:2:0 has no layout.
    EXPECT_EQ(FWY::CreateVideoFrame(MakePixelFormat(0x00081800, 0), 16, 16, {}, none, false, false, frame),
              FWY::kResult_NotSupported);
    // A size of zero or less is an invalid argument, unlike a format without a layout, which is
    // unsupported.
    EXPECT_EQ(FWY::CreateVideoFrame(kRGBA8, 0, 16, {}, none, false, false, frame), FWY::kResult_InvalidArgument);
    EXPECT_EQ(FWY::CreateVideoFrame(kRGBA8, 16, -1, {}, none, false, false, frame), FWY::kResult_InvalidArgument);
    EXPECT_FALSE(frame);
}

TEST(FramewynHostFrame, CreationCanBeMadeToFail)
{
    // The switch stays on until it is turned off. The checks in between are EXPECTs, so a failure
    // still reaches the reset and does not spill into later tests.
    FWY::testing::SetFrameCreationFails(true);
    FrameRef frame;
    EXPECT_EQ(FWY::CreateVideoFrame(kRGBA8, 16, 16, {}, {}, false, false, frame), FWY::kResult_Failed);
    EXPECT_FALSE(frame);
    FWY::testing::SetFrameCreationFails(false);
    EXPECT_EQ(FWY::CreateVideoFrame(kRGBA8, 16, 16, {}, {}, false, false, frame), FWY::kResult_Success);
}

// Writes a value per plane and row into every row of the frame.
void FillRows(const FrameRef& frame)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    for (int p = 0; p < layout->GetPlaneCount(); ++p) {
        auto* top = static_cast<unsigned char*>(memory->GetPlaneData(p));
        // Values start at 1 and step by 50 per plane: a 32 x 16 picture gets 1 to 16, 51 to 58 and
        // 101 to 108, all distinct and none zero. GetPlaneWidth is used as a byte count, which
        // fits 8-bit planes only.
        for (int row = 0; row < layout->GetPlaneHeight(p); ++row)
            std::memset(top + std::ptrdiff_t(row) * layout->GetPlaneRowBytes(p), 1 + p * 50 + row,
                        layout->GetPlaneWidth(p));
    }
}

// The first byte of every row of every plane, top row first.
std::vector<unsigned char> RowStarts(const FrameRef& frame)
{
    qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess> layout(frame);
    qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess> memory(frame);
    std::vector<unsigned char> starts;
    for (int p = 0; p < layout->GetPlaneCount(); ++p) {
        auto* top = static_cast<unsigned char*>(memory->GetPlaneData(p));
        // Rows are walked from the top with the signed pitch, so frames of opposite row order give
        // the same list when their pictures agree.
        for (int row = 0; row < layout->GetPlaneHeight(p); ++row)
            starts.push_back(top[std::ptrdiff_t(row) * layout->GetPlaneRowBytes(p)]);
    }
    return starts;
}

TEST(FramewynHostCopy, CopiesEveryPlaneRowForRowWhateverTheRowOrder)
{
    FrameRef source = MakeFrame(kYUV420Planar8, 32, 16);
    FillRows(source);
    for (bool bottomUp : {false, true}) {
        FrameRef destination;
        // Cleared, so that no row matches before the copy: FillRows never writes zero in a frame
        // of this size.
        ASSERT_EQ(FWY::CreateVideoFrame(kYUV420Planar8, 32, 16, {}, Rec709(), true, bottomUp, destination),
                  FWY::kResult_Success);
        // The counter runs on across tests, so only its growth is compared.
        const std::size_t copies = FWY::testing::GetSuccessfulCopyCount();
        EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, destination, 3, {}), FWY::kResult_Success);
        EXPECT_EQ(RowStarts(destination), RowStarts(source)) << "bottomUp " << bottomUp;
        EXPECT_EQ(destination->GetColorSpace(), Rec709()); // the destination keeps its own
        EXPECT_EQ(FWY::testing::GetSuccessfulCopyCount(), copies + 1);
    }
}

TEST(FramewynHostCopy, RefusesFramesThatDoNotMatch)
{
    FrameRef source = MakeFrame(kRGBA8, 16, 16);
    // The format is checked apart from the size: a different size is an invalid argument, a format
    // pair without a conversion is unsupported.
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, MakeFrame(kRGBA8, 16, 8), 3, {}),
              FWY::kResult_InvalidArgument);
    // kRGBA8 is a layout of this test only: no pixel codec converts it.
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, MakeFrame(kRGBA32f, 16, 16), 3, {}),
              FWY::kResult_NotSupported);
    // Copying a frame onto itself is refused, as is an empty destination.
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, source, 3, {}), FWY::kResult_InvalidArgument);
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, FrameRef(), 3, {}), FWY::kResult_InvalidArgument);
    // Host frames are not GPU frames.
    EXPECT_EQ(FWY::GPUFrameManipulators::CopyFrame(source, MakeFrame(kRGBA8, 16, 16), 3, {}),
              FWY::kResult_NotSupported);
}

TEST(FramewynHostCopy, CopyCanBeMadeToFail)
{
    FrameRef source = MakeFrame(kRGBA8, 4, 4);
    FrameRef destination = MakeFrame(kRGBA8, 4, 4);
    // Both frames exist before the switch goes on, so the failure can come only from the copy. The
    // same pair then copies, which shows that the failed attempt left them usable.
    FWY::testing::SetFrameCopyFails(true);
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, destination, 3, {}), FWY::kResult_Failed);
    FWY::testing::SetFrameCopyFails(false);
    EXPECT_EQ(FWY::VideoFrameManipulators::CopyFrame(source, destination, 3, {}), FWY::kResult_Success);
}

TEST(FramewynLibrary, StartAndStopAreCountedAndLogged)
{
    // Calls logged by earlier tests would otherwise stand in front of the four expected ones.
    qivcore::testing::ClearLifecycleCalls();
    EXPECT_TRUE(FWY::Initialize());
    EXPECT_TRUE(FWY::Initialize());
    FWY::Shutdown();
    // Two starts need two stops: after the first stop one start is still open, so the library
    // stays up. The final check also relies on no other start being open when the test begins.
    EXPECT_TRUE(FWY::testing::IsLibraryInitialized());
    FWY::Shutdown();
    EXPECT_FALSE(FWY::testing::IsLibraryInitialized());
    // The log holds every call in order, including the second start and the first stop, which do
    // not change whether the library is up.
    const std::vector<std::string> expected{"FWY::Initialize", "FWY::Initialize", "FWY::Shutdown", "FWY::Shutdown"};
    EXPECT_EQ(qivcore::testing::GetLifecycleCalls(), expected);
}

} // namespace

// Preparing queued frames for drawing: the size limit, drawing format and deinterlacing of host
// frames, and the compute-scaled copy of GPU frames.
#include "StubVideoFrame.h"
#include "SurfaceTestFrames.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/TestControls.h"
#include "qivcore/TestControls.h"
#include "qivcore/allocator.h"

#include <gtest/gtest.h>

namespace VTLTest {
namespace {

using VTL::DirectXFrameDisplay;
using qivcore::geom::RectT;

// The BGRA pixel (x, y) of a host frame, counted from the picture's top.
Rgb HostPixel(const FrameRef& frame, int x, int y)
{
    // Both interfaces come from the same frame: one gives the pixel memory, the other the distance
    // in bytes from one row to the next.
    const auto memory = qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>::Query(frame.GetUnknown());
    const auto layout = qivcore::classref::InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>::Query(frame.GetUnknown());
    // A frame without host memory yields -1 in each channel, which no 8-bit pixel can hold, so a
    // comparison with an expected colour fails instead of a null pointer being read.
    if (!memory || !layout)
        return {-1, -1, -1};
    const auto* row = static_cast<const std::uint8_t*>(memory->GetPixelData()) +
                      static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
    // The bytes lie in the order blue, green, red: for x = 5, red is read from byte 22 of the row,
    // green from 21 and blue from 20.
    return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
}

// Gives each test a 64 x 36 popup. The tests make the display themselves, because its compute
// device differs: the DirectX context's own for host frames, an OpenCL one for the compute-scaled
// copy.
class FramePreparationTest : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        window = std::make_unique<RegisteredPopup>(0, 0, 64, 36);
    }
    // The debug entry is cleared here, so that a failed assertion, which leaves the test early,
    // cannot carry it into the next one. The display goes before the window whose handle it was
    // initialized with.
    void TearDown() override
    {
        qivcore::testing::ClearDebugEntry("VTL.DirectX.ForceComputeScale");
        display.reset();
        window.reset();
        DirectXSurfaceTest::TearDown();
    }
    void MakeDisplay(const std::shared_ptr<KSM::Device>& device)
    {
        display = std::make_unique<DirectXFrameDisplay>();
        ASSERT_EQ(display->Initialize(window->Handle(), device, false), 0);
    }
    // Needs MakeDisplay first. source is both input and result: preparation may rewrite it to fit
    // the frame it returns, so callers pass a variable of their own.
    FrameRef Prepare(const FrameRef& frame, std::uint32_t fieldDisplay, qivmediatypes::RenderQuality quality,
                     RectT<float>& source)
    {
        RectT<float> view{0, 0, 1, 1};
        return display->PrepareVideoFrameForDisplay(frame, {0, 0, 64, 36}, fieldDisplay, quality, source, view);
    }

    std::unique_ptr<RegisteredPopup> window;
    std::unique_ptr<DirectXFrameDisplay> display;
};

TEST_F(FramePreparationTest, HostFramesAreLimitedTo16384PixelsASideKeepingTheirShape)
{
    MakeDisplay(VTL::DirectXContext::FindKSMDevice(VTL::DirectXContext::GetInstance(true)->GetD3D12Device()));
    // The longer side is brought to 16384 and the other follows by the same factor, rounded to
    // nearest: 100 x 20000 gives 100 * 16384 / 20000 = 81.92, so 82, and 16385 x 100 gives 99.99,
    // so 100. Cutting off the fraction would fail both rows.
    const struct {
        int width, height;
        int preparedWidth, preparedHeight;
    } cases[] = {
        {32768, 16384, 16384, 8192},
        {16384, 16384, 16384, 16384},
        {16385, 100, 16384, 100},
        {100, 20000, 82, 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // No pixels: only the frames' sizes are looked at.
        const FrameRef frame(
            qivcore::allocator::MakeShared<StubFrame>(qivmediatypes::kPixelFormat_BGRA_4444_8u, c.width, c.height));
        RectT<float> source{0, 0, 1, 1};
        const FrameRef prepared = Prepare(frame, 2, 1, source);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->GetWidth(), c.preparedWidth);
        EXPECT_EQ(prepared->GetHeight(), c.preparedHeight);
        EXPECT_EQ(prepared->GetPixelFormat(), qivmediatypes::kPixelFormat_BGRA_4444_8u);
        const bool resized = c.preparedWidth != c.width || c.preparedHeight != c.height;
        // Checked both ways: a resized frame has to be a new one, and 16384 x 16384 has to come
        // back as the same frame, so the limit itself is still allowed.
        EXPECT_EQ(prepared == frame, !resized) << "a frame within the limit is not copied";
    }
}

TEST_F(FramePreparationTest, HostFramesAreDeinterlacedFromRenderQuality4)
{
    MakeDisplay(VTL::DirectXContext::FindKSMDevice(VTL::DirectXContext::GetInstance(true)->GetD3D12Device()));
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    // Even rows are white and odd rows black, with the upper field first, so field 0 is white and
    // field 1 black. The first two rows differ only in quality, which shows where deinterlacing
    // sets in.
    const struct {
        const char* name;
        std::uint32_t fieldDisplay;
        qivmediatypes::RenderQuality quality;
        bool deinterlaced;
        Rgb shown; // rows 0 and 1 when deinterlaced
    } cases[] = {
        {"quality 3 keeps both fields", 1, 3, false, {}},
        {"quality 4, field 1", 1, 4, true, black},
        {"quality 4, field 0", 0, 4, true, white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Already in its drawing format: not converted, only made writable and deinterlaced.
        const FrameRef frame = MakeBGRAFrame(64, 36, false, EvenRowsWhite, MVN::kFieldType_UpperFieldFirst);
        ASSERT_TRUE(frame);
        RectT<float> source{0, 0, 1, 1};
        const FrameRef prepared = Prepare(frame, c.fieldDisplay, c.quality, source);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->GetPixelFormat(), qivmediatypes::kPixelFormat_BGRA_4444_8u);
        EXPECT_EQ(prepared->GetHeight(), 36);
        // Without deinterlacing the frame comes back untouched: still marked interlaced, with the
        // white row 0 next to the black row 1.
        if (!c.deinterlaced) {
            EXPECT_EQ(prepared, frame);
            EXPECT_EQ(prepared->GetFieldType(), MVN::kFieldType_UpperFieldFirst);
            EXPECT_EQ(HostPixel(prepared, 5, 0), white);
            EXPECT_EQ(HostPixel(prepared, 5, 1), black);
            continue;
        }
        EXPECT_EQ(prepared->GetFieldType(), MVN::kFieldType_Progressive);
        // Rows 0 and 34 belong to the upper field, 1 and 17 to the lower. All four must have one
        // colour, so the rows of the other field have been replaced.
        for (int y : {0, 1, 17, 34})
            EXPECT_EQ(HostPixel(prepared, 5, y), c.shown) << "row " << y;
    }
}

TEST_F(FramePreparationTest, AnInterlacedHostFrameOfAnotherFormatIsCopiedIntoItsDrawingFormat)
{
    MakeDisplay(VTL::DirectXContext::FindKSMDevice(VTL::DirectXContext::GetInstance(true)->GetD3D12Device()));
    const struct {
        const char* name;
        std::uint32_t fieldDisplay;
        qivmediatypes::RenderQuality quality;
        MVN::FieldType preparedFieldType;
    } cases[] = {
        // Below quality 4 only the format changes; the fields stay as stored.
        {"quality 3", 1, 3, MVN::kFieldType_UpperFieldFirst},
        // Field 0 is the copy's progressive frame; field 1 is deinterlaced after the copy.
        {"quality 4, field 0", 0, 4, MVN::kFieldType_Progressive},
        {"quality 4, field 1", 1, 4, MVN::kFieldType_Progressive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stub = qivcore::allocator::MakeShared<StubFrame>(qivmediatypes::kPixelFormat_ARGB_4444_8u, 64, 36);
        stub->SetFieldType(MVN::kFieldType_UpperFieldFirst);
        const FrameRef frame(stub);
        RectT<float> source{0, 0, 1, 1};
        const FrameRef prepared = Prepare(frame, c.fieldDisplay, c.quality, source);
        ASSERT_TRUE(prepared);
        // Changing the format takes a new frame even at quality 3, where a frame already in BGRA
        // came back as itself in the test above.
        EXPECT_NE(prepared, frame);
        EXPECT_EQ(prepared->GetPixelFormat(), qivmediatypes::kPixelFormat_BGRA_4444_8u);
        EXPECT_EQ(prepared->GetWidth(), 64);
        EXPECT_EQ(prepared->GetHeight(), 36);
        EXPECT_EQ(prepared->GetFieldType(), c.preparedFieldType);
    }
}

TEST_F(FramePreparationTest, AComputeScaledCopyTakesTheSourcePixelsWithinTheFrame)
{
    const auto device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    if (!device || !device->IsInitialized())
        GTEST_SKIP() << "no OpenCL device";
    MakeDisplay(device);
    qivcore::testing::SetDebugEntry("VTL.DirectX.ForceComputeScale", "true");
    // Columns of 4-pixel stripes: x / 4 * 16 in red.
    const FrameRef host = MakeBGRAFrame(64, 36, false, [](int x, int) { return Rgb{x / 4 * 16, 0, 0}; });
    const FrameRef frame = FWY::GPUFrameManipulators::UploadFrameImmediate(
        device, host, qivmediatypes::kPixelFormat_4444_32f, 1, {0, 0, 0, 0});
    ASSERT_TRUE(frame);
    const struct {
        const char* name;
        RectT<float> source;
        bool withPixels;
    } cases[] = {
        // Pixels (48, 18, 32, 18) reach past the frame: (48, 18, 16, 18) is copied.
        {"partly outside", {0.75f, 0.5f, 0.5f, 0.5f}, true},
        // Nothing of the frame: the copy is asked for the empty rectangle, not for a negative one.
        {"wholly outside", {1.5f, 1.5f, 0.5f, 0.5f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because Prepare writes to it and the table is const.
        RectT<float> source = c.source;
        const FrameRef prepared = Prepare(frame, 2, 1, source);
        ASSERT_TRUE(prepared);
        // The copy already holds just the chosen part, so the source becomes the whole of it;
        // keeping the old rectangle would crop a second time when drawing.
        EXPECT_EQ(source, (RectT<float>{0, 0, 1, 1}));
        // The scaled copy fills the view.
        EXPECT_EQ(prepared->GetWidth(), 64);
        EXPECT_EQ(prepared->GetHeight(), 36);
        if (!c.withPixels)
            continue;
        // Its columns come from x 48 to 63 of the frame only.
        const FrameRef back = FWY::GPUFrameManipulators::ReadBackFrame(
            prepared, qivmediatypes::kPixelFormat_BGRA_4444_8u, prepared->GetRect(), {1, 1},
            MVN::kFieldType_Progressive, 1, false, qivmediatypes::kPixelFormat_Invalid, {}, {});
        ASSERT_TRUE(back);
        // The 16 copied columns are stretched over 64. The left edge shows column 48, red 48 / 4 *
        // 16 = 192, and the right edge column 63, red 240. Column 47 has red 176, so mixing much
        // of it into the left edge would exceed the tolerance of 2.
        EXPECT_NEAR(HostPixel(back, 0, 18).r, 12 * 16, 2);
        EXPECT_NEAR(HostPixel(back, 63, 18).r, 15 * 16, 2);
    }
}

} // namespace
} // namespace VTLTest

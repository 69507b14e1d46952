/*
 * Checks the two ways DrawTransparencyGrid paints a checkerboard: a GPU kernel that renders a
 * frame, and one plain fill per cell. The fixture supplies an OpenCL device, and its DrawGrid
 * sends one grid through a drawing session and collects the frames the surface was asked to draw.
 * The main test copies such a frame back with ReadBack, decodes 16-bit pixels with HalfToFloat and
 * compares each pixel with the expected pattern. The others cover a rebuilt device context,
 * acceleration switched off, and devices that cannot load the kernel.
 */
#include "DrawingTestSupport.h"

#include "PixelFormats.h"
#include "TransparencyGrid.h"
#include "Vistrel/DrawingSession.h"
#include "Vistrel/FrameBackgrounds.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>

namespace VTLTest {
namespace {

// IEEE half to float, for the 16-bit frames.
float HalfToFloat(std::uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    // A zero exponent field marks zero and the subnormals, worth mantissa * 2^-24. Otherwise the
    // hidden bit 0x400 is added and 25 subtracted, the bias of 15 plus the 10 mantissa bits:
    // 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.
    float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

// The bytes of a GPU frame on an OpenCL device, read through the device's own queue.
std::vector<std::uint8_t> ReadBack(KSM::Device& device, const InterfaceRef<MVN::IVideoFrame>& frame)
{
    using ReadBuffer = std::int32_t(__stdcall*)(void*, void*, std::uint32_t, std::size_t, std::size_t, void*,
                                                std::uint32_t, const void*, void*);
    const HMODULE openCL = LoadLibraryW(L"OpenCL.dll");
    // Looked up at run time, so this helper needs no OpenCL library at link time. A missing
    // library or function gives an empty result, which the caller must treat as failure.
    const auto read = openCL ? reinterpret_cast<ReadBuffer>(GetProcAddress(openCL, "clEnqueueReadBuffer")) : nullptr;
    const InterfaceRef<FWY::IGPUVideoFrameMemoryAccess> memory(frame);
    if (!read || !memory)
        return {};
    std::vector<std::uint8_t> bytes(memory->GetGPUBufferSize());
    // The third argument, 1, makes the read blocking, so bytes is filled before it is returned.
    // OpenCL requires queue and buffer to belong to the same context, hence the device's own
    // queue. A result of 0 is success.
    const std::int32_t result = read(device.GetComputeStream()->GetNativeHandle(), memory->GetGPUBuffer(), 1, 0,
                                     bytes.size(), bytes.data(), 0, nullptr, nullptr);
    return result == 0 ? bytes : std::vector<std::uint8_t>();
}

class TransparencyGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        if (!device_ || !device_->IsInitialized())
            GTEST_SKIP() << "no OpenCL device";
    }
    // One test switches acceleration off; left that way, later tests would get filled cells
    // instead of frames.
    void TearDown() override { MVN::testing::SetGPUAccelerationAvailable(true); }

    // Draws the checkerboard over area through a surface with the device; the frames it drew.
    std::vector<SurfaceCall> DrawGrid(const Rect& area, qivmediatypes::RenderQuality quality, float scaleFactor,
                                      std::vector<InterfaceRef<MVN::IVideoFrame>>* frames = nullptr)
    {
        SurfaceSetup setup;
        setup.view = Rect(0, 0, 64, 64);
        setup.scaleFactor = scaleFactor;
        setup.device = device_;
        auto surface = MakeSurface(setup);
        // Must be set before drawing, so that the frames are still there to read back once the
        // session has ended.
        surface->keepDrawnFrames = true;
        {
            VTL::DrawingSession session(SurfaceRef(surface));
            VTL::DrawTransparencyGrid(session, qivmediatypes::color::ColorSpace(), area, quality, true);
        }
        if (frames)
            *frames = surface->DrawnFrames();
        return surface->Calls("DrawVideoFrame");
    }

    std::shared_ptr<KSM::Device> device_;
};

TEST_F(TransparencyGridTest, KernelFillsTheFrameWithCellsThatReadBackRight)
{
    struct Case {
        qivmediatypes::RenderQuality quality;
        float scaleFactor;
    };
    // The first case gives cells of 8 in float pixels, since half floats need a quality below 3.
    // The second gives cells of 12, in half floats if the device prefers them.
    for (const Case c : {Case{3, 1.0f}, Case{2, 1.5f}}) {
        SCOPED_TRACE(c.quality);
        // 37 x 21 is a multiple of neither cell size, so the cells at the right and bottom are cut
        // short.
        const Rect area(3, 5, 37, 21);
        std::vector<InterfaceRef<MVN::IVideoFrame>> frames;
        const std::vector<SurfaceCall> draws = DrawGrid(area, c.quality, c.scaleFactor, &frames);
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(frames.size(), 1u);
        const InterfaceRef<MVN::IVideoFrame>& grid = frames[0];
        EXPECT_EQ(draws[0].source, VTL::kUnityView);
        EXPECT_EQ(draws[0].destination, VTL::kUnityView);
        EXPECT_EQ(draws[0].color, kBlack);
        EXPECT_TRUE(draws[0].convertToDisplay);
        EXPECT_EQ(grid->GetWidth(), area.width);
        EXPECT_EQ(grid->GetHeight(), area.height);
        // Source and destination are the whole view, so the origin alone carries the position of
        // the grid.
        EXPECT_EQ(grid->GetOrigin(), qivcore::geom::PointT<int>(area.left, area.top));

        const bool half = c.quality < 3 && device_->PrefersHalfFloatFrames();
        EXPECT_EQ(grid->GetPixelFormat(), half ? VTL::kRGBAHalfFloatFormat : VTL::kRGBAFloatFormat);
        const int cell = static_cast<int>(c.scaleFactor * 8.0);

        const std::vector<std::uint8_t> bytes = ReadBack(*device_, grid);
        ASSERT_FALSE(bytes.empty());
        // Rows may be padded, so the stride is taken from the frame and not computed as width *
        // pixelBytes.
        const int rowBytes = InterfaceRef<FWY::IVideoFrame2DPixelMemoryAccess>(grid)->GetRowBytes();
        const int pixelBytes = half ? 8 : 16;
        int wrong = 0;
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                const std::uint8_t* pixel = bytes.data() + static_cast<std::size_t>(y) * rowBytes + x * pixelBytes;
                float channels[4];
                for (int i = 0; i < 4; ++i) {
                    if (half) {
                        std::uint16_t h;
                        std::memcpy(&h, pixel + 2 * i, 2);
                        channels[i] = HalfToFloat(h);
                    } else {
                        std::memcpy(&channels[i], pixel + 4 * i, 4);
                    }
                }
                // Cell indices count from the frame's corner, not the view's. With cells of 8, x =
                // 8 and y = 0 add up to 1, which is grey; x = 8 and y = 8 add up to 2, which is
                // white. Grey is 204 / 255 = 0.8.
                const float expected = ((x / cell + y / cell) & 1) ? 204.0f / 255.0f : 1.0f;
                // The three colour channels are equal, so their order does not matter. The
                // tolerance covers the rounding of half floats, which hold 0.8 as about 0.7998.
                for (int i = 0; i < 3; ++i)
                    wrong += std::fabs(channels[i] - expected) > 0.002f;
                wrong += std::fabs(channels[3] - 1.0f) > 0.002f;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TransparencyGridTest, KernelIsReloadedOnlyWhenTheDeviceIdentityChanges)
{
    // An ASSERT, because the second draw shows nothing about reloading unless a kernel already ran
    // in the first context.
    ASSERT_EQ(DrawGrid(Rect(0, 0, 8, 8), 3, 1.0f).size(), 1u);
    ASSERT_TRUE(KSM::testing::RebuildNativeContext(*device_));
    // The cached kernel belonged to the old context; a stale one could not be launched.
    EXPECT_EQ(DrawGrid(Rect(0, 0, 8, 8), 3, 1.0f).size(), 1u);
}

TEST_F(TransparencyGridTest, WithoutGpuAccelerationTheCellsAreFilled)
{
    MVN::testing::SetGPUAccelerationAvailable(false);
    SurfaceSetup setup;
    // The device is still there, so the switch alone decides in favour of cells.
    setup.device = device_;
    auto surface = MakeSurface(setup);
    {
        VTL::DrawingSession session(SurfaceRef(surface));
        VTL::DrawTransparencyGrid(session, qivmediatypes::color::ColorSpace(), Rect(0, 0, 16, 8), 3, false);
    }
    EXPECT_EQ(Fills(*surface), std::vector<SurfaceCall>({Fill(kGridWhite, {0, 0, 8, 8}), Fill(kGridGrey, {8, 0, 8, 8})}));
    EXPECT_TRUE(surface->Calls("DrawVideoFrame").empty());
}

// A device whose framework has no such program draws nothing; the checkerboard is never
// replaced by cells then.
TEST(TransparencyGridFailureTest, ADeviceThatCannotLoadTheKernelLeavesTheAreaUnfilled)
{
    // Does not use the fixture, so it also runs where there is no OpenCL device. It does not set
    // the acceleration switch itself and depends on other tests turning it back on.
    for (const KSM::DeviceFramework framework : {KSM::DeviceFramework::CUDA, KSM::DeviceFramework::DirectX}) {
        SurfaceSetup setup;
        setup.device = KSM::testing::CreateTestDevice(framework);
        // Without a device, an unfilled area would say nothing about a kernel that fails to load.
        ASSERT_TRUE(setup.device);
        auto surface = MakeSurface(setup);
        {
            VTL::DrawingSession session(SurfaceRef(surface));
            VTL::DrawTransparencyGrid(session, qivmediatypes::color::ColorSpace(), Rect(0, 0, 16, 8), 3, false);
        }
        EXPECT_TRUE(Fills(*surface).empty());
        EXPECT_TRUE(surface->Calls("DrawVideoFrame").empty());
    }
}

} // namespace
} // namespace VTLTest

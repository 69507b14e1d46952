// A real DirectX surface bringing frames into the working colour space of an HDR output. Wine's
// outputs are all SDR, so the tests force the working space on the surface.
#include "StubVideoFrame.h"
#include "SurfaceTestFrames.h"

#include "Framewyn/FrameManipulators.h"
#include "Framewyn/Framewyn.h"
#include "Framewyn/TestControls.h"
#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Mervane/WorkingSpace.h"
#include "qivcore/allocator.h"
#include "qivcore/nullptrexception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace VTLTest {
namespace {

using qivmediatypes::color::ColorSpace;
using qivmediatypes::color::TransferFunction;
using Linear = std::array<double, 3>;

// Primaries in the order red, green, blue, then the D65 white point. The function-local static is
// built on first use and lives to the end of the process, so the returned reference stays valid.
const ColorSpace& SRGB()
{
    static const ColorSpace space("sRGB", {0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {0.3127, 0.3290},
                                  TransferFunction::SRGB);
    return space;
}

// ---- The conversion written out from the standards, independently of the converter.

// IEC 61966-2-1 decoding of an 8-bit sRGB value.
double DecodeSRGB(int value)
{
    const double v = value / 255.0;
    // Codes 0 to 10 take the linear branch, as 10 / 255 = 0.0392 is below the limit and 11 / 255 =
    // 0.0431 is above it. Code 128 gives ((0.502 + 0.055) / 1.055) ^ 2.4, about 0.216.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// SMPTE ST 2084 encoding of a luminance in cd/m2.
double EncodePQ(double nits)
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    // Negative light is clamped first, because pow of a negative base with a fractional exponent
    // is NaN.
    const double y = std::pow(std::max(nits, 0.0) / 10000.0, m1);
    // At 10000 cd/m2 y is 1 and c1 + c2 equals 1 + c3, so the result is 1. At 100 cd/m2 it is
    // about 0.508, and at 0 a tiny positive number rather than exactly 0.
    return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

// Linear BT.709 to linear BT.2020 (ITU-R BT.2087).
Linear To2020(const Linear& c)
{
    // Each row adds up to 1, so white and greys keep their values. Pure red (1, 0, 0) becomes the
    // first column, (0.6274, 0.0691, 0.0164).
    constexpr double m[3][3] = {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
    Linear out{};
    for (int row = 0; row < 3; ++row)
        out[row] = m[row][0] * c[0] + m[row][1] * c[1] + m[row][2] * c[2];
    return out;
}

// scRGB is linear light with the BT.709 primaries, which sRGB shares, so the decoded values are
// already the answer. It exists as a function to fit the same table column as HDR10.
Linear ScRGB(const Linear& c) { return c; }

// Linear 1.0, SDR white, is 100 cd/m2 in the PQ signal (the converter's documented reference).
Linear HDR10(const Linear& c)
{
    // The matrix holds for linear light only, so it has to run before the PQ encoding.
    const Linear wide = To2020(c);
    return {EncodePQ(100.0 * wide[0]), EncodePQ(100.0 * wide[1]), EncodePQ(100.0 * wide[2])};
}

// Pure primaries, a grey, black, white and two mixed colours. The number of entries is also the
// width of SRGBFrame, so adding a colour widens the frame and the tests that walk the list pick it
// up.
const std::vector<Rgb> kColours = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},  {128, 128, 128},
                                   {200, 100, 50},  {255, 255, 255}, {0, 0, 0},    {16, 235, 128}};

// Ignores the row, so all rows are alike and reading the top one is enough. Columns past the end
// wrap around: with eight colours, x = 9 gives entry 1, green.
Rgb ColourAt(int x, int) { return kColours[x % kColours.size()]; }

// Two rows with one column per test colour. The field type is a parameter so that a test can check
// that a conversion carries it over.
FrameRef SRGBFrame(MVN::FieldType fieldType = MVN::kFieldType_Progressive)
{
    return MakeBGRAFrame(static_cast<int>(kColours.size()), 2, false, ColourAt, fieldType, SRGB());
}

// Red, green, blue and alpha of the top row, read back without any colour conversion.
std::vector<std::array<float, 4>> TopRow(const FrameRef& frame)
{
    // Asks for 32-bit floats whatever the frame's own format, so 8-bit, half float and float
    // results are all compared by the same code.
    const FrameRef host = FWY::GPUFrameManipulators::ReadBackFrame(
        frame, qivmediatypes::kPixelFormat_4444_32f, frame->GetRect(), frame->GetPixelAspectRatio(),
        MVN::kFieldType_Progressive, 3, false, qivmediatypes::kPixelFormat_Invalid, ColorSpace(), {});
    std::vector<std::array<float, 4>> row;
    // A frame without memory access yields an empty row, which is why callers assert on the row
    // before indexing it.
    const auto memory = qivcore::classref::InterfaceRef<FWY::IVideoFrameMemoryAccess>::Query(host.GetUnknown());
    if (!memory)
        return row;
    // The float format stores blue, green, red, alpha.
    const auto* samples = static_cast<const float*>(memory->GetPixelData());
    // Reads just the first width * 4 samples, so the distance between rows does not matter. For x
    // = 1 red is sample 6, green 5, blue 4 and alpha 7.
    for (int x = 0; x < host->GetWidth(); ++x)
        row.push_back({samples[4 * x + 2], samples[4 * x + 1], samples[4 * x + 0], samples[4 * x + 3]});
    return row;
}

// Null for a frame that does not offer the completion interface, so comparing the result with a
// real device then fails instead of crashing.
std::shared_ptr<KSM::Device> DeviceOf(const FrameRef& frame)
{
    const auto completion =
        qivcore::classref::InterfaceRef<FWY::ICompletionEventVideoFrame>::Query(frame.GetUnknown());
    return completion ? completion->GetDevice() : nullptr;
}

bool IsHostFrame(const FrameRef& frame)
{
    return static_cast<bool>(qivcore::classref::InterfaceRef<FWY::IHostVideoFrame>::Query(frame.GetUnknown()));
}

// Looks for an exact label anywhere in the device's history. The history covers earlier work too,
// so clear it before the call under test when the absence of a label matters.
bool Took(const KSM::Device& device, const std::string& label)
{
    const std::vector<std::string> labels = KSM::testing::GetExclusiveAccessLabelHistory(device);
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Sets this one fact and leaves the other members of the override at their defaults.
void PreferHalfFloat(KSM::Device& device, bool prefers)
{
    KSM::testing::DeviceFactsOverride facts;
    facts.prefersHalfFloatFrames = prefers;
    KSM::testing::OverrideDeviceFacts(device, facts);
}

// A frame in GPU memory that does not name the device that holds it.
class DevicelessGPUFrame final : public StubFrame, public FWY::IGPUVideoFrame {
public:
    DevicelessGPUFrame() : StubFrame(qivmediatypes::kPixelFormat_4444_16f, 16, 9) {}
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        // With two base classes the interface part sits at its own address inside the object. The
        // cast adjusts the pointer; returning this as a void pointer would hand out the StubFrame
        // address.
        if (id == FWY::IGPUVideoFrame::kInterfaceID)
            return static_cast<FWY::IGPUVideoFrame*>(this);
        // Other interfaces get the stub's answer, so the frame claims GPU memory without adding
        // any way to reach a device.
        return StubFrame::QueryInterface(id);
    }
};

// Must equal the surface's own label letter for letter. The tests expect it on the surface's
// device even when the pixels are converted elsewhere.
constexpr char kConvertLabel[] = "VTL::DirectXSurface_Convert";
// Expected on the device that does the converting, which makes it the sign of the route a frame
// took.
constexpr char kOwnDeviceLabel[] = "VTL::DirectXSurface::ConvertFrameForAdvancedColor";

class AdvancedColorConversion : public DirectXSurfaceTest {
protected:
    // The copy failure switch is not tied to a fixture object, so it is reset here in case a test
    // ended before its own reset; otherwise later tests would inherit failing copies.
    void TearDown() override
    {
        FWY::testing::SetFrameCopyFails(false);
        DirectXSurfaceTest::TearDown();
    }

    // Reaches the concrete class for its testing and conversion methods. The cast is unchecked and
    // the reference owns nothing, so the surface must be a DirectXSurface and outlive the result.
    static VTL::DirectXSurface& Real(const SurfaceReference& surface)
    {
        return *static_cast<VTL::DirectXSurface*>(Private(surface).get());
    }

    // 16:9, like the 64 by 36 picture drawn below, which therefore fills it; (80, 45) is its
    // centre.
    RegisteredPopup window{0, 0, 160, 90};
};

TEST_F(AdvancedColorConversion, AHostFrameAtQualityThreeIsConvertedIn32BitFloatAndMatchesTheFormulas)
{
    struct Case {
        const char* name;
        const ColorSpace& workingSpace;
        // The expected encoding, given linear BT.709 light and returning the values the converted
        // pixels should hold.
        Linear (*encode)(const Linear&);
    };
    const Case cases[] = {
        {"scRGB output", MVN::WorkingSpace::OR709(), ScRGB},
        {"HDR10 output", MVN::WorkingSpace::OR2100PQ(), HDR10},
    };
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    const std::shared_ptr<KSM::Device> device = surface->GetComputeDevice();
    // Half floats are preferred on purpose: a 32-bit result then comes from quality 3 and not from
    // the device's preference.
    PreferHalfFloat(*device, true);
    const FrameRef frame = SRGBFrame();
    ASSERT_TRUE(frame);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same surface and frame serve both cases, so the second also shows that a newly
        // forced space replaces the first.
        Real(surface).ForceWorkingColorSpaceForTesting(c.workingSpace);
        FrameRef converted;
        ASSERT_EQ(Real(surface).ConvertFrameForAdvancedColor(frame, converted, 3, {}), 0);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->GetPixelFormat(), qivmediatypes::kPixelFormat_4444_32f);
        EXPECT_EQ(converted->GetColorSpace(), c.workingSpace);
        EXPECT_EQ(DeviceOf(converted), device);
        EXPECT_EQ(frame->GetColorSpace(), SRGB()) << "the frame passed was changed";

        const auto row = TopRow(converted);
        // Fatal on a mismatch, because the loop below indexes the row by colour.
        ASSERT_EQ(row.size(), kColours.size());
        for (std::size_t x = 0; x < kColours.size(); ++x) {
            const Rgb& in = kColours[x];
            // Grey 128 decodes to about 0.216 in each channel: scRGB expects that number, HDR10
            // the PQ code of 21.6 cd/m2, about 0.36.
            const Linear expected = c.encode({DecodeSRGB(in.r), DecodeSRGB(in.g), DecodeSRGB(in.b)});
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(row[x][channel], expected[channel], 2e-4) << in << ", channel " << channel;
            // Alpha must come through exactly; it is coverage, not light, so neither matrix nor
            // curve applies.
            EXPECT_EQ(row[x][3], 1.0f) << in;
        }
    }
}

// Where a frame is converted and in which format, on a surface showing HDR10.
TEST_F(AdvancedColorConversion, AFrameIsConvertedWhereItsPixelsAreInTheFormatItsRouteGives)
{
    // Where the frame's pixels are before the conversion.
    enum class On { Host, OtherDevice };
    // Where the converted pixels are expected. Host is the fallback when the surface's device
    // cannot take the frame.
    enum class Result { SurfaceDevice, OtherDevice, Host };
    struct Case {
        const char* name;
        On frameOn;
        // False builds the surface over the uninitialised device, which makes the upload fail.
        bool surfaceHoldsFrames;
        bool prefersHalfFloat;
        qivmediatypes::RenderQuality quality;
        Result convertedOn;
        qivmediatypes::PixelFormat format;
    };
    using namespace qivmediatypes;
    // On the surface's device, 16-bit floats need both the preference and a quality below 3;
    // otherwise 32-bit floats are expected. The other two routes keep the frame's 8-bit format,
    // whatever the preference says.
    const Case cases[] = {
        {"host frame, half floats preferred, quality 2", On::Host, true, true, 2, Result::SurfaceDevice,
         kPixelFormat_4444_16f},
        // Qualities compare as signed numbers.
        {"host frame, half floats preferred, quality -1", On::Host, true, true, -1, Result::SurfaceDevice,
         kPixelFormat_4444_16f},
        {"host frame, half floats preferred, quality 3", On::Host, true, true, 3, Result::SurfaceDevice,
         kPixelFormat_4444_32f},
        {"host frame, half floats preferred, quality 4", On::Host, true, true, 4, Result::SurfaceDevice,
         kPixelFormat_4444_32f},
        {"host frame, half floats not preferred, quality 1", On::Host, true, false, 1, Result::SurfaceDevice,
         kPixelFormat_4444_32f},
        {"frame of another device", On::OtherDevice, true, true, 1, Result::OtherDevice, kPixelFormat_BGRA_4444_8u},
        {"host frame, the upload gives nothing", On::Host, false, true, 1, Result::Host, kPixelFormat_BGRA_4444_8u},
    };
    const std::shared_ptr<KSM::Device> other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(other && other->IsInitialized());
    // A device without a native context holds no frames, so nothing can be uploaded to it.
    const std::shared_ptr<KSM::Device> empty = KSM::testing::CreateTestDevice(KSM::DeviceFramework::CUDA);
    ASSERT_FALSE(empty->IsInitialized());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceReference surface =
            c.surfaceHoldsFrames ? MakeSurface(window.Handle()) : VTL::DirectXSurface::Create(window.Handle(), empty);
        ASSERT_TRUE(surface);
        const std::shared_ptr<KSM::Device> device = surface->GetComputeDevice();
        // The label checks tell the two devices apart, so they would mean nothing if both were
        // one.
        ASSERT_NE(device, other);
        PreferHalfFloat(*device, c.prefersHalfFloat);
        Real(surface).ForceWorkingColorSpaceForTesting(MVN::WorkingSpace::OR2100PQ());
        // Not the default field type, so a conversion that dropped it and fell back to progressive
        // would be noticed.
        FrameRef frame = SRGBFrame(MVN::kFieldType_UpperFieldFirst);
        if (c.frameOn == On::OtherDevice)
            frame = FWY::GPUFrameManipulators::UploadFrameImmediate(other, frame, kPixelFormat_BGRA_4444_8u, 1, {});
        ASSERT_TRUE(frame);
        // Cleared after the set-up and the upload, so that the labels found below come from the
        // conversion alone.
        KSM::testing::ClearExclusiveAccessLabelHistory(*device);
        KSM::testing::ClearExclusiveAccessLabelHistory(*other);

        FrameRef converted;
        ASSERT_EQ(Real(surface).ConvertFrameForAdvancedColor(frame, converted, c.quality, {}), 0);
        ASSERT_TRUE(converted);
        // Fatal, as a frame handed back unchanged would make the comparisons with the source below
        // trivially true.
        ASSERT_NE(converted, frame);
        EXPECT_EQ(converted->GetPixelFormat(), c.format);
        EXPECT_EQ(converted->GetColorSpace(), MVN::WorkingSpace::OR2100PQ());
        EXPECT_EQ(converted->GetWidth(), frame->GetWidth());
        EXPECT_EQ(converted->GetHeight(), frame->GetHeight());
        EXPECT_EQ(converted->GetPixelAspectRatio(), frame->GetPixelAspectRatio());
        EXPECT_EQ(converted->GetFieldType(), MVN::kFieldType_UpperFieldFirst);
        EXPECT_TRUE(Took(*device, kConvertLabel));
        switch (c.convertedOn) {
        case Result::SurfaceDevice:
            EXPECT_EQ(DeviceOf(converted), device);
            EXPECT_TRUE(Took(*device, kOwnDeviceLabel));
            break;
        case Result::OtherDevice:
            EXPECT_EQ(DeviceOf(converted), other);
            EXPECT_TRUE(Took(*other, kOwnDeviceLabel));
            EXPECT_FALSE(Took(*device, kOwnDeviceLabel)) << "the frame was brought to the surface's device";
            break;
        case Result::Host:
            EXPECT_TRUE(IsHostFrame(converted));
            EXPECT_FALSE(Took(*device, kOwnDeviceLabel));
            break;
        }
        // Depth 0 on both devices means that each acquire was matched by a release, whichever
        // route was taken.
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device), 0);
        EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*other), 0);
        // Red stays the reddest channel: the pixels were converted, not only relabelled.
        const auto row = TopRow(converted);
        ASSERT_FALSE(row.empty());
        // The first column is pure red: 62.74 cd/m2 in the BT.2020 red channel, a PQ code of about
        // 0.46, against 1.0 if left unconverted. The margin leaves room for the 8-bit results,
        // whose steps are 1 / 255, about 0.004.
        EXPECT_NEAR(row[0][0], EncodePQ(100.0 * 0.6274), 0.01);
        // Each pass makes a new surface on the same window, so the old one is torn down first.
        Private(surface)->DestroySurface();
    }
}

TEST_F(AdvancedColorConversion, AFrameAlreadyInTheTargetSpaceIsAnsweredItselfWithoutTakingTheDevice)
{
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    const std::shared_ptr<KSM::Device> device = surface->GetComputeDevice();
    struct Case {
        const char* name;
        bool forceHDR10;
        FrameRef frame;
    };
    const Case cases[] = {
        {"HDR10 frame on an HDR10 output", true,
         MakeBGRAFrame(8, 2, false, ColourAt, MVN::kFieldType_Progressive, MVN::WorkingSpace::OR2100PQ())},
        // No working space on an SDR output: the target is the frame's own space.
        {"sRGB frame on an SDR output", false, SRGBFrame()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches set the space, so a case does not depend on what the one before it forced.
        if (c.forceHDR10)
            Real(surface).ForceWorkingColorSpaceForTesting(MVN::WorkingSpace::OR2100PQ());
        else
            Real(surface).ForceWorkingColorSpaceForTesting(std::nullopt);
        KSM::testing::ClearExclusiveAccessLabelHistory(*device);
        FrameRef converted;
        EXPECT_EQ(Real(surface).ConvertFrameForAdvancedColor(c.frame, converted, 3, {}), 0);
        // Compares the references, so an equal copy would not pass: the very same frame has to
        // come back.
        EXPECT_EQ(converted, c.frame);
        // No label at all, not merely the two named above, may have been recorded since the
        // history was cleared.
        EXPECT_TRUE(KSM::testing::GetExclusiveAccessLabelHistory(*device).empty());
    }
}

TEST_F(AdvancedColorConversion, FailuresLeaveTheOutputAsItWasAndGiveTheDevicesBack)
{
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    const std::shared_ptr<KSM::Device> device = surface->GetComputeDevice();
    Real(surface).ForceWorkingColorSpaceForTesting(MVN::WorkingSpace::OR2100PQ());
    const FrameRef before = SRGBFrame();

    // Starts out holding a frame, so a failure path that cleared or replaced the output would
    // show.
    FrameRef output = before;
    EXPECT_EQ(Real(surface).ConvertFrameForAdvancedColor(FrameRef(), output, 3, {}), VTL::GENERIC_FAILURE);
    EXPECT_EQ(output, before);

    // The upload and the host copy both fail: the copy's own code comes back.
    FWY::testing::SetFrameCopyFails(true);
    EXPECT_EQ(Real(surface).ConvertFrameForAdvancedColor(SRGBFrame(), output, 3, {}), FWY::kResult_Failed);
    // Switched off before the checks, so the rest of the test runs with working copies.
    FWY::testing::SetFrameCopyFails(false);
    EXPECT_EQ(output, before);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device), 0);

    const FrameRef deviceless(qivcore::allocator::MakeShared<DevicelessGPUFrame>());
    // This failure leaves by exception instead of a code, so the device has to be given back while
    // the stack unwinds; the depth check after it covers that.
    EXPECT_THROW(Real(surface).ConvertFrameForAdvancedColor(deviceless, output, 3, {}), qivcore::NullPtrException);
    EXPECT_EQ(output, before);
    EXPECT_EQ(KSM::testing::GetExclusiveAccessDepth(*device), 0);
    // Shows that the device was really taken during the test, so the zero depths mean it was given
    // back and not that it was never used.
    EXPECT_TRUE(Took(*device, kConvertLabel));
}

TEST_F(AdvancedColorConversion, WaitingForTheFramesOwnDeviceLeavesTheSurfaceToOtherThreads)
{
    const std::shared_ptr<KSM::Device> other = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(other);
    const SurfaceReference surface = MakeSurface(window.Handle());
    ASSERT_TRUE(surface);
    Real(surface).ForceWorkingColorSpaceForTesting(MVN::WorkingSpace::OR2100PQ());
    const FrameRef frame =
        FWY::GPUFrameManipulators::UploadFrameImmediate(other, SRGBFrame(), qivmediatypes::kPixelFormat_BGRA_4444_8u,
                                                        1, {});
    ASSERT_TRUE(frame);

    // Held by the test thread, so the drawing thread has to stop when its conversion asks for the
    // frame's device.
    other->AcquireExclusiveAccess("held by the test");
    Worker drawing([&] { DrawPicture(surface, frame); });
    // Long enough for the drawing to reach the conversion and wait there for the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Written by the asking thread and polled by this one, hence atomic.
    std::atomic<bool> answered{false};
    Worker asking([&] {
        surface->GetViewBounds(true);
        answered = true;
    });
    // A time limit turns a surface lock that is held too long into a failed expectation instead of
    // an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Saved before the device is released. Afterwards the asking thread can finish in either case,
    // so reading the flag later would prove nothing.
    const bool answeredWhileWaiting = answered;
    EXPECT_FALSE(drawing.Done()) << "the drawing did not wait for the frame's device";
    // Has to come before the joins: the drawing cannot end while the device is held, and joining
    // it first would hang the test.
    other->ReleaseExclusiveAccess();
    drawing.Join();
    asking.Join();
    EXPECT_TRUE(answeredWhileWaiting) << "the surface lock was held while waiting for the frame's device";
    EXPECT_TRUE(Took(*other, kOwnDeviceLabel));
    // The wait must end in a real conversion, not in the fallback that draws the frame as it came.
    EXPECT_EQ(CountTracesStartingWith("Failed to convert frame for advanced color"), 0);
    Private(surface)->DestroySurface();
}

// The surface's own OpenCL device keeps the converted frame drawable through the host route.
TEST_F(AdvancedColorConversion, DrawnFramesAreConvertedAndAFrameThatCannotBeIsDrawnAsItCame)
{
    const std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
    ASSERT_TRUE(device);
    const SurfaceReference surface = VTL::DirectXSurface::Create(window.Handle(), device);
    ASSERT_TRUE(surface);
    // Linear light drawn on an SDR output: mid grey comes out dark, so the conversion shows.
    Real(surface).ForceWorkingColorSpaceForTesting(MVN::WorkingSpace::OR709());
    const auto grey = [](int, int) { return Rgb{128, 128, 128}; };
    const FrameRef frame = MakeBGRAFrame(64, 36, false, grey, MVN::kFieldType_Progressive, SRGB());
    // 255 * 0.2159 is about 55.04, and adding 0.5 before the floor rounds it to 55, well away from
    // the unconverted 128.
    const int linearGrey = static_cast<int>(std::floor(255.0 * DecodeSRGB(128) + 0.5));

    DrawPicture(surface, frame);
    DrawPicture(surface, frame);
    EXPECT_EQ(ScreenAt(80, 45, {linearGrey, linearGrey, linearGrey}), (Rgb{linearGrey, linearGrey, linearGrey}));
    EXPECT_EQ(CountTracesStartingWith("Failed to convert frame for advanced color"), 0);

    DrawPicture(surface, FrameRef(), 2, [&](VTL::ISurfacePrivate& drawing) {
        // Turned on just around the draw call, so the rest of the drawing sequence runs with
        // working copies.
        FWY::testing::SetFrameCopyFails(true);
        drawing.DrawVideoFrame(frame, false, {0, 0, 1, 1}, VTL::FieldDisplay(2), 1, {0, 0, 1, 1}, {0, 0, 0}, nullptr,
                               {});
        FWY::testing::SetFrameCopyFails(false);
    });
    // Matches the whole trace, with the failure code printed as a signed 32-bit decimal, and
    // expects it once for the one failed draw.
    EXPECT_EQ(CountTraces("Failed to convert frame for advanced color, color may look shifted, err: " +
                          std::to_string(static_cast<std::int32_t>(FWY::kResult_Failed)) + "\r\n"),
              1);
    // The original 128 instead of 55: after a failed conversion the picture is still shown, with
    // its own values.
    EXPECT_EQ(ScreenAt(80, 45, {128, 128, 128}), (Rgb{128, 128, 128}));
    Private(surface)->DestroySurface();
}

} // namespace
} // namespace VTLTest

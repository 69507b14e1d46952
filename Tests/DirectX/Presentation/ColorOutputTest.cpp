// The frame display's choice of colour space, the output's bit depth and refresh rate, and the
// pacing of SDR-white queries, over Wine's SDR outputs with scripted descriptions.
#include "RecordingDxgi.h"
#include "SurfaceTestFrames.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Presentation/DirectXFrameDisplay.h"

#include "Hoxa/TestControls.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace VTL {

// Drives the display's static choices (colour space, bits per colour, refresh rate) and its
// SDR-white update against a ScriptedOutput wrapped around Wine's real output, so that a colour
// space or a failing description can be had without HDR hardware. The fixture finds the real
// output first, and Monitor then wraps it for each case. The white-level test also needs an
// initialised display, whose output, colour space and level it sets from outside through the
// access struct. Application type and debug entries are shared by the whole process, so tear-down
// has to undo them.
struct DirectXFrameDisplayTestAccess {
    // Puts the display on a given output and colour space without going through ChooseColorSpace,
    // so a test can switch between HDR and SDR at will.
    static void ShowOn(DirectXFrameDisplay& display, Microsoft::WRL::ComPtr<IDXGIOutput6> output,
                       std::uint32_t colorSpace)
    {
        display.ReplaceOutput(std::move(output));
        display.colorSpace_ = colorSpace;
    }
    // Hands out a reference, so the same accessor serves to plant a level before an update and to
    // read it afterwards.
    static float& SDRWhiteLevel(DirectXFrameDisplay& display) { return display.sdrWhiteLevel_; }
};

} // namespace VTL

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXFrameDisplay;
using VTL::DirectXFrameDisplayTestAccess;

constexpr char kPreferScRGB[] = "VTLEnableDirectX.EnableHDR.PreferFP16ScRGB";

class ColorOutputTest : public DirectXSurfaceTest {
protected:
    void SetUp() override
    {
        DirectXSurfaceTest::SetUp();
        window = std::make_unique<RegisteredPopup>(100, 100, 320, 180);
        // Must succeed before Monitor is called, since every scripted output wraps this one; a
        // failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(VTL::DirectXContext::GetInstance(true)->FindMostOverlappingOutput({100, 100, 320, 180}, real));
    }
    void TearDown() override
    {
        // The last row of the colour space table leaves application type 5 and the scRGB key set,
        // and both would carry over into later tests.
        Hoxa::testing::ResetApplicationInfo();
        qivcore::testing::ClearDebugEntry(kPreferScRGB);
        window.reset();
        DirectXSurfaceTest::TearDown();
    }
    // Wine's output, reporting the colour space given.
    ComPtr<ScriptedOutput> Monitor(DXGI_COLOR_SPACE_TYPE colorSpace) const
    {
        ComPtr<ScriptedOutput> scripted;
        // Attach takes over the raw pointer without adding a reference; plain assignment would add
        // one.
        scripted.Attach(new ScriptedOutput(real));
        scripted->colorSpace = colorSpace;
        return scripted;
    }

    std::unique_ptr<RegisteredPopup> window;
    ComPtr<IDXGIOutput6> real;
};

// Each row that expects 0 spoils one condition of the HDR10 rows at the end, so a choice that
// ignored that condition would return 12 or 1 instead. The numbers are DXGI colour space values: 0
// is gamma 2.2 with P709 primaries, 1 is linear scRGB, 12 is G2084 with P2020 primaries.
TEST_F(ColorOutputTest, HDRIsChosenOnlyWhenAllowedOnAnHDR10MonitorAndScRGBOnlyWhenPreferred)
{
    constexpr auto hdr10 = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    constexpr auto srgb = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
    enum class Output { None, Srgb, Hdr10, Unreadable };
    const struct {
        const char* name;
        int applicationType;
        bool hdrPreference;
        bool hdrDisplayFeature;
        Output output;
        bool preferScRGB;
        std::uint32_t expected;
    } cases[] = {
        // The beta feature is off in these tests: only application type 5 allows HDR.
        {"beta off, another application", 1, true, true, Output::Hdr10, false, 0},
        {"beta off, another application, key set", 0, true, true, Output::Hdr10, true, 0},
        {"no HDR preference", 5, false, true, Output::Hdr10, false, 0},
        {"display feature off", 5, true, false, Output::Hdr10, false, 0},
        {"no output", 5, true, true, Output::None, false, 0},
        {"SDR monitor", 5, true, true, Output::Srgb, false, 0},
        {"SDR monitor, key set", 5, true, true, Output::Srgb, true, 0},
        {"monitor not read", 5, true, true, Output::Unreadable, false, 0},
        {"HDR10 monitor", 5, true, true, Output::Hdr10, false, 12},
        {"HDR10 monitor, key set", 5, true, true, Output::Hdr10, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hoxa::testing::SetApplicationType(c.applicationType);
        // The entry lasts from row to row, so rows without the preference have to clear it
        // explicitly.
        if (c.preferScRGB)
            qivcore::testing::SetDebugEntry(kPreferScRGB, "true");
        else
            qivcore::testing::ClearDebugEntry(kPreferScRGB);
        // The None and Unreadable rows are built as HDR10 too, so their 0 can only come from the
        // absent output or the failed description, not from an SDR colour space.
        ComPtr<ScriptedOutput> monitor = Monitor(c.output == Output::Srgb ? srgb : hdr10);
        if (c.output == Output::Unreadable)
            monitor->descriptionFailure = DXGI_ERROR_INVALID_CALL;
        const ComPtr<IDXGIOutput6> output = c.output == Output::None ? nullptr : ComPtr<IDXGIOutput6>(monitor.Get());
        // Depends on the application type alone: it holds for type 5 even in rows where another
        // condition rules HDR out.
        EXPECT_EQ(DirectXFrameDisplay::IsHDRBetaEnabled(), c.applicationType == 5);
        EXPECT_EQ(DirectXFrameDisplay::ChooseColorSpace(output, c.hdrPreference, c.hdrDisplayFeature), c.expected);
    }
}

TEST_F(ColorOutputTest, BitsAndRefreshRateFallBackWhenTheOutputCannotBeRead)
{
    constexpr char bitsFailed[] = "[DirectX] Error: failed to get display bits per color.\r\n";
    constexpr char rateFailed[] = "[DirectX] Error: GetIDXGIOutputRefreshRate failed.\r\n";
    ComPtr<ScriptedOutput> tenBit = Monitor(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    tenBit->bitsPerColor = 10;
    ComPtr<ScriptedOutput> unreadable = Monitor(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    unreadable->descriptionFailure = DXGI_ERROR_INVALID_CALL;
    // Both kinds of description are refused, so neither the bits nor the rate can be read and both
    // must fall back in the same row.
    unreadable->plainDescriptionFailure = DXGI_ERROR_INVALID_CALL;
    // The window is on the first monitor, which the dummy X server runs at 85 Hz.
    const struct {
        const char* name;
        ComPtr<IDXGIOutput6> output;
        std::uint32_t bits;
        float rate;
        int bitsTraces;
        // The two queries differ without an output: the bits fall back to 8 with a trace, while
        // the rate becomes 0 silently. Only a refused description makes the rate trace its error.
        int rateTraces;
    } cases[] = {
        {"no output", nullptr, 8, 0.0f, 1, 0},
        {"ten bits", tenBit.Get(), 10, 85.0f, 0, 0},
        {"description refused", unreadable.Get(), 8, 0.0f, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Traces add up over the rows. The bits message comes in the first and the third row, so a
        // plain count would be 2 in the third; the difference is 1.
        const int bitsTraced = CountTraces(bitsFailed), rateTraced = CountTraces(rateFailed);
        EXPECT_EQ(DirectXFrameDisplay::GetBitsPerColor(c.output), c.bits);
        EXPECT_EQ(DirectXFrameDisplay::GetRefreshRate(c.output), c.rate);
        EXPECT_EQ(CountTraces(bitsFailed) - bitsTraced, c.bitsTraces);
        EXPECT_EQ(CountTraces(rateFailed) - rateTraced, c.rateTraces);
    }
}

TEST_F(ColorOutputTest, TheSDRWhiteLevelIsAskedAtMostOnceASecondOnHDRAndIs80NitsOnSDR)
{
    const auto display = std::make_unique<DirectXFrameDisplay>();
    ASSERT_EQ(display->Initialize(window->Handle(), VTL::DirectXContext::FindKSMDevice(
                                                        VTL::DirectXContext::GetInstance(true)->GetD3D12Device()),
                                  false),
              0);
    const ComPtr<ScriptedOutput> monitor = Monitor(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    // Colour space 12 puts the display on HDR, where the level is queried; the calls counted on
    // this monitor show when a query really happens.
    DirectXFrameDisplayTestAccess::ShowOn(*display, monitor, 12);
    // Wine answers no SDR white level: each query starts from the output's description and
    // leaves the level as it was.
    DirectXFrameDisplayTestAccess::SDRWhiteLevel(*display) = 200.0f;
    display->UpdateSDRWhiteLevel();
    EXPECT_EQ(monitor->plainDescriptionCalls, 1);
    display->UpdateSDRWhiteLevel();
    EXPECT_EQ(monitor->plainDescriptionCalls, 1) << "within a second of the query";
    EXPECT_EQ(DirectXFrameDisplayTestAccess::SDRWhiteLevel(*display), 200.0f) << "a failed query keeps the level";
    // Waits 100 ms longer than the one-second limit, so the next update is due for certain.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    display->UpdateSDRWhiteLevel();
    EXPECT_EQ(monitor->plainDescriptionCalls, 2) << "more than a second after the query";

    // Back on SDR: 80 nits at once, without asking; the next HDR frame asks again at once.
    DirectXFrameDisplayTestAccess::ShowOn(*display, monitor, 0);
    display->UpdateSDRWhiteLevel();
    EXPECT_EQ(DirectXFrameDisplayTestAccess::SDRWhiteLevel(*display), 80.0f);
    EXPECT_EQ(monitor->plainDescriptionCalls, 2);
    // Hardly any time has passed since the second query, yet the count goes from 2 to 3: the
    // update on SDR must have lifted the one-second wait. The query fails again, so the level
    // stays at the 80 set on SDR and does not return to 200.
    DirectXFrameDisplayTestAccess::ShowOn(*display, monitor, 1);
    display->UpdateSDRWhiteLevel();
    EXPECT_EQ(monitor->plainDescriptionCalls, 3);
    EXPECT_EQ(DirectXFrameDisplayTestAccess::SDRWhiteLevel(*display), 80.0f);
}

} // namespace
} // namespace VTLTest

// Colour space, bit depth, refresh rate and SDR white level of the output that shows the window.
#include "DirectXFrameDisplay.h"

#include "BetaFeatures.h"
#include "DebugFlag.h"

#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Hoxa/Hoxa.h"
#include "Mervane/WorkingSpace.h"
#include "qivappsupport/BetaFeature.h"
#include "qivcore/debug.h"

namespace VTL {

namespace {

// The values follow DXGI_COLOR_SPACE_TYPE: 0 is gamma 2.2 with BT.709 primaries, 1 is linear
// BT.709 and 12 is PQ with BT.2020 primaries. DirectXFrameDisplay.cpp tests 1 and 12 as plain
// numbers, so the two must change together.
constexpr std::uint32_t kColorSpaceSRGB = 0;
constexpr std::uint32_t kColorSpaceScRGB = 1;
constexpr std::uint32_t kColorSpaceHDR10 = 12;
// In scRGB the value 1.0 stands for 80 nits.
constexpr float kSDRWhiteNits = 80.0f;
constexpr std::int64_t kSDRWhiteQueryIntervalNs = 1000LL * 1000 * 1000;

} // namespace

// The feature is looked up once and kept for the life of the process, so a later change of it has
// no effect here.
bool DirectXFrameDisplay::IsHDRBetaEnabled()
{
    if (Hoxa::GetApplicationType() == 5)
        return true;
    static const bool enabled = qivappsupport::feature::IsFeatureEnabled(kEnableDirectXHDRFeature);
    return enabled;
}

// Falls back to sRGB whenever a condition is missing. Even scRGB needs a monitor that reports
// HDR10; the debug flag then chooses between the two.
std::uint32_t DirectXFrameDisplay::ChooseColorSpace(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output,
                                                    bool hdrPreference, bool hdrDisplayFeature)
{
    const bool allowed = IsHDRBetaEnabled() && hdrPreference && hdrDisplayFeature;
    const auto context = DirectXContext::GetInstance(false);
    if (!context || !output || !allowed)
        return kColorSpaceSRGB;
    std::uint32_t monitorColorSpace = 0;
    if (!context->GetMonitorColorSpace(output, monitorColorSpace) || monitorColorSpace != kColorSpaceHDR10)
        return kColorSpaceSRGB;
    return GetDebugFlag(qivcore::debug::DebugDatabase::Instance(), "VTLEnableDirectX.EnableHDR.PreferFP16ScRGB", false)
               ? kColorSpaceScRGB
               : kColorSpaceHDR10;
}

std::uint32_t DirectXFrameDisplay::GetBitsPerColor(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output)
{
    DXGI_OUTPUT_DESC1 description{};
    if (!output || FAILED(output->GetDesc1(&description))) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to get display bits per color.");
        return 8;
    }
    // Some systems answer 0: unknown, taken as 8.
    return description.BitsPerColor == 0 ? 8 : description.BitsPerColor;
}

// Returns 0 when the rate is unknown, so callers must not divide by it untested.
float DirectXFrameDisplay::GetRefreshRate(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output)
{
    const auto context = DirectXContext::GetInstance(false);
    if (!context || !output)
        return 0.0f;
    float hertz = 0.0f;
    if (!context->GetMonitorRefreshRate(output, hertz)) {
        VTL_DX_TRACE(5, "[DirectX] Error: GetIDXGIOutputRefreshRate failed.");
        return 0.0f;
    }
    return hertz;
}

bool DirectXFrameDisplay::IsAdvancedColorOutput() const
{
    return colorSpace_ == kColorSpaceScRGB || colorSpace_ == kColorSpaceHDR10;
}

// For sRGB it returns false and leaves out untouched.
bool DirectXFrameDisplay::GetWorkingColorSpace(qivmediatypes::color::ColorSpace& out) const
{
    if (colorSpace_ == kColorSpaceScRGB) {
        static const qivmediatypes::color::ColorSpace scRGB = MVN::WorkingSpace::OR709();
        out = scRGB;
        return true;
    }
    if (colorSpace_ == kColorSpaceHDR10) {
        out = MVN::WorkingSpace::OR2100PQ();
        return true;
    }
    return false;
}

void DirectXFrameDisplay::UpdateSDRWhiteLevel()
{
    if (!IsAdvancedColorOutput()) {
        // A stopped timer makes the first call after a return to advanced colour query at once.
        sdrWhiteTimer_.Stop();
        sdrWhiteLevel_ = kSDRWhiteNits;
        return;
    }
    // At most about one query a second: a call 0.4 s after the last query keeps the stored level.
    if (sdrWhiteTimer_.IsRunning() && sdrWhiteTimer_.NanosecondsSinceStart() <= kSDRWhiteQueryIntervalNs)
        return;
    // Restarted before the query, so a failed one also waits out the interval, and the previous
    // level stays in use meanwhile.
    sdrWhiteTimer_.Start();
    const auto context = DirectXContext::GetInstance(false);
    const Microsoft::WRL::ComPtr<IDXGIOutput6> output = CopyOutput();
    float nits = 0.0f;
    if (context && output && context->GetMonitorSDRWhiteLevel(output, nits)) {
        sdrWhiteLevel_ = nits;
        VTL_DX_TRACE(10, "[DirectX] Info: current sdr white level: " << nits);
    }
}

} // namespace VTL

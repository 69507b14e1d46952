// Colour spaces, buffer formats and HDR10 metadata of the swap chain. Wine presents only in sRGB
// and has no HDR metadata, so its refusals are tested as they are, and the recording swap chain
// stands in for a monitor that accepts HDR where the metadata itself is under test.
#include "SwapChainTestSupport.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace VTL {
namespace {

using Microsoft::WRL::ComPtr;
using VTLTest::CountTraces;
using VTLTest::CountTracesStartingWith;
using VTLTest::PopupWindow;

// The literal does not fit a signed 32-bit value, hence the cast; the result is negative, which is
// what marks an HRESULT as a failure.
constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);

class DirectXSwapChainColorRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests count trace lines, so the level has to let them through and the list has to
        // start empty.
        qivcore::testing::SetTraceLevel("Vistrel", 10);
        qivcore::testing::ClearTraces();
    }
};

// Builds the whole line, line end included, because CountTraces is given the full text here and
// not just its start. The value is an int, as the trace shows the number signed.
std::string UnsupportedWarning(int value)
{
    return "[DirectX] Warnning: unsupported color space '" + std::to_string(value) +
           "',  fall back to use DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709.\r\n";
}

TEST_F(DirectXSwapChainColorRules, OnlyTheNineRgbColorSpacesAreAccepted)
{
    for (std::uint32_t accepted : {0u, 1u, 2u, 3u, 12u, 14u, 17u, 20u, 21u})
        EXPECT_EQ(DirectXSwapChain::ValidateColorSpace(accepted), accepted);
    // Has to stand before the refused values, which add warnings with this very prefix.
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Warnning"), 0);

    // YCbCr spaces, a value past the table and one that reads negative as a signed value.
    const struct {
        std::uint32_t value;
        int traced;
    } refused[] = {{5, 5}, {4, 4}, {22, 22}, {0xFFFFFFFFu, -1}};
    // Each refused value has its own number in the text, so a count of 1 holds per case without
    // clearing the traces. 0xFFFFFFFF is traced as -1.
    for (const auto& c : refused) {
        EXPECT_EQ(DirectXSwapChain::ValidateColorSpace(c.value), 0u) << c.value;
        EXPECT_EQ(CountTraces(UnsupportedWarning(c.traced)), 1) << c.value;
    }
}

TEST_F(DirectXSwapChainColorRules, FormatFollowsColorSpacePreferenceAndOutputDepth)
{
    // Colour space 1 gets the float format whatever the preference and depth. The others get 10
    // bits when preferred or when the output has more than 8: {false, 0, 16} gives R10G10B10A2 and
    // {false, 12, 8} stays at R8G8B8A8.
    const struct {
        bool prefer10Bit;
        std::uint32_t colorSpace;
        std::uint32_t bits;
        DXGI_FORMAT format;
    } cases[] = {
        {false, 1, 8, DXGI_FORMAT_R16G16B16A16_FLOAT},  {true, 1, 10, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {false, 12, 8, DXGI_FORMAT_R8G8B8A8_UNORM},     {false, 12, 10, DXGI_FORMAT_R10G10B10A2_UNORM},
        {true, 0, 8, DXGI_FORMAT_R10G10B10A2_UNORM},    {false, 0, 8, DXGI_FORMAT_R8G8B8A8_UNORM},
        {false, 0, 16, DXGI_FORMAT_R10G10B10A2_UNORM},
        // An output that does not know its depth (Wine answers 0) counts as 8 bits.
        {false, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM},      {true, 0, 0, DXGI_FORMAT_R10G10B10A2_UNORM},
        // A refused colour space falls back to sRGB and follows the 8/10-bit rule.
        {false, 5, 8, DXGI_FORMAT_R8G8B8A8_UNORM},      {true, 22, 8, DXGI_FORMAT_R10G10B10A2_UNORM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectXSwapChain::ChooseFormat(c.prefer10Bit, c.colorSpace, c.bits), c.format)
            << c.prefer10Bit << " " << c.colorSpace << " " << c.bits;
}

TEST_F(DirectXSwapChainColorRules, MetadataDiffersInAnyOfItsTwelveValues)
{
    // Values in the units DXGI uses: chromaticities times 50000 (0.708 gives 35400) and mastering
    // luminances times 10000 (600 nits gives 6000000, 0.05 gives 500). The two light levels are
    // plain nits.
    DXGI_HDR_METADATA_HDR10 base{};
    base.RedPrimary[0] = 35400;
    base.RedPrimary[1] = 14600;
    base.GreenPrimary[0] = 8500;
    base.GreenPrimary[1] = 39850;
    base.BluePrimary[0] = 6550;
    base.BluePrimary[1] = 2300;
    base.WhitePoint[0] = 15635;
    base.WhitePoint[1] = 16450;
    base.MaxMasteringLuminance = 6000000;
    base.MinMasteringLuminance = 500;
    base.MaxContentLightLevel = 600;
    base.MaxFrameAverageLightLevel = 150;
    EXPECT_TRUE(DirectXSwapChain::IsSameHDRMetadata(base, base));

    // One change per field of the structure, in declaration order, so the index in a failure
    // message (0 to 11) tells which field the comparison ignores.
    const std::function<void(DXGI_HDR_METADATA_HDR10&)> changes[] = {
        [](auto& m) { m.RedPrimary[0]++; },    [](auto& m) { m.RedPrimary[1]++; },
        [](auto& m) { m.GreenPrimary[0]++; },  [](auto& m) { m.GreenPrimary[1]++; },
        [](auto& m) { m.BluePrimary[0]++; },   [](auto& m) { m.BluePrimary[1]++; },
        [](auto& m) { m.WhitePoint[0]++; },    [](auto& m) { m.WhitePoint[1]++; },
        [](auto& m) { m.MaxMasteringLuminance++; }, [](auto& m) { m.MinMasteringLuminance++; },
        [](auto& m) { m.MaxContentLightLevel++; },  [](auto& m) { m.MaxFrameAverageLightLevel++; },
    };
    int index = 0;
    for (const auto& change : changes) {
        // A fresh copy for each change, so exactly one value differs and no earlier change can
        // hide a field that is not compared.
        DXGI_HDR_METADATA_HDR10 other = base;
        change(other);
        EXPECT_FALSE(DirectXSwapChain::IsSameHDRMetadata(base, other)) << "value " << index;
        // Compared both ways round, as the answer must not depend on which side holds the larger
        // value.
        EXPECT_FALSE(DirectXSwapChain::IsSameHDRMetadata(other, base)) << "value " << index;
        ++index;
    }
}

// Gives each test a popup and the real output that popup lies on; the tests make their own swap
// chain. Scripted monitors wrap this output to answer with chosen luminances.
class DirectXSwapChainColor : public VTLTest::SwapChainTest {
protected:
    void SetUp() override
    {
        SwapChainTest::SetUp();
        window = std::make_unique<PopupWindow>(100, 100, 320, 180);
        // Uses the popup's own rectangle. An assertion, because the tests hand this output on to
        // the swap chain and to ScriptedOutput.
        ASSERT_TRUE(context->FindMostOverlappingOutput({100, 100, 320, 180}, output));
    }
    void TearDown() override
    {
        // The swap chain goes before the window it was made for, and both go before the base
        // fixture takes down what they were built on.
        swapChain.reset();
        window.reset();
        SwapChainTest::TearDown();
    }
    // Refers to the swap chain the factory made last, so it is usable only after a successful
    // Create. Switches set through it belong to that swap chain and have to be set again after
    // another Create.
    VTLTest::RecordingSwapChain& Recorded() { return *factory->lastSwapChain.Get(); }
    // The real output, with the primaries and luminances of the test's monitor.
    ComPtr<VTLTest::ScriptedOutput> MonitorWith(float maxLuminance)
    {
        DXGI_OUTPUT_DESC1 description{};
        description.RedPrimary[0] = 0.708f;
        description.RedPrimary[1] = 0.292f;
        description.GreenPrimary[0] = 0.170f;
        description.GreenPrimary[1] = 0.797f;
        description.BluePrimary[0] = 0.131f;
        description.BluePrimary[1] = 0.046f;
        description.WhitePoint[0] = 0.3127f;
        description.WhitePoint[1] = 0.3290f;
        description.MinLuminance = 0.05f;
        description.MaxLuminance = maxLuminance;
        ComPtr<VTLTest::ScriptedOutput> scripted;
        // Attach takes over the reference that new already holds; assigning the raw pointer would
        // add a second one that nobody releases.
        scripted.Attach(new VTLTest::ScriptedOutput(output));
        scripted->description = description;
        return scripted;
    }

    std::unique_ptr<PopupWindow> window;
    ComPtr<IDXGIOutput6> output;
    std::unique_ptr<DirectXSwapChain> swapChain;
};

// Create has to force the colour space: the wanted value 0 equals the initial one, so an unforced
// set would be skipped as unchanged and DXGI never told.
TEST_F(DirectXSwapChainColor, CreationSetsSrgbEvenThoughItIsTheInitialValue)
{
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 0), 0);
    EXPECT_EQ(Recorded().colorSpaceChecks, 1);
    EXPECT_EQ(Recorded().colorSpaceSets, 1);
    EXPECT_EQ(CountTraces("[DirectX] Info: swap chain color space updated: 0\r\n"), 1);
    EXPECT_EQ(swapChain->GetFormat(), DXGI_FORMAT_R8G8B8A8_UNORM);

    // Unforced, the same colour space (also one that falls back to it) reaches no DXGI call.
    EXPECT_EQ(swapChain->SetColorSpace(0, false), 0);
    // 5 is refused and becomes 0, which is already in use, so the check count stays at 1. The
    // forced call below repeats the check although nothing changed.
    EXPECT_EQ(swapChain->SetColorSpace(5, false), 0);
    EXPECT_EQ(Recorded().colorSpaceChecks, 1);
    EXPECT_EQ(swapChain->SetColorSpace(0, true), 0);
    EXPECT_EQ(Recorded().colorSpaceChecks, 2);
}

// An unsupported colour space is no error: Create and SetColorSpace still return 0, with a
// warning. The format follows the requested space all the same, so case 1 keeps the float format
// while the swap chain reports colour space 0.
TEST_F(DirectXSwapChainColor, WineRefusesPqAndScRgbAndTheSwapChainStaysSrgb)
{
    const struct {
        std::uint32_t colorSpace;
        DXGI_FORMAT format;
    } cases[] = {{12, DXGI_FORMAT_R8G8B8A8_UNORM}, {14, DXGI_FORMAT_R8G8B8A8_UNORM}, {1, DXGI_FORMAT_R16G16B16A16_FLOAT}};
    for (const auto& c : cases) {
        // Cleared per case, so the warning is counted for this swap chain alone.
        qivcore::testing::ClearTraces();
        // The assignment destroys the previous case's swap chain before Create is called for the
        // same window.
        swapChain = MakeSwapChain(window->Handle());
        ASSERT_EQ(swapChain->Create(false, c.colorSpace, 0), 0) << c.colorSpace;
        EXPECT_EQ(swapChain->GetFormat(), c.format) << c.colorSpace;
        EXPECT_EQ(swapChain->GetColorSpace(), 0u) << "a refused colour space is not in use: " << c.colorSpace;
        EXPECT_EQ(CountTraces("[DirectX] Warning: the desired color space '" + std::to_string(c.colorSpace) +
                              "' is not supported.\r\n"),
                  1);
        EXPECT_EQ(Recorded().colorSpaceSets, 0) << "nothing is set without present support";

        // In sRGB there is no metadata to give or to clear.
        EXPECT_EQ(swapChain->UpdateHDRMetadata(output, 1000.0f, 150.0f), 0);
        EXPECT_TRUE(Recorded().MetadataCalls().empty());
    }

    // A refusal after an accepted colour space keeps the accepted one.
    EXPECT_EQ(swapChain->SetColorSpace(12, false), 0);
    EXPECT_EQ(swapChain->GetColorSpace(), 0u);
}

// Unlike a plain lack of support, a failing DXGI call is returned as an error. Both the check and
// the set can fail, and after either one the colour space in use must still be 0.
TEST_F(DirectXSwapChainColor, FailedColorSpaceCallsAreReportedAndChangeNothing)
{
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    Recorded().checkColorSpaceFailure = kDeviceRemoved;
    EXPECT_EQ(swapChain->SetColorSpace(12, false), DIRECTX_D3D12_DEVICE_REMOVED);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: CheckColorSpaceSupport failed: "), 1);
    EXPECT_EQ(swapChain->GetColorSpace(), 0u);

    // Past a check that claims support, Wine's own SetColorSpace1 still refuses PQ.
    Recorded().checkColorSpaceFailure = S_OK;
    // Only the check is overruled; acceptColorSpaceSets stays untouched, so the set itself reaches
    // the real swap chain.
    Recorded().claimColorSpaceSupport = true;
    EXPECT_EQ(swapChain->SetColorSpace(12, false), GENERIC_FAILURE);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: SetColorSpace1 failed: "), 1);
    EXPECT_EQ(swapChain->GetColorSpace(), 0u);
}

TEST_F(DirectXSwapChainColor, WineHasNoHdrMetadataSoEveryAttemptFails)
{
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    // Both switches are needed to get into colour space 12 here: one passes the support check, the
    // other the set. The metadata answer is left alone, so that call shows the real refusal.
    Recorded().claimColorSpaceSupport = true;
    Recorded().acceptColorSpaceSets = true;
    ASSERT_EQ(swapChain->SetColorSpace(12, false), 0);

    // E_NOTIMPL from Wine: a failure, the metadata stays unset and the next update tries again.
    EXPECT_EQ(swapChain->UpdateHDRMetadata(output, 1000.0f, 150.0f), GENERIC_FAILURE);
    EXPECT_EQ(swapChain->UpdateHDRMetadata(output, 1000.0f, 150.0f), GENERIC_FAILURE);
    // Two calls for two equal updates: had the first failure been remembered as sent, the second
    // update would have been skipped as unchanged.
    EXPECT_EQ(Recorded().MetadataCalls().size(), 2u);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: set hdr metadata failed: "), 2);

    // Back in sRGB nothing was set, so nothing is cleared.
    ASSERT_EQ(swapChain->SetColorSpace(0, false), 0);
    EXPECT_EQ(swapChain->UpdateHDRMetadata(output, 1000.0f, 150.0f), 0);
    // Still 2, as the failed attempts left nothing to clear.
    EXPECT_EQ(Recorded().MetadataCalls().size(), 2u);
}

// The content light level is the smaller of the requested 1000 and the monitor's maximum: 600
// gives 600, 1500 gives 1000. The mastering luminance keeps the monitor's own value, so the second
// and third cases differ there although both have level 1000.
TEST_F(DirectXSwapChainColor, MetadataComesFromTheOutputAndIsSentOnlyWhenItChanges)
{
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    Recorded().claimColorSpaceSupport = true;
    Recorded().acceptColorSpaceSets = true;
    Recorded().metadataAnswer = S_OK;

    const struct {
        std::uint32_t colorSpace;
        float maxLuminance;
        UINT16 contentLevel;
    } cases[] = {{12, 600.0f, 600}, {12, 1500.0f, 1000}, {1, 1000.0f, 1000}};
    std::size_t calls = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(swapChain->SetColorSpace(c.colorSpace, false), 0);
        const ComPtr<VTLTest::ScriptedOutput> monitor = MonitorWith(c.maxLuminance);
        ASSERT_EQ(swapChain->UpdateHDRMetadata(monitor, 1000.0f, 150.0f), 0);
        // The same update again must succeed without another call; the count below grows by one
        // per case, not by two.
        ASSERT_EQ(swapChain->UpdateHDRMetadata(monitor, 1000.0f, 150.0f), 0);
        const auto sent = Recorded().MetadataCalls();
        ASSERT_EQ(sent.size(), ++calls) << "the same metadata twice is sent once: " << c.maxLuminance;
        const VTLTest::MetadataCall& call = sent.back();
        EXPECT_EQ(call.type, DXGI_HDR_METADATA_TYPE_HDR10);
        // The size of DXGI_HDR_METADATA_HDR10: eight 16-bit chromaticities, two 32-bit luminances
        // and two 16-bit light levels, 16 + 8 + 4 bytes.
        EXPECT_EQ(call.size, 28u);
        // Stops the test before the dereference below when the call carried no HDR10 data.
        ASSERT_TRUE(call.hdr10);
        const DXGI_HDR_METADATA_HDR10& m = *call.hdr10;
        EXPECT_EQ(m.MaxContentLightLevel, c.contentLevel);
        EXPECT_EQ(m.MaxFrameAverageLightLevel, 150);
        // The expected values are computed in float and cut off to integers, so a conversion that
        // rounds or works in double could differ by one.
        EXPECT_EQ(m.MaxMasteringLuminance, static_cast<UINT>(c.maxLuminance * 10000.0f));
        EXPECT_EQ(m.MinMasteringLuminance, static_cast<UINT>(0.05f * 10000.0f));
        EXPECT_EQ(m.RedPrimary[0], static_cast<UINT16>(0.708f * 50000.0f));
        EXPECT_EQ(m.RedPrimary[1], static_cast<UINT16>(0.292f * 50000.0f));
        EXPECT_EQ(m.GreenPrimary[1], static_cast<UINT16>(0.797f * 50000.0f));
        EXPECT_EQ(m.BluePrimary[0], static_cast<UINT16>(0.131f * 50000.0f));
        EXPECT_EQ(m.WhitePoint[0], static_cast<UINT16>(0.3127f * 50000.0f));
        EXPECT_EQ(m.WhitePoint[1], static_cast<UINT16>(0.3290f * 50000.0f));
    }
    // One trace per case, all with the same primaries because MonitorWith varies only the maximum
    // luminance. The second count, on the shorter prefix, rules out further traces with other
    // primaries.
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Info: set hdr metadata: \nRedPrimary: 35400 14600 (values normalized "
                                      "to 50000) \nGreenPrimary: "),
              3);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Info: set hdr metadata: \n"), 3);

    // Leaving HDR clears once; staying in sRGB clears no more.
    ASSERT_EQ(swapChain->SetColorSpace(0, false), 0);
    const ComPtr<VTLTest::ScriptedOutput> monitor = MonitorWith(1000.0f);
    EXPECT_EQ(swapChain->UpdateHDRMetadata(monitor, 1000.0f, 150.0f), 0);
    EXPECT_EQ(swapChain->UpdateHDRMetadata(monitor, 1000.0f, 150.0f), 0);
    const auto sent = Recorded().MetadataCalls();
    ASSERT_EQ(sent.size(), calls + 1);
    EXPECT_EQ(sent.back().type, DXGI_HDR_METADATA_TYPE_NONE);
    EXPECT_EQ(sent.back().size, 0u);
    EXPECT_EQ(CountTraces("[DirectX] Info: set hdr metadata: None.\r\n"), 1);
}

// The metadata counts as set until a clear succeeds. The three calls are the set, the clear that
// fails and the clear that is tried again.
TEST_F(DirectXSwapChainColor, FailedClearKeepsTheMetadataSetAndIsTriedAgain)
{
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    Recorded().claimColorSpaceSupport = true;
    Recorded().acceptColorSpaceSets = true;
    Recorded().metadataAnswer = S_OK;
    ASSERT_EQ(swapChain->SetColorSpace(12, false), 0);
    // This has to succeed first, since without metadata set the updates in sRGB would make no call
    // at all.
    ASSERT_EQ(swapChain->UpdateHDRMetadata(MonitorWith(600.0f), 1000.0f, 150.0f), 0);

    ASSERT_EQ(swapChain->SetColorSpace(0, false), 0);
    Recorded().metadataAnswer = E_NOTIMPL;
    EXPECT_EQ(swapChain->UpdateHDRMetadata(output, 1000.0f, 150.0f), GENERIC_FAILURE);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: clear hdr metadata failed: "), 1);
    Recorded().metadataAnswer = S_OK;
    EXPECT_EQ(swapChain->UpdateHDRMetadata(output, 1000.0f, 150.0f), 0);
    EXPECT_EQ(Recorded().MetadataCalls().size(), 3u);
}

// The swap chain is in sRGB, where an update with a readable output simply returns 0. The failures
// here therefore show that the output is checked and read before the colour space is considered.
TEST_F(DirectXSwapChainColor, MissingOrUnreadableOutputFailsBeforeAnythingElse)
{
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    EXPECT_EQ(swapChain->UpdateHDRMetadata(nullptr, 1000.0f, 150.0f), GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error: update hdr metadata failed, invalid dxgi output.\r\n"), 1);

    // The failure from reading the output is translated, not flattened: device removal and lack of
    // memory keep their own result codes, while E_FAIL becomes the generic one.
    const struct {
        HRESULT failure;
        ResultCode result;
    } cases[] = {{E_FAIL, GENERIC_FAILURE}, {kDeviceRemoved, DIRECTX_D3D12_DEVICE_REMOVED},
                 {E_OUTOFMEMORY, GENERIC_OUT_OF_MEMORY}};
    for (const auto& c : cases) {
        const ComPtr<VTLTest::ScriptedOutput> monitor = MonitorWith(600.0f);
        monitor->descriptionFailure = c.failure;
        EXPECT_EQ(swapChain->UpdateHDRMetadata(monitor, 1000.0f, 150.0f), c.result) << std::hex << c.failure;
    }
    // One trace per unreadable output; the null output above is reported with its own text and is
    // not among these three.
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: retrive dxgi output desc failed: "), 3);
    EXPECT_TRUE(Recorded().MetadataCalls().empty());
}

} // namespace
} // namespace VTL

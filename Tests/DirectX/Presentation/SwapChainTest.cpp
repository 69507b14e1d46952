// Creation, buffers, presents, resizes and the force-update requests of the swap chain, on Wine's
// DXGI through the recording factory.
#include "SwapChainTestSupport.h"

#include "BetaFeatures.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContextMessages.h"
#include "DirectX/Commands/DirectXTexture.h"

#include "Hoxa/TestControls.h"
#include "qivappsupport/TestControls.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>

namespace VTL {
namespace {

using Microsoft::WRL::ComPtr;
using VTLTest::CountTraces;
using VTLTest::CountTracesStartingWith;
using VTLTest::FindTrace;
using VTLTest::PopupWindow;
using VTLTest::SwapChainOptions;
using Clock = std::chrono::steady_clock;

// The cast turns the set top bit into the sign, which makes the value negative and so a failure
// for SUCCEEDED and FAILED.
constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);
const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const std::uint32_t kForceUpdate = VTL::SurfaceForceUpdateRequested::StaticMessageID();

// Tests reach the swap chain from two sides: through its own methods, and through the recording
// DXGI object underneath, which counts calls, keeps arguments and injects failures.
class DirectXSwapChainTest : public VTLTest::SwapChainTest {
protected:
    void TearDown() override
    {
        // Order matters: the swap chain refers to the window's handle and to the queue and factory
        // that the base class drops last.
        swapChain.reset();
        window.reset();
        SwapChainTest::TearDown();
    }
    void MakeWindow(int width, int height) { window = std::make_unique<PopupWindow>(200, 150, width, height); }
    // Refers to the swap chain the factory made last, so it needs a successful creation first and
    // must not be used once a test has cleared lastSwapChain.
    VTLTest::RecordingSwapChain& Recorded() { return *factory->lastSwapChain.Get(); }
    // The swap chain's present arguments of one present without vsync.
    std::pair<UINT, UINT> PresentArguments(bool vsync = false)
    {
        std::uint32_t next = 0;
        EXPECT_EQ(swapChain->Present(vsync, next), 0);
        const auto presents = Recorded().Presents();
        // The pair {99, 99} stands for "nothing was recorded". It equals no expected pair, so the
        // caller's comparison fails instead of back() being called on an empty list.
        return presents.empty() ? std::pair<UINT, UINT>{99, 99} : presents.back();
    }

    std::unique_ptr<PopupWindow> window;
    std::unique_ptr<DirectXSwapChain> swapChain;
};

TEST_F(DirectXSwapChainTest, BuffersAreSizedFromTheWindowAndNeverBelowEight)
{
    // The lower bound of 8 applies to width and height separately: a 5x600 window gets an 8x600
    // buffer, and 300x3 gets 300x8.
    const struct {
        int width, height;
        std::uint32_t bufferWidth, bufferHeight;
    } cases[] = {{640, 360, 640, 360}, {5, 600, 8, 600}, {0, 0, 8, 8}, {300, 3, 300, 8}};
    for (const auto& c : cases) {
        MakeWindow(c.width, c.height);
        swapChain = MakeSwapChain(window->Handle());
        std::uint32_t width = 0, height = 0;
        swapChain->GetSize(width, height);
        // Before Create the window has not been measured yet, and the size already reads as the
        // minimum.
        EXPECT_EQ(width, 8u);
        EXPECT_EQ(height, 8u);
        ASSERT_EQ(swapChain->Create(false, 0, 8), 0) << c.width << "x" << c.height;
        swapChain->GetSize(width, height);
        EXPECT_EQ(width, c.bufferWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.bufferHeight) << c.width << "x" << c.height;
        const D3D12_RESOURCE_DESC description = swapChain->GetCurrentBackBuffer()->GetDesc();
        EXPECT_EQ(description.Width, c.bufferWidth);
        EXPECT_EQ(description.Height, c.bufferHeight);
        // The view size stays that of the window even where the buffer was enlarged: 5 against a
        // buffer width of 8, or 0 for the empty window.
        EXPECT_EQ(swapChain->GetViewWidth(), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(swapChain->GetViewHeight(), static_cast<std::uint32_t>(c.height));
        swapChain.reset();
    }
    // One trace for each of the four swap chains made above.
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Info: SetEnableForceUpdateHack: 0"), 4);
}

TEST_F(DirectXSwapChainTest, OneNamedRenderTargetPerBufferAndTheDescriptionTraced)
{
    MakeWindow(640, 360);
    for (std::uint32_t count : {2u, 3u}) {
        for (bool tearing : {false, true}) {
            // The counts below are per combination, so traces of the previous swap chain must not
            // add to them.
            qivcore::testing::ClearTraces();
            SwapChainOptions options;
            options.bufferCount = count;
            options.tearingSupported = tearing;
            options.scaling = DXGI_SCALING_NONE;
            swapChain = MakeSwapChain(window->Handle(), options);
            ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
            EXPECT_EQ(swapChain->GetScaling(), DXGI_SCALING_NONE);

            std::set<ID3D12Resource*> resources;
            // As many presents as there are buffers visit each index once. The set then holds as
            // many distinct resources as buffers, which it would not if two textures shared one.
            for (std::uint32_t i = 0; i < count; ++i) {
                // Walking the buffers by presenting: each present moves to the next one.
                const std::shared_ptr<VTL::DirectXTexture> texture = swapChain->GetCurrentBackBuffer();
                ASSERT_TRUE(texture && texture->IsValid());
                EXPECT_EQ(texture->GetName(), L"Backbuffer[" + std::to_wstring(swapChain->GetCurrentBackBufferIndex()) + L"]");
                EXPECT_NE(texture->GetRenderTargetView().ptr, 0u);
                resources.insert(texture->GetD3D12Resource().Get());
                ASSERT_EQ(ClearAndPresent(*swapChain, kGrey), 0);
                // The texture was current before the present, so afterwards it has to be the
                // previous one; this compares the same object, not just an equal name.
                EXPECT_EQ(swapChain->GetPreviousBackBuffer(), texture) << "the one presented last";
            }
            EXPECT_EQ(resources.size(), count);

            // Tearing support adds 2048 to the flags: 64 + 2048 = 2112. The text stops at the
            // window handle, whose value differs from run to run.
            const std::string description = "Swapchain Desc:Width:640 Height:360 Format:28 Buffer Count:" +
                                            std::to_string(count) + " Flags:" + (tearing ? "2112" : "64") + " Hwnd:";
            EXPECT_EQ(CountTracesStartingWith(description), 1) << FindTrace("Swapchain Desc:");
            const std::string traced = FindTrace("Swapchain Desc:");
            // The 17 characters after the handle are compared apart from the prefix; the count
            // includes the leading space and the closing carriage return and line feed.
            EXPECT_EQ(traced.substr(traced.size() - 17), " Scaling Mode:1\r\n");
            EXPECT_NE(FindTrace("Swapchain creation: Command Queue info hasCommandQueue:")
                          .find(" commandQueueType:0 commandQueueFlags:0"),
                      std::string::npos);
            swapChain.reset();
        }
    }
}

TEST_F(DirectXSwapChainTest, PreviousBackBufferWrapsAroundToTheLastBuffer)
{
    MakeWindow(320, 180);
    swapChain = MakeCreatedSwapChain(window->Handle());
    ASSERT_TRUE(swapChain);
    // Walk to index 0 with three buffers; its previous one is index 2.
    for (int i = 0; i < 3 && swapChain->GetCurrentBackBufferIndex() != 0; ++i)
        ASSERT_EQ(ClearAndPresent(*swapChain, kGrey), 0);
    ASSERT_EQ(swapChain->GetCurrentBackBufferIndex(), 0u);
    ASSERT_TRUE(swapChain->GetPreviousBackBuffer());
    // Index 0 is the one place where subtracting 1 is not enough: the unsigned index would
    // underflow instead of reaching 2.
    EXPECT_EQ(swapChain->GetPreviousBackBuffer()->GetName(), L"Backbuffer[2]");
}

TEST_F(DirectXSwapChainTest, CreationFailuresAreTracedAndReturned)
{
    MakeWindow(320, 180);
    swapChain = MakeSwapChain(window->Handle());
    // The factory reports itself as outdated, which Create has to check before it asks DXGI for
    // anything; the creation counter and the missing description trace show that it did.
    factory->reportStale = true;
    EXPECT_EQ(swapChain->Create(false, 0, 8), GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to create swapchain: invalid factory\r\n"), 1);
    EXPECT_EQ(factory->swapChainsCreated, 0) << "no DXGI object before the factory check";
    EXPECT_EQ(CountTracesStartingWith("Swapchain Desc:"), 0);
    factory->reportStale = false;

    // A null factory takes the same path as a stale one, so the same message is now counted twice.
    DirectXSwapChain without(window->Handle(), nullptr, context->GetD3D12Device(), directQueue, true, false, false,
                             DXGI_SCALING_STRETCH, 3);
    EXPECT_EQ(without.Create(false, 0, 8), GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Error: Failed to create swapchain: invalid factory\r\n"), 2);

    const struct {
        HRESULT failure;
        ResultCode result;
    } failures[] = {{kDeviceRemoved, DIRECTX_D3D12_DEVICE_REMOVED}, {E_OUTOFMEMORY, GENERIC_OUT_OF_MEMORY},
                    {E_INVALIDARG, GENERIC_FAILURE}};
    // Each failure is injected at two stages, first when the DXGI swap chain is created and then
    // when the window association is made. Three codes give three traces per stage.
    for (const auto& f : failures) {
        factory->createFailure = f.failure;
        swapChain = MakeSwapChain(window->Handle());
        EXPECT_EQ(swapChain->Create(false, 0, 8), f.result);
        // The creation failure has to be cleared here, or the next Create would stop before it
        // reaches the association.
        factory->createFailure = S_OK;

        factory->associationFailure = f.failure;
        swapChain = MakeSwapChain(window->Handle());
        EXPECT_EQ(swapChain->Create(false, 0, 8), f.result);
        factory->associationFailure = S_OK;
    }
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: CreateSwapChainForHwnd failed: "), 3);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: MakeWindowAssociation failed: "), 3);

    // A swap chain that was never made refuses every later call instead of crashing.
    std::uint32_t next = 0;
    // The object tested here is the last of the loop: DXGI did create its swap chain and only the
    // window association failed. Create must not leave such a half-made one usable.
    EXPECT_EQ(swapChain->Present(false, next), GENERIC_FAILURE);
    EXPECT_EQ(swapChain->Resize(false, 0, 8, true), GENERIC_FAILURE);
    EXPECT_FALSE(swapChain->GetCurrentBackBuffer());
}

TEST_F(DirectXSwapChainTest, BufferFailureLeavesNoUsableBackBuffer)
{
    MakeWindow(320, 180);
    swapChain = MakeSwapChain(window->Handle());
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    Recorded().getBufferFailure = kDeviceRemoved;
    // The resize is forced because the window has not changed; without that the buffers would not
    // be fetched again and the injected failure would not be met.
    EXPECT_EQ(swapChain->Resize(false, 0, 8, true), DIRECTX_D3D12_DEVICE_REMOVED);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: GetBuffer from swap chain failed: "), 1);
    // DXGI resizes only after references to the old buffers are gone, so a failure after that
    // point leaves neither old nor new textures. Callers have to expect null here.
    EXPECT_FALSE(swapChain->GetCurrentBackBuffer());
    EXPECT_FALSE(swapChain->GetPreviousBackBuffer());

    Recorded().getBufferFailure = S_OK;
    Recorded().resizeFailure = E_OUTOFMEMORY;
    // With GetBuffer working again, the failure now comes one step earlier, in ResizeBuffers, and
    // leaves the same empty state.
    EXPECT_EQ(swapChain->Resize(false, 0, 8, true), GENERIC_OUT_OF_MEMORY);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: swap chain ResizeBuffers failed: "), 1);
    EXPECT_FALSE(swapChain->GetCurrentBackBuffer());

    Recorded().resizeFailure = S_OK;
    // A failed resize is not final: the same object recovers on the next successful one without
    // another Create.
    EXPECT_EQ(swapChain->Resize(false, 0, 8, true), 0);
    EXPECT_TRUE(swapChain->GetCurrentBackBuffer());
}

TEST_F(DirectXSwapChainTest, ResizeTouchesTheBuffersOnlyWhenSizeOrFormatChangedOrWhenForced)
{
    VTLTest::MessageRecorder messages;
    MakeWindow(320, 180);
    SwapChainOptions options;
    options.forceUpdateWorkaround = true;
    swapChain = MakeSwapChain(window->Handle(), options);
    ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
    // A raw pointer is enough to compare identity. A shared pointer kept here would hold on to a
    // back buffer, and DXGI refuses ResizeBuffers while one is still referenced.
    const VTL::DirectXTexture* before = swapChain->GetCurrentBackBuffer().get();

    // Unchanged: no DXGI resize, the same textures, no request; the windowed state is still read.
    Recorded().reportFullScreen = true;
    // Although no buffer is touched, this call is what picks up the full-screen state; the present
    // below therefore carries flags 0 instead of the tearing flag.
    EXPECT_EQ(swapChain->Resize(false, 0, 8, false), 0);
    EXPECT_EQ(Recorded().resizeCalls, 0);
    EXPECT_EQ(swapChain->GetCurrentBackBuffer().get(), before);
    EXPECT_EQ(messages.Count(kForceUpdate), 0);
    EXPECT_EQ(PresentArguments(), (std::pair<UINT, UINT>{0, 0})) << "no tearing in full-screen state";
    Recorded().reportFullScreen = false;

    const struct {
        int width, height;
        bool prefer10Bit;
        bool force;
        // Both numbers are running totals since creation. The fourth step repeats 3 and 2 because
        // nothing happens in it, and requests stay at 2 once forced resizes take over.
        int resizes;
        int requests;
        DXGI_FORMAT format;
    } steps[] = {
        {480, 270, false, false, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM},     // new size: remade, surfaces asked to redraw
        {480, 270, true, false, 2, 2, DXGI_FORMAT_R10G10B10A2_UNORM},   // new format
        {480, 270, true, true, 3, 2, DXGI_FORMAT_R10G10B10A2_UNORM},    // forced: remade, no request
        {480, 270, true, false, 3, 2, DXGI_FORMAT_R10G10B10A2_UNORM},   // nothing changed
        {600, 300, false, true, 4, 2, DXGI_FORMAT_R8G8B8A8_UNORM},      // forced and changed: still no request
    };
    for (const auto& s : steps) {
        // The window is moved first because Resize takes no size; it reads the window's.
        window->Place(200, 150, s.width, s.height);
        ASSERT_EQ(swapChain->Resize(s.prefer10Bit, 0, 8, s.force), 0);
        EXPECT_EQ(Recorded().resizeCalls, s.resizes) << s.width << " " << s.force;
        EXPECT_EQ(messages.Count(kForceUpdate), s.requests) << s.width << " " << s.force;
        EXPECT_EQ(swapChain->GetFormat(), s.format);
        std::uint32_t width = 0, height = 0;
        swapChain->GetSize(width, height);
        EXPECT_EQ(width, static_cast<std::uint32_t>(s.width));
        // This reference ends with the loop body, before the next step resizes the buffers.
        const auto texture = swapChain->GetCurrentBackBuffer();
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetDesc().Width, static_cast<std::uint64_t>(s.width));
        EXPECT_EQ(texture->GetDesc().Format, s.format);
        EXPECT_EQ(ClearAndPresent(*swapChain, kGrey), 0);
    }
    // Steps two and three both remake the buffers at 480x270 in the 10-bit format; step four has
    // the same values but changes nothing and adds no trace.
    EXPECT_EQ(CountTraces("[DirectX] Info: swap chain back buffers updated, width: 480, height: 270, format: 24\r\n"),
              2);

    // Destruction asks once more.
    swapChain.reset();
    // Two requests came from the unforced changes above, and the third from the destructor.
    EXPECT_EQ(messages.Count(kForceUpdate), 3);
}

TEST_F(DirectXSwapChainTest, PresentArgumentsFollowVsyncTearingAndTheSyncMode)
{
    // Comparisons with NaN are false, so a rate check written the wrong way round would let it
    // through; the expected result is the same as for an unknown rate.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // With the feature on, mode 2 takes at least 59 Hz and three buffers: 59.0 gives flags 0,
    // while 58.9, or 144 Hz with two buffers, stays in mode 0. Forced or requested vsync gives
    // interval 1 in either setting.
    const struct {
        const char* name;
        bool feature;
        bool tearing;
        bool vsyncForced;
        bool fullScreen;
        std::uint32_t buffers;
        float refreshRate;
        bool vsync;
        UINT interval;
        // 512 is the DXGI present flag that allows tearing. DXGI accepts it only with interval 0
        // and outside full-screen state, so no row combines it with either.
        UINT flags;
    } cases[] = {
        {"default, tearing", false, true, false, false, 3, 60.0f, false, 0, 512},
        {"default, full screen", false, true, false, true, 3, 60.0f, false, 0, 0},
        {"default, no tearing support", false, false, false, false, 3, 60.0f, false, 0, 0},
        {"default, vsync forced", false, true, true, false, 3, 60.0f, false, 1, 0},
        {"default, vsync asked", false, true, false, false, 3, 60.0f, true, 1, 0},
        {"mode 2 at 59 Hz with 3 buffers", true, true, false, false, 3, 59.0f, false, 0, 0},
        {"mode 0 at 58.9 Hz", true, true, false, false, 3, 58.9f, false, 0, 512},
        {"mode 0 with 2 buffers", true, true, false, false, 2, 144.0f, false, 0, 512},
        {"mode 0 at an unknown rate", true, true, false, false, 3, 0.0f, false, 0, 512},
        {"mode 0 at a rate that is no number", true, true, false, false, 3, kNaN, false, 0, 512},
        {"mode 0 in full screen", true, true, false, true, 3, 0.0f, false, 0, 0},
        {"mode 0 without tearing support", true, false, false, false, 3, 0.0f, false, 0, 0},
        {"mode 1 when vsync is forced", true, true, true, false, 3, 30.0f, false, 1, 0},
        {"vsync asked in mode 2", true, true, false, false, 3, 60.0f, true, 1, 0},
    };
    MakeWindow(320, 180);
    for (const auto& c : cases) {
        // The feature is set before the swap chain is made, so the whole life of the object runs
        // under one setting. The base TearDown removes the override.
        qivappsupport::testing::SetFeatureEnabled(VTL::kPresentSyncModeFeature, c.feature);
        SwapChainOptions options;
        options.tearingSupported = c.tearing;
        options.vsyncForced = c.vsyncForced;
        options.bufferCount = c.buffers;
        swapChain = MakeSwapChain(window->Handle(), options);
        ASSERT_EQ(swapChain->Create(false, 0, 8), 0) << c.name;
        EXPECT_EQ(swapChain->UpdateSyncMode(c.refreshRate), 0);
        // The state can be set only on the DXGI object that Create has just made, so an unforced
        // Resize follows to have it read again.
        Recorded().reportFullScreen = c.fullScreen;
        ASSERT_EQ(swapChain->Resize(false, 0, 8, false), 0);
        // The buffer is cleared without presenting, since the one present of this round is made by
        // PresentArguments with the row's vsync value.
        ASSERT_EQ(ClearCurrentBackBuffer(*swapChain, kGrey), 0);
        EXPECT_EQ(PresentArguments(c.vsync), (std::pair<UINT, UINT>{c.interval, c.flags})) << c.name;
        swapChain.reset();
    }
    // Five rows end in (0, 512): the default with tearing, 58.9 Hz, two buffers, the unknown rate
    // and NaN.
    EXPECT_EQ(CountTraces("[DirectX] Info: swap chain present(0, 512)\r\n"), 5);
}

TEST_F(DirectXSwapChainTest, SyncModeNoticeOnlyWhenTheModeChanges)
{
    MakeWindow(320, 180);
    swapChain = MakeCreatedSwapChain(window->Handle());
    ASSERT_TRUE(swapChain);
    // The rates map to modes 0, 2, 2, 0, 0, and the mode starts at 0. Only the steps to 60 and to
    // 30 change it, which makes two notices.
    for (float rate : {0.0f, 60.0f, 85.0f, 30.0f, 0.0f})
        EXPECT_EQ(swapChain->UpdateSyncMode(rate), 0);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Notice: swap chain sync mode updated to: "), 2);
    EXPECT_EQ(CountTraces("[DirectX] Notice: swap chain sync mode updated to: 2\r\n"), 1);
    EXPECT_EQ(CountTraces("[DirectX] Notice: swap chain sync mode updated to: 0\r\n"), 1);
}

TEST_F(DirectXSwapChainTest, PresentFailuresAreReportedAndLeaveTheIndex)
{
    MakeWindow(320, 180);
    swapChain = MakeCreatedSwapChain(window->Handle());
    ASSERT_TRUE(swapChain);
    const struct {
        HRESULT failure;
        ResultCode result;
    } cases[] = {{kDeviceRemoved, DIRECTX_D3D12_DEVICE_REMOVED},
                 {static_cast<HRESULT>(0x887A0007), DIRECTX_D3D12_DEVICE_RESET},
                 {E_OUTOFMEMORY, GENERIC_OUT_OF_MEMORY},
                 {static_cast<HRESULT>(0x887A0001), GENERIC_FAILURE}};
    for (const auto& c : cases) {
        const std::uint32_t index = swapChain->GetCurrentBackBufferIndex();
        // The queue signals its fence after a successful present so that the frame can be waited
        // for; a failed one has no frame, and the value must stay put.
        const std::uint64_t signalled = directQueue->GetLastSignalledValue();
        Recorded().presentFailure = c.failure;
        // 77 is no buffer index, so finding it unchanged proves that a failed present does not
        // write its output.
        std::uint32_t next = 77;
        EXPECT_EQ(swapChain->Present(false, next), c.result);
        EXPECT_EQ(next, 77u);
        EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), index);
        EXPECT_EQ(directQueue->GetLastSignalledValue(), signalled) << "no signal after a failed present";
    }
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: swap chain failed to present: "), 4);
    Recorded().presentFailure = S_OK;
    // The same swap chain presents again once DXGI stops failing, so the four errors left no
    // lasting state behind.
    EXPECT_EQ(ClearAndPresent(*swapChain, kGrey), 0);
}

TEST_F(DirectXSwapChainTest, BackgroundColourGoesToDxgiWhichWineRefuses)
{
    MakeWindow(320, 180);
    swapChain = MakeCreatedSwapChain(window->Handle());
    ASSERT_TRUE(swapChain);
    // No answer has been injected yet, so this is the real reply of Wine's DXGI.
    EXPECT_EQ(swapChain->SetBackgroundColor({0.25f, 0.5f, 1.0f, 1.0f}), GENERIC_FAILURE);
    EXPECT_EQ(CountTraces("[DirectX] Info: swapchain SetBackgroundColor: r: 0.25 g: 0.5 b: 1 a: 1\r\n"), 1);
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: IDXGISwapChain::SetBackgroundColor failed: "), 1);

    const struct {
        HRESULT answer;
        ResultCode result;
    } cases[] = {{S_OK, 0}, {kDeviceRemoved, DIRECTX_D3D12_DEVICE_REMOVED}, {E_OUTOFMEMORY, GENERIC_OUT_OF_MEMORY}};
    for (const auto& c : cases) {
        Recorded().backgroundAnswer = c.answer;
        EXPECT_EQ(swapChain->SetBackgroundColor({0.0f, 0.75f, 0.0f, 1.0f}), c.result);
        // The colour is recorded for the failing answers too, which shows that it was passed on
        // before the result was known.
        ASSERT_TRUE(Recorded().lastBackground);
        EXPECT_EQ(Recorded().lastBackground->g, 0.75f);
    }
    // One error from Wine's own refusal and two from the injected failures; S_OK adds none.
    EXPECT_EQ(CountTracesStartingWith("[DirectX] Error: IDXGISwapChain::SetBackgroundColor failed: "), 3);
}

TEST_F(DirectXSwapChainTest, ForceUpdateRequestsAtReleaseAndDestructionNeverForApplicationType1)
{
    VTLTest::MessageRecorder messages;
    MakeWindow(320, 180);
    // The third number is what one release asks for, and destruction asks for the same again. The
    // total therefore runs 2, 4, 4, 4 over the four rows.
    const struct {
        int applicationType;
        bool debugKeyOff;
        int perRelease;
    } cases[] = {{0, false, 1}, {2, false, 1}, {1, false, 0}, {0, true, 0}};
    int expected = 0;
    for (const auto& c : cases) {
        Hoxa::testing::SetApplicationType(c.applicationType);
        qivcore::testing::ClearDebugDatabase();
        if (c.debugKeyOff)
            qivcore::testing::SetDebugEntry("VTL.DirectX.NV.EnableForceUpdateHack", "false");
        // Wine's adapter names itself NVIDIA, so the workaround is on unless switched off.
        SwapChainOptions options;
        // The setting comes from the context, which looks at the application type and the debug
        // key; both have to be in place before this call.
        options.forceUpdateWorkaround = context->EnableForceUpdateHack();
        EXPECT_EQ(options.forceUpdateWorkaround, c.perRelease == 1) << c.applicationType;
        swapChain = MakeSwapChain(window->Handle(), options);
        ASSERT_EQ(swapChain->Create(false, 0, 8), 0);
        EXPECT_EQ(messages.Count(kForceUpdate), expected) << "creation asks nothing";

        // With true the buffers are dropped silently. The second call, with false, finds them
        // already gone and still sends the request.
        EXPECT_EQ(swapChain->ReleaseBackBuffers(true), 0);
        EXPECT_FALSE(swapChain->GetCurrentBackBuffer());
        EXPECT_EQ(messages.Count(kForceUpdate), expected);
        EXPECT_EQ(swapChain->ReleaseBackBuffers(false), 0);
        expected += c.perRelease;
        EXPECT_EQ(messages.Count(kForceUpdate), expected) << c.applicationType;
        swapChain.reset();
        expected += c.perRelease;
        EXPECT_EQ(messages.Count(kForceUpdate), expected) << "destruction, type " << c.applicationType;
    }
    EXPECT_EQ(CountTraces("[DirectX] Info: SetEnableForceUpdateHack: 1\r\n"), 2);
    EXPECT_EQ(CountTraces("[DirectX] Info: SetEnableForceUpdateHack: 0\r\n"), 2);
    // The recorder notes the thread of delivery, since the surfaces are to be told on the main
    // thread.
    for (const auto& m : messages.Messages())
        EXPECT_TRUE(m.onMainThread);
}

TEST_F(DirectXSwapChainTest, DestructionOffTheMainThreadWaitsForItAtMostTwoSeconds)
{
    VTLTest::MessageRecorder messages;
    MakeWindow(320, 180);
    SwapChainOptions options;
    options.forceUpdateWorkaround = true;
    swapChain = MakeCreatedSwapChain(window->Handle(), options);
    ASSERT_TRUE(swapChain);

    // The main thread (this one) waits for the display thread and runs no main-thread calls
    // meanwhile: the request gives up after its bound instead of holding both threads.
    std::unique_ptr<DirectXSwapChain> owned = std::move(swapChain);
    const Clock::time_point start = Clock::now();
    std::thread display([&owned] { owned.reset(); });
    display.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The lower bound sits just under two seconds to allow for timer inaccuracy, the upper one
    // leaves room for a slow machine while still ruling out an endless wait.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 4.0);
    // Giving up ends the wait but does not withdraw the request: it is still queued, as nothing
    // has been pumped so far.
    EXPECT_EQ(messages.Count(kForceUpdate), 0);

    // The broadcast still reaches the surfaces once the main thread gets to it.
    EXPECT_TRUE(VTLTest::PumpUntil([&] { return messages.Count(kForceUpdate) == 1; }, std::chrono::seconds(5)));
}

TEST_F(DirectXSwapChainTest, GpuThatStopsAnsweringEndsThePresentWaitWithAFailure)
{
    MakeWindow(320, 180);
    for (std::uint32_t buffers : {2u, 3u}) {
        qivcore::testing::ClearTraces();
        SwapChainOptions options;
        options.bufferCount = buffers;
        swapChain = MakeCreatedSwapChain(window->Handle(), options);
        ASSERT_TRUE(swapChain);

        // Stall the direct queue on a fence that nothing signals, as a hung GPU that reports no
        // removal would; a watchdog releases it in any case so the test cannot hang.
        ComPtr<ID3D12Fence> stall;
        ASSERT_EQ(context->GetD3D12Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(stall.GetAddressOf())),
                  S_OK);
        // This wait is on the GPU side: work submitted to the queue from here on stays pending
        // until the fence reaches 1, while the CPU carries on.
        ASSERT_EQ(directQueue->GetD3D12CommandQueue()->Wait(stall.Get(), 1), S_OK);
        std::atomic<bool> released{false};
        std::thread watchdog([&] {
            const Clock::time_point until = Clock::now() + std::chrono::seconds(40);
            while (!released && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Reached both when the test is done and when the 40 seconds are over, so the queue is
            // freed in either case.
            stall->Signal(1);
        });

        // Each buffer is free at once the first time; coming back to the first buffer waits for
        // the frame the stalled GPU never finishes.
        ResultCode result = 0;
        std::uint32_t presents = 0;
        const Clock::time_point start = Clock::now();
        // The loop ends at the first failure, or after buffers + 1 presents if none comes. With
        // two buffers, present 1 moves to the unused second buffer and present 2 returns to the
        // first and fails.
        while (result >= 0 && presents <= buffers) {
            std::uint32_t next = 0;
            result = swapChain->Present(false, next);
            ++presents;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Has to be set before the join, which would otherwise last until the watchdog's own time
        // is up. The thread also uses locals of this round, so it must end within it.
        released = true;
        watchdog.join();

        EXPECT_EQ(result, GENERIC_FAILURE) << buffers;
        EXPECT_EQ(presents, buffers) << "the present that comes back to the first buffer fails";
        EXPECT_LT(seconds, 20.0) << "bounded well before the watchdog";
        EXPECT_EQ(CountTraces("[DirectX] Error: failed to wait for next back buffer to be ready.\r\n"), 1);

        // Once the GPU answers again, presenting goes on.
        directQueue->WaitForIdle();
        EXPECT_EQ(ClearAndPresent(*swapChain, kGrey), 0);
        swapChain.reset();
    }
}

TEST_F(DirectXSwapChainTest, ReleaseDropsTheSwapChainAndLaterCallsAreRefused)
{
    MakeWindow(320, 180);
    swapChain = MakeCreatedSwapChain(window->Handle());
    ASSERT_TRUE(swapChain);
    // This reference keeps the DXGI object alive after Release, so that its count can still be
    // read.
    ComPtr<VTLTest::RecordingSwapChain> recorded = factory->lastSwapChain;
    factory->lastSwapChain.Reset();
    // AddRef returns the new count, so an AddRef and Release pair reads it without changing it. If
    // just this test and the swap chain hold the object, before is 3 and after is 2.
    const ULONG before = recorded->AddRef();
    recorded->Release();
    swapChain->Release();
    const ULONG after = recorded->AddRef();
    recorded->Release();
    EXPECT_EQ(after, before - 1) << "the swap chain let go of its reference";
    EXPECT_FALSE(swapChain->GetCurrentBackBuffer());
    std::uint32_t next = 0;
    EXPECT_EQ(swapChain->Present(false, next), GENERIC_FAILURE);
    // One trace, from Present; asking for the back buffer returned null without reporting an
    // error.
    EXPECT_EQ(CountTraces("[DirectX] Error: swap chain not created.\r\n"), 1);
}

} // namespace
} // namespace VTL

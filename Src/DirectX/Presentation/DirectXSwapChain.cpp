/*
 * Drives a flip-discard DXGI swap chain from creation to release. Creation picks a buffer format,
 * makes the chain, sets its colour space and wraps the buffers as textures. A present stores a
 * queue fence value for the buffer just shown, then waits on the value stored earlier for the
 * buffer that comes next. Fence values, textures and the current index all use DXGI's buffer
 * numbering, so they must stay in step. A resize waits for the GPU and drops the textures first,
 * since DXGI refuses to resize buffers that are still referenced.
 */
#include "DirectX/Presentation/DirectXSwapChain.h"

#include "BetaFeatures.h"
#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"
#include "Vistrel/MonitorsAndWindows.h"

#include "qivappsupport/BetaFeature.h"
#include "qivcore/allocator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// The two colour spaces that carry HDR metadata: linear light with BT.709 primaries and PQ with
// BT.2020 primaries. Only the first one also forces the float buffer format.
constexpr std::uint32_t kScRGB = DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709;
constexpr std::uint32_t kHDR10 = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
// Chromaticities are stored in steps of 1/50000, so a coordinate of 0.5 becomes 25000.
constexpr float kChromaticityScale = 50000.0f;
constexpr float kLuminanceScale = 10000.0f;

// A product of the metadata conversion, truncated toward zero into the field's range; what does
// not fit (a negative or absurd output description) is clamped instead of overflowing.
template <typename Field>
Field TruncateToField(float value)
{
    // Written as a negated comparison so that NaN also ends here; converting NaN to an integer is
    // undefined.
    if (!(value > 0.0f))
        return 0;
    // Must be >= and not >: the largest UINT, 4294967295, rounds up to 4294967296 as a float, and
    // that very value would overflow the cast below. For a UINT16 the limit of 65535 is exact.
    if (value >= static_cast<float>(std::numeric_limits<Field>::max()))
        return std::numeric_limits<Field>::max();
    return static_cast<Field>(value);
}

// Describes the output's own panel as the mastering display, while the content light levels come
// from the caller's limits.
DXGI_HDR_METADATA_HDR10 MakeHDR10Metadata(const DXGI_OUTPUT_DESC1& output, float maxContentLightLevel,
                                          float maxFrameAverageLightLevel)
{
    DXGI_HDR_METADATA_HDR10 metadata{};
    // Index 0 is the x coordinate and index 1 the y coordinate of each chromaticity.
    for (int i = 0; i < 2; ++i) {
        metadata.RedPrimary[i] = TruncateToField<UINT16>(output.RedPrimary[i] * kChromaticityScale);
        metadata.GreenPrimary[i] = TruncateToField<UINT16>(output.GreenPrimary[i] * kChromaticityScale);
        metadata.BluePrimary[i] = TruncateToField<UINT16>(output.BluePrimary[i] * kChromaticityScale);
        metadata.WhitePoint[i] = TruncateToField<UINT16>(output.WhitePoint[i] * kChromaticityScale);
    }
    metadata.MaxMasteringLuminance = TruncateToField<UINT>(output.MaxLuminance * kLuminanceScale);
    metadata.MinMasteringLuminance = TruncateToField<UINT>(output.MinLuminance * kLuminanceScale);
    // The smaller of the panel's peak and the caller's limit: a limit of 1000 gives 600 on a
    // 600-nit panel and 1000 on a 1500-nit one. Content light levels are whole nits, so no scale
    // is applied.
    const float contentLevel = output.MaxLuminance > maxContentLightLevel ? maxContentLightLevel : output.MaxLuminance;
    metadata.MaxContentLightLevel = TruncateToField<UINT16>(contentLevel);
    metadata.MaxFrameAverageLightLevel = TruncateToField<UINT16>(maxFrameAverageLightLevel);
    return metadata;
}

// Taking the array by reference keeps its length in the type, so only an x/y pair compiles.
void AppendPrimary(std::ostringstream& text, const char* name, const UINT16 (&xy)[2])
{
    text << name << xy[0] << " " << xy[1] << " (values normalized to 50000) \n";
}

// Prints the stored integers, after scaling and clamping, so the trace shows exactly what DXGI was
// given.
std::string DescribeHDR10Metadata(const DXGI_HDR_METADATA_HDR10& metadata)
{
    std::ostringstream text;
    text << "[DirectX] Info: set hdr metadata: \n";
    AppendPrimary(text, "RedPrimary: ", metadata.RedPrimary);
    AppendPrimary(text, "GreenPrimary: ", metadata.GreenPrimary);
    AppendPrimary(text, "BluePrimary: ", metadata.BluePrimary);
    AppendPrimary(text, "WhitePoint: ", metadata.WhitePoint);
    text << "MaxMasteringLuminance: " << metadata.MaxMasteringLuminance << " (values are 1/10000th of a nit) \n";
    text << "MinMasteringLuminance: " << metadata.MinMasteringLuminance << " (values are 1/10000th of a nit) \n";
    text << "MaxContentLightLevel: " << metadata.MaxContentLightLevel << "\n";
    text << "MaxFrameAverageLightLevel: " << metadata.MaxFrameAverageLightLevel;
    return text.str();
}

// Shared by all swap chains of the process, with S_OK meaning that nothing is pending. Atomic, so
// a setter on another thread cannot race with the present that takes it.
std::atomic<HRESULT> g_injectedPresentFailure{S_OK};

// Common failure exit of the calls that need a swap chain. Present also uses it when a buffer
// index lies outside the fence list.
ResultCode TraceNoSwapChain()
{
    VTL_DX_TRACE(5, "[DirectX] Error: swap chain not created.");
    return GENERIC_FAILURE;
}

} // namespace

// Only stores its arguments; DXGI is first reached in Create. Until then swapChain_ is null and
// Present and Resize answer with a failure.
DirectXSwapChain::DirectXSwapChain(HWND window, ComPtr<IDXGIFactory4> factory, ComPtr<ID3D12Device> device,
                                   std::shared_ptr<DirectXCommandQueue> directQueue, bool tearingSupported,
                                   bool vsyncForced, bool forceUpdateWorkaround, DXGI_SCALING scaling,
                                   std::uint32_t bufferCount)
    : window_(window),
      vsyncForced_(vsyncForced),
      tearingSupported_(tearingSupported),
      forceUpdateWorkaround_(forceUpdateWorkaround),
      scaling_(scaling),
      // Never 0: the buffer arithmetic divides by it, and a flip-model swap chain needs two.
      bufferCount_(bufferCount == 0 ? 2 : bufferCount),
      device_(std::move(device)),
      factory_(std::move(factory)),
      directQueue_(std::move(directQueue))
{
    VTL_DX_TRACE(7, "[DirectX] Info: SetEnableForceUpdateHack: " << (forceUpdateWorkaround_ ? 1 : 0));
}

DirectXSwapChain::~DirectXSwapChain()
{
    // Bounded: when the GPU does not answer, the buffers and the swap chain it may still present
    // from stay with the queue until it has passed them.
    if (directQueue_ && !directQueue_->WaitForIdle(DirectXCommandQueue::kGpuWaitLimitMs)) {
        // Members are destroyed in reverse order, so the textures drop their buffers before the
        // swap chain goes.
        struct Presented {
            Microsoft::WRL::ComPtr<IDXGISwapChain4> swapChain;
            std::vector<std::shared_ptr<DirectXTexture>> backBuffers;
        };
        directQueue_->DeferRelease(
            qivcore::allocator::MakeShared<Presented>(Presented{std::move(swapChain_), std::move(backBuffers_)}));
        // Leaves both members plainly empty after the moves, so the common release below touches
        // nothing that the queue now owns.
        swapChain_.Reset();
        backBuffers_.clear();
    }
    // Runs on both paths. When the textures have already gone to the queue, all that is left of it
    // is the force-update request.
    ReleaseBackBuffers(false);
    // The handle belongs to whoever fetched it from the swap chain, so releasing the chain would
    // not close it.
    if (frameLatencyWaitableObject_) {
        CloseHandle(frameLatencyWaitableObject_);
        frameLatencyWaitableObject_ = nullptr;
    }
    swapChain_.Reset();
    width_ = 0;
    height_ = 0;
}

// Needs a GPU that is already done with the buffers, since nothing here waits for it. The handle
// is nulled after closing, so the destructor that follows does not close it twice; it does repeat
// the force-update request.
void DirectXSwapChain::Release()
{
    ReleaseBackBuffers(false);
    if (frameLatencyWaitableObject_) {
        CloseHandle(frameLatencyWaitableObject_);
        frameLatencyWaitableObject_ = nullptr;
    }
    swapChain_.Reset();
}

// ---- Creation

void DirectXSwapChain::UpdateSize()
{
    // Negative sizes become 0 and anything below 8 becomes 8, so a 1920 x 0 view gives 1920 x 8. A
    // 0 must not reach DXGI: it would pick the window's size itself, and width_ and height_ would
    // no longer describe the buffers.
    const qivcore::geom::RectT<int> view = VTL::GetViewSize(window_);
    width_ = static_cast<std::uint32_t>(std::max(std::max(view.width, 0), 8));
    height_ = static_cast<std::uint32_t>(std::max(std::max(view.height, 0), 8));
}

// The order is fixed: the colour space and the buffers both need the swap chain. A failure stops
// at once and keeps what was already made, which the destructor then releases.
ResultCode DirectXSwapChain::Create(bool prefer10Bit, std::uint32_t colorSpace, std::uint32_t bitsPerColor)
{
    const DXGI_FORMAT format = ChooseFormat(prefer10Bit, colorSpace, bitsPerColor);
    if (const ResultCode result = CreateSwapChain(format); result < 0)
        return result;
    // Forced because colorSpace_ starts at 0, which is itself a valid colour space (full-range
    // gamma 2.2, BT.709). Without force, asking for that one would return early and never reach
    // DXGI.
    if (const ResultCode result = SetColorSpace(colorSpace, true); result < 0)
        return result;
    return CreateBackBuffers();
}

// Diagnostic only: without a queue it stays silent and leaves the outcome to the creation call.
void DirectXSwapChain::TraceCommandQueue() const
{
    const ComPtr<ID3D12CommandQueue> queue = directQueue_ ? directQueue_->GetD3D12CommandQueue() : nullptr;
    if (!queue)
        return;
    const D3D12_COMMAND_QUEUE_DESC description = GetQueueDesc(queue.Get());
    VTL_DX_TRACE(10, "Swapchain creation: Command Queue info"
                         << " hasCommandQueue:" << static_cast<const void*>(queue.Get())
                         << " commandQueueType:" << static_cast<int>(description.Type)
                         << " commandQueueFlags:" << static_cast<int>(description.Flags));
}

ResultCode DirectXSwapChain::CreateSwapChain(DXGI_FORMAT format)
{
    // A factory stops being current when the system's adapters change. This object cannot renew
    // it, so creation has to be tried again with a new factory.
    if (!factory_ || !factory_->IsCurrent()) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to create swapchain: invalid factory");
        return GENERIC_FAILURE;
    }
    UpdateSize();

    DXGI_SWAP_CHAIN_DESC1 description{};
    description.Width = width_;
    description.Height = height_;
    description.Format = format;
    description.Stereo = FALSE;
    // Flip-model swap chains do not take multisampled buffers.
    description.SampleDesc = {1, 0};
    description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    description.BufferCount = bufferCount_;
    description.Scaling = scaling_;
    description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    description.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    // SetMaximumFrameLatency and GetFrameLatencyWaitableObject below work only on a chain created
    // with this flag.
    description.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    // The tearing flag of a present is valid only when the chain was created with its counterpart
    // here. Resize reads these flags back and passes them on unchanged.
    if (tearingSupported_)
        description.Flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;

    TraceCommandQueue();
    VTL_DX_TRACE(10, "Swapchain Desc:"
                         << "Width:" << description.Width << " Height:" << description.Height
                         << " Format:" << description.Format << " Buffer Count:" << description.BufferCount
                         << " Flags:" << description.Flags << " Hwnd:" << static_cast<const void*>(window_)
                         << " Scaling Mode:" << description.Scaling);

    const ComPtr<ID3D12CommandQueue> queue = directQueue_ ? directQueue_->GetD3D12CommandQueue() : nullptr;
    ComPtr<IDXGISwapChain1> swapChain1;
    // Under Direct3D 12 the first argument is the command queue that presents are made on, not the
    // device.
    HRESULT hr = factory_->CreateSwapChainForHwnd(queue.Get(), window_, &description, nullptr, nullptr,
                                                  swapChain1.GetAddressOf());
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: CreateSwapChainForHwnd failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    // Keeps DXGI from switching to exclusive full screen by itself on Alt+Enter.
    hr = factory_->MakeWindowAssociation(window_, DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: MakeWindowAssociation failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    swapChain_.Reset();
    // The fourth interface version is needed for SetHDRMetaData.
    hr = swapChain1.As(&swapChain_);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: Adapt to IDXGISwapChain4 failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    // One frame fewer than there are buffers may be queued: 2 with three buffers, 1 with two.
    hr = swapChain_->SetMaximumFrameLatency(bufferCount_ - 1);
    if (FAILED(hr)) {
        VTL_DX_TRACE(7, "[DirectX] Error: IDXGISwapChain::SetMaximumFrameLatency failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }

    // Reached only when every DXGI call above succeeded, so the index, the handle, the fence list
    // and the format describe one working chain.
    currentBackBufferIndex_ = swapChain_->GetCurrentBackBufferIndex();
    frameLatencyWaitableObject_ = swapChain_->GetFrameLatencyWaitableObject();
    // One entry per buffer; 0 stands for a buffer that no present has signalled yet.
    fenceValues_.assign(bufferCount_, 0);
    format_ = format;
    return 0;
}

// Needs a live swapChain_. Position i in the list must be DXGI's buffer i, because the current
// index is used for both. A failure part way leaves a shorter list, and BackBufferAt answers empty
// for the missing positions.
ResultCode DirectXSwapChain::CreateBackBuffers()
{
    backBuffers_.clear();
    for (std::uint32_t i = 0; i < bufferCount_; ++i) {
        ComPtr<ID3D12Resource> resource;
        const HRESULT hr = swapChain_->GetBuffer(i, IID_PPV_ARGS(resource.GetAddressOf()));
        if (FAILED(hr)) {
            VTL_DX_TRACE(5, "[DirectX] Error: GetBuffer from swap chain failed: " << HResultErrorText(hr));
            return HResultToResultCode(hr);
        }
        auto texture = qivcore::allocator::MakeShared<DirectXTexture>(device_, std::move(resource),
                                                                      L"Backbuffer[" + std::to_wstring(i) + L"]");
        backBuffers_.push_back(texture);
        if (!texture->IsValid()) {
            VTL_DX_TRACE(5, "[DirectX] Error: failed to create back buffer texture.");
            return GENERIC_FAILURE;
        }
        if (const ResultCode result = texture->CreateViews(); result < 0) {
            VTL_DX_TRACE(5, "[DirectX] Error: failed to create views for texture.");
            return result;
        }
    }
    return 0;
}

// ---- Buffer release and resize

void DirectXSwapChain::RequestForceUpdate()
{
    if (!forceUpdateWorkaround_)
        return;
    // The request waits at most the context's bound for the main thread's broadcast, so a main
    // thread that is itself waiting for this thread cannot hold it for good.
    // Never makes the context: after shut-down there is no surface left to ask.
    if (const auto context = DirectXContext::GetInstance(false))
        context->RequestSurfaceForceUpdate();
}

// Drops only this object's references. A texture still held by a caller keeps its buffer alive and
// makes a following ResizeBuffers fail.
ResultCode DirectXSwapChain::ReleaseBackBuffers(bool skipForceUpdate)
{
    backBuffers_.clear();
    if (!skipForceUpdate)
        RequestForceUpdate();
    return 0;
}

ResultCode DirectXSwapChain::Resize(bool prefer10Bit, std::uint32_t colorSpace, std::uint32_t bitsPerColor, bool force)
{
    if (!swapChain_)
        return TraceNoSwapChain();
    // The size and format in use are read from DXGI, since UpdateSize below overwrites width_ and
    // height_ before the comparison.
    DXGI_SWAP_CHAIN_DESC description{};
    HRESULT hr = swapChain_->GetDesc(&description);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: swap chain GetDesc failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    const DXGI_FORMAT format = ChooseFormat(prefer10Bit, colorSpace, bitsPerColor);
    UpdateSize();

    BOOL fullScreen = FALSE;
    hr = swapChain_->GetFullscreenState(&fullScreen, nullptr);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: swap chain GetFullscreenState failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    // Refreshed even when the buffers turn out to need no change, because presents allow tearing
    // only while windowed.
    windowed_ = fullScreen == FALSE;

    // A changed format is enough to go on: at an unchanged 1920 x 1080, a move from 8-bit to
    // 10-bit output still remakes the buffers.
    if (!force && description.BufferDesc.Width == width_ && description.BufferDesc.Height == height_ &&
        description.BufferDesc.Format == format)
        return 0;

    // The buffers go: not while the GPU may still draw into them.
    if (!directQueue_->WaitForIdle(DirectXCommandQueue::kGpuWaitLimitMs)) {
        VTL_DX_TRACE(5, "[DirectX] Error: swap chain resize gave up waiting for the GPU.");
        return GENERIC_FAILURE;
    }
    // A forced resize answers a force-update request; asking again would never end.
    ReleaseBackBuffers(force);
    // The creation flags are passed back as they were; DXGI does not let a resize add or remove
    // the tearing or waitable-object flag.
    hr = swapChain_->ResizeBuffers(bufferCount_, width_, height_, format, description.Flags);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: swap chain ResizeBuffers failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    format_ = format;
    VTL_DX_TRACE(7, "[DirectX] Info: swap chain back buffers updated, width: " << width_ << ", height: " << height_
                                                                               << ", format: " << format_);
    // The current buffer can differ after a resize, so the index is read again. The old fence
    // values may stay: the idle wait has already let the GPU pass them.
    currentBackBufferIndex_ = swapChain_->GetCurrentBackBufferIndex();
    const ResultCode result = CreateBackBuffers();
    return result < 0 ? result : 0;
}

// ---- Presenting

ResultCode DirectXSwapChain::UpdateSyncMode(float refreshRate)
{
    // A forced vsync wins over the refresh rate. Otherwise 59.94 Hz with three buffers gives
    // NoTearing, while 60 Hz with two buffers, 50 Hz, or an unknown rate of 0 keep AllowTearing.
    // The mode affects presents only while the beta feature is on.
    PresentSyncMode mode = PresentSyncMode::AllowTearing;
    if (vsyncForced_)
        mode = PresentSyncMode::VSync;
    else if (refreshRate != 0.0f && refreshRate >= 59.0f && bufferCount_ >= 3)
        mode = PresentSyncMode::NoTearing;
    if (mode != syncMode_) {
        syncMode_ = mode;
        VTL_DX_TRACE(6, "[DirectX] Notice: swap chain sync mode updated to: " << static_cast<std::uint32_t>(mode));
    }
    return 0;
}

void DirectXSwapChain::ChoosePresentArguments(bool vsync, std::uint32_t& interval, std::uint32_t& flags) const
{
    // DXGI rejects the tearing flag in exclusive full screen.
    const bool tearingAllowed = tearingSupported_ && windowed_;
    interval = vsyncForced_ || vsync ? 1 : 0;
    // The flag is tied to interval 0 because DXGI fails a present that combines tearing with a
    // sync interval.
    flags = tearingAllowed && interval == 0 ? DXGI_PRESENT_ALLOW_TEARING : 0;
    if (!qivappsupport::feature::IsFeatureEnabled(kPresentSyncModeFeature))
        return;
    // With the feature on, the mode replaces both values chosen above, but a caller's vsync still
    // wins over it. A forced vsync arrives here through syncMode_, which UpdateSyncMode sets.
    if (syncMode_ == PresentSyncMode::VSync || vsync) {
        interval = 1;
        flags = 0;
    } else if (syncMode_ == PresentSyncMode::NoTearing) {
        // Does not wait for the vertical blank and does not tear: a newer frame may simply replace
        // one still queued.
        interval = 0;
        flags = 0;
    } else if (syncMode_ == PresentSyncMode::AllowTearing) {
        // Windowed with tearing support this gives interval 0 plus the tearing flag; in full
        // screen it gives (0, 0).
        interval = 0;
        flags = tearingAllowed ? DXGI_PRESENT_ALLOW_TEARING : 0;
    }
}

void DirectXSwapChain::InjectPresentFailureForTesting(HRESULT answer) { g_injectedPresentFailure.store(answer); }

ResultCode DirectXSwapChain::Present(bool vsync, std::uint32_t& nextBackBufferIndex)
{
    // The index check guards the fence list, which is empty until creation has succeeded.
    if (!swapChain_ || currentBackBufferIndex_ >= fenceValues_.size())
        return TraceNoSwapChain();
    std::uint32_t interval = 0;
    std::uint32_t flags = 0;
    ChoosePresentArguments(vsync, interval, flags);
    VTL_DX_TRACE(9, "[DirectX] Info: swap chain present(" << interval << ", " << flags << ")");

    HRESULT hr = S_OK;
    // The plain load keeps ordinary presents cheap. The exchange hands the failure to a single
    // present; one that loses the race gets S_OK and presents normally.
    if (FAILED(g_injectedPresentFailure.load(std::memory_order_relaxed)))
        hr = g_injectedPresentFailure.exchange(S_OK);
    // An injected failure skips the real present, so the index and the fence values stay
    // untouched.
    if (SUCCEEDED(hr))
        hr = swapChain_->Present(interval, flags);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: swap chain failed to present: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    lastPresentedWindowRect_ = VTL::GetWindowSize(window_);

    std::uint64_t fenceValue = 0;
    // Signalled after the present on the same queue, so reaching this value means the GPU is done
    // with the frame just submitted.
    if (const ResultCode result = directQueue_->Signal(fenceValue); result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to signal after present.");
        return result;
    }
    // Must be stored before the index moves on, as the value belongs to the buffer just presented.
    fenceValues_[currentBackBufferIndex_] = fenceValue;
    // Example with three buffers: buffers 1 and 2 were presented with values 5 and 6, and buffer 0
    // now gets 7. The next buffer is 1, so the wait below is for 5 and not 7, which lets the CPU
    // work ahead of the GPU.
    const std::uint32_t next = swapChain_->GetCurrentBackBufferIndex();
    if (next >= fenceValues_.size())
        return TraceNoSwapChain();
    currentBackBufferIndex_ = next;

    // Bounded: a GPU that stops answering without reporting removal ends in a failure here, not
    // in a display thread that waits for ever. The back buffer stays alive meanwhile.
    if (const ResultCode result =
            directQueue_->WaitForFenceValue(fenceValues_[currentBackBufferIndex_], kBackBufferWaitLimitMs);
        result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to wait for next back buffer to be ready.");
        return result;
    }
    // Written only on full success; on every failure the caller's variable keeps its old value.
    nextBackBufferIndex = currentBackBufferIndex_;
    return 0;
}

// DXGI shows this colour only in a windowed chain with DXGI_SCALING_NONE, where the buffers do not
// cover the window.
ResultCode DirectXSwapChain::SetBackgroundColor(const DXGI_RGBA& colour)
{
    VTL_DX_TRACE(10, "[DirectX] Info: swapchain SetBackgroundColor: "
                         << "r: " << colour.r << " " << "g: " << colour.g << " " << "b: " << colour.b << " "
                         << "a: " << colour.a);
    if (!swapChain_)
        return TraceNoSwapChain();
    const HRESULT hr = swapChain_->SetBackgroundColor(&colour);
    if (FAILED(hr)) {
        VTL_DX_TRACE(7, "[DirectX] Error: IDXGISwapChain::SetBackgroundColor failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    return 0;
}

// ---- Colour space and HDR metadata

std::uint32_t DirectXSwapChain::ValidateColorSpace(std::uint32_t colorSpace)
{
    // RGB colour spaces only; a YCbCr one falls back like any unknown value.
    static constexpr std::array<std::uint32_t, 9> kAccepted = {
        DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709,     DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709,
        DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P709,   DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P2020,
        DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020,  DXGI_COLOR_SPACE_RGB_STUDIO_G2084_NONE_P2020,
        DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020,    DXGI_COLOR_SPACE_RGB_STUDIO_G24_NONE_P709,
        DXGI_COLOR_SPACE_RGB_STUDIO_G24_NONE_P2020,
    };
    if (std::find(kAccepted.begin(), kAccepted.end(), colorSpace) != kAccepted.end())
        return colorSpace;
    // Printed as signed, so DXGI_COLOR_SPACE_CUSTOM appears as -1.
    VTL_DX_TRACE(5, "[DirectX] Warnning: unsupported color space '"
                        << static_cast<std::int32_t>(colorSpace)
                        << "',  fall back to use DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709.");
    return DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
}

DXGI_FORMAT DirectXSwapChain::ChooseFormat(bool prefer10Bit, std::uint32_t colorSpace, std::uint32_t bitsPerColor)
{
    // Comes before the 10-bit preference because scRGB uses values outside 0 to 1, which the UNORM
    // formats cannot hold. Validating first makes an unknown colour space count as plain gamma
    // 2.2.
    if (ValidateColorSpace(colorSpace) == kScRGB)
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
    if (prefer10Bit)
        return DXGI_FORMAT_R10G10B10A2_UNORM;
    // Outputs that do not know their depth answer 0 bits: that counts as 8.
    const std::uint32_t bits = bitsPerColor == 0 ? 8 : bitsPerColor;
    // A depth of 0 or 8 gives 8 bits per channel; 10 and 12 both give the 10-bit format.
    return bits <= 8 ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R10G10B10A2_UNORM;
}

ResultCode DirectXSwapChain::SetColorSpace(std::uint32_t colorSpace, bool force)
{
    const std::uint32_t accepted = ValidateColorSpace(colorSpace);
    // Compares the validated value, so an unknown colour space counts as unchanged while the
    // fallback is in use. This exit comes before the swap chain check and succeeds even without
    // one.
    if (accepted == colorSpace_ && !force)
        return 0;
    if (!swapChain_)
        return TraceNoSwapChain();
    const auto value = static_cast<DXGI_COLOR_SPACE_TYPE>(accepted);
    UINT support = 0;
    HRESULT hr = swapChain_->CheckColorSpaceSupport(value, &support);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: CheckColorSpaceSupport failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    if (!(support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT)) {
        // The colour space in use stays as it was: callers read it back with GetColorSpace.
        VTL_DX_TRACE(5, "[DirectX] Warning: the desired color space '" << accepted << "' is not supported.");
        return 0;
    }
    hr = swapChain_->SetColorSpace1(value);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: SetColorSpace1 failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    // Stored only once DXGI has taken it. UpdateHDRMetadata decides by this field, so a new colour
    // space has to be set before the metadata is updated.
    colorSpace_ = accepted;
    VTL_DX_TRACE(6, "[DirectX] Info: swap chain color space updated: " << colorSpace_);
    return 0;
}

ResultCode DirectXSwapChain::UpdateHDRMetadata(const ComPtr<IDXGIOutput6>& output, float maxContentLightLevel,
                                               float maxFrameAverageLightLevel)
{
    if (!output) {
        VTL_DX_TRACE(5, "[DirectX] Error: update hdr metadata failed, invalid dxgi output.");
        return GENERIC_FAILURE;
    }
    DXGI_OUTPUT_DESC1 description{};
    HRESULT hr = output->GetDesc1(&description);
    if (FAILED(hr)) {
        VTL_DX_TRACE(5, "[DirectX] Error: retrive dxgi output desc failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }

    // Not an HDR colour space: metadata left from an earlier HDR one is cleared once, and later
    // calls return early on the NONE type.
    if (colorSpace_ != kScRGB && colorSpace_ != kHDR10) {
        if (hdrMetadataType_ == DXGI_HDR_METADATA_TYPE_NONE)
            return 0;
        if (!swapChain_)
            return TraceNoSwapChain();
        hr = swapChain_->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_NONE, 0, nullptr);
        if (FAILED(hr)) {
            VTL_DX_TRACE(6, "[DirectX] Error: clear hdr metadata failed: " << HResultErrorText(hr));
            return HResultToResultCode(hr);
        }
        hdrMetadataType_ = DXGI_HDR_METADATA_TYPE_NONE;
        VTL_DX_TRACE(8, "[DirectX] Info: set hdr metadata: None.");
        return 0;
    }

    DXGI_HDR_METADATA_HDR10 metadata = MakeHDR10Metadata(description, maxContentLightLevel, maxFrameAverageLightLevel);
    // The type is checked as well as the values: hdrMetadata_ starts zeroed and also outlives a
    // clear, so equal values alone do not prove that DXGI has them.
    if (hdrMetadataType_ == DXGI_HDR_METADATA_TYPE_HDR10 && IsSameHDRMetadata(metadata, hdrMetadata_))
        return 0;
    if (!swapChain_)
        return TraceNoSwapChain();
    hr = swapChain_->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, sizeof(metadata), &metadata);
    if (FAILED(hr)) {
        VTL_DX_TRACE(6, "[DirectX] Error: set hdr metadata failed: " << HResultErrorText(hr));
        return HResultToResultCode(hr);
    }
    // Remembered only after success, so a failed call is tried again on the next update.
    hdrMetadataType_ = DXGI_HDR_METADATA_TYPE_HDR10;
    hdrMetadata_ = metadata;
    VTL_DX_TRACE(8, DescribeHDR10Metadata(metadata));
    return 0;
}

// Compares field by field and exactly. The values are already truncated integers, so many changes
// smaller than one storage step do not count as a difference.
bool DirectXSwapChain::IsSameHDRMetadata(const DXGI_HDR_METADATA_HDR10& a, const DXGI_HDR_METADATA_HDR10& b)
{
    for (int i = 0; i < 2; ++i) {
        if (a.RedPrimary[i] != b.RedPrimary[i] || a.GreenPrimary[i] != b.GreenPrimary[i] ||
            a.BluePrimary[i] != b.BluePrimary[i] || a.WhitePoint[i] != b.WhitePoint[i])
            return false;
    }
    return a.MaxMasteringLuminance == b.MaxMasteringLuminance && a.MinMasteringLuminance == b.MinMasteringLuminance &&
           a.MaxContentLightLevel == b.MaxContentLightLevel &&
           a.MaxFrameAverageLightLevel == b.MaxFrameAverageLightLevel;
}

// ---- Accessors

std::shared_ptr<DirectXTexture> DirectXSwapChain::BackBufferAt(std::uint32_t index) const
{
    // The range check also covers released buffers, when the list is empty and every index gives
    // an empty pointer.
    return index < backBuffers_.size() ? backBuffers_[index] : nullptr;
}

std::shared_ptr<DirectXTexture> DirectXSwapChain::GetCurrentBackBuffer() const
{
    return BackBufferAt(currentBackBufferIndex_);
}

std::shared_ptr<DirectXTexture> DirectXSwapChain::GetPreviousBackBuffer() const
{
    // Adding the count before subtracting 1 keeps the unsigned sum from wrapping: with three
    // buffers, index 0 gives (0 + 3 - 1) % 3 = 2 and index 1 gives 0.
    return BackBufferAt((currentBackBufferIndex_ + bufferCount_ - 1) % bufferCount_);
}

void DirectXSwapChain::GetSize(std::uint32_t& width, std::uint32_t& height) const
{
    // The size from the last UpdateSize, at least 8 each way. GetViewWidth and GetViewHeight ask
    // the window now and can answer 0.
    width = width_;
    height = height_;
}

qivcore::geom::RectT<int> DirectXSwapChain::GetWindowSize() const { return VTL::GetWindowSize(window_); }

std::uint32_t DirectXSwapChain::GetViewWidth() const
{
    // Clamped before the cast, since a width of -1 would turn into 4294967295.
    return static_cast<std::uint32_t>(std::max(VTL::GetViewSize(window_).width, 0));
}

std::uint32_t DirectXSwapChain::GetViewHeight() const
{
    return static_cast<std::uint32_t>(std::max(VTL::GetViewSize(window_).height, 0));
}

float DirectXSwapChain::GetScaleFactor() const
{
    const float factor = VTL::GetViewScaleFactor(window_);
    // Zero, negative and NaN factors count as 1, so callers can divide by the result.
    return factor > 0.0f ? factor : 1.0f;
}

} // namespace VTL

// Set-up of a frame display for its window, and the refresh after monitor, size and preference
// changes.
#include "DirectXFrameDisplay.h"

#include "DisplaySettingsReader.h"
#include "TextRenderer.h"

#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Kestrum/Kestrum.h"
#include "Vistrel/MonitorsAndWindows.h"

namespace VTL {

namespace {

// Content light levels given with the HDR metadata: at most 1000 nits, 150 nits frame average.
constexpr float kMaxContentLightLevel = 1000.0f;
constexpr float kMaxFrameAverageLightLevel = 150.0f;

// The setting is cast only after a range check, since a cast of any other integer would give DXGI
// an undefined enumerator. The values 0, 1 and 2 pass through unchanged, while a stored 7 or -1
// becomes DXGI_SCALING_STRETCH.
DXGI_SCALING ToSwapChainScaling(std::int32_t value)
{
    return (value == 0 || value == 1 || value == 2) ? static_cast<DXGI_SCALING>(value) : DXGI_SCALING_STRETCH;
}

// DXGI may hand out a new object for the same output at each enumeration: outputs are the same
// when they show the same monitor.
bool IsSameOutput(const Microsoft::WRL::ComPtr<IDXGIOutput6>& a, const Microsoft::WRL::ComPtr<IDXGIOutput6>& b)
{
    // Two empty outputs count as the same, so a window that stays off every output is not reported
    // as changed. One empty and one set output differ.
    if (!a || !b)
        return !a && !b;
    if (a.Get() == b.Get())
        return true;
    DXGI_OUTPUT_DESC da{}, db{};
    // When either description cannot be read the outputs count as different, so the callers
    // refresh instead of keeping an output that may be stale.
    return SUCCEEDED(a->GetDesc(&da)) && SUCCEEDED(b->GetDesc(&db)) && da.Monitor == db.Monitor;
}

bool IsDebugLayerEnabled()
{
    const std::shared_ptr<KSM::DirectXConfig> config = KSM::DirectXConfig::Instance();
    return config && config->IsDebugLayerEnabled();
}

} // namespace

void DirectXFrameDisplay::ReplaceOutput(Microsoft::WRL::ComPtr<IDXGIOutput6> output)
{
    // Declared outside the locked scope so that the last reference to the previous output, if this
    // is it, is released after the mutex is unlocked. Only the pointer exchange happens under the
    // lock.
    Microsoft::WRL::ComPtr<IDXGIOutput6> old;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        old = std::exchange(output_, std::move(output));
    }
}

// Returns a counted reference, so the caller can go on querying the output without the lock even
// when ReplaceOutput swaps the member meanwhile.
Microsoft::WRL::ComPtr<IDXGIOutput6> DirectXFrameDisplay::CopyOutput() const
{
    std::lock_guard<std::mutex> lock(outputMutex_);
    return output_;
}

// Needs an existing swap chain that has already been asked for the wanted colour space. Callers
// store the answer in colorSpace_, which therefore describes what is on screen rather than what
// was requested.
std::uint32_t DirectXFrameDisplay::AcceptedColorSpace(std::uint32_t wanted) const
{
    const std::uint32_t accepted = swapChain_->GetColorSpace();
    if (accepted != wanted)
        VTL_DX_TRACE(6, "[DirectX] Warning: colour space " << wanted << " was refused, drawing in colour space "
                                                           << accepted << ".");
    return accepted;
}

// The sync mode is set even with an empty output, and a negative result stops before the metadata
// is touched. Update clears hdrMetadataDirty_ only when this returns without failure.
ResultCode DirectXFrameDisplay::UpdateSyncAndMetadata(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output)
{
    if (const ResultCode result = swapChain_->UpdateSyncMode(GetRefreshRate(output)); result < 0)
        return result;
    // A window on no output of the adapter draws in SDR, which needs no metadata.
    if (!output)
        return 0;
    return swapChain_->UpdateHDRMetadata(output, kMaxContentLightLevel, kMaxFrameAverageLightLevel);
}

// Builds in order of dependency: context and queues, settings, output, swap chain, pipeline, text
// renderer, pools. The colour choice needs the output, and the pipeline needs the swap chain's
// size. A failure returns at once and leaves the members assigned so far in place.
ResultCode DirectXFrameDisplay::Initialize(HWND view, const std::shared_ptr<KSM::Device>& device, bool deviceGiven)
{
    if (!device || !device->GetLauncher())
        return GENERIC_FAILURE;
    const auto context = DirectXContext::GetInstance(true);
    if (!context)
        return GENERIC_FAILURE;
    d3d12Device_ = context->GetD3D12Device();
    directQueue_ = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
    copyQueue_ = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_COPY);
    computeQueue_ = context->GetCommandQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE);
    if (!d3d12Device_ || !directQueue_ || !copyQueue_ || !computeQueue_)
        return GENERIC_FAILURE;

    const bool tearing = context->IsTearingSupported();
    const bool vsyncForced = context->IsVsyncForced();
    const bool debugLayer = IsDebugLayerEnabled();
    const std::uint32_t bufferCount = context->GetSwapChainBufferCount();
    const bool forceUpdateHack = context->EnableForceUpdateHack();

    const bool p10 = DisplaySettingsReader::ReadPrefer10Bit();
    const bool hdrPref = DisplaySettingsReader::ReadHDRPreference();
    const DXGI_SCALING scaling = ToSwapChainScaling(DisplaySettingsReader::ReadSwapChainScaling());
    const DisplaySettingsReader::ScaleSmoothingValues smoothing = DisplaySettingsReader::ReadScaleSmoothing();
    smoothing_ = ScaleSmoothing{smoothing.up, smoothing.down};

    // Held as a weak pointer, so the display does not keep the compute device alive; users have to
    // lock it and cope with an expired one.
    computeDevice_ = device;
    deviceGiven_ = deviceGiven;
    if (computeDevice_.expired())
        return GENERIC_FAILURE;

    // A failed lookup is only traced. The output is then empty, and set-up goes on with the colour
    // space and bit depth chosen for no output.
    if (UpdateMostOverlappingOutput(GetWindowSize(view)) < 0)
        VTL_DX_TRACE(6, "[DirectX] Warning: failed to update most overlapping output, HDR may fail.");
    const Microsoft::WRL::ComPtr<IDXGIOutput6> output = CopyOutput();
    const std::uint32_t cs = ChooseColorSpace(output, hdrPref, hdrDisplayFeature_);
    const std::uint32_t bits = GetBitsPerColor(output);

    swapChain_ = qivcore::allocator::MakeUnique<DirectXSwapChain>(view, context->GetDXGIFactory(), d3d12Device_,
                                                                  directQueue_, tearing, vsyncForced,
                                                                  forceUpdateHack, scaling, bufferCount);
    if (const ResultCode result = swapChain_->Create(p10, cs, bits); result < 0)
        return result;
    colorSpace_ = AcceptedColorSpace(cs);
    // These values are the baseline that NeedsUpdate and UpdateOutput later compare with fresh
    // readings, so they are stored only once the swap chain was created with them.
    prefer10Bit_ = p10;
    hdrPreference_ = hdrPref;
    bitsPerColor_ = bits;

    if (const ResultCode result = UpdateSyncAndMetadata(output); result < 0)
        return result;

    // The size is read back from the swap chain rather than from the window, so that the
    // pipeline's target matches the back buffers.
    std::uint32_t width = 0, height = 0;
    swapChain_->GetSize(width, height);
    pipeline_ = qivcore::allocator::MakeUnique<DirectXGraphicsPipeline>(d3d12Device_, directQueue_, copyQueue_,
                                                                        computeQueue_, width, height);
    if (const ResultCode result = pipeline_->Init(); result < 0)
        return result;

    // Drawing text needs a Direct3D 11 device layered on Direct3D 12. The query for
    // ID3D11On12Device fails on any other device, textRenderer_ stays empty, and the display works
    // without text.
    const Microsoft::WRL::ComPtr<ID3D11Device1> d3d11Device = context->GetD3D11Device();
    const Microsoft::WRL::ComPtr<ID3D11DeviceContext> d3d11Context = context->GetD3D11DeviceContext();
    Microsoft::WRL::ComPtr<ID3D11On12Device> on12Device;
    if (d3d11Device && d3d11Context && SUCCEEDED(d3d11Device.As(&on12Device)))
        textRenderer_ = TextRenderer::Create(d3d12Device_, on12Device, d3d11Context, static_cast<std::int32_t>(width),
                                             static_cast<std::int32_t>(height), debugLayer);
    if (!textRenderer_)
        VTL_DX_TRACE(6, "[DirectX] Warning: failed to create text renderer, cannot draw text.");

    gpuPixelFormats_.push_back(qivmediatypes::kPixelFormat_4444_16f);
    gpuPixelFormats_.push_back(qivmediatypes::kPixelFormat_4444_32f);
    if (deviceGiven_)
        gpuPixelFormats_.push_back(qivmediatypes::kPixelFormat_Any);
    cpuPixelFormats_.push_back(qivmediatypes::kPixelFormat_BGRA_4444_8u);
    cpuPixelFormats_.push_back(qivmediatypes::kPixelFormat_BGRX_4444_8u);

    texturePool_ = DirectXPool::TexturePool::Create();
    bufferPool_ = DirectXPool::BufferPool::Create();
    texturePool_->SetOwnerCheck(poolOwnerCheck_);
    bufferPool_->SetOwnerCheck(poolOwnerCheck_);
    return 0;
}

// A broken display also answers true: the caller then runs Update, which fails, and so learns of
// the state.
bool DirectXFrameDisplay::NeedsUpdate()
{
    if (state_ == FrameDisplayState::Broken || outputLookupNeeded_ || colorSpaceDirty_ || hdrMetadataDirty_ ||
        buffersDirty_ || hdrFeatureChanged_ || forceUpdate_)
        return true;
    if (swapChain_) {
        const std::uint32_t w = swapChain_->GetViewWidth();
        const std::uint32_t h = swapChain_->GetViewHeight();
        // A view without area, such as that of a minimised window, has no size to resize to. The
        // answer is false even when a preference has changed; that is noticed once the view has a
        // size again.
        if (w == 0 || h == 0)
            return false;
        // Only the size counts, not the position: a 1280 by 720 target in a 1920 by 1080 view asks
        // for an update.
        const qivcore::geom::RectT<int> target = pipeline_ ? pipeline_->GetTargetRect() : qivcore::geom::RectT<int>{};
        if (static_cast<std::uint32_t>(target.width) != w || static_cast<std::uint32_t>(target.height) != h)
            return true;
    }
    return DisplaySettingsReader::ReadPrefer10Bit() != prefer10Bit_ ||
           DisplaySettingsReader::ReadHDRPreference() != hdrPreference_;
}

// Most dirty flags are cleared right after the step that serves them succeeds. If Resize fails,
// for example, buffersDirty_ and forceUpdate_ stay set and NeedsUpdate asks again.
ResultCode DirectXFrameDisplay::Update()
{
    if (state_ == FrameDisplayState::Broken)
        return GENERIC_FAILURE;
    // Runs before the wait, so that any GPU work it queues is finished before the resources are
    // released below.
    if (const ResultCode result = HandlePendingBarriers(); result < 0)
        return result;
    // The in-flight items go back to their pools and idle ones are freed: not while the GPU may
    // still read them.
    if (!WaitForGPU())
        return GENERIC_FAILURE;
    // The in-flight references must go before the purge, because an item still referenced here is
    // not idle in its pool. The purge's argument is the largest 64-bit value, which sets no limit
    // on the bytes freed.
    inFlight_.clear();
    pendingBarriers_.clear();
    PurgeMemory(~std::uint64_t(0));

    if (outputLookupNeeded_) {
        if (!swapChain_) {
            // outputLookupNeeded_ stays set on this path, so NeedsUpdate keeps answering true.
            ReplaceOutput(nullptr);
            return GENERIC_FAILURE;
        }
        // A window on no output of the adapter goes on in SDR rather than failing every frame.
        UpdateMostOverlappingOutput(swapChain_->GetWindowSize());
        outputLookupNeeded_ = false;
    }
    const Microsoft::WRL::ComPtr<IDXGIOutput6> output = CopyOutput();
    const bool hdrPref = DisplaySettingsReader::ReadHDRPreference();
    const std::uint32_t cs = ChooseColorSpace(output, hdrPref, hdrDisplayFeature_);
    const bool p10 = DisplaySettingsReader::ReadPrefer10Bit();
    const std::uint32_t bits = GetBitsPerColor(output);

    // The buffers are resized before the colour space is set, because DXGI accepts a colour space
    // depending on the format of the back buffers.
    if (const ResultCode result = swapChain_->Resize(p10, cs, bits, forceUpdate_); result < 0)
        return result;
    prefer10Bit_ = p10;
    bitsPerColor_ = bits;
    buffersDirty_ = false;
    forceUpdate_ = false;

    if (const ResultCode result = swapChain_->SetColorSpace(cs, false); result < 0)
        return result;
    colorSpace_ = AcceptedColorSpace(cs);
    colorSpaceDirty_ = false;
    hdrFeatureChanged_ = false;
    hdrPreference_ = hdrPref;

    if (const ResultCode result = UpdateSyncAndMetadata(output); result < 0)
        return result;
    hdrMetadataDirty_ = false;

    std::uint32_t width = 0, height = 0;
    swapChain_->GetSize(width, height);
    if (const ResultCode result = pipeline_->Resize(width, height); result < 0)
        return result;
    // The text target follows the new back-buffer size. A renderer that could not be made in
    // Initialize is not tried again here.
    if (textRenderer_) {
        if (const ResultCode result =
                textRenderer_->CreateRenderTarget(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
            result < 0)
            return result;
    }
    return 0;
}

// Raises flags that NeedsUpdate reports and Update acts on; the stored output itself is not
// replaced here. Without refreshOutput, or without a context, only the properties of the stored
// output are compared again.
void DirectXFrameDisplay::UpdateOutput(bool refreshOutput)
{
    if (state_ == FrameDisplayState::Broken || !swapChain_)
        return;
    const Microsoft::WRL::ComPtr<IDXGIOutput6> current = CopyOutput();
    if (refreshOutput) {
        if (const auto context = DirectXContext::GetInstance(false)) {
            Microsoft::WRL::ComPtr<IDXGIOutput6> found;
            if (!context->FindMostOverlappingOutput(swapChain_->GetWindowSize(), found)) {
                outputLookupNeeded_ = true;
                return;
            }
            // An empty result differs from a stored output, so a window that left all outputs
            // takes this path too. It returns early because the checks below would query the old
            // output.
            if (!IsSameOutput(found, current)) {
                colorSpaceDirty_ = true;
                hdrMetadataDirty_ = true;
                buffersDirty_ = true;
                outputLookupNeeded_ = true;
                return;
            }
        }
    }
    // Catches a mode change on the same monitor: with 8 bits stored and 10 now reported, the
    // buffers need another format.
    if (GetBitsPerColor(current) != bitsPerColor_)
        buffersDirty_ = true;
    if (ChooseColorSpace(current, hdrPreference_, hdrDisplayFeature_) != colorSpace_) {
        colorSpaceDirty_ = true;
        hdrMetadataDirty_ = true;
    }
}

// Besides a failed search, a search that succeeds with no output also ends in failure and empties
// the stored output. Initialize and Update both carry on after that failure.
ResultCode DirectXFrameDisplay::UpdateMostOverlappingOutput(const qivcore::geom::RectT<int>& windowRect)
{
    if (const auto context = DirectXContext::GetInstance(false)) {
        Microsoft::WRL::ComPtr<IDXGIOutput6> found;
        if (context->FindMostOverlappingOutput(windowRect, found) && found) {
            // For the same monitor the stored object is kept and no metadata refresh is requested.
            if (!IsSameOutput(found, CopyOutput())) {
                hdrMetadataDirty_ = true;
                ReplaceOutput(found);
            }
            return 0;
        }
    }
    ReplaceOutput(nullptr);
    VTL_DX_TRACE(6, "[DirectX] Warning: failed to update most overlapping output.");
    return GENERIC_FAILURE;
}

// Setting the current value again does nothing. A change makes NeedsUpdate answer true, and the
// next Update chooses the colour space with the new value.
void DirectXFrameDisplay::SetHDRDisplayFeature(bool value)
{
    if (value != hdrDisplayFeature_) {
        hdrDisplayFeature_ = value;
        hdrFeatureChanged_ = true;
    }
}

// The request lasts until a swap chain Resize in Update succeeds, and it is passed to that call.
void DirectXFrameDisplay::RequestForceUpdate() { forceUpdate_ = true; }

} // namespace VTL

/*
 * Carries a display frame from BeginDrawing through the draw calls to EndDrawing, and takes the
 * display's resources down. The calls are tied together by state_: Idle turns to Drawing, a
 * failure can turn it to FrameFailed, and EndDrawing brings it back to Idle. Broken is for
 * failures that the next frame cannot recover from, and drawing calls then refuse at once. The
 * draws share commandList_, taken in BeginDrawing and dropped through FailFrame. Barriers noted as
 * pending are discarded when the frame's list is finished and submitted separately when it is not.
 */
#include "DirectXFrameDisplay.h"

#include "DirectXFrameConversion.h"
#include "DisplaySettingsReader.h"
#include "PixelFormats.h"
#include "ScopedExclusiveAccess.h"
#include "TextRenderer.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"

#include "Framewyn/VideoFrameInterfaces.h"
#include "Kestrum/Kestrum.h"
#include "Vistrel/ViewGeometry.h"

#include <algorithm>

namespace VTL {

namespace {

// Same numbers as the scRGB and HDR10 constants in DirectXColorOutput.cpp.
bool IsHDRColorSpace(std::uint32_t colorSpace) { return colorSpace == 1 || colorSpace == 12; }

} // namespace

DirectXFrameDisplay::DirectXFrameDisplay(PoolOwnerCheck poolOwnerCheck) : poolOwnerCheck_(std::move(poolOwnerCheck)) {}

DirectXFrameDisplay::~DirectXFrameDisplay()
{
    // Teardown waits for the queues once more, and defers the release of what a GPU past the time
    // limit may still use.
    WaitForGPU();
    Teardown();
}

// Closes the frame: drops its command list, sets the state and hands the result back unchanged, so
// a caller can close and return in one statement. EndDrawing uses it for success as well, with
// Idle and a result that is not negative.
ResultCode DirectXFrameDisplay::FailFrame(FrameDisplayState state, ResultCode result)
{
    commandList_.reset();
    state_ = state;
    return result;
}

ResultCode DirectXFrameDisplay::BeginDrawing()
{
    // Returns without FailFrame, which would overwrite Broken with a state that later calls
    // accept.
    if (state_ == FrameDisplayState::Broken)
        return GENERIC_FAILURE;
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device)
        return FailFrame(FrameDisplayState::FrameFailed, GENERIC_FAILURE);
    ScopedExclusiveAccess access(device, "VTL::DirectXFrameDisplay::BeginDrawing");

    // Calling this twice without EndDrawing loses the frame: the open command list is dropped and
    // the state becomes FrameFailed. EndDrawing must then run before a new frame can begin.
    if (state_ != FrameDisplayState::Idle) {
        VTL_DX_TRACE(5, "[DirectX] Error: BeginDrawing failed, current frame display state: "
                            << static_cast<std::uint32_t>(state_) << ", expect: " << 0);
        return FailFrame(FrameDisplayState::FrameFailed, GENERIC_FAILURE);
    }
    commandList_ = directQueue_ ? directQueue_->GetCommandList() : nullptr;
    if (!commandList_) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to get command list.");
        return FailFrame(FrameDisplayState::FrameFailed, GENERIC_FAILURE);
    }
    // Barriers left over from an unfinished frame are submitted now on a list of their own, ahead
    // of anything recorded for this frame. If that fails, the resources may not be in the states
    // that later barriers name, so the display is marked Broken.
    if (const ResultCode result = HandlePendingBarriers(); result < 0) {
        WaitForGPU();
        return FailFrame(FrameDisplayState::Broken, result);
    }

    const Tarsel::ParamColor<unsigned char> background = DisplaySettingsReader::ReadBackgroundColor();
    if (background.red != backgroundColor_.red || background.green != backgroundColor_.green ||
        background.blue != backgroundColor_.blue) {
        // Maps a byte to the range 0 to 1, for example 51 to 0.2 and 255 to 1.
        const auto unit = [](unsigned char c) { return std::clamp(c / 255.0f, 0.0f, 1.0f); };
        const DXGI_RGBA colour{unit(background.red), unit(background.green), unit(background.blue), 1.0f};
        if (const ResultCode result = swapChain_->SetBackgroundColor(colour); result < 0) {
            VTL_DX_TRACE(6, "[DirectX] Error: failed to set swap chain background color.");
            return FailFrame(FrameDisplayState::FrameFailed, result);
        }
        // Stored only after the swap chain took the colour, so a failed change is tried again on
        // the next frame.
        backgroundColor_ = background;
    }

    if (const ResultCode result = pipeline_->BeginFrame(commandList_, swapChain_->GetCurrentBackBuffer(),
                                                         swapChain_->GetCurrentBackBufferIndex(), clearColor_);
        result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to setup command list for begin drawing.");
        return FailFrame(FrameDisplayState::FrameFailed, result);
    }
    // Filled rectangles drawn in this frame use the level read here.
    UpdateSDRWhiteLevel();
    state_ = FrameDisplayState::Drawing;
    return 0;
}

// Picks the texture by where the pixels live, how many frames are drawn together and the output's
// depth. A single listed frame in compute memory gets the 10-bit texture on a 10-bit or HDR output
// and the 8-bit one on an 8-bit sRGB output. With two frames, each follows its own pixel format,
// so a 16-bit float frame keeps a 16-bit float texture.
std::uint32_t DirectXFrameDisplay::ChooseTextureFormat(qivmediatypes::PixelFormat format, int framedCount,
                                                       bool inComputeMemory) const
{
    // Host frames are uploaded as they are stored, so only frames converted on the device may
    // take a texture other than their own format's.
    if (inComputeMemory && IsListedGpuPixelFormat(format) && framedCount <= 1)
        return (bitsPerColor_ > 8 || IsHDRColorSpace(colorSpace_)) ? DXGI_FORMAT_R10G10B10A2_UNORM
                                                                    : DXGI_FORMAT_R8G8B8A8_UNORM;
    if (format == qivmediatypes::kPixelFormat_4444_32f)
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    if (format == qivmediatypes::kPixelFormat_4444_16f)
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
    // Host frames store B, G, R, A bytes, which are uploaded as they are into a texture of that
    // order. Frames in compute memory are converted into the 8-bit texture of the listed formats.
    if (format == qivmediatypes::kPixelFormat_BGRA_4444_8u || format == qivmediatypes::kPixelFormat_BGRX_4444_8u)
        return inComputeMemory ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
    return DXGI_FORMAT_R32G32B32A32_FLOAT;
}

// Works in two passes over the records. The first brings over and prepares the frames, replacing
// them in the caller's records, and counts them; the second draws in record order. The passes
// cannot be merged, because the texture format of the first frame already depends on the final
// count.
ResultCode DirectXFrameDisplay::DrawVideoFrames(std::vector<DrawRecord>& records)
{
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device)
        return GENERIC_FAILURE;
    ScopedExclusiveAccess access(device, "VTL::DirectXFrameDisplay::DrawVideoFrames");
    // A failure stops the records here but leaves the frame open (unless the failing draw closed
    // it): EndDrawing presents what was drawn before, so one bad layer does not blank the picture.

    int framedCount = 0;
    for (DrawRecord& record : records) {
        if (!record.frame)
            continue;
        const qivmediatypes::PixelFormat format = record.frame->GetPixelFormat();
        const bool listed = IsListedGpuPixelFormat(format);
        // A frame in compute memory of an unlisted format is converted on the display's device
        // further on, so one of another device is brought over first, whether or not the host
        // gave the device.
        bool otherDevice = false;
        if (listed || InComputeMemory(record.frame)) {
            const auto completion = qivcore::classref::InterfaceRef<FWY::ICompletionEventVideoFrame>::Query(
                record.frame.GetUnknown());
            // A frame without the completion interface names no device and is taken as the
            // display's own.
            otherDevice = completion && completion->GetDevice() != device;
        }
        // When the host gave the device, an unlisted format is uploaded even from the same device
        // or from host memory; UploadKSMFrame turns it into a 16-bit or 32-bit float frame.
        const bool unlistedWithDevice = !listed && deviceGiven_;
        if (otherDevice || unlistedWithDevice) {
            record.frame = UploadKSMFrame(record, record.quality);
            if (!record.frame) {
                VTL_DX_TRACE(5, "[DirectX] Error: failed to copy frame between two different devices.");
                return GENERIC_FAILURE;
            }
        }
        record.frame = record.vrContext
                           ? PrepareVRFrameForDisplay(record.frame, record.vrContext, record.rectangle,
                                                      static_cast<std::uint32_t>(record.fieldDisplay), record.quality,
                                                      record.color, record.source, record.destination)
                           : PrepareVideoFrameForDisplay(record.frame, record.rectangle,
                                                         static_cast<std::uint32_t>(record.fieldDisplay),
                                                         record.quality, record.source, record.destination);
        if (!record.frame)
            return GENERIC_FAILURE;
        ++framedCount;
    }

    for (DrawRecord& record : records) {
        // The first pass returns if a frame is lost on the way, so a record without one here had
        // none from the start and stands for a plain coloured rectangle.
        if (!record.frame) {
            if (const ResultCode result = DrawFilledRectangle(record.rectangle, record.color, sdrWhiteLevel_);
                result < 0) {
                VTL_DX_TRACE(5, "[DirectX] Error: Failed to draw filled rectange for display.");
                return result;
            }
            continue;
        }
        // The format and memory are asked for again because uploading and preparing may have
        // changed both.
        const std::uint32_t format =
            ChooseTextureFormat(record.frame->GetPixelFormat(), framedCount, InComputeMemory(record.frame));
        if (const ResultCode result =
                DrawVideoFrame(record.frame, static_cast<std::uint32_t>(record.fieldDisplay), &record.rectangle,
                               &record.source, &record.destination, record.quality, format);
            result < 0) {
            VTL_DX_TRACE(5, "[DirectX] Error: failed to draw video frame for display.");
            return result;
        }
    }
    return 0;
}

ResultCode DirectXFrameDisplay::DrawFilledRectangle(const qivcore::geom::RectT<int>& rectangle,
                                                    const Tarsel::ParamColor<unsigned char>& colour, float sdrWhiteNits)
{
    if (state_ == FrameDisplayState::Broken || computeDevice_.expired())
        return GENERIC_FAILURE;
    // A call outside BeginDrawing and EndDrawing also fails the frame, so the next EndDrawing will
    // not present.
    if (state_ != FrameDisplayState::Drawing) {
        VTL_DX_TRACE(5, "[DirectX] Error - DrawFilledRectangle failed, current frame display state: "
                            << static_cast<std::uint32_t>(state_));
        return FailFrame(FrameDisplayState::FrameFailed, GENERIC_FAILURE);
    }
    // A rectangle with no width or no height means the whole target: {0, 0, 0, 100} fills the back
    // buffer.
    const qivcore::geom::RectT<int> target =
        (rectangle.width == 0 || rectangle.height == 0) ? pipeline_->GetTargetRect() : rectangle;
    const ResultCode result = pipeline_->DrawSolidRectangle(commandList_, swapChain_->GetFormat(), target, colour,
                                                            sdrWhiteNits, IsHDRColorSpace(colorSpace_) ? 1 : 0);
    if (result < 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to setup command list for draw rectangle.");
        return FailFrame(FrameDisplayState::FrameFailed, result);
    }
    return result;
}

// Finishes and presents the frame. Unless the display is or becomes Broken, the state is Idle
// afterwards, whatever the result, so a failed frame does not block the next BeginDrawing.
ResultCode DirectXFrameDisplay::EndDrawing()
{
    if (state_ == FrameDisplayState::Broken)
        return GENERIC_FAILURE;
    const std::shared_ptr<KSM::Device> device = computeDevice_.lock();
    if (!device)
        return FailFrame(FrameDisplayState::Idle, GENERIC_FAILURE);
    ScopedExclusiveAccess access(device, "VTL::DirectXFrameDisplay::EndDrawing");

    // Reached after a failed frame or without a BeginDrawing. Nothing is presented, but the
    // pending barriers still run, since no finished frame will make them needless.
    if (state_ != FrameDisplayState::Drawing) {
        HandlePendingBarriers();
        VTL_DX_TRACE(5, "[DirectX] Error: EndDrawing failed, current frame display state: "
                            << static_cast<std::uint32_t>(state_) << ", expect: " << 1);
        return FailFrame(FrameDisplayState::Idle, GENERIC_FAILURE);
    }

    ResultCode result = 0;
    // The text lasts for one frame and must be set again for the next. Failing to render it leaves
    // result at 0 and the frame is presented without it; failing to draw the finished texture
    // gives up the whole frame.
    if (!debugText_.empty()) {
        if (textRenderer_ && textRenderer_->RenderText(debugText_, debugTextRect_) >= 0) {
            const std::shared_ptr<DirectXTexture> texture = textRenderer_->GetTexture();
            if (!texture) {
                VTL_DX_TRACE(6, "[DirectX] Error: Invalid text texture, skip debug text drawing.");
            } else {
                result = pipeline_->DrawTexture(commandList_, swapChain_->GetFormat(), texture,
                                                qivmediatypes::PixelAspectRatio(1, 1), NormalizedRect{},
                                                NormalizedRect{}, 1, 1, false, false, true,
                                                D3D12_RESOURCE_STATE_RENDER_TARGET);
                AddPendingBarrier(texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET);
            }
        }
        debugText_.clear();
    }
    if (result >= 0)
        result = pipeline_->EndFrame(commandList_, swapChain_->GetCurrentBackBuffer());
    // The frame's list did not complete, so the barriers noted for this case are submitted on
    // their own.
    if (result < 0) {
        HandlePendingBarriers();
        return FailFrame(FrameDisplayState::Idle, result);
    }
    // The frame's list is finished, so these must not run as well: they would name starting states
    // the resources have already left.
    ClearPendingBarriers();

    std::uint32_t next = 0;
    result = swapChain_->Present(false, next);
    // A failed present leaves the swap chain unusable for later frames, so the display becomes
    // Broken once the GPU has been waited for.
    if (result < 0) {
        WaitForGPU();
        return FailFrame(FrameDisplayState::Broken, result);
    }
    // Present set next to the index of the back buffer that is drawn to now. Items filed under
    // that index belong to its previous round: what was lent while drawing to buffer 0 stays held
    // until next is 0 again.
    inFlight_.erase(next);
    hostUploads_.Release(next);
    return FailFrame(FrameDisplayState::Idle, result);
}

void DirectXFrameDisplay::SetDebugText(const std::string& text, const qivcore::geom::RectT<int>& rectangle)
{
    debugText_ = text;
    debugTextRect_ = rectangle;
}

// Notes a transition without recording it; the entry shares ownership, so the resource lives until
// the barrier is run or cleared. The subresource value 0xFFFFFFFF is Direct3D's constant for all
// subresources.
void DirectXFrameDisplay::AddPendingBarrier(const std::shared_ptr<DirectXResource>& resource, std::uint32_t stateBefore,
                                            std::uint32_t stateAfter)
{
    pendingBarriers_.push_back(PendingBarrier{resource, stateBefore, stateAfter, 0xFFFFFFFF});
}

// Submits the noted barriers at once on a separate list, leaving commandList_ alone. On failure
// the entries are kept, so a later call can try them again; with none noted it succeeds without
// asking for a list.
ResultCode DirectXFrameDisplay::HandlePendingBarriers()
{
    if (pendingBarriers_.empty())
        return 0;
    const std::shared_ptr<DirectXCommandList> list = directQueue_ ? directQueue_->GetCommandList() : nullptr;
    if (!list) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to handle pending resource barriers: cannot get a valid command list.");
        return GENERIC_FAILURE;
    }
    std::vector<ResourceTransition> transitions;
    transitions.reserve(pendingBarriers_.size());
    for (const PendingBarrier& barrier : pendingBarriers_)
        transitions.push_back(ResourceTransition{barrier.resource,
                                                 static_cast<D3D12_RESOURCE_STATES>(barrier.stateBefore),
                                                 static_cast<D3D12_RESOURCE_STATES>(barrier.stateAfter),
                                                 barrier.subresource});
    ResultCode result = list->TransitionBarriers(transitions);
    if (result >= 0)
        result = directQueue_->ExecuteCommandList(list);
    if (result < 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to handle pending resource barriers.");
        return result;
    }
    pendingBarriers_.clear();
    return 0;
}

void DirectXFrameDisplay::ClearPendingBarriers() { pendingBarriers_.clear(); }

// Releases everything the display holds. If the queues do not go idle within the limit, the
// resources the GPU may still use are first moved out, and the resets below then find those
// members empty.
void DirectXFrameDisplay::Teardown()
{
    if (!WaitForQueuesIdleWithin({directQueue_, computeQueue_, copyQueue_}, DirectXCommandQueue::kGpuWaitLimitMs))
        DeferDrawingResources();
    pipeline_.reset();
    swapChain_.reset();
    textRenderer_.reset();
    d3d12Device_.Reset();
    ReplaceOutput(nullptr);
    directQueue_.reset();
    copyQueue_.reset();
    computeQueue_.reset();
    commandList_.reset();
    inFlight_.clear();
    hostUploads_.Clear();
    pendingBarriers_.clear();
    // Runs after inFlight_ is cleared and before the pools go, so items that were lent out can be
    // purged too. The argument is the largest 64-bit value, asking for as much as can be freed.
    PurgeMemory(~std::uint64_t(0));
    texturePool_.reset();
    bufferPool_.reset();
}

// Gathers what the GPU may still refer to into one object and leaves its release to the direct
// queue, so that teardown need not wait any longer.
void DirectXFrameDisplay::DeferDrawingResources()
{
    // Ends on the direct queue's executor: the pools must not ask for the surface's lock there.
    if (texturePool_)
        texturePool_->SetOwnerCheck({});
    if (bufferPool_)
        bufferPool_->SetOwnerCheck({});
    struct DrawingResources {
        qivcore::allocator::UniquePtr<DirectXGraphicsPipeline> pipeline;
        std::shared_ptr<DirectXTexture> textTexture;
        std::shared_ptr<DirectXCommandList> commandList;
        std::multimap<std::uint32_t, PooledItem> inFlight;
        std::vector<PendingBarrier> pendingBarriers;
        std::shared_ptr<DirectXPool::TexturePool> texturePool;
        std::shared_ptr<DirectXPool::BufferPool> bufferPool;
        // Members are destroyed in reverse order of declaration, which by itself would drop the
        // pool references first; the explicit resets turn that round.
        ~DrawingResources()
        {
            // Lent items go back to their pools before the pools go.
            pipeline.reset();
            inFlight.clear();
            pendingBarriers.clear();
        }
    };
    auto resources = qivcore::allocator::MakeShared<DrawingResources>();
    resources->pipeline = std::move(pipeline_);
    // Just the texture is kept, since it is what recorded commands can refer to; Teardown drops
    // the renderer itself.
    resources->textTexture = textRenderer_ ? textRenderer_->GetTexture() : nullptr;
    resources->commandList = std::move(commandList_);
    resources->inFlight = std::move(inFlight_);
    resources->pendingBarriers = std::move(pendingBarriers_);
    resources->texturePool = std::move(texturePool_);
    resources->bufferPool = std::move(bufferPool_);
    // A moved-from container is valid but not guaranteed to be empty.
    inFlight_.clear();
    pendingBarriers_.clear();
    // With no queue to defer to, the gathered resources are released on this return.
    if (!directQueue_)
        return;
    // The direct queue's next fence value then also marks the end of the other queues' work so far.
    for (const std::shared_ptr<DirectXCommandQueue>* other : {&copyQueue_, &computeQueue_})
        if (*other)
            directQueue_->WaitForQueue(**other);
    // The value is not read; what matters is that the signal is queued behind the waits.
    std::uint64_t afterOtherQueues = 0;
    directQueue_->Signal(afterOtherQueues);
    directQueue_->DeferRelease(std::move(resources));
}

// The state is what keeps later drawing calls away from the pointers that Teardown has just reset.
void DirectXFrameDisplay::MarkBroken()
{
    Teardown();
    state_ = FrameDisplayState::Broken;
}

// Without a context there is nothing to flush, which counts as success.
bool DirectXFrameDisplay::WaitForGPU()
{
    if (const auto context = DirectXContext::GetInstance(false))
        return context->Flush(DirectXCommandQueue::kGpuWaitLimitMs);
    return true;
}

qivcore::geom::RectT<int> DirectXFrameDisplay::GetBackBufferRect() const
{
    // A broken display still reports a small rectangle that is not empty. This is tested first
    // because the pipeline is gone after MarkBroken, which would otherwise give the empty one.
    if (state_ == FrameDisplayState::Broken)
        return {0, 0, 8, 8};
    if (!pipeline_)
        return {0, 0, 0, 0};
    return pipeline_->GetTargetRect();
}

std::vector<qivmediatypes::PixelFormat> DirectXFrameDisplay::GetSupportedPixelFormats() const
{
    // The same flag makes DrawVideoFrames upload unlisted formats.
    return deviceGiven_ ? gpuPixelFormats_ : cpuPixelFormats_;
}

// Four 32-bit channels make 16 bytes, and 10 + 10 + 10 + 2 bits make 4. A format not listed gives
// 0, which callers must test before dividing by it.
std::uint32_t DirectXFrameDisplay::GetDxgiFormatBytesPerPixel(std::uint32_t format)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        return 16;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        return 8;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UINT:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return 4;
    default:
        return 0;
    }
}

} // namespace VTL

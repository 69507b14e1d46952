// Giving pooled GPU memory back, and showing the last presented image again.
#include "DirectXFrameDisplay.h"

#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"
#include "DirectX/Presentation/DirectXSwapChain.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"

namespace VTL {

// Asks the texture pool first and the buffer pool for whatever is still owed. With 100 bytes
// wanted and 60 freed by textures, the buffers are asked for 40. A request of 0 touches neither
// pool.
std::uint64_t DirectXFrameDisplay::PurgeMemory(std::uint64_t bytes)
{
    std::uint64_t freed = 0;
    if (bytes != 0) {
        std::uint64_t remaining = bytes;
        if (texturePool_) {
            const std::uint64_t t = texturePool_->Purge(bytes);
            freed = t;
            // The test keeps the unsigned subtraction from wrapping when the pool frees more than
            // was asked: 150 freed of 100 leaves 0, not a huge remainder.
            remaining = t < bytes ? bytes - t : 0;
            VTL_DX_TRACE(9, "[DirectX] purge memory from texture pool, requested: " << bytes << ", actual: " << t);
        }
        if (remaining != 0 && bufferPool_) {
            const std::uint64_t b = bufferPool_->Purge(remaining);
            freed += b;
            VTL_DX_TRACE(9, "[DirectX] purge memory from buffer pool, requested: " << remaining << ", actual: " << b);
        }
    }
    VTL_DX_TRACE(7, "[DirectX] purge memory, requested: " << bytes << ", actual: " << freed);
    return freed;
}

// Draws the previous back buffer into the current one and presents it. A negative result skips the
// drawing steps that follow and is returned.
ResultCode DirectXFrameDisplay::Reblit()
{
    if (state_ == FrameDisplayState::Broken || !swapChain_)
        return GENERIC_FAILURE;
    const qivcore::geom::RectT<int> last = swapChain_->GetLastPresentedWindowRect();
    const qivcore::geom::RectT<int> current = swapChain_->GetWindowSize();
    if (last.width == 0 || last.height == 0 || current.width == 0 || current.height == 0) {
        VTL_DX_TRACE(6, "[DirectX] Error: invalid width or height for reblit.");
        return GENERIC_FAILURE;
    }
    const std::shared_ptr<DirectXCommandList> list = directQueue_ ? directQueue_->GetCommandList() : nullptr;
    if (!list) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to get command list for reblit.");
        return GENERIC_FAILURE;
    }
    const std::shared_ptr<DirectXTexture> previous = swapChain_->GetPreviousBackBuffer();
    if (!previous) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to get last back buffer texture for reblit.");
        return GENERIC_FAILURE;
    }
    ResultCode result = list->TransitionBarrier(previous, D3D12_RESOURCE_STATE_COMMON,
                                                D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                                D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    const std::uint32_t index = swapChain_->GetCurrentBackBufferIndex();
    const std::shared_ptr<DirectXTexture> target = swapChain_->GetCurrentBackBuffer();
    if (!target) {
        VTL_DX_TRACE(6, "[DirectX] Error: failed to get current back buffer texture for reblit.");
        return GENERIC_FAILURE;
    }
    if (result >= 0)
        result = pipeline_->BeginFrame(list, target, index, backgroundColor_);

    NormalizedRect source;
    NormalizedRect view;
    bool vsync = false;
    VTL_DX_TRACE(10, "[DirectX] Info: reblit " << last.width << " " << last.height << " -> " << current.width << " "
                                               << current.height);
    if ((last.width != current.width || last.height != current.height) &&
        swapChain_->GetScaling() == DXGI_SCALING_STRETCH) {
        // Compares the centres of both rectangles in whole pixels; halving an odd size rounds
        // down, so a centred resize can seem to move by a pixel.
        const int dx = (current.left + (current.width >> 1)) - (last.left + (last.width >> 1));
        const int dy = (current.top + (current.height >> 1)) - (last.top + (last.height >> 1));
        // Allows one pixel of drift on each axis (1 + 1 = 2), while two pixels on one axis give 4
        // and fail. A window that moved further keeps the default rectangles.
        if (dx * dx + dy * dy <= 2) {
            const float rx = static_cast<float>(last.width) / static_cast<float>(current.width);
            const float ry = static_cast<float>(last.height) / static_cast<float>(current.height);
            if (rx * ry < 1.0f) {
                // The window grew in area: the old image keeps its size in the middle. From
                // 800x600 to 1000x750, rx and ry are 0.8 and the view becomes 0.1, 0.1, 0.8, 0.8.
                view = NormalizedRect{(1.0f - rx) * 0.5f, (1.0f - ry) * 0.5f, rx, ry};
            } else {
                // Otherwise the middle of the old image is cut out at its own size. From 1000x750
                // to 800x600, rx and ry are 1.25, so the source becomes 0.1, 0.1, 0.8, 0.8.
                source = NormalizedRect{(1.0f - 1.0f / rx) * 0.5f, (1.0f - 1.0f / ry) * 0.5f, 1.0f / rx, 1.0f / ry};
                vsync = true;
            }
        }
    }
    if (result >= 0)
        result = pipeline_->DrawTexture(list, swapChain_->GetFormat(), previous, qivmediatypes::PixelAspectRatio(1, 1),
                                        source, view, 1, 1, false, true, false, D3D12_RESOURCE_STATE_COMMON);
    if (result >= 0)
        result = pipeline_->EndFrame(list, target);
    if (result >= 0) {
        std::uint32_t next = 0;
        result = swapChain_->Present(vsync, next);
    }
    return result;
}

} // namespace VTL

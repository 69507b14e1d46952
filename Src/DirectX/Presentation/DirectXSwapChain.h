#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include "qivcore/geom.h"

#include <dxgi1_6.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace VTL {

class DirectXCommandQueue;
class DirectXTexture;

// How presents are synchronised while the beta feature "VTLPresentSyncMode" is on.
enum class PresentSyncMode : std::uint32_t {
    AllowTearing = 0,
    VSync = 1,
    NoTearing = 2,
};

// The flip-discard DXGI swap chain of one frame display: 2 or 3 buffers held as textures that
// the frame display renders into, one direct-queue fence value per buffer so that no buffer is
// drawn into before the GPU has finished its previous frame, presents with the interval and flags
// of the sync mode, resizes when the window or the output format changes, and the colour space
// and HDR10 metadata of the output.
//
// While the force-update workaround is on, every release of the buffers that a forced resize did
// not ask for (and the destruction) asks every DirectX surface to redraw.
//
// Every call comes from the display thread; the object has no lock.
class DirectXSwapChain {
public:
    DirectXSwapChain(HWND window, Microsoft::WRL::ComPtr<IDXGIFactory4> factory,
                     Microsoft::WRL::ComPtr<ID3D12Device> device, std::shared_ptr<DirectXCommandQueue> directQueue,
                     bool tearingSupported, bool vsyncForced, bool forceUpdateWorkaround, DXGI_SCALING scaling,
                     std::uint32_t bufferCount);
    DirectXSwapChain(const DirectXSwapChain&) = delete;
    DirectXSwapChain& operator=(const DirectXSwapChain&) = delete;
    // Waits (bounded) for the direct queue, then releases the buffers (with a force-update request
    // when the workaround is on) and the swap chain; when the GPU does not answer in time, these go
    // to the queue's deferred release instead.
    ~DirectXSwapChain();

    // Chooses the format, creates the swap chain for the window, sets the colour space (forced)
    // and makes the back buffers. Called once, right after construction.
    ResultCode Create(bool prefer10Bit, std::uint32_t colorSpace, std::uint32_t bitsPerColor);
    // Chooses the sync mode from the output's refresh rate in Hz (0 when unknown).
    ResultCode UpdateSyncMode(float refreshRate);
    // Gives DXGI the HDR10 metadata of the output for the colour space in use, or clears it;
    // reaches DXGI only when something changed.
    ResultCode UpdateHDRMetadata(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output, float maxContentLightLevel,
                                 float maxFrameAverageLightLevel);
    ResultCode SetBackgroundColor(const DXGI_RGBA& colour);
    // Presents the current buffer, signals the direct queue and waits (bounded) until the next
    // buffer is free; nextBackBufferIndex is the buffer to draw into next. A failed wait means the
    // GPU did not answer in time: the present was made and the current index has moved, and the
    // caller should treat the frame display as broken.
    ResultCode Present(bool vsync, std::uint32_t& nextBackBufferIndex);
    // Remakes the buffers when the window size or the format changed, or when forced.
    ResultCode Resize(bool prefer10Bit, std::uint32_t colorSpace, std::uint32_t bitsPerColor, bool force);
    // Sets an accepted colour space that the swap chain can present in; one it cannot present in
    // is refused with a warning and result 0, and GetColorSpace keeps the one in use.
    ResultCode SetColorSpace(std::uint32_t colorSpace, bool force);
    ResultCode ReleaseBackBuffers(bool skipForceUpdate);
    // The destructor's release without its queue wait.
    void Release();

    // The colour space when it is one the swap chain accepts, else 0 (traced).
    static std::uint32_t ValidateColorSpace(std::uint32_t colorSpace);
    // The buffer format of a colour space: 16-bit float for scRGB, else 10 bits when preferred or
    // when the output shows more than 8 bits, else 8 bits.
    static DXGI_FORMAT ChooseFormat(bool prefer10Bit, std::uint32_t colorSpace, std::uint32_t bitsPerColor);
    static bool IsSameHDRMetadata(const DXGI_HDR_METADATA_HDR10& a, const DXGI_HDR_METADATA_HDR10& b);

    // The next present of any swap chain answers this failure instead of presenting (once);
    // S_OK withdraws an answer not yet given.
    static void InjectPresentFailureForTesting(HRESULT answer);

    DXGI_FORMAT GetFormat() const { return format_; }
    DXGI_SCALING GetScaling() const { return scaling_; }
    // The colour space set on the swap chain, 0 until one was accepted.
    std::uint32_t GetColorSpace() const { return colorSpace_; }
    std::uint32_t GetCurrentBackBufferIndex() const { return currentBackBufferIndex_; }
    // Empty while the buffers are released.
    std::shared_ptr<DirectXTexture> GetCurrentBackBuffer() const;
    // The buffer presented last (the one before the current one); empty while released.
    std::shared_ptr<DirectXTexture> GetPreviousBackBuffer() const;
    void GetSize(std::uint32_t& width, std::uint32_t& height) const;
    qivcore::geom::RectT<int> GetLastPresentedWindowRect() const { return lastPresentedWindowRect_; }
    qivcore::geom::RectT<int> GetWindowSize() const;
    std::uint32_t GetViewWidth() const;
    std::uint32_t GetViewHeight() const;
    float GetScaleFactor() const;

private:
    // How long a present waits for its next back buffer before it treats the GPU as hung.
    static constexpr DWORD kBackBufferWaitLimitMs = 5000;

    void UpdateSize();
    ResultCode CreateSwapChain(DXGI_FORMAT format);
    ResultCode CreateBackBuffers();
    void RequestForceUpdate();
    void TraceCommandQueue() const;
    void ChoosePresentArguments(bool vsync, std::uint32_t& interval, std::uint32_t& flags) const;
    std::shared_ptr<DirectXTexture> BackBufferAt(std::uint32_t index) const;

    HWND window_;
    std::uint32_t width_ = 8;
    std::uint32_t height_ = 8;
    bool vsyncForced_;
    bool tearingSupported_;
    bool forceUpdateWorkaround_;
    bool windowed_ = true;
    DXGI_SCALING scaling_;
    DXGI_HDR_METADATA_TYPE hdrMetadataType_ = DXGI_HDR_METADATA_TYPE_NONE;
    DXGI_HDR_METADATA_HDR10 hdrMetadata_{};
    std::uint32_t colorSpace_ = 0;
    DXGI_FORMAT format_ = DXGI_FORMAT_R8G8B8A8_UNORM;
    std::uint32_t bufferCount_;
    std::vector<std::uint64_t> fenceValues_;
    std::uint32_t currentBackBufferIndex_ = 0;
    HANDLE frameLatencyWaitableObject_ = nullptr;
    qivcore::geom::RectT<int> lastPresentedWindowRect_{};
    Microsoft::WRL::ComPtr<IDXGISwapChain4> swapChain_;
    std::vector<std::shared_ptr<DirectXTexture>> backBuffers_;
    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    Microsoft::WRL::ComPtr<IDXGIFactory4> factory_;
    std::shared_ptr<DirectXCommandQueue> directQueue_;
    PresentSyncMode syncMode_ = PresentSyncMode::AllowTearing;
};

} // namespace VTL

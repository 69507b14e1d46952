#pragma once
#include "DirectX/Device/D3D12Headers.h"

#include "DrawRecord.h"
#include "DirectXBufferPool.h"
#include "DirectXTexturePool.h"
#include "HostUploadBuffers.h"
#include "ScalingDecision.h"
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include "qivcore/allocator.h"
#include "qivcore/geom.h"
#include "qivcore/utility.h"
#include "qivmediatypes/ColorSpace.h"
#include "qivmediatypes/PixelFormat.h"

#include <boost/variant.hpp>

#include <dxgi1_6.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KSM {
class Device;
}

namespace VTL {

class DirectXCommandList;
class DirectXCommandQueue;
class DirectXGraphicsPipeline;
class DirectXResource;
class DirectXSwapChain;
class TextRenderer;

enum class FrameDisplayState : std::uint32_t {
    Idle = 0,        // no frame open
    Drawing = 1,     // a frame is open and its command list is being recorded
    FrameFailed = 2, // the open frame failed: the next EndDrawing closes it without presenting
    Broken = 3,      // cannot draw any more; the surface deletes it
};

// The drawing engine of one DirectX surface: the swap chain of its window, a graphics pipeline,
// the overlay text renderer, the texture and interop-buffer pools, the command list of the frame
// being drawn and the colour state of the monitor that shows the window.
//
// A frame is BeginDrawing, DrawVideoFrames, EndDrawing. The object has no lock: the surface calls
// it under its own lock, and the pools check that through the owner check given at construction.
class DirectXFrameDisplay {
public:
    using PoolOwnerCheck = std::function<bool()>;
    using PooledItem = boost::variant<DirectXPool::TexturePool::ItemReference, DirectXPool::BufferPool::ItemReference>;

    // A transition that brings a resource sampled in the open frame back to its resting state,
    // kept for the case that the frame's list is never executed.
    struct PendingBarrier {
        std::shared_ptr<DirectXResource> resource;
        std::uint32_t stateBefore = 0;
        std::uint32_t stateAfter = 0;
        std::uint32_t subresource = 0xFFFFFFFF;
    };

    explicit DirectXFrameDisplay(PoolOwnerCheck poolOwnerCheck = {});
    DirectXFrameDisplay(const DirectXFrameDisplay&) = delete;
    DirectXFrameDisplay& operator=(const DirectXFrameDisplay&) = delete;
    // Waits for the GPU, then tears down.
    ~DirectXFrameDisplay();

    // ---- Drawing cycle
    ResultCode BeginDrawing();
    // Prepares, then draws every record; the frames of the records are replaced by the prepared ones.
    ResultCode DrawVideoFrames(std::vector<DrawRecord>& records);
    ResultCode DrawFilledRectangle(const qivcore::geom::RectT<int>& rectangle,
                                   const Tarsel::ParamColor<unsigned char>& colour, float sdrWhiteNits);
    ResultCode EndDrawing();
    void SetDebugText(const std::string& text, const qivcore::geom::RectT<int>& rectangle);

    void AddPendingBarrier(const std::shared_ptr<DirectXResource>& resource, std::uint32_t stateBefore,
                           std::uint32_t stateAfter);
    ResultCode HandlePendingBarriers();
    void ClearPendingBarriers();

    // Releases every drawing resource; the state stays. What the GPU may still read is released
    // once the queues have passed it: at once when they go idle within the bound, else through
    // the direct queue's deferred release.
    void Teardown();
    // Teardown, then Broken.
    void MarkBroken();
    // Waits (bounded) until the shared context's queues are idle; true when they went idle in
    // time. Never makes the context: without one there is nothing to wait for.
    bool WaitForGPU();

    // {0, 0, 8, 8} when broken, {0, 0, 0, 0} without a pipeline, else the back buffers' size.
    qivcore::geom::RectT<int> GetBackBufferRect() const;
    std::vector<qivmediatypes::PixelFormat> GetSupportedPixelFormats() const;
    static std::uint32_t GetDxgiFormatBytesPerPixel(std::uint32_t format);
    // The texture format of a prepared frame drawn among framedCount frames; inComputeMemory: the
    // frame lives in the compute device's memory (it is converted there, not uploaded as it is).
    std::uint32_t ChooseTextureFormat(qivmediatypes::PixelFormat format, int framedCount,
                                      bool inComputeMemory) const;

    // ---- Set-up and refresh
    ResultCode Initialize(HWND view, const std::shared_ptr<KSM::Device>& device, bool deviceGiven);
    bool NeedsUpdate();
    ResultCode Update();
    // May run on a thread that broadcasts a display change (under the surface lock): reads and
    // sets flags only.
    void UpdateOutput(bool refreshOutput);
    ResultCode UpdateMostOverlappingOutput(const qivcore::geom::RectT<int>& windowRect);
    void SetHDRDisplayFeature(bool value);
    void RequestForceUpdate();

    // ---- Colour output
    static std::uint32_t ChooseColorSpace(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output, bool hdrPreference,
                                          bool hdrDisplayFeature);
    static std::uint32_t GetBitsPerColor(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output);
    static float GetRefreshRate(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output);
    static bool IsHDRBetaEnabled();
    bool IsAdvancedColorOutput() const;
    bool GetWorkingColorSpace(qivmediatypes::color::ColorSpace& out) const;
    void UpdateSDRWhiteLevel();

    // ---- Purge and reblit
    std::uint64_t PurgeMemory(std::uint64_t bytes);
    ResultCode Reblit();

    // ---- One frame
    ResultCode DrawVideoFrame(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                              std::uint32_t fieldDisplay, const qivcore::geom::RectT<int>* viewBounds,
                              const qivcore::geom::RectT<float>* sourceRect,
                              const qivcore::geom::RectT<float>* destinationRect, qivmediatypes::RenderQuality quality,
                              std::uint32_t dxgiFormat);
    // The sharing routes of frames in compute memory: the frame is converted on its CUDA or
    // OpenCL device into a buffer that Direct3D 12 reads, then copied into texture on the direct
    // queue. 0 when the texture was filled; VALIDATION_FAILED, INTEROP_FAILED or ADAPTER_NOT_MATCH
    // when this frame cannot be shared (the caller takes the host route); device loss and the
    // failures of the conversion and the command list pass up as they came. The texture is left
    // in COMMON, as pooled textures rest.
    // fieldDisplay chooses the field that a half-height texture of an interlaced frame shows
    // (2: the frame as stored).
    ResultCode DrawFrameThroughCUDA(const std::shared_ptr<DirectXTexture>& texture,
                                    const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                    qivmediatypes::RenderQuality quality, std::uint32_t fieldDisplay = 2);
    ResultCode DrawFrameThroughOpenCL(const std::shared_ptr<DirectXTexture>& texture,
                                      const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                      qivmediatypes::RenderQuality quality, std::uint32_t fieldDisplay = 2);
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> PrepareVideoFrameForDisplay(
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, const qivcore::geom::RectT<int>& destination,
        std::uint32_t fieldDisplay, qivmediatypes::RenderQuality quality, qivcore::geom::RectT<float>& sourceRect,
        qivcore::geom::RectT<float>& viewRect);
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> PrepareVRFrameForDisplay(
        const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
        const std::shared_ptr<SPX::VRDrawContext>& vrContext, const qivcore::geom::RectT<int>& destination,
        std::uint32_t fieldDisplay, qivmediatypes::RenderQuality quality,
        const Tarsel::ParamColor<unsigned char>& colour, qivcore::geom::RectT<float>& sourceRect,
        qivcore::geom::RectT<float>& viewRect);

    // ---- Facts for tests and the surface
    FrameDisplayState GetState() const { return state_; }
    std::uint32_t GetColorSpace() const { return colorSpace_; }
    std::uint32_t GetCachedBitsPerColor() const { return bitsPerColor_; }
    DirectXSwapChain* GetSwapChain() const { return swapChain_.get(); }
    DirectXGraphicsPipeline* GetPipeline() const { return pipeline_.get(); }
    const std::shared_ptr<DirectXPool::TexturePool>& GetTexturePool() const { return texturePool_; }
    std::size_t GetInFlightCount() const { return inFlight_.size(); }
    bool HasTextRenderer() const { return static_cast<bool>(textRenderer_); }
    // Tests only: the answer the sharing routes of CUDA and OpenCL frames give instead of running;
    // empty runs them.
    void SetSharingAnswerForTesting(std::optional<ResultCode> answer) { sharingAnswerForTesting_ = answer; }

private:
    friend struct DirectXFrameDisplayTestAccess;

    // Hands what the GPU may still read to the direct queue's deferred release.
    void DeferDrawingResources();
    // Drops the frame's list and sets state; answers result.
    ResultCode FailFrame(FrameDisplayState state, ResultCode result);
    // Writes host rows, laid out as the texture's copyable footprint, into the current back
    // buffer's upload memory.
    ResultCode StageHostRows(const DirectXTexture& texture, const D3D12_SUBRESOURCE_DATA& data,
                             HostUploadBuffers::Region& region);
    // Upload of host rows into the texture through the copy queue, ordered on the GPU against the
    // direct queue both ways.
    ResultCode UploadThroughQueues(const std::shared_ptr<DirectXTexture>& texture, const D3D12_SUBRESOURCE_DATA& data,
                                   bool gpuFrameRoute);
    // The two host routes; flip and the drawn pixel aspect ratio are set for the draw.
    ResultCode UploadHostFrame(const std::shared_ptr<DirectXTexture>& texture,
                               const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame, bool singleField,
                               std::uint32_t fieldDisplay, bool& flip, qivmediatypes::PixelAspectRatio& aspect);
    ResultCode UploadGPUFrameThroughHost(const std::shared_ptr<KSM::Device>& device,
                                         const std::shared_ptr<DirectXTexture>& texture,
                                         const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                         std::uint32_t width, std::uint32_t height, std::uint32_t dxgiFormat,
                                         qivmediatypes::RenderQuality quality, bool singleField,
                                         std::uint32_t fieldDisplay);
    // The sharing route of the device's framework (CUDA or OpenCL) for a frame in its memory.
    ResultCode ShareFrameIntoTexture(const std::shared_ptr<KSM::Device>& device,
                                     const std::shared_ptr<DirectXTexture>& texture,
                                     const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                     qivmediatypes::RenderQuality quality, std::uint32_t fieldDisplay);
    // How a shared buffer holds the converted frame and which of its rows fill the texture. The
    // conversion writes every row of the frame at rowPitch (the row pitch of the copyable
    // footprint of the texture's subresource 0); size holds them all, at least the texture's
    // height. The copy reads the texture's rows from copyOffset at copyRowPitch: all rows, or
    // for a single field every second row from the field's first (rowPitch is then aligned so
    // that the second field's offset is a valid placement).
    struct SharedBufferLayout {
        std::uint64_t rowPitch = 0;
        std::uint64_t size = 0;
        std::uint64_t copyOffset = 0;
        std::uint64_t copyRowPitch = 0;
    };
    SharedBufferLayout LayOutSharedBuffer(const DirectXTexture& texture,
                                          const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame,
                                          std::uint32_t fieldDisplay) const;
    // Whether the frame offers its compute memory and its row layout.
    static bool HasComputePixelMemory(const qivcore::classref::InterfaceRef<MVN::IVideoFrame>& frame);
    // Orders the direct queue after the work queued so far on the compute device: a fence value
    // that the device's wrapper signals behind that work, waited for on the GPU; without a wrapper,
    // or when that fails other than by device loss, the calling thread waits for the work. 0, or
    // the device-loss result.
    ResultCode WaitForComputeWork(const std::shared_ptr<KSM::Device>& device);
    // Brings a frame onto the display's compute device in a four-channel float format; a frame of
    // another device is read back into host memory first. Empty when that cannot be done.
    qivcore::classref::InterfaceRef<MVN::IVideoFrame> UploadKSMFrame(const DrawRecord& record,
                                                                    qivmediatypes::RenderQuality quality);
    void ReplaceOutput(Microsoft::WRL::ComPtr<IDXGIOutput6> output);
    Microsoft::WRL::ComPtr<IDXGIOutput6> CopyOutput() const;
    // The sync mode for the output's refresh rate, and its HDR metadata when there is an output.
    ResultCode UpdateSyncAndMetadata(const Microsoft::WRL::ComPtr<IDXGIOutput6>& output);
    // The colour space the swap chain really uses after asking for wanted; traced when refused.
    std::uint32_t AcceptedColorSpace(std::uint32_t wanted) const;

    PoolOwnerCheck poolOwnerCheck_;
    FrameDisplayState state_ = FrameDisplayState::Idle;
    bool deviceGiven_ = true;
    std::weak_ptr<KSM::Device> computeDevice_;
    Microsoft::WRL::ComPtr<ID3D12Device> d3d12Device_;
    std::shared_ptr<DirectXCommandQueue> directQueue_;
    std::shared_ptr<DirectXCommandQueue> copyQueue_;
    std::shared_ptr<DirectXCommandQueue> computeQueue_;
    std::shared_ptr<DirectXCommandList> commandList_;
    std::vector<qivmediatypes::PixelFormat> cpuPixelFormats_;
    std::vector<qivmediatypes::PixelFormat> gpuPixelFormats_;
    qivcore::allocator::UniquePtr<DirectXGraphicsPipeline> pipeline_;
    qivcore::allocator::UniquePtr<DirectXSwapChain> swapChain_;
    qivcore::allocator::UniquePtr<TextRenderer> textRenderer_;
    Tarsel::ParamColor<unsigned char> clearColor_{0, 0, 0};
    std::uint32_t colorSpace_ = 0;
    bool prefer10Bit_ = false;
    bool hdrPreference_ = false;
    bool colorSpaceDirty_ = false;
    bool hdrMetadataDirty_ = false;
    bool buffersDirty_ = false;
    bool outputLookupNeeded_ = false;
    bool hdrFeatureChanged_ = false;
    Tarsel::ParamColor<unsigned char> backgroundColor_{0, 0, 0};
    bool forceUpdate_ = false;
    qivcore::geom::RectT<int> debugTextRect_;
    std::string debugText_;
    float sdrWhiteLevel_ = 80.0f;
    qivcore::utility::Timer sdrWhiteTimer_;
    // Replaced on the display thread while a display-change listener may read it: copied under
    // this small lock.
    mutable std::mutex outputMutex_;
    Microsoft::WRL::ComPtr<IDXGIOutput6> output_;
    std::uint32_t bitsPerColor_ = 8;
    std::shared_ptr<DirectXPool::TexturePool> texturePool_;
    std::shared_ptr<DirectXPool::BufferPool> bufferPool_;
    std::multimap<std::uint32_t, PooledItem> inFlight_;
    // Room given back per back buffer where inFlight_ entries are, after the present that waited
    // for that buffer; kept by Update, whose wait for the GPU may give up on a stalled one.
    HostUploadBuffers hostUploads_;
    std::vector<PendingBarrier> pendingBarriers_;
    bool hdrDisplayFeature_ = true;
    ScaleSmoothing smoothing_;
    std::optional<ResultCode> sharingAnswerForTesting_;
};

} // namespace VTL

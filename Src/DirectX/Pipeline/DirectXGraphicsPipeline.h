#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"
#include "DirectX/Device/DirectXDescriptorBlocks.h"

#include "qivcore/geom.h"
#include "qivmediatypes/PixelAspectRatio.h"
#include "TarselFoundation/ParamColor.h"

#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <memory>

namespace VTL {

class DirectXCommandList;
class DirectXCommandQueue;
class DirectXIndexBuffer;
class DirectXTexture;
class DirectXVertexBuffer;

// A normalised rectangle: x, y, width, height; the whole is {0, 0, 1, 1}.
struct NormalizedRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

// The fixed Direct3D 12 drawing machinery of one frame display: textured quads (frames, overlay
// text, re-blits) and solid-colour rectangles, in three target formats, recorded into one direct
// command list per picture between BeginFrame and EndFrame.
//
// Shader contract (the four shader files of the DirectX context are written to it):
// - input layout: "POSITION" R32G32B32_FLOAT at offset 0, "TEXCOORD" R32G32_FLOAT at offset 12,
//   slot 0, per vertex; vertices {x, y, z, u, v}, quads at depth 0.5, wound clockwise;
// - textured root signature: 0 = twelve 32-bit constants in b0 (vertex): destination aspect,
//   source aspect, 0, 0, source x, y, width, height, destination x, y, width, height (floats);
//   1 = four 32-bit constants in b1 (read by the pixel shader, visible to all stages): mode,
//   integer texture (0 none, 1 R8G8B8A8_UINT, 2 R10G10B10A2_UINT), texture width, texture height
//   (unsigned); 2 = table of one view in t0, 3 = table of one view in t1 (the integer texture),
//   4 = table of one sampler in s0, the tables for the pixel stage, all three bound on every
//   draw (the texture kind that is not drawn gets a null view);
// - solid root signature: 0 = four float constants in b0 (vertex): left, top, width, height over
//   the target size; 1 = four float constants in b1 (pixel): the encoded colour, alpha 1.
//
// Used on the display thread only; it has no lock.
class DirectXGraphicsPipeline {
public:
    using Color3 = std::array<float, 3>;

    // Views per frame and frames in flight: the pipeline's block of the device's shared view heap
    // holds kViewsPerFrame views for each back-buffer index below kMaxFramesInFlight, then the two
    // null views.
    static constexpr std::uint32_t kViewsPerFrame = 10;
    static constexpr std::uint32_t kMaxFramesInFlight = 3;

    DirectXGraphicsPipeline(Microsoft::WRL::ComPtr<ID3D12Device> device,
                            std::shared_ptr<DirectXCommandQueue> directQueue,
                            std::shared_ptr<DirectXCommandQueue> copyQueue,
                            std::shared_ptr<DirectXCommandQueue> computeQueue, std::uint32_t width,
                            std::uint32_t height);
    DirectXGraphicsPipeline(const DirectXGraphicsPipeline&) = delete;
    DirectXGraphicsPipeline& operator=(const DirectXGraphicsPipeline&) = delete;
    // Waits for the three queues first (bounded); the heap blocks go back after that.
    ~DirectXGraphicsPipeline();

    // Builds shaders, samplers, heaps, quad buffers, depth buffer and pipeline states; a failure
    // leaves what was made before it in place.
    ResultCode Init();
    // Waits for the queues (bounded: fails when they do not go idle), then re-creates the depth
    // buffer at the new size.
    ResultCode Resize(std::uint32_t width, std::uint32_t height);
    qivcore::geom::RectT<int> GetTargetRect() const;

    // target is in the common state; it is a render target until EndFrame.
    ResultCode BeginFrame(const std::shared_ptr<DirectXCommandList>& list,
                          const std::shared_ptr<DirectXTexture>& target, std::uint32_t frameIndex,
                          const Tarsel::ParamColor<unsigned char>& colour);
    // texture is in the pixel-shader-resource state; it is left in stateAfter. filter 0 is point
    // sampling, anything else linear.
    ResultCode DrawTexture(const std::shared_ptr<DirectXCommandList>& list, DXGI_FORMAT targetFormat,
                           const std::shared_ptr<DirectXTexture>& texture,
                           const qivmediatypes::PixelAspectRatio& pixelAspectRatio, const NormalizedRect& source,
                           const NormalizedRect& destination, std::uint32_t filter, std::uint32_t mode, bool invert,
                           bool opaque, bool keepAspect, D3D12_RESOURCE_STATES stateAfter);
    // rectangle in target pixels; mode 1 encodes the colour for HDR output (PQ at luminance nits).
    ResultCode DrawSolidRectangle(const std::shared_ptr<DirectXCommandList>& list, DXGI_FORMAT targetFormat,
                                  const qivcore::geom::RectT<int>& rectangle,
                                  const Tarsel::ParamColor<unsigned char>& colour, float luminance, std::int32_t mode);
    // Returns target to the common state and executes the list on the direct queue.
    ResultCode EndFrame(const std::shared_ptr<DirectXCommandList>& list, const std::shared_ptr<DirectXTexture>& target);

    // sRGB transfer to linear, per channel, keeping the sign.
    static Color3 SRGBToLinear(const Color3& colour, float exponent);
    // SMPTE ST 2084 inverse EOTF of linear light scaled to luminance nits, per channel, keeping the sign.
    static Color3 LinearToPQ(const Color3& colour, float luminance);

    // Tests only: an object the pipeline's draws use, to see when the pipeline lets it go.
    ID3D12RootSignature* GetSolidRootSignatureForTesting() const { return solidRootSignature_.Get(); }

private:
    enum Kind : std::uint32_t { kTexturedAlphaBlending = 0, kTexturedOpaque = 1, kSolid = 2 };

    ResultCode LoadVertexShaders();
    ResultCode LoadPixelShaders();
    ResultCode CreateSamplers();
    ResultCode CreateShaderResourceHeap();
    // A block of the device's shared heap of type, in place of block.
    ResultCode AcquireHeapBlock(D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t size, DirectXDescriptorBlock& block);
    ResultCode CreateBuffers();
    ResultCode UploadQuadVertices(const std::shared_ptr<DirectXCommandList>& list,
                                  const std::shared_ptr<DirectXVertexBuffer>& buffer, const void* vertices);
    ResultCode CreatePipelineStates();
    ResultCode CreateRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& description,
                                   D3D_ROOT_SIGNATURE_VERSION version,
                                   Microsoft::WRL::ComPtr<ID3D12RootSignature>& rootSignature);
    // Empty for a target format that has no column.
    Microsoft::WRL::ComPtr<ID3D12PipelineState> GetPipelineState(Kind kind, DXGI_FORMAT targetFormat) const;
    // The view's heap slot, or a failure when the frame has no free slot left.
    ResultCode AddShaderResourceView(const std::shared_ptr<DirectXTexture>& texture, std::uint32_t& slot);
    ResultCode ResizeDepthBuffer();
    // Bounded; true when the three queues went idle in time.
    bool WaitForQueuesIdle();
    void SetSize(std::uint32_t width, std::uint32_t height);

    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    std::shared_ptr<DirectXCommandQueue> directQueue_;
    std::shared_ptr<DirectXCommandQueue> copyQueue_;
    std::shared_ptr<DirectXCommandQueue> computeQueue_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    D3D12_RECT scissorRect_{};
    D3D12_VIEWPORT viewport_{};
    Microsoft::WRL::ComPtr<ID3DBlob> texturedVertexShader_;
    Microsoft::WRL::ComPtr<ID3DBlob> texturedPixelShader_;
    Microsoft::WRL::ComPtr<ID3DBlob> solidVertexShader_;
    Microsoft::WRL::ComPtr<ID3DBlob> solidPixelShader_;
    // Index = kind × 3 + format column.
    std::array<Microsoft::WRL::ComPtr<ID3D12PipelineState>, 9> pipelineStates_;
    Microsoft::WRL::ComPtr<ID3D12RootSignature> texturedRootSignature_;
    Microsoft::WRL::ComPtr<ID3D12RootSignature> solidRootSignature_;
    std::uint32_t viewIncrement_ = 0;
    // This pipeline's views and samplers, in the device's shared shader-visible heaps.
    DirectXDescriptorBlock viewBlock_;
    std::uint32_t samplerIncrement_ = 0;
    DirectXDescriptorBlock samplerBlock_;
    std::shared_ptr<DirectXIndexBuffer> indexBuffer_;
    std::shared_ptr<DirectXVertexBuffer> vertexBuffer_;
    std::shared_ptr<DirectXVertexBuffer> invertedVertexBuffer_;
    std::shared_ptr<DirectXTexture> depthBuffer_;
    std::uint32_t frameIndex_ = 0;
    std::uint32_t viewsUsed_ = 0;
};

} // namespace VTL

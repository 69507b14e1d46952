/*
 * Draws textures and solid rectangles into a Direct3D 12 target, using one full-target quad that
 * root constants place and crop. Init loads shaders, fills the sampler and view blocks, uploads
 * the quad and builds nine pipeline states, from three draw kinds and three target formats. A
 * frame is BeginFrame, then draws, then EndFrame, all on one command list that EndFrame gives to
 * the direct queue. BeginFrame sets frameIndex_ and resets viewsUsed_, from which texture draws
 * take their view slots. The size kept by SetSize feeds the viewport, the placement of draws and
 * the depth buffer.
 */
#include "DirectX/Pipeline/DirectXGraphicsPipeline.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Commands/DirectXBuffers.h"
#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Commands/DirectXGuard.h"
#include "DirectX/Commands/DirectXTexture.h"
#include "DirectX/Device/DirectXTrace.h"
#include "DirectX/Pipeline/PipelineStateDescription.h"

#include <directx/d3dx12.h>

#include <cmath>
#include <string>
#include <vector>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

// Must match kInputLayout byte for byte: the position takes three floats at offset 0, 12 bytes,
// and the texture coordinate two floats at offset 12, 8 bytes. Reordering fields without the
// layout would feed wrong coordinates to the shader.
struct QuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 20, "the input layout reads 20-byte vertices");

// The uploads read this many elements through raw pointers, so the counts here must equal the
// lengths of the vertex and index tables below.
constexpr std::uint32_t kVertexCount = 4;
constexpr std::uint32_t kVertexStride = sizeof(QuadVertex);
constexpr std::uint32_t kIndexCount = 6;

// The quad, built when the library loads: two clockwise triangles over the whole target at depth
// 0.5; the top-left corner samples the texture's top-left, or its bottom-left when inverted.
const std::vector<std::uint16_t> kQuadIndices = {0, 1, 2, 0, 3, 1};
const std::vector<QuadVertex> kQuadVertices = {
    {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.5f, 1.0f, 1.0f},
    {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
};
// Same positions in the same order as kQuadVertices, with v replaced by 1 - v. That lets both
// quads share a single index buffer.
const std::vector<QuadVertex> kInvertedQuadVertices = {
    {-1.0f, 1.0f, 0.5f, 0.0f, 1.0f},
    {1.0f, -1.0f, 0.5f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.5f, 0.0f, 0.0f},
    {1.0f, 1.0f, 0.5f, 1.0f, 1.0f},
};

// Frame f owns the slots from f * kViewsPerFrame up to the next frame's start. Separate ranges let
// one frame write its views while the GPU still reads those of another.
constexpr std::uint32_t kFrameViewCount =
    DirectXGraphicsPipeline::kViewsPerFrame * DirectXGraphicsPipeline::kMaxFramesInFlight;
// Behind the frames' views: a null view of each texture kind, bound in the table that a draw's
// texture does not use, since the pixel shader declares both and an unset table is undefined.
constexpr std::uint32_t kNullFloatViewSlot = kFrameViewCount;
constexpr std::uint32_t kNullIntegerViewSlot = kFrameViewCount + 1;
constexpr std::uint32_t kViewBlockSize = kFrameViewCount + 2;
// The linear sampler, then the point sampler.
constexpr std::uint32_t kSamplerBlockSize = 2;

const D3D12_INPUT_ELEMENT_DESC kInputLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
};

// The input layout flag is required, since the pipeline states read vertices through the input
// assembler. The deny flags close root access to stages that these pipelines do not have.
const D3D12_ROOT_SIGNATURE_FLAGS kRootSignatureFlags =
    D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
    D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS | D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS |
    D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS;

// The column of the pipeline-state table for a target format; -1 when it has none.
int FormatColumn(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return 0;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return 1;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        return 2;
    default:
        return -1;
    }
}

// The pixel shader's integer-texture constant: 0 for a sampled texture; for one read texel by
// texel, the kind of its channel maximum (1: 255 in every channel, 2: 1023 in colour, 3 in alpha).
std::uint32_t IntegerTextureKind(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UINT:
        return 1;
    case DXGI_FORMAT_R10G10B10A2_UINT:
        return 2;
    default:
        return 0;
    }
}

// The result only points into the blob, so the blob must be non-null and must stay alive until the
// pipeline state has been created.
D3D12_SHADER_BYTECODE Bytecode(const ComPtr<ID3DBlob>& blob)
{
    return D3D12_SHADER_BYTECODE{blob->GetBufferPointer(), blob->GetBufferSize()};
}

D3D12_BLEND_DESC OpaqueBlend()
{
    return CD3DX12_BLEND_DESC(D3D12_DEFAULT);
}

// Mixes colour by source alpha, while the target's alpha is replaced by the source's. White at
// alpha 0.25 over black gives colour 0.25 and leaves alpha 0.25 in the target.
D3D12_BLEND_DESC AlphaBlend()
{
    D3D12_BLEND_DESC blend = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
    D3D12_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
    target.BlendEnable = TRUE;
    target.SrcBlend = D3D12_BLEND_SRC_ALPHA;
    target.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
    target.BlendOp = D3D12_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D12_BLEND_ONE;
    target.DestBlendAlpha = D3D12_BLEND_ZERO;
    target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    return blend;
}

D3D12_DEPTH_STENCIL_DESC1 DepthStencil()
{
    CD3DX12_DEPTH_STENCIL_DESC1 depth(D3D12_DEFAULT);
    // The default comparison is strictly less, which would reject a second draw at the same depth.
    // With less-or-equal a later draw covers an earlier one, so the order of calls decides what is
    // on top.
    depth.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    return depth;
}

D3D12_RASTERIZER_DESC Rasterizer()
{
    // The defaults fill triangles and cull back faces, with clockwise as the front. The quad's
    // indices therefore have to keep their clockwise order, or nothing is drawn.
    return CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
}

// One pipeline state to build. The label serves only the failure trace; kind and format choose the
// shaders, the blending and the place in pipelineStates_.
struct PipelineStateRecipe {
    const char* label;
    std::uint32_t kind;
    DXGI_FORMAT format;
};

// Kind and format together give the index kind * 3 + column, so the nine rows fill indices 0 to 8
// without a gap or a clash. The 10 bit opaque row, for instance, lands at 1 * 3 + 1 = 4. The kind
// numbers must agree with the Kind enumerators, against which CreatePipelineStates compares them.
const PipelineStateRecipe kPipelineStateRecipes[] = {
    {"8 bit alpha blending", 0, DXGI_FORMAT_R8G8B8A8_UNORM},
    {"8 bit opaque", 1, DXGI_FORMAT_R8G8B8A8_UNORM},
    {"10 bit alpha blending", 0, DXGI_FORMAT_R10G10B10A2_UNORM},
    {"10 bit opaque", 1, DXGI_FORMAT_R10G10B10A2_UNORM},
    {"16 bit alpha blending", 0, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {"16 bit opaque", 1, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {"8 bit", 2, DXGI_FORMAT_R8G8B8A8_UNORM},
    {"10 bit", 2, DXGI_FORMAT_R10G10B10A2_UNORM},
    {"16 bit", 2, DXGI_FORMAT_R16G16B16A16_FLOAT},
};

// The guarded ID3D12Device::CreateSampler; false with the code of a structured exception.
bool CreateSamplerGuarded(ID3D12Device* device, const D3D12_SAMPLER_DESC& description,
                          D3D12_CPU_DESCRIPTOR_HANDLE destination, std::uint32_t& exceptionCode)
{
    const D3D12_SAMPLER_DESC* sampler = &description;
    return GuardedCall(VTL_GUARD_SITE("VTL::DirectXGraphicsPipeline::CreateSamplerGuarded"), exceptionCode,
                       [device, sampler, destination] { device->CreateSampler(sampler, destination); });
}

} // namespace

DirectXGraphicsPipeline::DirectXGraphicsPipeline(ComPtr<ID3D12Device> device,
                                                 std::shared_ptr<DirectXCommandQueue> directQueue,
                                                 std::shared_ptr<DirectXCommandQueue> copyQueue,
                                                 std::shared_ptr<DirectXCommandQueue> computeQueue, std::uint32_t width,
                                                 std::uint32_t height)
    : device_(std::move(device)), directQueue_(std::move(directQueue)), copyQueue_(std::move(copyQueue)),
      computeQueue_(std::move(computeQueue))
{
    // Only stores the size; no GPU resource is made here. Init has to succeed before the first
    // frame, and its depth buffer takes this size.
    SetSize(width, height);
}

DirectXGraphicsPipeline::~DirectXGraphicsPipeline()
{
    // Bounded: an owner that cannot see the queues idle hands the whole pipeline to the direct
    // queue's deferred release, so this runs once the GPU is done with it.
    WaitForQueuesIdle();
}

// Keeps the size, the scissor rectangle and the viewport in step, since BeginFrame sets the last
// two without checking them against the size. It does not touch the depth buffer, which Resize
// remakes separately.
void DirectXGraphicsPipeline::SetSize(std::uint32_t width, std::uint32_t height)
{
    width_ = width;
    height_ = height;
    scissorRect_ = D3D12_RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    viewport_ = D3D12_VIEWPORT{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
}

ResultCode DirectXGraphicsPipeline::Init()
{
    using Step = ResultCode (DirectXGraphicsPipeline::*)();
    // The order matters at the end: CreatePipelineStates dereferences the shader blobs, so both
    // load steps must have succeeded before it. The first negative result ends the sequence and is
    // returned unchanged.
    static const Step steps[] = {
        &DirectXGraphicsPipeline::LoadVertexShaders,        &DirectXGraphicsPipeline::LoadPixelShaders,
        &DirectXGraphicsPipeline::CreateSamplers,           &DirectXGraphicsPipeline::CreateShaderResourceHeap,
        &DirectXGraphicsPipeline::CreateBuffers,            &DirectXGraphicsPipeline::CreatePipelineStates,
    };
    for (Step step : steps) {
        const ResultCode result = (this->*step)();
        if (result < 0)
            return result;
    }
    return 0;
}

ResultCode DirectXGraphicsPipeline::LoadVertexShaders()
{
    const qivcore::classref::InterfaceRef<DirectXContext> context = DirectXContext::GetInstance(false);
    if (!context)
        return GENERIC_FAILURE;
    // Blob 0 pairs with pixel shader blob 1 for textures, and blob 2 with pixel shader blob 3 for
    // solid rectangles. If either is missing the step fails, because Bytecode cannot take an empty
    // blob.
    texturedVertexShader_ = context->GetShaderBlob(0);
    solidVertexShader_ = context->GetShaderBlob(2);
    return texturedVertexShader_ && solidVertexShader_ ? 0 : GENERIC_FAILURE;
}

ResultCode DirectXGraphicsPipeline::LoadPixelShaders()
{
    const qivcore::classref::InterfaceRef<DirectXContext> context = DirectXContext::GetInstance(false);
    if (!context)
        return GENERIC_FAILURE;
    texturedPixelShader_ = context->GetShaderBlob(1);
    solidPixelShader_ = context->GetShaderBlob(3);
    return texturedPixelShader_ && solidPixelShader_ ? 0 : GENERIC_FAILURE;
}

ResultCode DirectXGraphicsPipeline::AcquireHeapBlock(D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t size,
                                                     DirectXDescriptorBlock& block)
{
    // An earlier block is given up before a new one is requested, so a failure leaves block empty
    // rather than pointing at old descriptors.
    block.Reset();
    // Starts as a failure so that the trace and the returned code are meaningful even when there
    // is no context to ask.
    HRESULT hr = E_FAIL;
    if (const qivcore::classref::InterfaceRef<DirectXContext> context = DirectXContext::GetInstance(true))
        block = context->AcquireDescriptorBlock(device_, type, size, hr);
    if (!block)
        return DirectXFailure(5, "[DirectX] Error: CreateDescriptorHeap failed: ", hr);
    return 0;
}

ResultCode DirectXGraphicsPipeline::CreateSamplers()
{
    const ResultCode result = AcquireHeapBlock(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplerBlockSize, samplerBlock_);
    if (result < 0)
        return result;
    samplerIncrement_ = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);

    // The zeroed description makes the border colour transparent black, so with border addressing
    // a sample outside the texture yields that colour instead of repeating edge texels.
    D3D12_SAMPLER_DESC sampler{};
    sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    sampler.MipLODBias = 0.0f;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sampler.MinLOD = 0.0f;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;

    // Descriptor 0 samples linearly, descriptor 1 takes the nearest texel.
    const D3D12_FILTER filters[] = {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_FILTER_MIN_MAG_MIP_POINT};
    // The step between descriptors depends on the device, so the handle moves by the queried
    // increment. The order of filters fixes which index DrawTexture must pick.
    CD3DX12_CPU_DESCRIPTOR_HANDLE handle(samplerBlock_.GetCPUHandle(0));
    for (D3D12_FILTER filter : filters) {
        sampler.Filter = filter;
        std::uint32_t exceptionCode = 0;
        if (!CreateSamplerGuarded(device_.Get(), sampler, handle, exceptionCode)) {
            VTL_DX_TRACE(5, "[DirectX] Error: CreateSamplerGuarded throw, exception code: " << exceptionCode);
            return GENERIC_FAILURE;
        }
        handle.Offset(1, samplerIncrement_);
    }
    return 0;
}

ResultCode DirectXGraphicsPipeline::CreateShaderResourceHeap()
{
    const ResultCode result = AcquireHeapBlock(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViewBlockSize, viewBlock_);
    if (result < 0)
        return result;
    viewIncrement_ = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    // A view without a resource still needs a full description, because the format and dimension
    // tell Direct3D what the shader expects; reads from it return zero. One view is float and one
    // integer, to match the two texture declarations. AddShaderResourceView rejects slots from
    // kFrameViewCount up, so these two stay as written here.
    const struct {
        std::uint32_t slot;
        DXGI_FORMAT format;
    } nullViews[] = {{kNullFloatViewSlot, DXGI_FORMAT_R8G8B8A8_UNORM}, {kNullIntegerViewSlot, DXGI_FORMAT_R8G8B8A8_UINT}};
    for (const auto& nullView : nullViews) {
        D3D12_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = nullView.format;
        view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        view.Texture2D.MipLevels = 1;
        device_->CreateShaderResourceView(nullptr, &view, viewBlock_.GetCPUHandle(nullView.slot));
    }
    return 0;
}

ResultCode DirectXGraphicsPipeline::UploadQuadVertices(const std::shared_ptr<DirectXCommandList>& list,
                                                       const std::shared_ptr<DirectXVertexBuffer>& buffer,
                                                       const void* vertices)
{
    // The untyped pointer must lead to at least kVertexCount * kVertexStride bytes, which is 4 *
    // 20 = 80.
    return list->UploadVertexBuffer(buffer, kVertexCount, kVertexStride, vertices);
}

// Records the uploads of both vertex buffers and the index buffer on one copy list, makes the
// depth buffer, then submits the copies and has the direct queue move the buffers to their reading
// states. A failure returns at once, with nothing submitted if it comes before the copy list is
// executed.
ResultCode DirectXGraphicsPipeline::CreateBuffers()
{
    const std::shared_ptr<DirectXCommandList> copyList = copyQueue_ ? copyQueue_->GetCommandList() : nullptr;
    if (!copyList) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to get copy command list.");
        return GENERIC_FAILURE;
    }
    const std::shared_ptr<DirectXCommandList> directList = directQueue_ ? directQueue_->GetCommandList() : nullptr;
    if (!directList) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to get direct command list.");
        return GENERIC_FAILURE;
    }

    vertexBuffer_ = CreateDirectXVertexBuffer(device_, kVertexCount, kVertexStride, D3D12_RESOURCE_STATE_COMMON,
                                              L"Vertex Buffer");
    if (!vertexBuffer_) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create vertex buffer.");
        return GENERIC_FAILURE;
    }
    ResultCode result = UploadQuadVertices(copyList, vertexBuffer_, kQuadVertices.data());
    if (result < 0)
        return result;

    invertedVertexBuffer_ = CreateDirectXVertexBuffer(device_, kVertexCount, kVertexStride,
                                                      D3D12_RESOURCE_STATE_COMMON, L"Invert Vertex Buffer");
    if (!invertedVertexBuffer_) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create invert vertex buffer.");
        return GENERIC_FAILURE;
    }
    result = UploadQuadVertices(copyList, invertedVertexBuffer_, kInvertedQuadVertices.data());
    if (result < 0)
        return result;

    indexBuffer_ = CreateDirectXIndexBuffer(device_, kIndexCount, DXGI_FORMAT_R16_UINT, D3D12_RESOURCE_STATE_COMMON,
                                            L"Index Buffer");
    if (!indexBuffer_) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create index buffer.");
        return GENERIC_FAILURE;
    }
    result = copyList->UploadIndexBuffer(indexBuffer_, kIndexCount, DXGI_FORMAT_R16_UINT, kQuadIndices.data());
    if (result < 0)
        return result;

    // One mip level, one array slice and one sample: the sample count has to equal the one in the
    // pipeline states, and the format has to equal their depth format.
    const CD3DX12_RESOURCE_DESC depthDescription = CD3DX12_RESOURCE_DESC::Tex2D(
        DXGI_FORMAT_D32_FLOAT, width_, height_, 1, 1, 1, 0, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    // The clear value given at creation is the one BeginFrame clears to, depth 1.0, which lets the
    // driver use its fast clear path.
    const CD3DX12_CLEAR_VALUE depthClear(DXGI_FORMAT_D32_FLOAT, 1.0f, 0);
    depthBuffer_ = CreateDirectXTexture(device_, &depthDescription, D3D12_RESOURCE_STATE_DEPTH_WRITE, &depthClear,
                                        L"Depth Buffer");
    if (!depthBuffer_) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create depth texture buffer.");
        return GENERIC_FAILURE;
    }

    result = copyQueue_->ExecuteCommandList(copyList);
    if (result < 0)
        return result;
    // The direct queue takes the buffers over once the copy queue is done with them; nothing
    // waits on the host. The copy queue's writes promoted them from common to copy-dest only
    // while its list ran: buffers decay back to common when it ends.
    const std::vector<ResourceTransition> transitions = {
        {vertexBuffer_, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
         D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES},
        {invertedVertexBuffer_, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
         D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES},
        {indexBuffer_, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_INDEX_BUFFER,
         D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES},
    };
    // A copy queue cannot put buffers into vertex or index states, so these barriers are recorded
    // on the direct list.
    result = directList->TransitionBarriers(transitions);
    if (result < 0)
        return result;
    // Must come before the direct list is executed. Otherwise the barriers and the first draws
    // could run while the copies are still being written.
    result = directQueue_->WaitForQueue(*copyQueue_);
    if (result < 0)
        return result;
    return directQueue_->ExecuteCommandList(directList);
}

// Serializes the description for the given version and builds the root signature from the result.
// rootSignature is emptied only after serializing succeeded; if the creation then fails it stays
// empty.
ResultCode DirectXGraphicsPipeline::CreateRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& description,
                                                        D3D_ROOT_SIGNATURE_VERSION version,
                                                        ComPtr<ID3D12RootSignature>& rootSignature)
{
    ComPtr<ID3DBlob> serialized;
    ComPtr<ID3DBlob> errors;
    HRESULT hr = D3DX12SerializeVersionedRootSignature(&description, version, &serialized, &errors);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: D3DX12SerializeVersionedRootSignature failed: ", hr);
    rootSignature.Reset();
    hr = device_->CreateRootSignature(0, serialized->GetBufferPointer(), serialized->GetBufferSize(),
                                      IID_PPV_ARGS(rootSignature.GetAddressOf()));
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: CreateRootSignature failed: ", hr);
    return 0;
}

ResultCode DirectXGraphicsPipeline::CreatePipelineStates()
{
    // The query takes the highest version the caller knows and lowers it to what the device
    // supports. Older runtimes reject the query itself, hence the fallback to 1.0; the d3dx12
    // serializer converts the 1.1 description in that case.
    D3D12_FEATURE_DATA_ROOT_SIGNATURE rootSignatureFeature{};
    rootSignatureFeature.HighestVersion = D3D_ROOT_SIGNATURE_VERSION_1_1;
    const D3D_ROOT_SIGNATURE_VERSION version =
        FAILED(device_->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &rootSignatureFeature,
                                            sizeof(rootSignatureFeature)))
            ? D3D_ROOT_SIGNATURE_VERSION_1_0
            : rootSignatureFeature.HighestVersion;

    // Registers t0 and t1 take the float and the integer texture, s0 the sampler. Volatile data
    // lets the texels change after the table is set. The descriptors themselves are not declared
    // volatile, so a view must be written before its table is set and left alone until the GPU has
    // finished with it.
    CD3DX12_DESCRIPTOR_RANGE1 ranges[3];
    ranges[0].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE);
    ranges[1].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1, 0, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE);
    ranges[2].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE);
    // DrawTexture addresses these parameters by index: 0 vertex constants, 1 pixel constants, 2
    // float texture, 3 integer texture, 4 sampler. They cost 12 + 4 + 1 + 1 + 1 = 19 of the 64
    // root DWORDs. A change of order or count here needs the same change there.
    CD3DX12_ROOT_PARAMETER1 texturedParameters[5];
    texturedParameters[0].InitAsConstants(12, 0, 0, D3D12_SHADER_VISIBILITY_VERTEX);
    // Visible to all stages, not only the pixel stage: Wine's vkd3d with Vulkan descriptor
    // indexing keeps the descriptor tables' offsets in push constants laid over pixel-only root
    // constants, so the pixel shader would read the tables' heap slots instead of these values.
    texturedParameters[1].InitAsConstants(4, 1, 0, D3D12_SHADER_VISIBILITY_ALL);
    texturedParameters[2].InitAsDescriptorTable(1, &ranges[0], D3D12_SHADER_VISIBILITY_PIXEL);
    texturedParameters[3].InitAsDescriptorTable(1, &ranges[1], D3D12_SHADER_VISIBILITY_PIXEL);
    texturedParameters[4].InitAsDescriptorTable(1, &ranges[2], D3D12_SHADER_VISIBILITY_PIXEL);
    CD3DX12_VERSIONED_ROOT_SIGNATURE_DESC texturedDescription;
    texturedDescription.Init_1_1(5, texturedParameters, 0, nullptr, kRootSignatureFlags);
    ResultCode result = CreateRootSignature(texturedDescription, version, texturedRootSignature_);
    if (result < 0)
        return result;

    // Parameter 0 carries the rectangle and parameter 1 the colour, four values each. This
    // signature has no descriptor tables, so the pixel-only visibility of the colour does not meet
    // the clash described above.
    CD3DX12_ROOT_PARAMETER1 solidParameters[2];
    solidParameters[0].InitAsConstants(4, 0, 0, D3D12_SHADER_VISIBILITY_VERTEX);
    solidParameters[1].InitAsConstants(4, 1, 0, D3D12_SHADER_VISIBILITY_PIXEL);
    CD3DX12_VERSIONED_ROOT_SIGNATURE_DESC solidDescription;
    solidDescription.Init_1_1(2, solidParameters, 0, nullptr, kRootSignatureFlags);
    result = CreateRootSignature(solidDescription, version, solidRootSignature_);
    if (result < 0)
        return result;

    // Holds what all nine states share; the loop below overwrites the root signature, shaders,
    // blending and target format for each recipe.
    PipelineStateStream stream;
    stream.inputLayout = D3D12_INPUT_LAYOUT_DESC{kInputLayout, static_cast<UINT>(std::size(kInputLayout))};
    stream.primitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    stream.depthStencil = CD3DX12_DEPTH_STENCIL_DESC1(DepthStencil());
    stream.depthStencilFormat = DXGI_FORMAT_D32_FLOAT;
    stream.rasterizer = CD3DX12_RASTERIZER_DESC(Rasterizer());
    stream.sampleDescription = DXGI_SAMPLE_DESC{1, 0};
    // With no bits set in the mask, no sample would be written at all.
    stream.sampleMask = UINT_MAX;

    // Streams need ID3D12Device2; without it the same values go through the classic description.
    ComPtr<ID3D12Device2> device2;
    device_.As(&device2);

    for (const PipelineStateRecipe& recipe : kPipelineStateRecipes) {
        const bool solid = recipe.kind == kSolid;
        stream.rootSignature = solid ? solidRootSignature_.Get() : texturedRootSignature_.Get();
        stream.vertexShader = Bytecode(solid ? solidVertexShader_ : texturedVertexShader_);
        stream.pixelShader = Bytecode(solid ? solidPixelShader_ : texturedPixelShader_);
        stream.blend = CD3DX12_BLEND_DESC(recipe.kind == kTexturedAlphaBlending ? AlphaBlend() : OpaqueBlend());
        D3D12_RT_FORMAT_ARRAY formats{};
        formats.NumRenderTargets = 1;
        formats.RTFormats[0] = recipe.format;
        stream.renderTargetFormats = formats;

        // FormatColumn cannot return -1 here, as the recipes use just the three formats it knows.
        // A new format in the table needs a column there, and the factor 3 and the array size must
        // grow with it.
        ComPtr<ID3D12PipelineState>& slot = pipelineStates_[recipe.kind * 3 + FormatColumn(recipe.format)];
        slot.Reset();
        const HRESULT hr = CreatePipelineStateFromStream(device_.Get(), device2.Get(), stream, slot);
        if (FAILED(hr))
            return DirectXFailure(5, std::string("[DirectX] Error: CreatePipelineState ") + recipe.label + " failed: ", hr);
    }
    return 0;
}

// Answers with an empty pointer for a target format outside the three supported ones; both draw
// methods turn that into a failure before recording anything.
ComPtr<ID3D12PipelineState> DirectXGraphicsPipeline::GetPipelineState(Kind kind, DXGI_FORMAT targetFormat) const
{
    const int column = FormatColumn(targetFormat);
    if (column < 0)
        return nullptr;
    return pipelineStates_[kind * 3 + column];
}

// Writes a view of the texture into the current frame's next free slot and reports that slot. The
// count rises only at the end, so a refused request uses up no slot.
ResultCode DirectXGraphicsPipeline::AddShaderResourceView(const std::shared_ptr<DirectXTexture>& texture,
                                                          std::uint32_t& slot)
{
    if (viewsUsed_ >= kViewsPerFrame)
        return GENERIC_FAILURE;
    // With frame index 2 and one view already used, this gives 2 * kViewsPerFrame + 1.
    slot = frameIndex_ * kViewsPerFrame + viewsUsed_;
    // A frame index beyond the frames in flight would write past the frames' views.
    if (slot >= kFrameViewCount || !viewBlock_)
        return GENERIC_FAILURE;
    const D3D12_RESOURCE_DESC textureDescription = texture->GetDesc();
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = textureDescription.Format;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    // The view reorders the channels for free, so no pass over the pixels is needed for that.
    view.Shader4ComponentMapping = texture->IsBlueFirst() ? D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(2, 1, 0, 3)
                                                          : D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MostDetailedMip = 0;
    view.Texture2D.MipLevels = 1;
    view.Texture2D.PlaneSlice = 0;
    view.Texture2D.ResourceMinLODClamp = 0.0f;
    // The slot counts within this pipeline's block, while the call is given the heap itself, so
    // GetHeapIndex converts it first.
    texture->MakeShaderResourceView(viewBlock_.GetHeap(), static_cast<std::int32_t>(viewBlock_.GetHeapIndex(slot)),
                                    viewIncrement_, &view);
    ++viewsUsed_;
    return 0;
}

// Prepares the list for the frame's draws: moves the target to the render target state, clears it,
// and sets viewport, scissor, targets and heaps. The caller must make sure that the GPU has
// finished the earlier frame with the same frameIndex, because its view slots are about to be
// rewritten.
ResultCode DirectXGraphicsPipeline::BeginFrame(const std::shared_ptr<DirectXCommandList>& list,
                                               const std::shared_ptr<DirectXTexture>& target, std::uint32_t frameIndex,
                                               const Tarsel::ParamColor<unsigned char>& colour)
{
    if (!list || !target || !target->IsValid() || !depthBuffer_ || !depthBuffer_->IsValid())
        return GENERIC_FAILURE;

    ResultCode result = list->TransitionBarrier(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    if (result < 0)
        return result;
    // Bytes are scaled to the range 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. The alpha of
    // the cleared target is fixed at opaque.
    const float clear[4] = {colour.red / 255.0f, colour.green / 255.0f, colour.blue / 255.0f, 1.0f};
    if ((result = list->ClearRenderTargetView(target, clear)) < 0)
        return result;
    // Without this clear, depths left from the previous frame could reject draws of this one.
    if ((result = list->ClearDepthStencilView(depthBuffer_, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0)) < 0)
        return result;
    if ((result = list->SetViewPort(viewport_)) < 0)
        return result;
    if ((result = list->SetScissorRect(scissorRect_)) < 0)
        return result;
    if ((result = list->SetRenderTarget(target, depthBuffer_)) < 0)
        return result;
    // The draws set descriptor tables that point into these two heaps, so the heaps must be bound
    // on the list first. Direct3D 12 allows one heap of each of these two types at a time.
    ID3D12DescriptorHeap* heaps[] = {viewBlock_.GetHeap().Get(), samplerBlock_.GetHeap().Get()};
    if ((result = list->SetDescriptorHeaps(2, heaps)) < 0)
        return result;

    // Reached only when every command above was recorded. Resetting the count makes the frame's
    // slots free again for AddShaderResourceView.
    frameIndex_ = frameIndex;
    viewsUsed_ = 0;
    return 0;
}

// Records one textured quad and then moves the texture to stateAfter. The texture must be in the
// pixel shader resource state when the list runs, as the closing barrier names that as its
// starting state. The rectangles are fractions: the source of the texture, the destination of the
// target.
ResultCode DirectXGraphicsPipeline::DrawTexture(const std::shared_ptr<DirectXCommandList>& list,
                                                DXGI_FORMAT targetFormat, const std::shared_ptr<DirectXTexture>& texture,
                                                const qivmediatypes::PixelAspectRatio& pixelAspectRatio,
                                                const NormalizedRect& source, const NormalizedRect& destination,
                                                std::uint32_t filter, std::uint32_t mode, bool invert, bool opaque,
                                                bool keepAspect, D3D12_RESOURCE_STATES stateAfter)
{
    if (!list || !texture || !texture->IsValid())
        return GENERIC_FAILURE;
    const ComPtr<ID3D12PipelineState> state =
        GetPipelineState(opaque ? kTexturedOpaque : kTexturedAlphaBlending, targetFormat);
    if (!state)
        return GENERIC_FAILURE;
    std::uint32_t slot = 0;
    // Done before any table is set, since the descriptor must already be written by then. A slot
    // taken here stays used even if a later command fails.
    ResultCode result = AddShaderResourceView(texture, slot);
    if (result < 0)
        return result;

    if ((result = list->SetPipelineState(state)) < 0)
        return result;
    if ((result = list->SetGraphicsRootSignature(texturedRootSignature_)) < 0)
        return result;

    const D3D12_RESOURCE_DESC textureDescription = texture->GetDesc();
    // Both aspects are width over height in displayed proportions. A 720 by 576 texture with a
    // pixel aspect of 16:15 counts as 720 * 1.0667 / 576 = 1.333; a full destination on a 1920 by
    // 1080 target as 1.778.
    const float destinationAspect = static_cast<float>(width_) * destination.width /
                                    (static_cast<float>(height_) * destination.height);
    const float sourceAspect = static_cast<float>(textureDescription.Width) *
                               static_cast<float>(pixelAspectRatio.AsDouble()) * source.width /
                               (static_cast<float>(textureDescription.Height) * source.height);
    // The shader fits the picture into the destination only when the aspects really differ; a
    // partial source, or a caller that wants the destination filled, gets equal aspects.
    float larger = destinationAspect;
    float smaller = sourceAspect;
    if (std::fabs(smaller) > std::fabs(larger))
        std::swap(larger, smaller);
    const bool wholeSource = source.x == 0.0f && source.y == 0.0f && source.width == 1.0f && source.height == 1.0f;
    // The aspects must differ by at least one percent of the larger. At a destination of 1.778 the
    // limit is 0.0178: a 1920 by 1088 picture, 1.765, differs by 0.013 and is stretched to fill,
    // while a 4:3 picture, 1.333, is fitted.
    const bool fit = wholeSource && keepAspect && 0.01f * larger <= larger - smaller;

    // The inverted quad counts v from the other end, so the source part has to be mirrored too.
    // The top quarter, y 0 and height 0.25, becomes y 0.75.
    const float sourceY = invert ? 1.0f - source.y - source.height : source.y;
    // Laid out as three groups of four floats, the 16-byte rows of a shader constant buffer: the
    // two aspects with padding, the source rectangle, the destination rectangle. The zeros keep
    // the rectangles at the start of their rows.
    const float vertexConstants[12] = {
        fit ? destinationAspect : sourceAspect,
        sourceAspect,
        0.0f,
        0.0f,
        source.x,
        sourceY,
        source.width,
        source.height,
        destination.x,
        destination.y,
        destination.width,
        destination.height,
    };
    const std::uint32_t integerKind = IntegerTextureKind(textureDescription.Format);
    const bool integerTexture = integerKind != 0;
    // The size is passed in whole texels, next to the kind that tells the shader whether to sample
    // the float texture or read the integer one.
    const std::uint32_t pixelConstants[4] = {mode, integerKind,
                                             static_cast<std::uint32_t>(textureDescription.Width),
                                             static_cast<std::uint32_t>(textureDescription.Height)};

    if ((result = list->SetGraphicsRoot32BitConstants(0, 12, vertexConstants)) < 0)
        return result;
    if ((result = list->SetGraphicsRoot32BitConstants(1, 4, pixelConstants)) < 0)
        return result;
    // Exactly one of the two tables gets the real view and the other its null view. For an 8 bit
    // integer texture, table 2 gets the null float view and table 3 the slot written above.
    if ((result = list->SetGraphicsRootDescriptorTable(
             2, viewBlock_.GetGPUHandle(integerTexture ? kNullFloatViewSlot : slot))) < 0)
        return result;
    if ((result = list->SetGraphicsRootDescriptorTable(
             3, viewBlock_.GetGPUHandle(integerTexture ? slot : kNullIntegerViewSlot))) < 0)
        return result;
    // Filter 0 selects descriptor 1, the nearest texel; any other value selects descriptor 0, the
    // linear sampler. This follows the order in which CreateSamplers wrote them.
    const D3D12_GPU_DESCRIPTOR_HANDLE sampler = samplerBlock_.GetGPUHandle(filter == 0 ? 1 : 0);
    if ((result = list->SetGraphicsRootDescriptorTable(4, sampler)) < 0)
        return result;
    if ((result = list->SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST)) < 0)
        return result;
    // The vertex choice and the mirrored sourceY belong together: changing one without the other
    // would show the wrong part of a cropped source.
    if ((result = list->SetVertexBuffer(0, invert ? invertedVertexBuffer_ : vertexBuffer_)) < 0)
        return result;
    if ((result = list->SetIndexBuffer(indexBuffer_)) < 0)
        return result;
    if ((result = list->DrawIndexed(kIndexCount, 1, 0, 0, 0)) < 0)
        return result;
    return list->TransitionBarrier(texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, stateAfter,
                                   D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
}

// Fills a rectangle, given in target pixels, with one opaque colour. It takes no view slot, so it
// does not count against the frame's limit. luminance matters only in mode 1, where the colour is
// encoded as PQ.
ResultCode DirectXGraphicsPipeline::DrawSolidRectangle(const std::shared_ptr<DirectXCommandList>& list,
                                                       DXGI_FORMAT targetFormat,
                                                       const qivcore::geom::RectT<int>& rectangle,
                                                       const Tarsel::ParamColor<unsigned char>& colour,
                                                       float luminance, std::int32_t mode)
{
    if (!list)
        return GENERIC_FAILURE;
    const ComPtr<ID3D12PipelineState> state = GetPipelineState(kSolid, targetFormat);
    if (!state)
        return GENERIC_FAILURE;
    ResultCode result = list->SetPipelineState(state);
    if (result < 0)
        return result;
    if ((result = list->SetGraphicsRootSignature(solidRootSignature_)) < 0)
        return result;

    const float width = static_cast<float>(width_);
    const float height = static_cast<float>(height_);
    // Pixels become fractions of the target, the form DrawTexture uses for its destination. On a
    // 1920 by 1080 target, left 480, top 270, width 960 and height 540 give 0.25, 0.25, 0.5 and
    // 0.5. The float divisors prevent integer division.
    const float vertexConstants[4] = {rectangle.left / width, rectangle.top / height, rectangle.width / width,
                                      rectangle.height / height};
    Color3 encoded = {colour.red / 255.0f, colour.green / 255.0f, colour.blue / 255.0f};
    if (mode == 1) {
        // The primaries can be converted only on linear light, so the sRGB curve is removed first
        // and PQ applied last. In other modes the colour is passed on as it came, scaled to 0 to
        // 1.
        const Color3 linear = SRGBToLinear(encoded, 2.4f);
        // Converts BT.709 primaries to BT.2020. Each row sums to 1 within rounding, so grey and
        // white keep their value and only saturated colours shift.
        const Color3 bt2020 = {
            0.627402f * linear[0] + 0.329292f * linear[1] + 0.043306f * linear[2],
            0.069095f * linear[0] + 0.919544f * linear[1] + 0.011360f * linear[2],
            0.016394f * linear[0] + 0.088028f * linear[1] + 0.895578f * linear[2],
        };
        encoded = LinearToPQ(bt2020, luminance);
    }
    const float pixelConstants[4] = {encoded[0], encoded[1], encoded[2], 1.0f};

    if ((result = list->SetGraphicsRoot32BitConstants(0, 4, vertexConstants)) < 0)
        return result;
    if ((result = list->SetGraphicsRoot32BitConstants(1, 4, pixelConstants)) < 0)
        return result;
    if ((result = list->SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST)) < 0)
        return result;
    if ((result = list->SetVertexBuffer(0, vertexBuffer_)) < 0)
        return result;
    if ((result = list->SetIndexBuffer(indexBuffer_)) < 0)
        return result;
    return list->DrawIndexed(kIndexCount, 1, 0, 0, 0);
}

// Returns the target to the common state, which is also the state for presenting, and submits the
// list. The next BeginFrame on this target expects that state. The list must come from the direct
// queue, where it is executed here.
ResultCode DirectXGraphicsPipeline::EndFrame(const std::shared_ptr<DirectXCommandList>& list,
                                             const std::shared_ptr<DirectXTexture>& target)
{
    if (!list || !target || !target->IsValid())
        return GENERIC_FAILURE;
    const ResultCode result = list->TransitionBarrier(target, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                      D3D12_RESOURCE_STATE_COMMON,
                                                      D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    if (result < 0)
        return result;
    return directQueue_ ? directQueue_->ExecuteCommandList(list) : GENERIC_FAILURE;
}

ResultCode DirectXGraphicsPipeline::Resize(std::uint32_t width, std::uint32_t height)
{
    // The depth buffer is remade: not while the GPU may still draw with it.
    if (!WaitForQueuesIdle())
        return GENERIC_FAILURE;
    // Must come before ResizeDepthBuffer, which reads the new size from width_ and height_. Depth
    // buffer and target have to agree in size when they are bound together.
    SetSize(width, height);
    return ResizeDepthBuffer();
}

ResultCode DirectXGraphicsPipeline::ResizeDepthBuffer()
{
    // Keeps the depth-write state that the buffer was created in and that BeginFrame relies on, as
    // no barrier is recorded for it. Fails when Init has not yet made the buffer.
    const ResultCode result =
        depthBuffer_ ? depthBuffer_->Resize(width_, height_, D3D12_RESOURCE_STATE_DEPTH_WRITE, 1) : GENERIC_FAILURE;
    if (result < 0)
        VTL_DX_TRACE(5, "[DirectX] Error - failed to resize depth buffer, width: " << width_
                                                                                  << ", height: " << height_);
    return result;
}

qivcore::geom::RectT<int> DirectXGraphicsPipeline::GetTargetRect() const
{
    return qivcore::geom::RectT<int>(0, 0, static_cast<int>(width_), static_cast<int>(height_));
}

bool DirectXGraphicsPipeline::WaitForQueuesIdle()
{
    // Waits no longer than the given limit, and the result tells whether the queues became idle.
    // Resize needs that answer; the destructor goes on regardless.
    return WaitForQueuesIdleWithin({directQueue_, computeQueue_, copyQueue_}, DirectXCommandQueue::kGpuWaitLimitMs);
}

// Undoes the sRGB transfer curve channel by channel, with the exponent of its power part left to
// the caller. With exponent 2.4, an encoded 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.214.
DirectXGraphicsPipeline::Color3 DirectXGraphicsPipeline::SRGBToLinear(const Color3& colour, float exponent)
{
    Color3 linear;
    for (std::size_t i = 0; i < linear.size(); ++i) {
        // The curve works on the magnitude and the sign is put back afterwards, because pow of a
        // negative base with a fractional exponent is not a number. Values under 0.04045 take the
        // straight part of the curve.
        const float magnitude = std::fabs(colour[i]);
        const float value =
            magnitude >= 0.04045f ? std::pow((magnitude + 0.055f) / 1.055f, exponent) : magnitude / 12.92f;
        linear[i] = std::copysign(value, colour[i]);
    }
    return linear;
}

// Applies the PQ curve of SMPTE ST 2084, whose constants these are. luminance is the brightness in
// nits that a linear 1.0 stands for, and PQ measures against a peak of 10000 nits.
DirectXGraphicsPipeline::Color3 DirectXGraphicsPipeline::LinearToPQ(const Color3& colour, float luminance)
{
    constexpr float m1 = 0.1593017578125f;
    constexpr float m2 = 78.84375f;
    constexpr float c1 = 0.8359375f;
    constexpr float c2 = 18.8515625f;
    constexpr float c3 = 18.6875f;
    Color3 encoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // At luminance 10000 a channel of 1.0 gives y = 1, and 19.6875 / 19.6875 encodes to 1.0.
        // At luminance 100 the ratio is 0.01, y is about 0.48 and the result about 0.508. As
        // above, the sign is kept out of pow and restored after it.
        const float y = std::pow(std::fabs(colour[i]) * luminance / 10000.0f, m1);
        const float value = std::pow((c1 + c2 * y) / (1.0f + c3 * y), m2);
        encoded[i] = std::copysign(value, colour[i]);
    }
    return encoded;
}

} // namespace VTL

// The four compiled shaders against the graphics pipeline's contract: its input layout, root
// signatures and constants. Each case draws one quad into a small target and reads it back.
#include "ContextTestSupport.h"

#include <gtest/gtest.h>

#include <directx/d3dx12.h>

#include <d3dcompiler.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXContext;

// A row of 64 pixels at 4 bytes each is 256 bytes, exactly the row alignment Direct3D 12 asks of
// texture copies. Render relies on this to copy the target back in one piece; with a width that is
// no multiple of 64, the rows would have padding between them.
constexpr UINT kSize = 64;
// The target, the pipeline state and the readback footprint all use this format, and its four
// bytes are the R, G, B and A of a Pixel.
constexpr DXGI_FORMAT kTargetFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

// 20 bytes without padding. The input layout reads the position at offset 0 and the texture
// coordinate at offset 12, so a change here has to be made there as well.
struct Vertex {
    float x, y, z, u, v;
};
// The pipeline's quad: two clockwise triangles at depth 0.5.
const Vertex kQuad[4] = {{-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 0}};
// The triangles share the diagonal from vertex 0 (top left) to vertex 1 (bottom right): 0, 1, 2
// covers the lower left and 0, 3, 1 the upper right. Both run clockwise on screen; the other order
// would be culled as a back face.
const std::uint16_t kIndices[6] = {0, 1, 2, 0, 3, 1};

using Pixel = std::array<std::uint8_t, 4>;

// Whole source into the whole target, aspects equal.
constexpr std::array<float, 12> kWholeFrame = {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1};

// This form of the call writes the handle through the pointer and returns that same pointer, hence
// the dereference.
D3D12_CPU_DESCRIPTOR_HANDLE CpuStart(ID3D12DescriptorHeap* heap)
{
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    return *heap->GetCPUDescriptorHandleForHeapStart(&handle);
}

// Only a shader-visible heap has a GPU handle, so this is used for the view and sampler heaps but
// not for the render target's.
D3D12_GPU_DESCRIPTOR_HANDLE GpuStart(ID3D12DescriptorHeap* heap)
{
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    return *heap->GetGPUDescriptorHandleForHeapStart(&handle);
}

// The parameters, and the descriptor ranges they point to, are read during serialisation and need
// to live only until this returns. A failure is reported as a test failure and gives a null
// signature, which the callers check before drawing.
ComPtr<ID3D12RootSignature> MakeRootSignature(ID3D12Device* device, const std::vector<D3D12_ROOT_PARAMETER>& parameters)
{
    D3D12_ROOT_SIGNATURE_DESC description{};
    description.NumParameters = static_cast<UINT>(parameters.size());
    description.pParameters = parameters.data();
    description.Flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(0x1D);
    ComPtr<ID3DBlob> serialised;
    ComPtr<ID3DBlob> errors;
    EXPECT_EQ(D3D12SerializeRootSignature(&description, D3D_ROOT_SIGNATURE_VERSION_1, &serialised, &errors), S_OK);
    ComPtr<ID3D12RootSignature> signature;
    if (serialised) {
        EXPECT_EQ(device->CreateRootSignature(0, serialised->GetBufferPointer(), serialised->GetBufferSize(),
                                              IID_PPV_ARGS(&signature)),
                  S_OK);
    }
    return signature;
}

// A block of constants at register b<reg> in space 0. The count is in 32-bit values and has to
// cover what the draw sets later. Each value takes one of the 64 DWORDs a root signature may hold:
// the textured signature uses 12 + 4 for constants and 3 for its tables, 19 in all.
D3D12_ROOT_PARAMETER Constants(UINT reg, UINT count, D3D12_SHADER_VISIBILITY visibility)
{
    D3D12_ROOT_PARAMETER p{};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    p.Constants.ShaderRegister = reg;
    p.Constants.Num32BitValues = count;
    p.ShaderVisibility = visibility;
    return p;
}

// The range is kept by pointer, so it must outlive the call to MakeRootSignature. With a single
// range of one descriptor per table, the handle set for a table is the handle of that descriptor.
D3D12_ROOT_PARAMETER Table(const D3D12_DESCRIPTOR_RANGE* range)
{
    D3D12_ROOT_PARAMETER p{};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    p.DescriptorTable.NumDescriptorRanges = 1;
    p.DescriptorTable.pDescriptorRanges = range;
    p.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    return p;
}

// What one textured draw passes: the twelve vertex constants, the four pixel constants and the
// texture, bound as t0 (float) or t1 (integer).
struct TexturedDraw {
    // In order: the destination's aspect, the picture's aspect, two unused zeros in these cases,
    // then the source and the destination rectangle, each as left, top, width and height in
    // fractions of the whole.
    std::array<float, 12> vertexConstants;
    // In the cases below: the premultiplied mode, the integer flag, and the texture's width and
    // height. The flag has to agree with the format, because DrawTextured picks the table from it.
    std::array<std::uint32_t, 4> pixelConstants;
    DXGI_FORMAT format;
    UINT width;
    UINT height;
    // Must hold width * height * 4 bytes; MakeTexture copies that many without checking.
    std::vector<std::uint8_t> texels; // tightly packed rows of 4 bytes per texel
};

// The shaders come from the context, while the queue, list and target are the fixture's own.
// Uploads and draws record into the same command list, and Execute submits and reopens it, so one
// has to be finished before the next begins. That is why DrawTextured makes its texture before it
// calls Render.
class DirectXContextShaders : public VTLTest::DirectXContextTest {
protected:
    void SetUp() override
    {
        DirectXContextTest::SetUp();
        context = DirectXContext::GetInstance(true);
        ASSERT_TRUE(context);
        device = context->GetD3D12Device();
        ASSERT_TRUE(device);

        // All zero means a direct queue of normal priority, matching the type of the allocator and
        // the list.
        const D3D12_COMMAND_QUEUE_DESC queueDescription{};
        ASSERT_EQ(device->CreateCommandQueue(&queueDescription, IID_PPV_ARGS(&queue)), S_OK);
        ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)), S_OK);
        // A new command list is already open, so the first recording needs no reset.
        ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                            IID_PPV_ARGS(&list)),
                  S_OK);
        ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);

        const CD3DX12_HEAP_PROPERTIES defaultHeap(D3D12_HEAP_TYPE_DEFAULT);
        const auto targetDescription = CD3DX12_RESOURCE_DESC::Tex2D(kTargetFormat, kSize, kSize, 1, 1, 1, 0,
                                                                    D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        // Created in the render-target state, which Render expects on entry and restores before it
        // returns.
        ASSERT_EQ(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &targetDescription,
                                                  D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, IID_PPV_ARGS(&target)),
                  S_OK);
        D3D12_DESCRIPTOR_HEAP_DESC rtvHeapDescription{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ASSERT_EQ(device->CreateDescriptorHeap(&rtvHeapDescription, IID_PPV_ARGS(&rtvHeap)), S_OK);
        device->CreateRenderTargetView(target.Get(), nullptr, CpuStart(rtvHeap.Get()));

        // Both buffers must exist before the check below, since that check already draws the quad.
        vertexBuffer = Upload(kQuad, sizeof(kQuad));
        indexBuffer = Upload(kIndices, sizeof(kIndices));

        // The cases check texels: a platform that cannot draw them fails here, loudly.
        const std::string problem = TexturedDrawProblem();
        // A fatal failure in SetUp keeps the test's body from running, so a platform problem is
        // reported with its cause and not as a set of wrong pixels.
        ASSERT_TRUE(problem.empty()) << problem;
    }

    // Upload memory has to be created in the generic-read state and stays in it, so the result can
    // serve as a vertex buffer, an index buffer or the source of a copy without a barrier.
    ComPtr<ID3D12Resource> Upload(const void* data, std::size_t size)
    {
        const CD3DX12_HEAP_PROPERTIES uploadHeap(D3D12_HEAP_TYPE_UPLOAD);
        const auto description = CD3DX12_RESOURCE_DESC::Buffer(size);
        ComPtr<ID3D12Resource> buffer;
        EXPECT_EQ(device->CreateCommittedResource(&uploadHeap, D3D12_HEAP_FLAG_NONE, &description,
                                                  D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&buffer)),
                  S_OK);
        void* mapped = nullptr;
        buffer->Map(0, nullptr, &mapped);
        std::memcpy(mapped, data, size);
        buffer->Unmap(0, nullptr);
        return buffer;
    }

    // The cases use blobs 0 and 1 as vertex and pixel shader for textures, and 2 and 3 for solid
    // colour.
    ComPtr<ID3D12PipelineState> MakePipelineState(ID3D12RootSignature* signature, std::uint32_t vertexShader,
                                                  std::uint32_t pixelShader)
    {
        const ComPtr<ID3DBlob> vs = context->GetShaderBlob(vertexShader);
        // The override replaces the pixel shader only. The probe therefore runs with the context's
        // own vertex shader and the same root signature as the textured cases.
        const ComPtr<ID3DBlob> ps = pixelShaderOverride ? pixelShaderOverride : context->GetShaderBlob(pixelShader);
        const D3D12_INPUT_ELEMENT_DESC layout[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        };
        D3D12_GRAPHICS_PIPELINE_STATE_DESC description{};
        description.pRootSignature = signature;
        description.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
        description.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
        // The default leaves blending off, so the shader's output reaches the target unchanged,
        // alpha included. The premultiplied case depends on this.
        description.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
        // A zero mask, as left by the initialisation above, would discard every sample.
        description.SampleMask = 0xFFFFFFFF;
        description.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT); // cull back, clockwise front
        // No depth buffer is bound, so the quad's depth of 0.5 only has to lie within the clip
        // range.
        description.DepthStencilState.DepthEnable = FALSE;
        description.InputLayout = {layout, 2};
        description.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        description.NumRenderTargets = 1;
        description.RTVFormats[0] = kTargetFormat;
        description.SampleDesc.Count = 1;
        ComPtr<ID3D12PipelineState> state;
        EXPECT_EQ(device->CreateGraphicsPipelineState(&description, IID_PPV_ARGS(&state)), S_OK);
        return state;
    }

    // Clears the target to black, lets record() draw, and returns the target's pixels.
    std::vector<Pixel> Render(const std::function<void(ID3D12GraphicsCommandList*)>& record)
    {
        // Alpha is 1 so that pixels no draw has touched read back as kBlack.
        const float black[4] = {0, 0, 0, 1};
        list->ClearRenderTargetView(CpuStart(rtvHeap.Get()), black, 0, nullptr);
        const D3D12_CPU_DESCRIPTOR_HANDLE rtv = CpuStart(rtvHeap.Get());
        list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
        const D3D12_VIEWPORT viewport{0, 0, float(kSize), float(kSize), 0, 1};
        // Direct3D 12 has no switch for the scissor test, so without a rectangle of the full size
        // nothing would be drawn.
        const D3D12_RECT scissor{0, 0, LONG(kSize), LONG(kSize)};
        list->RSSetViewports(1, &viewport);
        list->RSSetScissorRects(1, &scissor);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const D3D12_VERTEX_BUFFER_VIEW vbv{vertexBuffer->GetGPUVirtualAddress(), sizeof(kQuad), sizeof(Vertex)};
        const D3D12_INDEX_BUFFER_VIEW ibv{indexBuffer->GetGPUVirtualAddress(), sizeof(kIndices), DXGI_FORMAT_R16_UINT};
        list->IASetVertexBuffers(0, 1, &vbv);
        list->IASetIndexBuffer(&ibv);
        // The targets, viewport and buffers are set by now. The callback has to add the pipeline
        // state, the root signature with its arguments, and the draw itself.
        record(list.Get());

        const CD3DX12_HEAP_PROPERTIES readbackHeap(D3D12_HEAP_TYPE_READBACK);
        const auto readbackDescription = CD3DX12_RESOURCE_DESC::Buffer(kSize * kSize * 4);
        ComPtr<ID3D12Resource> readback;
        EXPECT_EQ(device->CreateCommittedResource(&readbackHeap, D3D12_HEAP_FLAG_NONE, &readbackDescription,
                                                  D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&readback)),
                  S_OK);
        // The copy needs the target as a source. The second transition below puts it back, because
        // a case that draws twice clears the same target again.
        Transition(target.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
        // The row pitch is 64 * 4 = 256 bytes, so the readback buffer of 16384 bytes has no gaps.
        footprint.Footprint = {kTargetFormat, kSize, kSize, 1, kSize * 4};
        const CD3DX12_TEXTURE_COPY_LOCATION destination(readback.Get(), footprint);
        const CD3DX12_TEXTURE_COPY_LOCATION source(target.Get(), 0);
        list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
        Transition(target.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
        // Returns once the GPU is done. Until then the readback memory holds nothing usable, and
        // the heaps and the texture that the callback's caller keeps as locals must not be
        // released.
        Execute();

        std::vector<Pixel> pixels(kSize * kSize);
        void* mapped = nullptr;
        readback->Map(0, nullptr, &mapped);
        std::memcpy(pixels.data(), mapped, pixels.size() * 4);
        readback->Unmap(0, nullptr);
        return pixels;
    }

    // The state given as before has to be the one the resource is really in; nothing here keeps
    // track of it.
    void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after)
    {
        const auto barrier = CD3DX12_RESOURCE_BARRIER::Transition(resource, before, after);
        list->ResourceBarrier(1, &barrier);
    }

    // Submits what has been recorded, waits for it, and leaves the list open for the next
    // recording. Everything the commands refer to has to stay alive until this returns, and may be
    // released right after.
    void Execute()
    {
        ASSERT_EQ(list->Close(), S_OK);
        ID3D12CommandList* lists[] = {list.Get()};
        queue->ExecuteCommandLists(1, lists);
        // The fence starts at 0 and the value is raised before each signal, so the first
        // submission waits for 1 and no wait can be met by an earlier submission.
        ASSERT_EQ(queue->Signal(fence.Get(), ++fenceValue), S_OK);
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        fence->SetEventOnCompletion(fenceValue, event);
        // The limit of ten seconds turns a stuck GPU into a failed test instead of a hanging one.
        EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
        CloseHandle(event);
        // An allocator may be reset only when the GPU has finished the commands recorded in it,
        // hence after the wait. The list was closed above and takes new commands only after its
        // own reset.
        allocator->Reset();
        list->Reset(allocator.Get(), nullptr);
    }

    // A texture in the pixel-shader-resource state with the given texels.
    ComPtr<ID3D12Resource> MakeTexture(const TexturedDraw& draw)
    {
        const CD3DX12_HEAP_PROPERTIES defaultHeap(D3D12_HEAP_TYPE_DEFAULT);
        // One mip level is asked for explicitly, since the helper's default of 0 means a full
        // chain and only the first level is filled.
        const auto description = CD3DX12_RESOURCE_DESC::Tex2D(draw.format, draw.width, draw.height, 1, 1);
        ComPtr<ID3D12Resource> texture;
        EXPECT_EQ(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &description,
                                                  D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&texture)),
                  S_OK);
        // Rows of an upload footprint are 256-byte aligned.
        const UINT pitch = 256;
        // Each row starts at a multiple of 256 bytes, so a texture can be at most 64 texels wide
        // here. For a 2 x 2 texture this is 512 bytes: the first row's 8 bytes go to offset 0 and
        // the second row's to offset 256.
        std::vector<std::uint8_t> staged(pitch * draw.height);
        for (UINT row = 0; row < draw.height; ++row)
            std::memcpy(&staged[row * pitch], &draw.texels[row * draw.width * 4], draw.width * 4);
        const ComPtr<ID3D12Resource> upload = Upload(staged.data(), staged.size());
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
        footprint.Footprint = {draw.format, draw.width, draw.height, 1, pitch};
        const CD3DX12_TEXTURE_COPY_LOCATION destination(texture.Get(), 0);
        const CD3DX12_TEXTURE_COPY_LOCATION source(upload.Get(), footprint);
        list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
        Transition(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        // Runs the copy while the upload buffer is still in scope. The texture returned can be
        // read by a pixel shader at once.
        Execute();
        return texture;
    }

    // Draws the quad with the context's textured shaders and returns the whole target, or an empty
    // vector if the signature or the pipeline state could not be made. Callers check the size
    // first, which separates a draw that did not happen from one with wrong pixels.
    std::vector<Pixel> DrawTextured(const TexturedDraw& draw)
    {
        // The textured root signature of the pipeline, in version 1.0: its pixel constants are
        // visible to all stages, since Wine's vkd3d lays the tables' offsets over pixel-only ones.
        const D3D12_DESCRIPTOR_RANGE floatRange{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
        // The base register is 1, so this table feeds t1, while the float table above feeds t0.
        const D3D12_DESCRIPTOR_RANGE integerRange{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
        const D3D12_DESCRIPTOR_RANGE samplerRange{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
        // The order fixes the parameter numbers used when drawing: 0 for the vertex constants
        // (b0), 1 for the pixel constants (b1), 2 for the float texture, 3 for the integer texture
        // and 4 for the sampler.
        const ComPtr<ID3D12RootSignature> signature = MakeRootSignature(
            device.Get(), {Constants(0, 12, D3D12_SHADER_VISIBILITY_VERTEX), Constants(1, 4, D3D12_SHADER_VISIBILITY_ALL),
                           Table(&floatRange), Table(&integerRange), Table(&samplerRange)});
        const ComPtr<ID3D12PipelineState> state = MakePipelineState(signature.Get(), 0, 1);
        if (!signature || !state)
            return {};

        const ComPtr<ID3D12Resource> texture = MakeTexture(draw);
        const bool integer = draw.pixelConstants[1] != 0;
        // The texture's view, then a null view of the other kind for the table it does not use.
        D3D12_DESCRIPTOR_HEAP_DESC viewHeapDescription{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2,
                                                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
        ComPtr<ID3D12DescriptorHeap> viewHeap;
        EXPECT_EQ(device->CreateDescriptorHeap(&viewHeapDescription, IID_PPV_ARGS(&viewHeap)), S_OK);
        const UINT viewStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        // Without a description the view takes the texture's own format. The real texture is in
        // slot 0 whichever kind it is; the null view goes into slot 1.
        device->CreateShaderResourceView(texture.Get(), nullptr, CpuStart(viewHeap.Get()));
        // A null view has no resource to take its format and dimension from, so they have to be
        // spelled out.
        D3D12_SHADER_RESOURCE_VIEW_DESC nullView{};
        // The opposite kind of the real texture, to suit the type of the register that is left
        // over.
        nullView.Format = integer ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UINT;
        nullView.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        nullView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        nullView.Texture2D.MipLevels = 1;
        D3D12_CPU_DESCRIPTOR_HANDLE nullHandle = CpuStart(viewHeap.Get());
        // The distance between descriptors depends on the device, so it is asked for and not
        // assumed.
        nullHandle.ptr += viewStep;
        device->CreateShaderResourceView(nullptr, &nullView, nullHandle);
        D3D12_DESCRIPTOR_HEAP_DESC samplerHeapDescription{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1,
                                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
        ComPtr<ID3D12DescriptorHeap> samplerHeap;
        EXPECT_EQ(device->CreateDescriptorHeap(&samplerHeapDescription, IID_PPV_ARGS(&samplerHeap)), S_OK);
        D3D12_SAMPLER_DESC sampler{};
        // Point sampling takes each pixel from a single texel, so the cases can compare exact
        // colours without any blending between neighbours.
        sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
        sampler.MaxAnisotropy = 1;
        sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
        sampler.MaxLOD = D3D12_FLOAT32_MAX;
        device->CreateSampler(&sampler, CpuStart(samplerHeap.Get()));

        return Render([&](ID3D12GraphicsCommandList* l) {
            l->SetPipelineState(state.Get());
            l->SetGraphicsRootSignature(signature.Get());
            // Setting heaps replaces the ones set before, so both go into one call, and this comes
            // before the tables that point into them. The root signature in turn has to precede
            // all root arguments.
            ID3D12DescriptorHeap* heaps[] = {viewHeap.Get(), samplerHeap.Get()};
            l->SetDescriptorHeaps(2, heaps);
            l->SetGraphicsRoot32BitConstants(0, 12, draw.vertexConstants.data(), 0);
            l->SetGraphicsRoot32BitConstants(1, 4, draw.pixelConstants.data(), 0);
            // Both texture tables are set, as the pipeline does.
            D3D12_GPU_DESCRIPTOR_HANDLE nullTable = GpuStart(viewHeap.Get());
            nullTable.ptr += viewStep;
            // The table that gets the real texture follows the flag. With the flag at 1, parameter
            // 3 gets slot 0 and parameter 2 the null float view; with 0 it is the other way round.
            l->SetGraphicsRootDescriptorTable(integer ? 3 : 2, GpuStart(viewHeap.Get()));
            l->SetGraphicsRootDescriptorTable(integer ? 2 : 3, nullTable);
            l->SetGraphicsRootDescriptorTable(4, GpuStart(samplerHeap.Get()));
            l->DrawIndexedInstanced(6, 1, 0, 0, 0);
        });
    }

    void TearDown() override
    {
        // The device is null when SetUp stopped early. Otherwise this catches GPU work that cost
        // the device, which the pixels alone might not explain.
        if (device) {
            EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
        }
        DirectXContextTest::TearDown();
    }

    // Rows follow each other without gaps, so (16, 8) is element 8 * 64 + 16 = 528. An index past
    // the end throws, but an x of 64 or more lands in a later row.
    Pixel At(const std::vector<Pixel>& pixels, UINT x, UINT y) const { return pixels.at(y * kSize + x); }

    // What keeps the platform from drawing textures as the pipeline does, empty when nothing does:
    // a pixel shader of the test's own returns the red of a texture loaded through the textured
    // root signature's first table, and the pixel constants read beside it. Wine 8's vkd3d on a
    // Vulkan driver without descriptor indexing ignores every table (textures read as zero); with
    // it, pixel-only root constants would read the tables' offsets. Found once; the textured
    // cases take an empty answer as their precondition.
    std::string TexturedDrawProblem()
    {
        // Runs in the first fixture that gets here; later ones reuse the text, which does not
        // depend on that fixture's device or list.
        static const std::string problem = [this] {
            const char source[] = "cbuffer PixelConstants : register(b1) { uint4 params; };\n"
                                  "Texture2D<float4> probe : register(t0);\n"
                                  "float4 main(float4 position : SV_Position) : SV_Target {\n"
                                  "    float4 texel = probe.Load(int3(0, 0, 0));\n"
                                  "    return float4(texel.r, float(params.y) / 255.0, float(params.z) / 255.0,\n"
                                  "                  float(params.w) / 255.0);\n"
                                  "}\n";
            ComPtr<ID3DBlob> errors;
            // The compiled shader goes straight into the override, which is what makes the draw
            // below use it. The length leaves out the terminating null.
            if (FAILED(D3DCompile(source, sizeof(source) - 1, "probe", nullptr, nullptr, "main", "ps_5_0", 0, 0,
                                  &pixelShaderOverride, &errors)))
                return std::string("the probe's pixel shader does not compile");
            // Integer flag 0: the texture goes through the first table; the others are read back.
            const auto pixels =
                DrawTextured({kWholeFrame, {0, 0, 64, 128}, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {255, 0, 0, 255}});
            // Has to be cleared before the test's body runs, or its draws would use the probe's
            // shader in place of the context's.
            pixelShaderOverride.Reset();
            if (pixels.empty())
                return std::string("the probe did not draw");
            // The quad fills the target, so the middle stands for all of it. Expected is {255, 0,
            // 64, 128}: red from the texture, the rest from the last three constants, each divided
            // by 255 and turned back into the same byte by the target's format.
            const Pixel seen = At(pixels, 32, 32);
            std::string problems;
            if (seen[0] != 255)
                problems += "this Direct3D 12 ignores descriptor tables: textures read as zero. ";
            // The first constant is not checked because the probe's shader does not use it. Both
            // findings can end up in the text together.
            if (seen[1] != 0 || seen[2] != 64 || seen[3] != 128)
                problems += "the pixel shader reads root constants beside a descriptor table wrongly: {" +
                            std::to_string(seen[1]) + ", " + std::to_string(seen[2]) + ", " +
                            std::to_string(seen[3]) + "} for {0, 64, 128}. ";
            return problems;
        }();
        return problem;
    }

    // Set only while the probe draws; when null, the context's own pixel shader is used.
    ComPtr<ID3DBlob> pixelShaderOverride;
    // Declared before the device objects, so the fixture releases those first and its reference to
    // the context after them.
    qivcore::classref::InterfaceRef<DirectXContext> context;
    ComPtr<ID3D12Device> device;
    ComPtr<ID3D12CommandQueue> queue;
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    ComPtr<ID3D12Fence> fence;
    // The last value signalled; Execute raises it before each submission.
    UINT64 fenceValue = 0;
    ComPtr<ID3D12Resource> target;
    ComPtr<ID3D12DescriptorHeap> rtvHeap;
    ComPtr<ID3D12Resource> vertexBuffer;
    ComPtr<ID3D12Resource> indexBuffer;
};

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kWhite{255, 255, 255, 255};

TEST_F(DirectXContextShaders, SolidShadersFillTheRectangleWithTheColour)
{
    // The solid shaders take four values each: the rectangle at b0 and the colour at b1. They need
    // no tables, so no descriptor heaps are set.
    const ComPtr<ID3D12RootSignature> signature = MakeRootSignature(
        device.Get(), {Constants(0, 4, D3D12_SHADER_VISIBILITY_VERTEX), Constants(1, 4, D3D12_SHADER_VISIBILITY_PIXEL)});
    const ComPtr<ID3D12PipelineState> state = MakePipelineState(signature.Get(), 2, 3);
    ASSERT_TRUE(signature && state);
    // Left 16, top 8, width 32, height 16 of a 64 x 64 target.
    const float rect[4] = {16.0f / kSize, 8.0f / kSize, 32.0f / kSize, 16.0f / kSize};
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const auto pixels = Render([&](ID3D12GraphicsCommandList* l) {
        l->SetPipelineState(state.Get());
        l->SetGraphicsRootSignature(signature.Get());
        l->SetGraphicsRoot32BitConstants(0, 4, rect, 0);
        l->SetGraphicsRoot32BitConstants(1, 4, colour, 0);
        l->DrawIndexedInstanced(6, 1, 0, 0, 0);
    });
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The rectangle covers columns 16 to 47 (16 + 32 = 48 is the first outside) and rows 8 to 23.
    // The two green pixels are its opposite corners, and the four black ones lie just beyond the
    // left, right, top and bottom edges.
    EXPECT_EQ(At(pixels, 16, 8), kGreen);
    EXPECT_EQ(At(pixels, 47, 23), kGreen);
    EXPECT_EQ(At(pixels, 15, 8), kBlack);
    EXPECT_EQ(At(pixels, 48, 23), kBlack);
    EXPECT_EQ(At(pixels, 16, 7), kBlack);
    EXPECT_EQ(At(pixels, 16, 24), kBlack);
}

TEST_F(DirectXContextShaders, TexturedQuadMapsTheSourceOntoTheDestination)
{
    // Rows are stored from the top: red and green, then blue and white. Each texel covers 32 x 32
    // pixels, so the sampled points at 8 and 56 are well inside their texel.
    TexturedDraw draw{kWholeFrame, {0, 0, 2, 2}, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2,
                      {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}};
    const auto pixels = DrawTextured(draw);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The texture's top left lands at the target's top left.
    EXPECT_EQ(At(pixels, 8, 8), kRed);
    EXPECT_EQ(At(pixels, 56, 8), kGreen);
    EXPECT_EQ(At(pixels, 8, 56), kBlue);
    EXPECT_EQ(At(pixels, 56, 56), kWhite);
}

TEST_F(DirectXContextShaders, SourceAndDestinationRectanglesSelectAndPlace)
{
    // The right half of the texture into the target's top-left quarter.
    TexturedDraw draw{{1, 1, 0, 0, 0.5f, 0, 0.5f, 1, 0, 0, 0.5f, 0.5f}, {0, 0, 2, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1,
                      {255, 0, 0, 255, 0, 255, 0, 255}};
    const auto pixels = DrawTextured(draw);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The source starts at 0.5, so only the green texel is shown, and the destination ends at
    // pixel 32. Both green points lie inside it; 36 is just past it, to the right and below.
    EXPECT_EQ(At(pixels, 4, 4), kGreen);
    EXPECT_EQ(At(pixels, 28, 28), kGreen);
    EXPECT_EQ(At(pixels, 36, 4), kBlack);
    EXPECT_EQ(At(pixels, 4, 36), kBlack);
}

TEST_F(DirectXContextShaders, DifferentAspectsAreFittedInsideTheDestination)
{
    // A 2:1 picture in a square destination: full width, half height, centred.
    TexturedDraw wide{{1, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 2, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1,
                      {255, 0, 0, 255, 0, 255, 0, 255}};
    auto pixels = DrawTextured(wide);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The picture is 64 wide and 64 / 2 = 32 high, so it covers rows 16 to 47. Rows 8 and 56 fall
    // into the bars, and rows 20 and 44 into the picture, on its red left and green right half.
    EXPECT_EQ(At(pixels, 8, 8), kBlack);
    EXPECT_EQ(At(pixels, 8, 20), kRed);
    EXPECT_EQ(At(pixels, 56, 44), kGreen);
    EXPECT_EQ(At(pixels, 56, 56), kBlack);

    // A 1:2 picture in a square destination: full height, half width, centred.
    TexturedDraw tall{{1, 0.5f, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 2}, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 2,
                      {255, 0, 0, 255, 0, 0, 255, 255}};
    pixels = DrawTextured(tall);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The same turned by a quarter: the picture covers columns 16 to 47, and the red texel gives
    // way to the blue one at row 32.
    EXPECT_EQ(At(pixels, 8, 8), kBlack);
    EXPECT_EQ(At(pixels, 20, 8), kRed);
    EXPECT_EQ(At(pixels, 44, 56), kBlue);
    EXPECT_EQ(At(pixels, 56, 56), kBlack);
}

TEST_F(DirectXContextShaders, PremultipliedModeRestoresStraightColour)
{
    // Half-covered red, premultiplied: mode 1 turns it back into full red at half alpha, which
    // the opaque state writes as it is.
    TexturedDraw draw{kWholeFrame, {1, 0, 1, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, {128, 0, 0, 128}};
    auto pixels = DrawTextured(draw);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The colour is divided by the alpha: 128 / 128 is 1.0, which is stored as 255, while the
    // alpha itself stays 128.
    EXPECT_EQ(At(pixels, 32, 32)[0], 255);
    EXPECT_EQ(At(pixels, 32, 32)[3], 128);

    // With the mode at 0 the same texel passes through undivided, which shows that the constant
    // makes the difference and not the texture.
    draw.pixelConstants[0] = 0;
    pixels = DrawTextured(draw);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    EXPECT_EQ(At(pixels, 32, 32)[0], 128);
}

TEST_F(DirectXContextShaders, IntegerTexturesAreReadTexelByTexel)
{
    // The flag selects the integer table, and the last two constants give the size, 2 x 1. Each
    // texel covers 32 columns, so x = 16 and x = 48 are the middles of the two. The bytes must
    // come back unchanged: 128 is read as an integer and has to end up as 128 in the normalised
    // target.
    TexturedDraw draw{kWholeFrame, {0, 1, 2, 1}, DXGI_FORMAT_R8G8B8A8_UINT, 2, 1, {255, 128, 0, 255, 0, 0, 255, 255}};
    const auto pixels = DrawTextured(draw);
    ASSERT_EQ(pixels.size(), kSize * kSize);
    EXPECT_EQ(At(pixels, 16, 32), (Pixel{255, 128, 0, 255}));
    EXPECT_EQ(At(pixels, 48, 32), kBlue);
}

} // namespace

// The translation of a pipeline-state stream into the classic description, which is how the
// pipeline states are made where the runtime has no ID3D12Device2 (Wine).
#include "DirectX/Pipeline/PipelineStateDescription.h"

#include <gtest/gtest.h>

#include <cstring>

namespace VTLTest {
namespace {

// Every subobject holds a value that no default has, so a value that the translation drops or
// takes from the wrong subobject shows.
TEST(PipelineStateDescription, CarriesEverySubobjectsValue)
{
    // The elements and the two byte arrays below are later compared by address, not by content, so
    // they must stay alive and in place until the last expectation has run.
    const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    };
    // The two codes differ in length, three bytes against four, so mixing up the vertex and pixel
    // shader shows in the length as well as in the address.
    const unsigned char vertexCode[] = {1, 2, 3};
    const unsigned char pixelCode[] = {4, 5, 6, 7};
    // No object lives at this address; it is only carried through and compared. A stream or
    // translation that called AddRef or another method on it would crash the test.
    auto* rootSignature = reinterpret_cast<ID3D12RootSignature*>(0x1234560);

    D3D12_BLEND_DESC blend{};
    blend.AlphaToCoverageEnable = TRUE;
    blend.IndependentBlendEnable = TRUE;
    for (UINT i = 0; i < 8; ++i) {
        D3D12_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[i];
        // Blending is on for odd targets and off for even ones, and the write mask below is i + 1,
        // so target 0 has mask 1 and target 7 has mask 8. A translation that repeated target 0 for
        // the rest would already fail at i = 1.
        target.BlendEnable = i % 2;
        target.LogicOpEnable = FALSE;
        target.SrcBlend = D3D12_BLEND_SRC_ALPHA;
        target.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
        target.BlendOp = D3D12_BLEND_OP_REV_SUBTRACT;
        target.SrcBlendAlpha = D3D12_BLEND_DEST_ALPHA;
        target.DestBlendAlpha = D3D12_BLEND_ZERO;
        target.BlendOpAlpha = D3D12_BLEND_OP_MAX;
        target.LogicOp = D3D12_LOGIC_OP_NOOP;
        target.RenderTargetWriteMask = static_cast<UINT8>(i + 1);
    }
    // This newer structure has one member more than the classic D3D12_DEPTH_STENCIL_DESC, the
    // depth-bounds switch. The classic one has no place for it, so it is set to FALSE and has no
    // expectation further down.
    D3D12_DEPTH_STENCIL_DESC1 depth{};
    depth.DepthEnable = TRUE;
    depth.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D12_COMPARISON_FUNC_GREATER_EQUAL;
    depth.StencilEnable = TRUE;
    // The read and write masks are complements, 0x3C against 0xC3, and so cannot be swapped
    // unseen.
    depth.StencilReadMask = 0x3C;
    depth.StencilWriteMask = 0xC3;
    // Front and back differ in all four members, so a face copied from the other one fails its
    // comparison.
    depth.FrontFace = {D3D12_STENCIL_OP_INCR, D3D12_STENCIL_OP_DECR, D3D12_STENCIL_OP_INVERT, D3D12_COMPARISON_FUNC_LESS};
    depth.BackFace = {D3D12_STENCIL_OP_ZERO, D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_INCR_SAT,
                      D3D12_COMPARISON_FUNC_NOT_EQUAL};
    depth.DepthBoundsTestEnable = FALSE;
    D3D12_RASTERIZER_DESC rasterizer{};
    rasterizer.FillMode = D3D12_FILL_MODE_WIREFRAME;
    rasterizer.CullMode = D3D12_CULL_MODE_FRONT;
    rasterizer.FrontCounterClockwise = TRUE;
    rasterizer.DepthBias = 7;
    rasterizer.DepthBiasClamp = 0.25f;
    rasterizer.SlopeScaledDepthBias = 1.5f;
    rasterizer.DepthClipEnable = FALSE;
    rasterizer.MultisampleEnable = TRUE;
    rasterizer.AntialiasedLineEnable = TRUE;
    rasterizer.ForcedSampleCount = 4;
    rasterizer.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON;
    // The braces zero the five unused slots, and zero is DXGI_FORMAT_UNKNOWN, which the loop over
    // slots 3 to 7 expects to find again.
    D3D12_RT_FORMAT_ARRAY formats{};
    formats.NumRenderTargets = 3;
    formats.RTFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    formats.RTFormats[1] = DXGI_FORMAT_R10G10B10A2_UNORM;
    formats.RTFormats[2] = DXGI_FORMAT_R16G16B16A16_FLOAT;

    VTL::PipelineStateStream stream;
    stream.rootSignature = rootSignature;
    stream.inputLayout = D3D12_INPUT_LAYOUT_DESC{elements, 2};
    stream.primitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    stream.vertexShader = D3D12_SHADER_BYTECODE{vertexCode, sizeof(vertexCode)};
    stream.pixelShader = D3D12_SHADER_BYTECODE{pixelCode, sizeof(pixelCode)};
    stream.blend = CD3DX12_BLEND_DESC(blend);
    stream.depthStencil = CD3DX12_DEPTH_STENCIL_DESC1(depth);
    stream.depthStencilFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
    stream.rasterizer = CD3DX12_RASTERIZER_DESC(rasterizer);
    stream.renderTargetFormats = formats;
    stream.sampleDescription = DXGI_SAMPLE_DESC{4, 2};
    // The usual mask is all ones, so a translation that ignored this subobject and filled in the
    // default would show.
    stream.sampleMask = 0x0F0F0F0Fu;

    const D3D12_GRAPHICS_PIPELINE_STATE_DESC d = VTL::ToGraphicsPipelineStateDescription(stream);

    EXPECT_EQ(d.pRootSignature, rootSignature);
    EXPECT_EQ(d.InputLayout.pInputElementDescs, elements);
    EXPECT_EQ(d.InputLayout.NumElements, 2u);
    EXPECT_EQ(d.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
    EXPECT_EQ(d.VS.pShaderBytecode, vertexCode);
    EXPECT_EQ(d.VS.BytecodeLength, sizeof(vertexCode));
    EXPECT_EQ(d.PS.pShaderBytecode, pixelCode);
    EXPECT_EQ(d.PS.BytecodeLength, sizeof(pixelCode));
    EXPECT_EQ(d.BlendState.AlphaToCoverageEnable, TRUE);
    EXPECT_EQ(d.BlendState.IndependentBlendEnable, TRUE);
    for (UINT i = 0; i < 8; ++i) {
        const D3D12_RENDER_TARGET_BLEND_DESC& seen = d.BlendState.RenderTarget[i];
        const D3D12_RENDER_TARGET_BLEND_DESC& given = blend.RenderTarget[i];
        EXPECT_EQ(seen.BlendEnable, given.BlendEnable) << i;
        EXPECT_EQ(seen.LogicOpEnable, given.LogicOpEnable) << i;
        EXPECT_EQ(seen.SrcBlend, given.SrcBlend) << i;
        EXPECT_EQ(seen.DestBlend, given.DestBlend) << i;
        EXPECT_EQ(seen.BlendOp, given.BlendOp) << i;
        EXPECT_EQ(seen.SrcBlendAlpha, given.SrcBlendAlpha) << i;
        EXPECT_EQ(seen.DestBlendAlpha, given.DestBlendAlpha) << i;
        EXPECT_EQ(seen.BlendOpAlpha, given.BlendOpAlpha) << i;
        EXPECT_EQ(seen.LogicOp, given.LogicOp) << i;
        EXPECT_EQ(seen.RenderTargetWriteMask, given.RenderTargetWriteMask) << i;
    }

    EXPECT_EQ(d.DepthStencilState.DepthEnable, TRUE);
    EXPECT_EQ(d.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(d.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
    EXPECT_EQ(d.DepthStencilState.StencilEnable, TRUE);
    EXPECT_EQ(d.DepthStencilState.StencilReadMask, 0x3C);
    EXPECT_EQ(d.DepthStencilState.StencilWriteMask, 0xC3);
    // A face is four enumeration values of four bytes each with no padding between them, so
    // comparing raw bytes compares just the members.
    EXPECT_EQ(std::memcmp(&d.DepthStencilState.FrontFace, &depth.FrontFace, sizeof(depth.FrontFace)), 0);
    EXPECT_EQ(std::memcmp(&d.DepthStencilState.BackFace, &depth.BackFace, sizeof(depth.BackFace)), 0);
    EXPECT_EQ(d.DSVFormat, DXGI_FORMAT_D24_UNORM_S8_UINT);
    // The same holds for the rasterizer: its members are all four bytes wide, so one comparison
    // covers the whole structure.
    EXPECT_EQ(std::memcmp(&d.RasterizerState, &rasterizer, sizeof(rasterizer)), 0);
    EXPECT_EQ(d.NumRenderTargets, 3u);
    EXPECT_EQ(d.RTVFormats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(d.RTVFormats[1], DXGI_FORMAT_R10G10B10A2_UNORM);
    EXPECT_EQ(d.RTVFormats[2], DXGI_FORMAT_R16G16B16A16_FLOAT);
    // Direct3D 12 wants the slots past NumRenderTargets to be DXGI_FORMAT_UNKNOWN, so leftovers
    // here could make pipeline creation fail.
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(d.RTVFormats[i], DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(d.SampleDesc.Count, 4u);
    EXPECT_EQ(d.SampleDesc.Quality, 2u);
    EXPECT_EQ(d.SampleMask, 0x0F0F0F0Fu);

    // What the stream does not hold stays empty.
    EXPECT_EQ(d.GS.pShaderBytecode, nullptr);
    EXPECT_EQ(d.HS.pShaderBytecode, nullptr);
    EXPECT_EQ(d.DS.pShaderBytecode, nullptr);
    EXPECT_EQ(d.StreamOutput.NumEntries, 0u);
    // The disabled value is zero, as are the empty flags below, so a zero-initialised description
    // already meets these expectations.
    EXPECT_EQ(d.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
    EXPECT_EQ(d.NodeMask, 0u);
    EXPECT_EQ(d.Flags, D3D12_PIPELINE_STATE_FLAG_NONE);
    EXPECT_EQ(d.CachedPSO.pCachedBlob, nullptr);
}

} // namespace
} // namespace VTLTest

#pragma once
#include "DirectX/Device/D3D12Headers.h"

#include <directx/d3dx12.h>
#include <wrl/client.h>

namespace VTL {

// The pipeline-state stream every graphics pipeline state is made from: twelve subobjects, each a
// type tag followed by its data, aligned to a pointer.
struct PipelineStateStream {
    CD3DX12_PIPELINE_STATE_STREAM_ROOT_SIGNATURE rootSignature;
    CD3DX12_PIPELINE_STATE_STREAM_INPUT_LAYOUT inputLayout;
    CD3DX12_PIPELINE_STATE_STREAM_PRIMITIVE_TOPOLOGY primitiveTopologyType;
    CD3DX12_PIPELINE_STATE_STREAM_VS vertexShader;
    CD3DX12_PIPELINE_STATE_STREAM_PS pixelShader;
    CD3DX12_PIPELINE_STATE_STREAM_BLEND_DESC blend;
    CD3DX12_PIPELINE_STATE_STREAM_DEPTH_STENCIL1 depthStencil;
    CD3DX12_PIPELINE_STATE_STREAM_DEPTH_STENCIL_FORMAT depthStencilFormat;
    CD3DX12_PIPELINE_STATE_STREAM_RASTERIZER rasterizer;
    CD3DX12_PIPELINE_STATE_STREAM_RENDER_TARGET_FORMATS renderTargetFormats;
    CD3DX12_PIPELINE_STATE_STREAM_SAMPLE_DESC sampleDescription;
    CD3DX12_PIPELINE_STATE_STREAM_SAMPLE_MASK sampleMask;
};

// The classic description that carries the same values as the stream, for runtimes that cannot
// take a stream (no ID3D12Device2). The stream's depth-stencil description is the extended one;
// its depth-bounds test has no place in the classic description and must be off.
D3D12_GRAPHICS_PIPELINE_STATE_DESC ToGraphicsPipelineStateDescription(const PipelineStateStream& stream);

// Makes the state from the stream: through ID3D12Device2::CreatePipelineState when device2 is
// given, else through ID3D12Device::CreateGraphicsPipelineState with the translated description.
HRESULT CreatePipelineStateFromStream(ID3D12Device* device, ID3D12Device2* device2, PipelineStateStream& stream,
                                      Microsoft::WRL::ComPtr<ID3D12PipelineState>& state);

} // namespace VTL

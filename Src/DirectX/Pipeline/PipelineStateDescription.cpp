#include "DirectX/Pipeline/PipelineStateDescription.h"

namespace VTL {

D3D12_GRAPHICS_PIPELINE_STATE_DESC ToGraphicsPipelineStateDescription(const PipelineStateStream& stream)
{
    // The stream is parsed as the runtime would parse it, so every subobject that it holds lands
    // where the runtime would have put it, and every field it lacks keeps the runtime's default.
    CD3DX12_PIPELINE_STATE_STREAM_PARSE_HELPER parsed;
    D3D12_PIPELINE_STATE_STREAM_DESC streamDescription{};
    streamDescription.SizeInBytes = sizeof(stream);
    streamDescription.pPipelineStateSubobjectStream = const_cast<PipelineStateStream*>(&stream);
    if (FAILED(D3DX12ParsePipelineStream(streamDescription, &parsed)))
        return D3D12_GRAPHICS_PIPELINE_STATE_DESC{};
    return parsed.PipelineStream.GraphicsDescV0();
}

HRESULT CreatePipelineStateFromStream(ID3D12Device* device, ID3D12Device2* device2, PipelineStateStream& stream,
                                      Microsoft::WRL::ComPtr<ID3D12PipelineState>& state)
{
    state.Reset();
    if (device2) {
        D3D12_PIPELINE_STATE_STREAM_DESC streamDescription{};
        streamDescription.SizeInBytes = sizeof(stream);
        streamDescription.pPipelineStateSubobjectStream = &stream;
        return device2->CreatePipelineState(&streamDescription, IID_PPV_ARGS(state.GetAddressOf()));
    }
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC description = ToGraphicsPipelineStateDescription(stream);
    return device->CreateGraphicsPipelineState(&description, IID_PPV_ARGS(state.GetAddressOf()));
}

} // namespace VTL

#pragma once
// Direct3D 12 queries of the GPU foundation library. <windows.h> with WIN32_LEAN_AND_MEAN leaves
// out the RPC headers, which d3d12.h needs before it.
#include <windows.h>

#include <rpc.h>
#include <rpcndr.h>

#include <directx/d3d12.h>

namespace KSM {

// The highest feature level the device supports (D3D_FEATURE_LEVEL_11_0 when it cannot say).
D3D_FEATURE_LEVEL FindD3DMaxFeatureLevel(ID3D12Device* device);
// The highest shader model the device supports (D3D_SHADER_MODEL_5_1 when it cannot say).
D3D_SHADER_MODEL FindD3DMaxShaderModel(ID3D12Device* device);

} // namespace KSM

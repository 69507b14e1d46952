#pragma once
#include "DirectX/Device/D3D12Headers.h"

#include <d3d11.h>
#include <wrl/client.h>

namespace VTL {

// Whether both devices are given and run on the same adapter (equal adapter LUIDs); false when
// either is missing or a query fails. Traces nothing.
bool IsSameAdapter(const Microsoft::WRL::ComPtr<ID3D11Device>& d3d11Device,
                   const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device);

} // namespace VTL

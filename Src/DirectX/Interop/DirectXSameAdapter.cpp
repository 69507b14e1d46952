/*
 * Tells whether a Direct3D 11 and a Direct3D 12 device share an adapter, reading the first one's
 * LUID through DXGI and comparing both halves.
 */
#include "DirectX/Interop/DirectXSameAdapter.h"

#include "DirectX/Device/D3D12StructGetters.h"

#include <dxgi.h>

namespace VTL {

bool IsSameAdapter(const Microsoft::WRL::ComPtr<ID3D11Device>& d3d11Device,
                   const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device)
{
    if (!d3d11Device || !d3d12Device)
        return false;
    Microsoft::WRL::ComPtr<IDXGIDevice> dxgiDevice;
    Microsoft::WRL::ComPtr<IDXGIAdapter> adapter;
    DXGI_ADAPTER_DESC description{};
    // The order matters: each query uses the pointer filled by the one before, and the first
    // failure stops the chain.
    if (FAILED(d3d11Device.As(&dxgiDevice)) || FAILED(dxgiDevice->GetAdapter(&adapter)) ||
        FAILED(adapter->GetDesc(&description)))
        return false;
    const LUID luid = GetAdapterLuid(d3d12Device.Get());
    return description.AdapterLuid.LowPart == luid.LowPart && description.AdapterLuid.HighPart == luid.HighPart;
}

} // namespace VTL

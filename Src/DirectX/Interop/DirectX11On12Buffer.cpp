/*
 * Creates a Direct3D 12 buffer and wraps it for use from Direct3D 11. The factory makes the
 * resource, keeps the 11-on-12 device once the adapters are found to match, and then creates the
 * wrapped resource; a failed step yields an empty pointer. SetD3D11On12Device has to succeed
 * before CreateWrappedD3D11Resource can, and Wrap runs the two in that order on an existing
 * buffer.
 */
#include "DirectX/Interop/DirectX11On12Buffer.h"

#include "DirectX/Interop/DirectXSameAdapter.h"
#include "DirectX/Device/DirectXTrace.h"

#include <directx/d3dx12.h>

namespace VTL {

using Microsoft::WRL::ComPtr;

qivcore::allocator::UniquePtr<DirectX11On12Buffer> CreateDirectX11On12Buffer(
    const ComPtr<ID3D11On12Device>& d3d11On12Device, const ComPtr<ID3D12Device>& d3d12Device, std::uint64_t size,
    std::uint32_t inState, std::uint32_t outState, const std::wstring& name)
{
    if (size == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: buffer size can't be 0.");
        return nullptr;
    }
    if (!d3d11On12Device || !d3d12Device) {
        VTL_DX_TRACE(5, "[DirectX] Error: device is null.");
        return nullptr;
    }
    const CD3DX12_RESOURCE_DESC description = CD3DX12_RESOURCE_DESC::Buffer(size);
    // Creation and wrapping get the same inState, so they agree on the state in which Direct3D 11
    // first acquires the buffer.
    qivcore::allocator::UniquePtr<DirectX11On12Buffer> buffer = CreateDirectXResource<DirectX11On12Buffer>(
        d3d12Device, &description, D3D12_HEAP_FLAG_NONE, static_cast<D3D12_RESOURCE_STATES>(inState), nullptr, name);
    if (buffer && buffer->IsValid() && buffer->SetD3D11On12Device(d3d11On12Device) >= 0 &&
        buffer->CreateWrappedD3D11Resource(inState, outState) >= 0)
        return buffer;
    buffer.reset();
    VTL_DX_TRACE(5, "[DirectX] Error: failed to create DX11On12 Interop Buffer.");
    return nullptr;
}

DirectX11On12Buffer::~DirectX11On12Buffer()
{
    wrappedResource_.Reset();
    d3d11On12Device_.Reset();
}

ResultCode DirectX11On12Buffer::SetD3D11On12Device(const ComPtr<ID3D11On12Device>& device)
{
    if (!device) {
        VTL_DX_TRACE(5, "[DirectX] Error: d3d11on12 device is null.");
        return GENERIC_FAILURE;
    }
    ComPtr<ID3D11Device1> d3d11Device;
    if (FAILED(device.As(&d3d11Device))) {
        VTL_DX_TRACE(5, "[DirectXDisplay] Error: DX11On12Device - DX11Device QI Failed");
        return GENERIC_FAILURE;
    }
    if (!IsSameAdapter(d3d11Device, device_)) {
        VTL_DX_TRACE(5, "[DirectX] Error: d3d11on12 device and d3d12 device do not belong to the same adapter.");
        return GENERIC_FAILURE;
    }
    // Assigned only after both checks, so a refused device leaves the one kept before, and its
    // wrapped resource, in place.
    d3d11On12Device_ = device;
    return 0;
}

ResultCode DirectX11On12Buffer::CreateWrappedD3D11Resource(std::uint32_t inState, std::uint32_t outState)
{
    // The old wrapper goes first, so after a failed attempt GetD3D11Resource returns empty instead
    // of a wrapper with the former states. inState_ and outState_ change only on success.
    wrappedResource_.Reset();
    // Zero flags override nothing: the Direct3D 11 flags are then inferred from the Direct3D 12
    // resource.
    D3D11_RESOURCE_FLAGS flags{};
    flags.BindFlags = 0;
    flags.MiscFlags = 0;
    flags.CPUAccessFlags = 0;
    flags.StructureByteStride = 0;
    // Without a kept device there is nothing to wrap with.
    const HRESULT hr = d3d11On12Device_ && resource_
                           ? d3d11On12Device_->CreateWrappedResource(
                                 resource_.Get(), &flags, static_cast<D3D12_RESOURCE_STATES>(inState),
                                 static_cast<D3D12_RESOURCE_STATES>(outState),
                                 IID_PPV_ARGS(wrappedResource_.GetAddressOf()))
                           : E_POINTER;
    if (FAILED(hr)) {
        wrappedResource_.Reset();
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create wrapped d3d11 resource from d3d12 resource.");
        return GENERIC_FAILURE;
    }
    inState_ = inState;
    outState_ = outState;
    return 0;
}

// The two failures leave different states. A refused device changes nothing, while a failed
// wrapping keeps the new device and leaves no wrapped resource.
ResultCode DirectX11On12Buffer::Wrap(const ComPtr<ID3D11On12Device>& device, std::uint32_t inState,
                                     std::uint32_t outState)
{
    const ResultCode result = SetD3D11On12Device(device);
    if (result < 0)
        return result;
    return CreateWrappedD3D11Resource(inState, outState);
}

// The returned pointer holds its own reference, so it stays valid after a later wrapping replaces
// the resource kept here.
ComPtr<ID3D11Resource> DirectX11On12Buffer::GetD3D11Resource() const
{
    return wrappedResource_;
}

} // namespace VTL

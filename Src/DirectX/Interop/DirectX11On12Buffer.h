#pragma once
#include "DirectX/Commands/DirectXResource.h"

#include "qivcore/allocator.h"

#include <d3d11_1.h>
#include <d3d11on12.h>

#include <cstdint>
#include <string>

namespace VTL {

// A Direct3D 12 buffer that Direct3D 11 reaches as a wrapped resource of a Direct3D 11-on-12
// device. Direct3D 11 acquires it in the in state and leaves it in the out state.
class DirectX11On12Buffer : public DirectXResource {
public:
    using DirectXResource::DirectXResource;
    // Releases the wrapped resource, then the Direct3D 11-on-12 device, then the base fields.
    ~DirectX11On12Buffer() override;

    // Keeps the device when it is on the buffer's adapter.
    ResultCode SetD3D11On12Device(const Microsoft::WRL::ComPtr<ID3D11On12Device>& device);
    // Wraps the buffer through the kept device.
    ResultCode CreateWrappedD3D11Resource(std::uint32_t inState, std::uint32_t outState);
    ResultCode Wrap(const Microsoft::WRL::ComPtr<ID3D11On12Device>& device, std::uint32_t inState,
                    std::uint32_t outState);
    // Empty when not wrapped.
    Microsoft::WRL::ComPtr<ID3D11Resource> GetD3D11Resource() const;

private:
    std::uint32_t inState_ = 0;
    std::uint32_t outState_ = 0;
    Microsoft::WRL::ComPtr<ID3D11On12Device> d3d11On12Device_;
    Microsoft::WRL::ComPtr<ID3D11Resource> wrappedResource_;
};

// A wrapped buffer; empty on failure (traced).
qivcore::allocator::UniquePtr<DirectX11On12Buffer> CreateDirectX11On12Buffer(
    const Microsoft::WRL::ComPtr<ID3D11On12Device>& d3d11On12Device,
    const Microsoft::WRL::ComPtr<ID3D12Device>& d3d12Device, std::uint64_t size, std::uint32_t inState,
    std::uint32_t outState, const std::wstring& name);

} // namespace VTL

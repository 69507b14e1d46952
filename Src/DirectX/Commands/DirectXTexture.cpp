#include "DirectX/Commands/DirectXTexture.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include <directx/d3dx12.h>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

qivcore::allocator::UniquePtr<DirectXTexture> MakeTexture(const ComPtr<ID3D12Device>& device, const D3D12_RESOURCE_DESC* description,
                                            D3D12_HEAP_FLAGS heapFlags, D3D12_RESOURCE_STATES initialState,
                                            const D3D12_CLEAR_VALUE* clearValue, const std::wstring& name)
{
    auto texture = CreateDirectXResource<DirectXTexture>(device, description, heapFlags, initialState, clearValue, name);
    if (texture && texture->CreateViews() < 0)
        return nullptr;
    return texture;
}

} // namespace

DirectXTexture::DirectXTexture(ComPtr<ID3D12Device> device, ComPtr<ID3D12Resource> resource, std::wstring name)
    : DirectXResource(std::move(device), std::move(resource), D3D12_FEATURE_DATA_FORMAT_SUPPORT{}, nullptr,
                      std::move(name))
{
    // A failure leaves the record at zero and has been traced.
    QueryFormatSupport();
}

DirectXTexture::~DirectXTexture()
{
    shaderResourceHeap_.Reset();
    depthStencilHeap_.Reset();
    renderTargetHeap_.Reset();
}

ResultCode DirectXTexture::MakeDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, ComPtr<ID3D12DescriptorHeap>& heap)
{
    heap.Reset();
    const D3D12_DESCRIPTOR_HEAP_DESC desc = {type, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    const HRESULT hr = device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: CreateDescriptorHeap failed: ", hr);
    return 0;
}

ResultCode DirectXTexture::CreateViews()
{
    if (!device_ || !resource_) {
        VTL_DX_TRACE(5, "[DirectX] Error: Failed to create views for texture resource, device or resource is null.");
        return GENERIC_FAILURE;
    }
    const D3D12_RESOURCE_DESC desc = GetDesc();

    if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) && SupportsRenderTarget()) {
        if (const ResultCode result = MakeDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, renderTargetHeap_); result < 0)
            return result;
        device_->CreateRenderTargetView(resource_.Get(), nullptr, GetCPUHeapStart(renderTargetHeap_.Get()));
    }

    if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) && SupportsDepthStencil()) {
        if (const ResultCode result = MakeDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, depthStencilHeap_); result < 0)
            return result;
        // Depth is always read as 32-bit float, whatever the texture's own format.
        D3D12_DEPTH_STENCIL_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_D32_FLOAT;
        view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        view.Flags = D3D12_DSV_FLAG_NONE;
        view.Texture2D.MipSlice = 0;
        device_->CreateDepthStencilView(resource_.Get(), &view, GetCPUHeapStart(depthStencilHeap_.Get()));
    }
    return 0;
}

D3D12_CPU_DESCRIPTOR_HANDLE DirectXTexture::GetRenderTargetView() const
{
    return renderTargetHeap_ ? GetCPUHeapStart(renderTargetHeap_.Get()) : D3D12_CPU_DESCRIPTOR_HANDLE{0};
}

D3D12_CPU_DESCRIPTOR_HANDLE DirectXTexture::GetDepthStencilView() const
{
    return depthStencilHeap_ ? GetCPUHeapStart(depthStencilHeap_.Get()) : D3D12_CPU_DESCRIPTOR_HANDLE{0};
}

D3D12_CPU_DESCRIPTOR_HANDLE DirectXTexture::MakeShaderResourceView(const ComPtr<ID3D12DescriptorHeap>& heap,
                                                                   std::int32_t index, std::uint32_t increment,
                                                                   const D3D12_SHADER_RESOURCE_VIEW_DESC* viewDescription)
{
    if (shaderResourceHeap_ && shaderResourceHeap_ != heap)
        return D3D12_CPU_DESCRIPTOR_HANDLE{0};
    const CD3DX12_CPU_DESCRIPTOR_HANDLE handle(GetCPUHeapStart(heap.Get()), index, increment);
    device_->CreateShaderResourceView(resource_.Get(), viewDescription, handle);
    return handle;
}

std::shared_ptr<DirectXTexture> CreateDirectXTexture(const ComPtr<ID3D12Device>& device,
                                                     const D3D12_RESOURCE_DESC* description,
                                                     D3D12_RESOURCE_STATES initialState,
                                                     const D3D12_CLEAR_VALUE* clearValue, const std::wstring& name)
{
    return MakeTexture(device, description, D3D12_HEAP_FLAG_NONE, initialState, clearValue, name);
}

std::shared_ptr<DirectXTexture> CreateShareableDirectXTexture(const ComPtr<ID3D12Device>& device,
                                                              const D3D12_RESOURCE_DESC* description,
                                                              D3D12_RESOURCE_STATES initialState,
                                                              const D3D12_CLEAR_VALUE* clearValue,
                                                              const std::wstring& name)
{
    return MakeTexture(device, description, D3D12_HEAP_FLAG_SHARED, initialState, clearValue, name);
}

qivcore::allocator::UniquePtr<DirectXTexture> CreateUniqueDirectXTexture(const ComPtr<ID3D12Device>& device,
                                                           const D3D12_RESOURCE_DESC* description,
                                                           D3D12_RESOURCE_STATES initialState,
                                                           const D3D12_CLEAR_VALUE* clearValue,
                                                           const std::wstring& name)
{
    return MakeTexture(device, description, D3D12_HEAP_FLAG_NONE, initialState, clearValue, name);
}

} // namespace VTL

#include "DirectX/Commands/DirectXResource.h"

#include "DirectX/Device/D3D12StructGetters.h"
#include "DirectX/Device/DirectXErrors.h"
#include "DirectX/Device/DirectXTrace.h"

#include <directx/d3dx12.h>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace detail {

bool CreateCommittedDefaultResource(ID3D12Device* device, const D3D12_RESOURCE_DESC* description,
                                    D3D12_HEAP_FLAGS heapFlags, D3D12_RESOURCE_STATES initialState,
                                    const D3D12_CLEAR_VALUE* clearValue, ComPtr<ID3D12Resource>& resource,
                                    D3D12_FEATURE_DATA_FORMAT_SUPPORT& formatSupport)
{
    if (!device) {
        VTL_DX_TRACE(5, "[DirectX] Error: failed to create DirectX resource, inDevice is null.");
        return false;
    }
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT);
    HRESULT hr = device->CreateCommittedResource(&heap, heapFlags, description, initialState, clearValue,
                                                 IID_PPV_ARGS(resource.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CreateComittedResource failed: ", hr);
        return false;
    }
    formatSupport = {};
    formatSupport.Format = description->Format;
    hr = device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &formatSupport, sizeof(formatSupport));
    if (FAILED(hr)) {
        TraceHResult(5, "[DirectX] Error: CheckFeatureSupport failed: ", hr);
        resource.Reset();
        return false;
    }
    return true;
}

} // namespace detail

DirectXResource::DirectXResource(ComPtr<ID3D12Device> device, ComPtr<ID3D12Resource> resource,
                                 const D3D12_FEATURE_DATA_FORMAT_SUPPORT& formatSupport,
                                 const D3D12_CLEAR_VALUE* clearValue, std::wstring name)
    : device_(std::move(device)), resource_(std::move(resource)), name_(std::move(name)), formatSupport_(formatSupport)
{
    if (clearValue)
        clearValue_ = *clearValue;
    if (resource_ && !name_.empty())
        resource_->SetName(name_.c_str());
}

DirectXResource::~DirectXResource() = default;

ResultCode DirectXResource::CreateViews()
{
    return GENERIC_NOT_SUPPORTED;
}

void DirectXResource::Release()
{
    device_.Reset();
    resource_.Reset();
    formatSupport_ = {};
    clearValue_.reset();
    name_.clear();
}

D3D12_RESOURCE_DESC DirectXResource::GetDesc() const
{
    if (!resource_)
        return D3D12_RESOURCE_DESC{};
    return GetResourceDesc(resource_.Get());
}

ResultCode DirectXResource::QueryFormatSupport()
{
    if (!resource_ || !device_) {
        formatSupport_ = {};
        return 0;
    }
    formatSupport_ = {};
    formatSupport_.Format = GetDesc().Format;
    const HRESULT hr = device_->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &formatSupport_, sizeof(formatSupport_));
    if (FAILED(hr)) {
        formatSupport_ = {};
        return DirectXFailure(5, "[DirectX] Error: CheckFeatureSupport failed: ", hr);
    }
    return 0;
}

void DirectXResource::SetName(const std::wstring& name)
{
    name_ = name;
    if (resource_ && !name_.empty())
        resource_->SetName(name_.c_str());
}

ResultCode DirectXResource::Reset(ComPtr<ID3D12Device> device, ComPtr<ID3D12Resource> resource,
                                  const D3D12_CLEAR_VALUE* clearValue)
{
    if (!device)
        return GENERIC_FAILURE;
    device_ = std::move(device);
    if (!resource)
        return GENERIC_FAILURE;
    resource_ = std::move(resource);
    if (clearValue)
        clearValue_ = *clearValue;
    if (!name_.empty())
        resource_->SetName(name_.c_str());
    return QueryFormatSupport();
}

ResultCode DirectXResource::Resize(std::uint32_t width, std::uint32_t height, D3D12_RESOURCE_STATES state,
                                   std::uint16_t depthOrArraySize)
{
    if (!resource_ || !device_)
        return GENERIC_FAILURE;

    D3D12_RESOURCE_DESC desc = GetDesc();
    desc.Width = width == 0 ? 1 : width;
    desc.Height = height == 0 ? 1 : height;
    desc.DepthOrArraySize = depthOrArraySize;

    D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
    HRESULT hr = resource_->GetHeapProperties(nullptr, &heapFlags);
    if (FAILED(hr))
        return DirectXFailure(5, "[DirectX] Error: GetHeapProperties failed: ", hr);
    heapFlags &= D3D12_HEAP_FLAG_SHARED;

    resource_.Reset();
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT);
    hr = device_->CreateCommittedResource(&heap, heapFlags, &desc, state, clearValue_ ? &*clearValue_ : nullptr,
                                          IID_PPV_ARGS(resource_.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        resource_.Reset();
        return DirectXFailure(5, "[DirectX] Error: CreateComittedResource failed: ", hr);
    }
    resource_->SetName(name_.c_str());
    return CreateViews();
}

bool DirectXResource::SupportsRenderTarget() const
{
    return HasFormatSupport1(D3D12_FORMAT_SUPPORT1_RENDER_TARGET);
}

bool DirectXResource::SupportsDepthStencil() const
{
    return HasFormatSupport1(D3D12_FORMAT_SUPPORT1_DEPTH_STENCIL);
}

bool DirectXResource::SupportsShaderSample() const
{
    return HasFormatSupport1(D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE);
}

bool DirectXResource::SupportsTypedUAVLoadStore() const
{
    const std::uint32_t loadStore = D3D12_FORMAT_SUPPORT2_UAV_TYPED_LOAD | D3D12_FORMAT_SUPPORT2_UAV_TYPED_STORE;
    return HasFormatSupport1(D3D12_FORMAT_SUPPORT1_TYPED_UNORDERED_ACCESS_VIEW) &&
           (formatSupport_.Support2 & loadStore) == loadStore;
}

bool DirectXResource::HasFormatSupport1(std::uint32_t mask) const
{
    return (formatSupport_.Support1 & mask) != 0;
}

bool DirectXResource::HasFormatSupport2(std::uint32_t mask) const
{
    return (formatSupport_.Support2 & mask) != 0;
}

} // namespace VTL

#pragma once
#include "Vistrel/ResultCodes.h"

#include "DirectX/Device/D3D12Headers.h"

#include <wrl/client.h>

#include "qivcore/allocator.h"

#include <memory>
#include <optional>
#include <string>

namespace VTL {

// A committed Direct3D 12 resource on the default heap with the device that made it, the
// optimized clear value and debug name it was created with, and the device's format support for
// its format. Subclasses add the views the command list binds.
class DirectXResource {
public:
    DirectXResource(Microsoft::WRL::ComPtr<ID3D12Device> device, Microsoft::WRL::ComPtr<ID3D12Resource> resource,
                    const D3D12_FEATURE_DATA_FORMAT_SUPPORT& formatSupport, const D3D12_CLEAR_VALUE* clearValue,
                    std::wstring name);
    DirectXResource(const DirectXResource&) = delete;
    DirectXResource& operator=(const DirectXResource&) = delete;
    virtual ~DirectXResource();

    // Builds the views of the class; a resource without views answers GENERIC_NOT_SUPPORTED.
    virtual ResultCode CreateViews();
    // Drops the device and the resource, the clear value, the name and the format support.
    virtual void Release();

    bool IsValid() const { return resource_ != nullptr; }
    Microsoft::WRL::ComPtr<ID3D12Resource> GetD3D12Resource() const { return resource_; }
    // All zero when there is no resource.
    D3D12_RESOURCE_DESC GetDesc() const;
    const std::wstring& GetName() const { return name_; }
    const D3D12_FEATURE_DATA_FORMAT_SUPPORT& GetFormatSupport() const { return formatSupport_; }

    ResultCode QueryFormatSupport();
    void SetName(const std::wstring& name);
    // Adopts another device and resource.
    ResultCode Reset(Microsoft::WRL::ComPtr<ID3D12Device> device, Microsoft::WRL::ComPtr<ID3D12Resource> resource,
                     const D3D12_CLEAR_VALUE* clearValue);
    // Re-creates the resource at a new size (0 counts as 1) and rebuilds the views.
    ResultCode Resize(std::uint32_t width, std::uint32_t height, D3D12_RESOURCE_STATES state,
                      std::uint16_t depthOrArraySize);

    bool SupportsRenderTarget() const;
    bool SupportsDepthStencil() const;
    bool SupportsShaderSample() const;
    bool SupportsTypedUAVLoadStore() const;
    bool HasFormatSupport1(std::uint32_t mask) const;
    bool HasFormatSupport2(std::uint32_t mask) const;

protected:
    Microsoft::WRL::ComPtr<ID3D12Device> device_;
    Microsoft::WRL::ComPtr<ID3D12Resource> resource_;
    std::optional<D3D12_CLEAR_VALUE> clearValue_;
    std::wstring name_;
    D3D12_FEATURE_DATA_FORMAT_SUPPORT formatSupport_{};
};

namespace detail {
// The Direct3D part of the creation core: the committed resource and its format support.
bool CreateCommittedDefaultResource(ID3D12Device* device, const D3D12_RESOURCE_DESC* description,
                                    D3D12_HEAP_FLAGS heapFlags, D3D12_RESOURCE_STATES initialState,
                                    const D3D12_CLEAR_VALUE* clearValue,
                                    Microsoft::WRL::ComPtr<ID3D12Resource>& resource,
                                    D3D12_FEATURE_DATA_FORMAT_SUPPORT& formatSupport);
} // namespace detail

// The creation core of every resource class: a committed resource on the default heap, its
// format support, then the object. Empty on failure (traced).
template <typename T>
qivcore::allocator::UniquePtr<T> CreateDirectXResource(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                         const D3D12_RESOURCE_DESC* description, D3D12_HEAP_FLAGS heapFlags,
                                         D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                                         const std::wstring& name)
{
    Microsoft::WRL::ComPtr<ID3D12Resource> resource;
    D3D12_FEATURE_DATA_FORMAT_SUPPORT formatSupport{};
    if (!detail::CreateCommittedDefaultResource(device.Get(), description, heapFlags, initialState, clearValue,
                                                resource, formatSupport))
        return nullptr;
    return qivcore::allocator::MakeUnique<T>(device, std::move(resource), formatSupport, clearValue, name);
}

} // namespace VTL

#pragma once
#include "DirectX/Commands/DirectXResource.h"

namespace VTL {

// A texture with its own render-target and depth-stencil descriptors, made when its flags ask
// for them and its format supports them.
class DirectXTexture : public DirectXResource {
public:
    using DirectXResource::DirectXResource;
    // Adopts a resource made elsewhere (a swap chain's back buffer); the owner calls CreateViews.
    DirectXTexture(Microsoft::WRL::ComPtr<ID3D12Device> device, Microsoft::WRL::ComPtr<ID3D12Resource> resource,
                   std::wstring name);
    ~DirectXTexture() override;

    ResultCode CreateViews() override;

    // Null handles (ptr 0) when the texture has no such descriptor.
    D3D12_CPU_DESCRIPTOR_HANDLE GetRenderTargetView() const;
    D3D12_CPU_DESCRIPTOR_HANDLE GetDepthStencilView() const;

    // The texture's first and third channels hold blue and red (frames converted or uploaded in
    // the frame library's B, G, R, A order): the views made for sampling exchange them back.
    void SetBlueFirst(bool blueFirst) { blueFirst_ = blueFirst; }
    bool IsBlueFirst() const { return blueFirst_; }

    // Creates a shader-resource view of the texture at slot index of the caller's heap.
    D3D12_CPU_DESCRIPTOR_HANDLE MakeShaderResourceView(const Microsoft::WRL::ComPtr<ID3D12DescriptorHeap>& heap,
                                                       std::int32_t index, std::uint32_t increment,
                                                       const D3D12_SHADER_RESOURCE_VIEW_DESC* viewDescription);

private:
    ResultCode MakeDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, Microsoft::WRL::ComPtr<ID3D12DescriptorHeap>& heap);

    Microsoft::WRL::ComPtr<ID3D12DescriptorHeap> renderTargetHeap_;
    Microsoft::WRL::ComPtr<ID3D12DescriptorHeap> depthStencilHeap_;
    Microsoft::WRL::ComPtr<ID3D12DescriptorHeap> shaderResourceHeap_;
    bool blueFirst_ = false;
};

// Textures on the default heap with their views; empty (and traced) on failure. The shareable
// one lives in a shared heap.
std::shared_ptr<DirectXTexture> CreateDirectXTexture(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                     const D3D12_RESOURCE_DESC* description,
                                                     D3D12_RESOURCE_STATES initialState,
                                                     const D3D12_CLEAR_VALUE* clearValue, const std::wstring& name);
std::shared_ptr<DirectXTexture> CreateShareableDirectXTexture(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                              const D3D12_RESOURCE_DESC* description,
                                                              D3D12_RESOURCE_STATES initialState,
                                                              const D3D12_CLEAR_VALUE* clearValue,
                                                              const std::wstring& name);
qivcore::allocator::UniquePtr<DirectXTexture> CreateUniqueDirectXTexture(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                           const D3D12_RESOURCE_DESC* description,
                                                           D3D12_RESOURCE_STATES initialState,
                                                           const D3D12_CLEAR_VALUE* clearValue,
                                                           const std::wstring& name);

} // namespace VTL

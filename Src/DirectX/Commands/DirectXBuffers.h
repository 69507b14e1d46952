#pragma once
#include "DirectX/Commands/DirectXResource.h"

namespace VTL {

// A plain buffer; it has no views.
class DirectXBuffer : public DirectXResource {
public:
    using DirectXResource::DirectXResource;
};

class DirectXVertexBuffer : public DirectXResource {
public:
    using DirectXResource::DirectXResource;

    // Describes the whole buffer: stride × count bytes.
    ResultCode CreateViews() override;

    D3D12_VERTEX_BUFFER_VIEW GetView() const { return view_; }
    std::uint64_t GetCount() const { return count_; }
    void SetCount(std::uint64_t count) { count_ = count; }
    std::uint64_t GetStride() const { return stride_; }
    void SetStride(std::uint64_t stride) { stride_ = stride; }

private:
    std::uint64_t count_ = 0;
    std::uint64_t stride_ = 0;
    D3D12_VERTEX_BUFFER_VIEW view_{};
};

class DirectXIndexBuffer : public DirectXResource {
public:
    using DirectXResource::DirectXResource;

    // Describes the whole buffer: count indices of 2 bytes (R16_UINT) or 4 bytes.
    ResultCode CreateViews() override;

    D3D12_INDEX_BUFFER_VIEW GetView() const { return view_; }
    std::uint64_t GetCount() const { return count_; }
    void SetCount(std::uint64_t count) { count_ = count; }
    DXGI_FORMAT GetFormat() const { return format_; }
    void SetFormat(DXGI_FORMAT format) { format_ = format; }

private:
    std::uint64_t count_ = 0;
    DXGI_FORMAT format_ = DXGI_FORMAT_UNKNOWN;
    D3D12_INDEX_BUFFER_VIEW view_{};
};

// Bytes per index: 2 for DXGI_FORMAT_R16_UINT, 4 for any other format.
constexpr std::uint64_t IndexSize(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R16_UINT ? 2 : 4;
}

// Buffers on the default heap; empty (and traced) when the size is 0 or creation fails. The
// vertex and index buffers get their views from CreateViews once their contents are uploaded.
std::shared_ptr<DirectXBuffer> CreateDirectXBuffer(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                   std::uint64_t size, D3D12_RESOURCE_STATES initialState,
                                                   D3D12_RESOURCE_FLAGS resourceFlags, D3D12_HEAP_FLAGS heapFlags,
                                                   const std::wstring& name);
std::shared_ptr<DirectXVertexBuffer> CreateDirectXVertexBuffer(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                               std::uint64_t count, std::uint64_t stride,
                                                               D3D12_RESOURCE_STATES initialState,
                                                               const std::wstring& name);
std::shared_ptr<DirectXIndexBuffer> CreateDirectXIndexBuffer(const Microsoft::WRL::ComPtr<ID3D12Device>& device,
                                                             std::uint64_t count, DXGI_FORMAT format,
                                                             D3D12_RESOURCE_STATES initialState,
                                                             const std::wstring& name);

} // namespace VTL

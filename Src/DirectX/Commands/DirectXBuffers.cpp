/*
 * Creates GPU buffers and describes vertex and index buffers to the input assembler. The three
 * factories share one template that refuses a size of 0; the vertex and index factories first
 * reduce count and element size to a byte size, then store both in the new object. CreateViews
 * reads those stored values back, so they have to be set before it runs.
 */
#include "DirectX/Commands/DirectXBuffers.h"

#include "DirectX/Device/DirectXTrace.h"

#include <directx/d3dx12.h>

namespace VTL {

using Microsoft::WRL::ComPtr;

namespace {

template <typename T>
qivcore::allocator::UniquePtr<T> CreateBufferResource(const ComPtr<ID3D12Device>& device, std::uint64_t size,
                                        D3D12_RESOURCE_STATES initialState, D3D12_RESOURCE_FLAGS resourceFlags,
                                        D3D12_HEAP_FLAGS heapFlags, const std::wstring& name)
{
    if (size == 0) {
        VTL_DX_TRACE(5, "[DirectX] Error: buffer size can't be 0.");
        return nullptr;
    }
    const CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(size, resourceFlags);
    return CreateDirectXResource<T>(device, &desc, heapFlags, initialState, nullptr, name);
}

// count × size in 64 bits; a product that does not fit counts as 0, which no buffer can have.
std::uint64_t CheckedProduct(std::uint64_t count, std::uint64_t size)
{
    // Dividing tests for overflow without overflowing: with size 16, a count of 2^60 - 1 passes,
    // while 2^60 would need exactly 2^64 bytes and gives 0. A size of 0 skips the division.
    if (size != 0 && count > UINT64_MAX / size)
        return 0;
    return count * size;
}

} // namespace

// Three vertices of 32 bytes give a view of 96 bytes. Without a resource, view_ keeps its earlier
// value.
ResultCode DirectXVertexBuffer::CreateViews()
{
    if (!resource_)
        return GENERIC_FAILURE;
    view_.BufferLocation = resource_->GetGPUVirtualAddress();
    view_.StrideInBytes = static_cast<std::uint32_t>(stride_);
    view_.SizeInBytes = static_cast<std::uint32_t>(stride_) * static_cast<std::uint32_t>(count_);
    return 0;
}

// The index width follows format_: six R16_UINT indices give 12 bytes, six R32_UINT indices give
// 24.
ResultCode DirectXIndexBuffer::CreateViews()
{
    if (!resource_)
        return GENERIC_FAILURE;
    view_.BufferLocation = resource_->GetGPUVirtualAddress();
    view_.SizeInBytes = static_cast<std::uint32_t>(IndexSize(format_)) * static_cast<std::uint32_t>(count_);
    view_.Format = format_;
    return 0;
}

std::shared_ptr<DirectXBuffer> CreateDirectXBuffer(const ComPtr<ID3D12Device>& device, std::uint64_t size,
                                                   D3D12_RESOURCE_STATES initialState,
                                                   D3D12_RESOURCE_FLAGS resourceFlags, D3D12_HEAP_FLAGS heapFlags,
                                                   const std::wstring& name)
{
    return CreateBufferResource<DirectXBuffer>(device, size, initialState, resourceFlags, heapFlags, name);
}

std::shared_ptr<DirectXVertexBuffer> CreateDirectXVertexBuffer(const ComPtr<ID3D12Device>& device, std::uint64_t count,
                                                               std::uint64_t stride,
                                                               D3D12_RESOURCE_STATES initialState,
                                                               const std::wstring& name)
{
    auto buffer = CreateBufferResource<DirectXVertexBuffer>(device, CheckedProduct(count, stride), initialState,
                                                            D3D12_RESOURCE_FLAG_NONE, D3D12_HEAP_FLAG_NONE, name);
    if (!buffer)
        return nullptr;
    // CreateViews multiplies these two, so they must be the values the allocation was sized from.
    buffer->SetCount(count);
    buffer->SetStride(stride);
    return buffer;
}

std::shared_ptr<DirectXIndexBuffer> CreateDirectXIndexBuffer(const ComPtr<ID3D12Device>& device, std::uint64_t count,
                                                             DXGI_FORMAT format, D3D12_RESOURCE_STATES initialState,
                                                             const std::wstring& name)
{
    // An overflowing product arrives here as size 0 and so ends in an empty pointer.
    auto buffer = CreateBufferResource<DirectXIndexBuffer>(device, CheckedProduct(count, IndexSize(format)),
                                                           initialState, D3D12_RESOURCE_FLAG_NONE,
                                                           D3D12_HEAP_FLAG_NONE, name);
    if (!buffer)
        return nullptr;
    buffer->SetCount(count);
    buffer->SetFormat(format);
    return buffer;
}

} // namespace VTL

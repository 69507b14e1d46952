/*
 * Hands out aligned pieces of mapped upload memory, with one growing buffer per back-buffer index.
 * Reserve appends behind what the index has already used, or swaps in a larger buffer; Release
 * rewinds the index to the start without freeing anything.
 */
#include "HostUploadBuffers.h"

#include "DirectX/Device/DirectXErrors.h"

#include <directx/d3dx12.h>

namespace VTL {

namespace {

constexpr std::uint64_t kAlignment = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;

// With the alignment of 512, 1 becomes 512, 512 stays 512 and 513 becomes 1024.
std::uint64_t AlignUp(std::uint64_t value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

} // namespace

ResultCode HostUploadBuffers::Reserve(ID3D12Device* device, std::uint32_t index, std::uint64_t bytes, Region& region)
{
    if (!device || bytes == 0 || bytes > UINT64_MAX - 2 * kAlignment)
        return GENERIC_FAILURE;
    if (index >= slots_.size())
        slots_.resize(index + 1);
    Slot& slot = slots_[index];
    std::uint64_t offset = AlignUp(slot.used);
    // Comparing the offset first keeps the unsigned subtraction from wrapping. Example: capacity
    // 1024 with 700 used gives offset 1024 and no room for 600 more, so the new capacity is
    // AlignUp(1624) = 2048.
    if (offset > slot.capacity || slot.capacity - offset < bytes) {
        // Room for what this back buffer's frames took so far and this one, so that the next
        // round of the same frames fits.
        const std::uint64_t capacity = AlignUp(offset + bytes);
        const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_UPLOAD);
        const CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(capacity);
        Microsoft::WRL::ComPtr<ID3D12Resource> buffer;
        HRESULT hr = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                     D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&buffer));
        if (FAILED(hr))
            return DirectXFailure(5, "[DirectX] Error: CreateComittedResource failed: ", hr);
        // The GPU only reads it: no range is read back.
        const D3D12_RANGE noRead{0, 0};
        void* mapped = nullptr;
        hr = buffer->Map(0, &noRead, &mapped);
        if (FAILED(hr))
            return DirectXFailure(5, "[DirectX] Error: failed to map host upload buffer: ", hr);
        // The slot changes only after both creating and mapping have worked; pointer and buffer
        // are replaced together because the mapping belongs to the buffer.
        slot.buffer = std::move(buffer);
        slot.mapped = static_cast<std::uint8_t*>(mapped);
        slot.capacity = capacity;
        // The new buffer starts empty: regions handed out earlier lie in the old one.
        offset = 0;
    }
    slot.used = offset + bytes;
    region.buffer = slot.buffer;
    region.offset = offset;
    region.data = slot.mapped + offset;
    return 0;
}

void HostUploadBuffers::Release(std::uint32_t index)
{
    // Buffer and mapping stay for the next round; an index that never reserved anything is
    // ignored.
    if (index < slots_.size())
        slots_[index].used = 0;
}

void HostUploadBuffers::Clear() { slots_.clear(); }

std::uint64_t HostUploadBuffers::GetCapacity(std::uint32_t index) const
{
    return index < slots_.size() ? slots_[index].capacity : 0;
}

} // namespace VTL

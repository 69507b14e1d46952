#pragma once
#include "DirectX/Device/D3D12Headers.h"

#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace VTL {

class DirectXDescriptorBlocks;

// One block of a shared shader-visible descriptor heap, held by one user. The block goes back to
// the heap's free list when its holder lets it go, and keeps the heap alive until then. Moves,
// never copies.
class DirectXDescriptorBlock {
public:
    DirectXDescriptorBlock() = default;
    DirectXDescriptorBlock(DirectXDescriptorBlock&& other) noexcept;
    DirectXDescriptorBlock& operator=(DirectXDescriptorBlock&& other) noexcept;
    DirectXDescriptorBlock(const DirectXDescriptorBlock&) = delete;
    DirectXDescriptorBlock& operator=(const DirectXDescriptorBlock&) = delete;
    ~DirectXDescriptorBlock();

    explicit operator bool() const { return static_cast<bool>(owner_); }
    // Gives the block back now.
    void Reset();

    // The whole heap the block lies in: what a command list binds. Empty for an empty block.
    const Microsoft::WRL::ComPtr<ID3D12DescriptorHeap>& GetHeap() const;
    // The heap index of the block's descriptor slot (0 to the block size - 1).
    std::uint32_t GetHeapIndex(std::uint32_t slot) const;
    D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHandle(std::uint32_t slot) const;
    D3D12_GPU_DESCRIPTOR_HANDLE GetGPUHandle(std::uint32_t slot) const;
    std::uint32_t GetIncrement() const;

private:
    friend class DirectXDescriptorBlocks;
    DirectXDescriptorBlock(std::shared_ptr<DirectXDescriptorBlocks> owner, std::uint32_t index);

    std::shared_ptr<DirectXDescriptorBlocks> owner_;
    std::uint32_t index_ = 0;
};

// A shader-visible descriptor heap of one device, cut into equal blocks that are handed out from
// a free list and given back by their holders. Making such a heap is costly on some drivers
// whatever its size, so one serves every user of the device; it lives while its maker or any
// block holds it.
class DirectXDescriptorBlocks : public std::enable_shared_from_this<DirectXDescriptorBlocks> {
    struct ConstructionKey {};

public:
    // Empty, with CreateDescriptorHeap's failure in hr, when the heap cannot be made.
    static std::shared_ptr<DirectXDescriptorBlocks> Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                                           std::uint32_t blockSize, std::uint32_t blockCount,
                                                           HRESULT& hr);

    // Only through Create.
    DirectXDescriptorBlocks(ConstructionKey, Microsoft::WRL::ComPtr<ID3D12DescriptorHeap> heap, std::uint32_t increment,
                            std::uint32_t blockSize, std::uint32_t blockCount);
    DirectXDescriptorBlocks(const DirectXDescriptorBlocks&) = delete;
    DirectXDescriptorBlocks& operator=(const DirectXDescriptorBlocks&) = delete;

    // A free block; empty when every block is held. The block given back last goes out first.
    DirectXDescriptorBlock Acquire();

    const Microsoft::WRL::ComPtr<ID3D12DescriptorHeap>& GetHeap() const { return heap_; }
    std::uint32_t GetBlockSize() const { return blockSize_; }
    std::uint32_t GetBlockCount() const { return blockCount_; }
    std::uint32_t GetFreeBlockCount() const;

private:
    friend class DirectXDescriptorBlock;

    void GiveBack(std::uint32_t index);

    Microsoft::WRL::ComPtr<ID3D12DescriptorHeap> heap_;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuStart_{};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart_{};
    std::uint32_t increment_ = 0;
    std::uint32_t blockSize_ = 0;
    std::uint32_t blockCount_ = 0;
    mutable std::mutex mutex_;
    // Free block indices; the next one handed out is at the back.
    std::vector<std::uint32_t> freeBlocks_;
};

} // namespace VTL

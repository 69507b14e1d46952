/*
 * Splits one shader-visible descriptor heap into equal blocks and lends them out. Create makes the
 * heap and its pool, Acquire wraps a free index in a block handle, and the handle returns that
 * index when it is reset, assigned over or destroyed. Each filled handle shares ownership of the
 * pool, so the heap outlives the blocks still in use. The mutex guards only the free list;
 * addresses and sizes are set at construction.
 */
#include "DirectX/Device/DirectXDescriptorBlocks.h"

#include "DirectX/Device/D3D12StructGetters.h"

namespace VTL {

using Microsoft::WRL::ComPtr;

// ---- DirectXDescriptorBlock

DirectXDescriptorBlock::DirectXDescriptorBlock(std::shared_ptr<DirectXDescriptorBlocks> owner, std::uint32_t index)
    : owner_(std::move(owner)), index_(index)
{
}

// The source loses its owner and thereby becomes empty; its leftover index is ignored.
DirectXDescriptorBlock::DirectXDescriptorBlock(DirectXDescriptorBlock&& other) noexcept
    : owner_(std::move(other.owner_)), index_(other.index_)
{
}

DirectXDescriptorBlock& DirectXDescriptorBlock::operator=(DirectXDescriptorBlock&& other) noexcept
{
    if (this != &other) {
        // The block held so far must go back first, or its index would be lost to the pool.
        Reset();
        owner_ = std::move(other.owner_);
        index_ = other.index_;
    }
    return *this;
}

DirectXDescriptorBlock::~DirectXDescriptorBlock()
{
    Reset();
}

void DirectXDescriptorBlock::Reset()
{
    // Emptying the member first makes a second Reset harmless, and the local reference keeps the
    // pool alive until GiveBack has returned.
    if (const std::shared_ptr<DirectXDescriptorBlocks> owner = std::move(owner_))
        owner->GiveBack(index_);
}

const ComPtr<ID3D12DescriptorHeap>& DirectXDescriptorBlock::GetHeap() const
{
    static const ComPtr<ID3D12DescriptorHeap> none;
    return owner_ ? owner_->heap_ : none;
}

std::uint32_t DirectXDescriptorBlock::GetHeapIndex(std::uint32_t slot) const
{
    // With 16 slots per block, slot 2 of block 3 is heap index 3 * 16 + 2 = 50. The slot must stay
    // below the block size, or it lands in the next block.
    return owner_ ? index_ * owner_->blockSize_ + slot : slot;
}

D3D12_CPU_DESCRIPTOR_HANDLE DirectXDescriptorBlock::GetCPUHandle(std::uint32_t slot) const
{
    D3D12_CPU_DESCRIPTOR_HANDLE handle{};
    if (owner_)
        handle.ptr = owner_->cpuStart_.ptr + static_cast<SIZE_T>(owner_->increment_) * GetHeapIndex(slot);
    return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE DirectXDescriptorBlock::GetGPUHandle(std::uint32_t slot) const
{
    D3D12_GPU_DESCRIPTOR_HANDLE handle{};
    if (owner_)
        handle.ptr = owner_->gpuStart_.ptr + static_cast<UINT64>(owner_->increment_) * GetHeapIndex(slot);
    return handle;
}

std::uint32_t DirectXDescriptorBlock::GetIncrement() const
{
    return owner_ ? owner_->increment_ : 0;
}

// ---- DirectXDescriptorBlocks

std::shared_ptr<DirectXDescriptorBlocks> DirectXDescriptorBlocks::Create(ID3D12Device* device,
                                                                         D3D12_DESCRIPTOR_HEAP_TYPE type,
                                                                         std::uint32_t blockSize,
                                                                         std::uint32_t blockCount, HRESULT& hr)
{
    hr = E_INVALIDARG;
    if (!device || blockSize == 0 || blockCount == 0)
        return nullptr;
    // The heap is shader-visible, so the type has to be CBV/SRV/UAV or sampler.
    const D3D12_DESCRIPTOR_HEAP_DESC description = {type, blockSize * blockCount,
                                                    D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ComPtr<ID3D12DescriptorHeap> heap;
    hr = device->CreateDescriptorHeap(&description, IID_PPV_ARGS(heap.GetAddressOf()));
    if (FAILED(hr))
        return nullptr;
    return std::make_shared<DirectXDescriptorBlocks>(ConstructionKey(), std::move(heap),
                                                     device->GetDescriptorHandleIncrementSize(type), blockSize,
                                                     blockCount);
}

DirectXDescriptorBlocks::DirectXDescriptorBlocks(ConstructionKey, ComPtr<ID3D12DescriptorHeap> heap,
                                                 std::uint32_t increment, std::uint32_t blockSize,
                                                 std::uint32_t blockCount)
    : heap_(std::move(heap)), cpuStart_(GetCPUHeapStart(heap_.Get())), gpuStart_(GetGPUHeapStart(heap_.Get())),
      increment_(increment), blockSize_(blockSize), blockCount_(blockCount)
{
    // Room for every index is reserved here, so returning a block from a destructor needs no
    // allocation. Filling from high to low makes Acquire hand out block 0 first.
    freeBlocks_.reserve(blockCount);
    for (std::uint32_t index = blockCount; index > 0; --index)
        freeBlocks_.push_back(index - 1);
}

// Returns an empty handle when no block is free, which the caller has to check.
DirectXDescriptorBlock DirectXDescriptorBlocks::Acquire()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (freeBlocks_.empty())
        return {};
    const std::uint32_t index = freeBlocks_.back();
    freeBlocks_.pop_back();
    return DirectXDescriptorBlock(shared_from_this(), index);
}

std::uint32_t DirectXDescriptorBlocks::GetFreeBlockCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::uint32_t>(freeBlocks_.size());
}

// The index can be handed out again at once, so the GPU must have finished with the block's
// descriptors before its handle is released.
void DirectXDescriptorBlocks::GiveBack(std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    freeBlocks_.push_back(index);
}

} // namespace VTL

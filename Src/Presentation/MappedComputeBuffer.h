#pragma once
#include "Kestrum/Kestrum.h"

#include <cstdint>
#include <memory>

namespace VTL {

// A host-accessible buffer of a compute device for one upload or read-back: mapped for the host,
// and unmapped and freed only once the GPU work that uses it has completed.
class MappedComputeBuffer {
public:
    // Allocates from the owner's host-accessible memory; GetData is null when that failed.
    MappedComputeBuffer(const std::shared_ptr<KSM::Device>& owner, std::uint64_t size, std::uint64_t flags);
    ~MappedComputeBuffer();
    MappedComputeBuffer(const MappedComputeBuffer&) = delete;
    MappedComputeBuffer& operator=(const MappedComputeBuffer&) = delete;

    // Maps the buffer for the host (blocking); from then on the buffer waits for a completion
    // event before it is freed. Nothing happens without a buffer or when already mapped.
    void Map();
    // The event after which the buffer may go; an empty one stands for all work queued so far.
    void SetCompletionEvent(const std::shared_ptr<KSM::Event>& event);
    // 0 when not mapped; a failure keeps the mapping.
    std::int32_t Unmap();

    // The host address while mapped, else the buffer handle.
    void* GetData() const { return mapped_ ? mapped_ : buffer_; }
    void* GetBuffer() const { return buffer_; }
    std::uint64_t GetSize() const { return size_; }

private:
    std::shared_ptr<KSM::Device> owner_;
    std::shared_ptr<KSM::Event> completionEvent_;
    void* buffer_ = nullptr;
    std::uint64_t size_ = 0;
    bool needsCompletionEvent_ = false;
    void* mapped_ = nullptr;
};

} // namespace VTL

/*
 * Holds one device buffer from allocation to release, passing through mapping, host access and
 * unmapping. Mapping marks the buffer as needing a completion event, SetCompletionEvent clears
 * that mark, and the destructor hands the event to the memory manager with the buffer.
 */
#include "MappedComputeBuffer.h"

namespace VTL {

MappedComputeBuffer::MappedComputeBuffer(const std::shared_ptr<KSM::Device>& owner, std::uint64_t size,
                                         std::uint64_t flags)
    : owner_(owner), size_(size)
{
    KSM::MemoryManager* memory = owner_ ? owner_->GetHostMemoryManager() : nullptr;
    if (memory)
        buffer_ = memory->Allocate(size, 0, flags);
}

MappedComputeBuffer::~MappedComputeBuffer()
{
    // Still set when no event was supplied after the last Map; the launcher then creates one, so
    // Free gets a current event.
    if (needsCompletionEvent_)
        SetCompletionEvent(nullptr);
    if (buffer_) {
        Unmap();
        owner_->GetHostMemoryManager()->Free(buffer_, completionEvent_);
    }
    completionEvent_.reset();
    owner_.reset();
}

void MappedComputeBuffer::Map()
{
    if (!buffer_ || mapped_)
        return;
    KSM::MappingService* mapping = owner_->GetMappingService();
    std::shared_ptr<KSM::Event> mappingEvent;
    mapped_ = mapping ? mapping->MapBuffer(buffer_, size_, &mappingEvent, true) : nullptr;
    // Set even if mapping failed, and again on a remap, so an event from earlier work does not
    // count.
    needsCompletionEvent_ = true;
}

void MappedComputeBuffer::SetCompletionEvent(const std::shared_ptr<KSM::Event>& event)
{
    completionEvent_ = event;
    if (!completionEvent_ && owner_) {
        if (KSM::Launcher* launcher = owner_->GetLauncher())
            completionEvent_ = launcher->CreateEvent();
    }
    needsCompletionEvent_ = false;
}

std::int32_t MappedComputeBuffer::Unmap()
{
    if (!mapped_)
        return 0;
    KSM::MappingService* mapping = owner_->GetMappingService();
    std::shared_ptr<KSM::Event> unmappingEvent;
    const std::int32_t result = mapping ? mapping->UnmapBuffer(buffer_, mapped_, &unmappingEvent, true) : -1;
    if (result < 0)
        return result;
    // Cleared only on success, so after a failure GetData still returns the host address.
    mapped_ = nullptr;
    return 0;
}

} // namespace VTL

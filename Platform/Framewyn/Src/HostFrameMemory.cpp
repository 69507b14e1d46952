#include "HostFrameMemory.h"

#include "Framewyn/TestControls.h"

#include <malloc.h>

#include <deque>
#include <mutex>

namespace FWY {
namespace {

// Blocks of at least this size are kept; smaller ones cost the heap little.
constexpr std::size_t kSmallestKeptBytes = std::size_t(1) << 20;
// What is kept at most: two 3840x2160 frames of 16-bit RGBA. The oldest go first.
constexpr std::size_t kKeptBytes = std::size_t(128) << 20;

struct KeptBlock {
    void* block;
    std::size_t bytes;
};

struct KeptBlocks {
    std::mutex mutex;
    std::deque<KeptBlock> blocks; // oldest first
    std::size_t bytes = 0;
};

KeptBlocks& TheKeptBlocks()
{
    static KeptBlocks* kept = new KeptBlocks; // frames may outlive static destruction
    return *kept;
}

} // namespace

void* AllocateHostFrameMemory(std::size_t bytes)
{
    if (bytes >= kSmallestKeptBytes) {
        KeptBlocks& kept = TheKeptBlocks();
        std::lock_guard<std::mutex> lock(kept.mutex);
        for (auto it = kept.blocks.rbegin(); it != kept.blocks.rend(); ++it) {
            if (it->bytes == bytes) {
                void* block = it->block;
                kept.bytes -= bytes;
                kept.blocks.erase(std::next(it).base());
                return block;
            }
        }
    }
    return _aligned_malloc(bytes, kHostFrameAlignment);
}

void FreeHostFrameMemory(void* block, std::size_t bytes)
{
    if (!block)
        return;
    if (bytes >= kSmallestKeptBytes && bytes <= kKeptBytes) {
        std::deque<KeptBlock> dropped;
        {
            KeptBlocks& kept = TheKeptBlocks();
            std::lock_guard<std::mutex> lock(kept.mutex);
            while (kept.bytes + bytes > kKeptBytes) {
                dropped.push_back(kept.blocks.front());
                kept.bytes -= kept.blocks.front().bytes;
                kept.blocks.pop_front();
            }
            kept.blocks.push_back({block, bytes});
            kept.bytes += bytes;
        }
        for (const KeptBlock& old : dropped)
            _aligned_free(old.block);
        return;
    }
    _aligned_free(block);
}

namespace testing {

std::size_t GetKeptHostFrameBytes()
{
    KeptBlocks& kept = TheKeptBlocks();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.bytes;
}

} // namespace testing
} // namespace FWY

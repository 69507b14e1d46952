#include "qivcore/allocator.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace qivcore {
namespace allocator {
namespace {

// Blocks carry a 16-byte header with their size class, so Free needs no size and the payload
// keeps malloc's 16-byte alignment. Classes are powers of two from 16 to 4096 bytes; larger
// blocks go straight to the heap.
constexpr std::size_t kHeader = 16;
constexpr int kClassCount = 9; // 16 .. 4096
constexpr std::size_t kKeptPerClass = 1024;
constexpr std::uint32_t kLarge = 0xFFFFFFFFu;

struct alignas(16) Header {
    std::uint32_t sizeClass;
    std::uint32_t magic;
};
constexpr std::uint32_t kMagic = 0x51C0BEEF;

struct FreeList {
    std::mutex mutex;
    void* head = nullptr; // blocks (at their header) linked through their payload
    std::size_t count = 0;
};

struct Recycler {
    FreeList lists[kClassCount];
    std::atomic<std::size_t> outstanding{0};
    std::atomic<std::size_t> recycled{0};
};

Recycler& TheRecycler()
{
    static Recycler* r = new Recycler; // blocks are freed by other libraries' static destructors
    return *r;
}

int ClassOf(std::size_t bytes)
{
    std::size_t size = 16;
    for (int c = 0; c < kClassCount; ++c, size <<= 1)
        if (bytes <= size)
            return c;
    return -1;
}

} // namespace

void* MemoryRecycler::Allocate(std::size_t bytes)
{
    Recycler& r = TheRecycler();
    const int c = ClassOf(bytes);
    void* block = nullptr;
    if (c >= 0) {
        FreeList& list = r.lists[c];
        std::lock_guard<std::mutex> lock(list.mutex);
        if (list.head) {
            block = list.head;
            list.head = *reinterpret_cast<void**>(static_cast<char*>(block) + kHeader);
            --list.count;
            r.recycled.fetch_add(1);
        }
    }
    if (!block) {
        const std::size_t payload = c >= 0 ? (std::size_t(16) << c) : bytes;
        block = std::malloc(kHeader + payload);
        if (!block)
            throw std::bad_alloc();
    }
    Header* h = static_cast<Header*>(block);
    h->sizeClass = c >= 0 ? static_cast<std::uint32_t>(c) : kLarge;
    h->magic = kMagic;
    r.outstanding.fetch_add(1);
    return static_cast<char*>(block) + kHeader;
}

void MemoryRecycler::Free(void* payload)
{
    if (!payload)
        return;
    Recycler& r = TheRecycler();
    void* block = static_cast<char*>(payload) - kHeader;
    Header* h = static_cast<Header*>(block);
    if (h->magic != kMagic)
        std::abort(); // not a block of ours, or freed twice: heap corruption
    h->magic = 0;
    r.outstanding.fetch_sub(1);
    if (h->sizeClass != kLarge && h->sizeClass < static_cast<std::uint32_t>(kClassCount)) {
        FreeList& list = r.lists[h->sizeClass];
        std::lock_guard<std::mutex> lock(list.mutex);
        if (list.count < kKeptPerClass) {
            *reinterpret_cast<void**>(payload) = list.head;
            list.head = block;
            ++list.count;
            return;
        }
    }
    std::free(block);
}

std::size_t MemoryRecycler::GetOutstandingBlocks()
{
    return TheRecycler().outstanding.load();
}

std::size_t MemoryRecycler::GetRecycledBlocks()
{
    return TheRecycler().recycled.load();
}

} // namespace allocator
} // namespace qivcore

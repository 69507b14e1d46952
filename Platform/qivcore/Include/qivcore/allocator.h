#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qivcore {
namespace classref {
namespace detail {
// Defined in classref.h (included at the end of this header).
template <typename T>
void HookSharedFromThis(const std::shared_ptr<T>& object);
} // namespace detail
} // namespace classref

namespace allocator {

// Allocator of objects, strings and containers: freed blocks are kept in per-size free lists
// and handed out again, so frequent small allocations do not go to the system heap each time.
class MemoryRecycler {
public:
    // A block of at least bytes, aligned for any type; throws std::bad_alloc when out of memory.
    static void* Allocate(std::size_t bytes);
    // Returns a block of Allocate (null is ignored).
    static void Free(void* block);

    // Counters (blocks handed out and not yet returned, blocks served from the free lists).
    static std::size_t GetOutstandingBlocks();
    static std::size_t GetRecycledBlocks();
};

// Fixed-size small blocks for single objects (the same recycler underneath).
class SmallBlockAllocator {
public:
    static void* Allocate(std::size_t bytes) { return MemoryRecycler::Allocate(bytes); }
    static void Dispose(void* block, std::size_t /*bytes*/ = 0) { MemoryRecycler::Free(block); }
};

// A standard-library allocator over MemoryRecycler.
template <typename T>
class STLAllocator {
public:
    using value_type = T;

    STLAllocator() noexcept = default;
    template <typename U>
    STLAllocator(const STLAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(MemoryRecycler::Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { MemoryRecycler::Free(p); }

    template <typename U>
    friend bool operator==(const STLAllocator&, const STLAllocator<U>&) { return true; }
    template <typename U>
    friend bool operator!=(const STLAllocator&, const STLAllocator<U>&) { return false; }
};

using RecycledString = std::basic_string<char, std::char_traits<char>, STLAllocator<char>>;
using RecycledWString = std::basic_string<wchar_t, std::char_traits<wchar_t>, STLAllocator<wchar_t>>;
template <typename T>
using RecycledVector = std::vector<T, STLAllocator<T>>;
template <typename K, typename V, typename Less = std::less<K>>
using RecycledMap = std::map<K, V, Less, STLAllocator<std::pair<const K, V>>>;

// Makes a shared object with its control block in one recycled block. An object derived from
// classref::UnknownBase is hooked to its self-reference (GetSharedFromThis, weak references).
template <typename T, typename... Args>
std::shared_ptr<T> MakeShared(Args&&... args)
{
    std::shared_ptr<T> object = std::allocate_shared<T>(STLAllocator<T>(), std::forward<Args>(args)...);
    classref::detail::HookSharedFromThis(object);
    return object;
}

// Deleter of MakeUnique's objects (also through a pointer to a polymorphic base).
template <typename T>
struct RecyclerDelete {
    RecyclerDelete() noexcept = default;
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    RecyclerDelete(const RecyclerDelete<U>&) noexcept {}

    void operator()(T* object) const
    {
        if (!object)
            return;
        void* block;
        if constexpr (std::is_polymorphic<T>::value)
            block = dynamic_cast<void*>(object);
        else
            block = object;
        object->~T();
        MemoryRecycler::Free(block);
    }
};

template <typename T>
using UniquePtr = std::unique_ptr<T, RecyclerDelete<T>>;

template <typename T, typename... Args>
UniquePtr<T> MakeUnique(Args&&... args)
{
    void* block = MemoryRecycler::Allocate(sizeof(T));
    try {
        return UniquePtr<T>(new (block) T(std::forward<Args>(args)...));
    } catch (...) {
        MemoryRecycler::Free(block);
        throw;
    }
}

} // namespace allocator
} // namespace qivcore

#include "qivcore/classref.h"

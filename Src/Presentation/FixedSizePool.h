#pragma once
#include "qivcore/allocator.h"
#include "qivcore/debug.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace VTL {

// Reuses GPU items (buffers, textures) from one frame to the next: at most N idle items wait in
// fixed slots, and every item the pool made is known by the key it was made with. Items are lent
// out as shared references whose last release hands them back through Return.
//
// Manager supplies KeyType (value-initialised: the empty key), ItemType, and
//   ItemType* Create(const KeyType&), void Destroy(ItemType*), std::uint64_t GetSize(const KeyType&).
// KeyCompare decides both searches: std::less makes a best-fit pool (the smallest idle item that is
// large enough; the largest items are kept), std::not_equal_to an exact-match pool.
//
// No lock: every operation, including the release of a lent reference, must run on the owner's
// thread (the display thread, under the surface's lock). SetOwnerCheck installs that rule as a
// check whose failure each operation reports as a failed assertion.
template <typename Manager, typename KeyCompare, std::size_t N>
class FixedSizePool {
public:
    using KeyType = typename Manager::KeyType;
    using ItemType = typename Manager::ItemType;
    using ItemReference = boost::shared_ptr<ItemType>;
    using OwnerCheck = std::function<bool()>;

    struct Slot {
        KeyType key{};
        ItemType* item = nullptr;
    };

    static std::shared_ptr<FixedSizePool> Create() { return qivcore::allocator::MakeShared<FixedSizePool>(); }

    FixedSizePool() = default;
    FixedSizePool(const FixedSizePool&) = delete;
    FixedSizePool& operator=(const FixedSizePool&) = delete;

    // Only the last lent item or the owner's reference can end the pool, so nothing is on loan.
    ~FixedSizePool()
    {
        PurgeSlots(std::numeric_limits<std::uint64_t>::max());
        registry_.clear();
    }

    // An item for key, or an empty reference. The reference keeps the pool alive; its release
    // gives the item back. Should the reference itself fail to allocate, the item goes back at
    // once and the failure propagates.
    static ItemReference Acquire(const std::shared_ptr<FixedSizePool>& pool, KeyType key)
    {
        ItemType* item = pool->TakeOrCreate(key);
        if (!item)
            return ItemReference();
        return ItemReference(item, std::bind(&FixedSizePool::Return, pool, std::placeholders::_1));
    }

    // The best idle item for key, taken out of its slot; else a new one; else null.
    ItemType* TakeOrCreate(const KeyType& key)
    {
        CheckOwner();
        Slot* choice = nullptr;
        for (Slot& slot : slots_) {
            if (compare_(slot.key, key))
                continue;
            if (!choice || !compare_(choice->key, slot.key))
                choice = &slot;
        }
        if (choice)
            return std::exchange(*choice, Slot()).item;

        ItemType* item = manager_.Create(key);
        if (!item)
            return nullptr;
        try {
            registry_[item] = key;
        } catch (...) {
            manager_.Destroy(item);
            throw;
        }
        return item;
    }

    // The slot a returned item of key goes into: the first empty slot, else the least useful idle
    // item that KeyCompare ranks below key; null when every idle item is worth keeping.
    Slot* FindSlot(const KeyType& key)
    {
        const KeyType empty{};
        Slot* choice = nullptr;
        for (Slot& slot : slots_) {
            if (!compare_(slot.key, key))
                continue;
            if (!choice || (!(choice->key == empty) && compare_(slot.key, choice->key)))
                choice = &slot;
        }
        return choice;
    }

    // Takes a lent item back: kept idle (evicting a less useful one) or destroyed. An item the
    // pool does not know has lost its only owner here, so it is destroyed rather than leaked.
    void Return(ItemType* item)
    {
        if (!item)
            return;
        CheckOwner();
        auto registered = registry_.find(item);
        if (registered == registry_.end()) {
            manager_.Destroy(item);
            return;
        }
        const KeyType key = registered->second;
        Slot* slot = FindSlot(key);
        if (!slot) {
            registry_.erase(registered);
            manager_.Destroy(item);
            return;
        }
        Slot evicted = std::exchange(*slot, Slot{key, item});
        if (evicted.item) {
            registry_.erase(evicted.item);
            manager_.Destroy(evicted.item);
        }
    }

    // Destroys idle items in slot order until at least bytes are freed; answers the sizes of the
    // items destroyed (whole items, so possibly more than asked). Lent items are not touched.
    std::uint64_t Purge(std::uint64_t bytes)
    {
        CheckOwner();
        return PurgeSlots(bytes);
    }

    void SetOwnerCheck(OwnerCheck check) { ownerCheck_ = std::move(check); }

    const std::array<Slot, N>& GetSlots() const { return slots_; }
    // Whether the pool made the item and has not destroyed it (idle or lent).
    bool IsRegistered(const ItemType* item) const { return registry_.count(const_cast<ItemType*>(item)) != 0; }
    std::size_t GetRegisteredCount() const { return registry_.size(); }

private:
    void CheckOwner() const
    {
        if (ownerCheck_ && !ownerCheck_())
            qivcore::debug::DoSimpleAssert(__FILE__, __LINE__, "FixedSizePool", "ownerCheck_()",
                                           "pool used without its owner's lock");
    }

    std::uint64_t PurgeSlots(std::uint64_t bytes)
    {
        const KeyType empty{};
        std::uint64_t freed = 0;
        for (Slot& slot : slots_) {
            if (freed >= bytes)
                break;
            if (slot.key == empty && !slot.item)
                continue;
            Slot purged = std::exchange(slot, Slot());
            if (purged.item)
                registry_.erase(purged.item);
            freed += manager_.GetSize(purged.key);
            if (purged.item)
                manager_.Destroy(purged.item);
        }
        return freed;
    }

    Manager manager_;
    KeyCompare compare_;
    std::array<Slot, N> slots_{};
    std::map<ItemType*, KeyType> registry_;
    OwnerCheck ownerCheck_;
};

} // namespace VTL

#include "FixedSizePool.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace VTL {
namespace {

// A key ordered by size (for best-fit pools) and equal when size and name agree (for exact-match
// pools); the empty key is {0, 0}.
struct Key {
    std::uint64_t size = 0;
    char name = 0;

    friend bool operator<(const Key& a, const Key& b) { return a.size < b.size; }
    friend bool operator==(const Key& a, const Key& b) { return a.size == b.size && a.name == b.name; }
    friend bool operator!=(const Key& a, const Key& b) { return !(a == b); }
};

struct Item {
    int id;
    Key key;
};

// What the manager did, in order, for the test to read.
struct Ledger {
    int nextId = 1;
    bool failCreate = false;
    std::vector<int> created;
    std::vector<int> destroyed;
};
Ledger ledger;

struct TestManager {
    using KeyType = Key;
    using ItemType = Item;

    Item* Create(const Key& key)
    {
        if (ledger.failCreate)
            return nullptr;
        Item* item = new Item{ledger.nextId++, key};
        ledger.created.push_back(item->id);
        return item;
    }
    void Destroy(Item* item)
    {
        ledger.destroyed.push_back(item->id);
        delete item;
    }
    std::uint64_t GetSize(const Key& key) { return key.size; }
};

using BestFitPool = FixedSizePool<TestManager, std::less<Key>, 6>;
using ExactPool = FixedSizePool<TestManager, std::not_equal_to<Key>, 6>;

class FixedSizePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ledger = Ledger(); }

    // Makes one item per key and returns them in order, so that with empty slots they fill the
    // slots in that order. Answers the items' ids by slot.
    template <typename Pool>
    std::vector<int> Fill(const std::shared_ptr<Pool>& pool, const std::vector<Key>& keys)
    {
        std::vector<typename Pool::ItemReference> lent;
        std::vector<int> ids;
        for (const Key& key : keys) {
            lent.push_back(Pool::Acquire(pool, key));
            ids.push_back(lent.back()->id);
        }
        lent.clear();
        return ids;
    }

    template <typename Pool>
    static std::vector<int> SlotIds(const Pool& pool)
    {
        std::vector<int> ids;
        for (const auto& slot : pool.GetSlots())
            ids.push_back(slot.item ? slot.item->id : 0);
        return ids;
    }

    static bool WasDestroyed(int id)
    {
        return std::find(ledger.destroyed.begin(), ledger.destroyed.end(), id) != ledger.destroyed.end();
    }
};

Key Sized(std::uint64_t size) { return Key{size, 0}; }

std::vector<Key> SizedKeys(const std::vector<std::uint64_t>& sizes)
{
    std::vector<Key> keys;
    for (std::uint64_t size : sizes)
        keys.push_back(Sized(size));
    return keys;
}

TEST_F(FixedSizePoolTest, BestFitTakesTheSmallestIdleItemLargeEnoughAndTheLaterOfEqualOnes)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> idle;
        std::uint64_t request;
        int takenSlot; // -1: a new item is made
    };
    const Case cases[] = {
        {"900 of 1000 and 900", {1000, 900}, 800, 1},
        {"later of two equal", {900, 900}, 800, 1},
        {"first when it alone fits", {900, 700}, 800, 0},
        {"exact size", {1000, 800}, 800, 1},
        {"smaller never taken", {700}, 800, -1},
        {"none idle", {}, 800, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger = Ledger();
        auto pool = BestFitPool::Create();
        const std::vector<int> ids = Fill(pool, SizedKeys(c.idle));

        BestFitPool::ItemReference item = BestFitPool::Acquire(pool, Sized(800));
        ASSERT_TRUE(item);
        if (c.takenSlot < 0) {
            EXPECT_EQ(ledger.created.size(), c.idle.size() + 1);
            EXPECT_EQ(item->key.size, 800u);
        } else {
            EXPECT_EQ(item->id, ids[c.takenSlot]);
            EXPECT_EQ(ledger.created.size(), c.idle.size());
            EXPECT_EQ(pool->GetSlots()[c.takenSlot].item, nullptr);
        }
        EXPECT_TRUE(ledger.destroyed.empty());
    }
}

TEST_F(FixedSizePoolTest, BestFitReturnFillsTheFirstEmptySlotElseEvictsTheFirstSmallest)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> idle; // 0: the slot is emptied again
        int expectedSlot;                // -1: the returned item is destroyed
    };
    const Case cases[] = {
        {"all at least as large", {500, 600, 500, 700, 800, 900}, -1},
        {"one empty slot", {500, 600, 0, 700, 800, 900}, 2},
        {"two empty slots", {0, 600, 0, 700, 800, 900}, 0},
        {"first of the smallest", {400, 300, 300, 600, 700, 800}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger = Ledger();
        auto pool = BestFitPool::Create();
        BestFitPool::ItemReference returned = BestFitPool::Acquire(pool, Sized(500));
        const int returnedId = returned->id;
        const Item* returnedItem = returned.get();
        // A slot to be emptied first holds a small placeholder of its own size (slot + 1), which
        // a request of that size takes out again.
        std::vector<Key> keys;
        for (std::size_t slot = 0; slot < c.idle.size(); ++slot)
            keys.push_back(Sized(c.idle[slot] ? c.idle[slot] : slot + 1));
        const std::vector<int> ids = Fill(pool, keys);
        std::vector<BestFitPool::ItemReference> placeholders;
        for (std::size_t slot = 0; slot < c.idle.size(); ++slot) {
            if (c.idle[slot] == 0) {
                placeholders.push_back(BestFitPool::Acquire(pool, Sized(slot + 1)));
                EXPECT_EQ(placeholders.back()->id, ids[slot]);
            }
        }
        const std::vector<int> before = SlotIds(*pool);

        returned.reset();

        std::vector<int> expected = before;
        if (c.expectedSlot < 0) {
            EXPECT_TRUE(WasDestroyed(returnedId));
            EXPECT_FALSE(pool->IsRegistered(returnedItem));
        } else {
            const int evicted = expected[c.expectedSlot];
            expected[c.expectedSlot] = returnedId;
            EXPECT_FALSE(WasDestroyed(returnedId));
            if (evicted) {
                EXPECT_TRUE(WasDestroyed(evicted));
            }
        }
        EXPECT_EQ(SlotIds(*pool), expected);
        placeholders.clear();
    }
}

TEST_F(FixedSizePoolTest, ExactMatchTakesTheLastEqualKeyAndEvictsTheStartOfTheLastRunOfOtherKeys)
{
    const Key a{10, 'A'}, b{20, 'B'}, k{30, 'K'};
    struct Case {
        const char* name;
        std::vector<Key> idle;
        int expectedSlot; // where the returned K goes; -1: destroyed
    };
    const Case cases[] = {
        {"A K A B B K", {a, k, a, b, b, k}, 3},
        {"A B A K K K", {a, b, a, k, k, k}, 2},
        {"all K", {k, k, k, k, k, k}, -1},
        {"a free slot", {a, b, a, b, a}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger = Ledger();
        auto pool = ExactPool::Create();
        ExactPool::ItemReference returned = ExactPool::Acquire(pool, k);
        const int returnedId = returned->id;
        Fill(pool, c.idle);
        std::vector<int> expected = SlotIds(*pool);

        returned.reset();

        if (c.expectedSlot < 0) {
            EXPECT_TRUE(WasDestroyed(returnedId));
        } else {
            const int evicted = expected[c.expectedSlot];
            expected[c.expectedSlot] = returnedId;
            EXPECT_EQ(WasDestroyed(evicted), evicted != 0);
        }
        EXPECT_EQ(SlotIds(*pool), expected);
    }

    // A request takes the last idle item with its key and nothing of another key.
    ledger = Ledger();
    auto pool = ExactPool::Create();
    const std::vector<int> ids = Fill(pool, {k, a, k, b});
    EXPECT_EQ(ExactPool::Acquire(pool, k)->id, ids[2]);
    const Key other{10, 'C'}; // the size of A, another key
    EXPECT_EQ(ExactPool::Acquire(pool, other)->key, other);
    EXPECT_EQ(ledger.created.size(), 5u);
}

TEST_F(FixedSizePoolTest, PurgeFreesWholeIdleItemsInSlotOrderAndCountsTheirSizes)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> idle;
        std::uint64_t request;
        std::uint64_t freed;
        std::size_t destroyedCount;
    };
    const Case cases[] = {
        {"zero bytes", {3, 5}, 0, 0, 0},
        {"empty pool", {}, 100, 0, 0},
        {"more than asked", {3, 5}, 4, 8, 2},
        {"first item enough", {3, 5}, 3, 3, 1},
        {"everything", {3, 5, 7}, ~0ull, 15, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger = Ledger();
        auto pool = BestFitPool::Create();
        const std::vector<int> ids = Fill(pool, SizedKeys(c.idle));
        BestFitPool::ItemReference lent = BestFitPool::Acquire(pool, Sized(1000));

        EXPECT_EQ(pool->Purge(c.request), c.freed);
        ASSERT_EQ(ledger.destroyed.size(), c.destroyedCount);
        for (std::size_t i = 0; i < c.destroyedCount; ++i) {
            EXPECT_EQ(ledger.destroyed[i], ids[i]);
            EXPECT_EQ(pool->GetSlots()[i].item, nullptr);
        }
        // The lent item and the idle survivors stay known.
        EXPECT_EQ(pool->GetRegisteredCount(), c.idle.size() - c.destroyedCount + 1);
        EXPECT_TRUE(pool->IsRegistered(lent.get()));
    }
}

TEST_F(FixedSizePoolTest, ItemsKeepTheKeyTheyWereMadeWith)
{
    auto pool = BestFitPool::Create();
    Fill(pool, {Sized(2000000), Sized(1500000)});
    BestFitPool::ItemReference item = BestFitPool::Acquire(pool, Sized(1000000));
    EXPECT_EQ(item->key.size, 1500000u);
    item.reset();
    // Back in a slot under its own size: purging it counts 1,500,000 bytes.
    EXPECT_EQ(pool->GetSlots()[0].key.size, 2000000u);
    EXPECT_EQ(pool->GetSlots()[1].key.size, 1500000u);
    EXPECT_EQ(pool->Purge(~0ull), 3500000u);
}

TEST_F(FixedSizePoolTest, AFailedCreationGivesAnEmptyReferenceAndRegistersNothing)
{
    auto pool = BestFitPool::Create();
    ledger.failCreate = true;
    EXPECT_FALSE(BestFitPool::Acquire(pool, Sized(10)));
    EXPECT_EQ(pool->GetRegisteredCount(), 0u);
    // An idle item that fits is still handed out.
    ledger.failCreate = false;
    Fill(pool, {Sized(20)});
    ledger.failCreate = true;
    EXPECT_TRUE(BestFitPool::Acquire(pool, Sized(10)));
}

TEST_F(FixedSizePoolTest, AnItemThePoolDidNotMakeIsDestroyedAndChangesNothingElse)
{
    auto pool = BestFitPool::Create();
    const std::vector<int> ids = Fill(pool, {Sized(10), Sized(20)});
    const std::vector<int> slots = SlotIds(*pool);
    Item* stranger = new Item{99, Sized(30)};

    pool->Return(stranger);

    EXPECT_EQ(ledger.destroyed, std::vector<int>{99});
    EXPECT_EQ(SlotIds(*pool), slots);
    EXPECT_EQ(pool->GetRegisteredCount(), 2u);
}

TEST_F(FixedSizePoolTest, LentItemsKeepThePoolAliveUntilTheLastComesBack)
{
    std::weak_ptr<BestFitPool> watch;
    BestFitPool::ItemReference first, second;
    {
        auto pool = BestFitPool::Create();
        watch = pool;
        first = BestFitPool::Acquire(pool, Sized(10));
        second = BestFitPool::Acquire(pool, Sized(20));
    }
    ASSERT_FALSE(watch.expired());
    first.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->GetSlots()[0].item->id, 1);
    EXPECT_TRUE(ledger.destroyed.empty());

    second.reset();
    // The pool went with its last item and destroyed both idle items on its way out.
    EXPECT_TRUE(watch.expired());
    std::vector<int> destroyed = ledger.destroyed;
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}

TEST_F(FixedSizePoolTest, UseWithoutTheOwnersLockIsReportedAsAFailedAssertion)
{
    qivcore::testing::ClearAssertions();
    auto pool = BestFitPool::Create();
    bool ownerHoldsLock = true;
    pool->SetOwnerCheck([&] { return ownerHoldsLock; });

    BestFitPool::ItemReference item = BestFitPool::Acquire(pool, Sized(10));
    pool->Purge(1);
    EXPECT_TRUE(qivcore::testing::GetAssertions().empty());

    ownerHoldsLock = false;
    item.reset();
    pool->Purge(1);
    EXPECT_EQ(qivcore::testing::GetAssertions().size(), 2u);
    qivcore::testing::ClearAssertions();
}

} // namespace
} // namespace VTL

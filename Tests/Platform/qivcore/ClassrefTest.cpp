/*
 * Exercises reference-counted interface references over a small class that answers several
 * interfaces by identifier. A reference to one interface becomes a reference to another through
 * QueryInterface, and all of them share the object's one count, whether they come from a
 * reference, a weak reference or a plain pointer. Destruction is observed through a global counter
 * that the tests relying on it set to zero first. The last tests cover creation by registered
 * identifier and the recycling allocator underneath.
 */
#include "qivcore/allocator.h"
#include "qivcore/classref.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using qivcore::classref::ClassID;
using qivcore::classref::InterfaceRef;
using qivcore::classref::UnknownBase;
using qivcore::classref::WeakReference;

namespace {

// Unknown is a virtual base here and in the two interfaces below, so a class that derives from all
// three has a single Unknown part and conversion to it stays unambiguous.
struct ISurfaceLike : public virtual qivcore::classref::Unknown {
    QIVCORE_INTERFACE_ID(ISurfaceLike, "{DEA26E8D-5FA0-471C-A24F-0F70F4909BBC}");
    virtual int View() = 0;
};
struct IPrivateLike : public virtual qivcore::classref::Unknown {
    QIVCORE_INTERFACE_ID(IPrivateLike, "{8E8A0A7A-6D3B-4EBB-97A0-6B7EA829B7A1}");
    virtual int Draw() = 0;
};
struct IFullScreenLike : public virtual qivcore::classref::Unknown {
    QIVCORE_INTERFACE_ID(IFullScreenLike, "{883541C6-82E5-4CF0-B09E-6226342618E1}");
    virtual int Show() = 0;
};

// Counts Proxy destructions. It is a plain int, so the threaded test keeps a reference of its own
// until the workers are joined and the last release happens on the test's thread.
int g_destroyed = 0;

// Three interfaces over one UnknownBase, answering the third only when asked to (as a window
// surface does not answer the full-screen interface).
class Proxy : public ISurfaceLike, public IPrivateLike, public IFullScreenLike {
public:
    QIVCORE_INTERFACE_ID(Proxy, "{F9B5C755-68CE-4920-82A0-3021CAB4C765}");
    explicit Proxy(bool fullScreen) : fullScreen_(fullScreen) {}
    ~Proxy() override { ++g_destroyed; }
    int View() override { return 1; }
    int Draw() override { return 2; }
    int Show() override { return 3; }
    // Each interface is a different base part of the object and may sit at a different address.
    // The cast therefore has to pick the right part before the type is lost in the void pointer.
    // An identifier that isn't answered gives null, which the converting reference turns into an
    // empty one.
    void* QueryInterface(const ClassID& id) override
    {
        if (id == ISurfaceLike::kInterfaceID || id == Proxy::kInterfaceID)
            return static_cast<ISurfaceLike*>(this);
        if (id == IPrivateLike::kInterfaceID)
            return static_cast<IPrivateLike*>(this);
        if (id == IFullScreenLike::kInterfaceID && fullScreen_)
            return static_cast<IFullScreenLike*>(this);
        return nullptr;
    }
    // Hides the base method of the same name to give back a typed reference: the base's reference
    // supplies the shared count and this supplies the pointer.
    InterfaceRef<Proxy> GetSharedFromThis() { return InterfaceRef<Proxy>(UnknownBase::GetSharedFromThis(), this); }

private:
    bool fullScreen_;
};

} // namespace

// The first three groups are read as numbers and packed from the low end: 529464DB fills the low
// 32 bits, E87A the next 16 and 4133 the top 16, giving 0x4133E87A529464DB. The last eight bytes
// are taken in written order, lowest first, so 9C AE ... F0 becomes 0xF07E7184F493AE9C.
TEST(QivClassID, ReadsTheGuidAsTwoWords)
{
    constexpr ClassID id = ClassID::FromString("{529464DB-E87A-4133-9CAE-93F484717EF0}");
    static_assert(id.low == 0x4133E87A529464DBull, "first word");
    static_assert(id.high == 0xF07E7184F493AE9Cull, "second word");
    // Braces are optional and the case of the digits doesn't matter.
    EXPECT_EQ(ClassID::FromString("529464db-e87a-4133-9cae-93f484717ef0"), id);
    EXPECT_NE(ISurfaceLike::kInterfaceID, IPrivateLike::kInterfaceID);
}

TEST(QivInterfaceRef, ConvertsBetweenInterfacesByIdentifier)
{
    InterfaceRef<ISurfaceLike> surface = qivcore::classref::MakeShared<Proxy>(false);
    ASSERT_TRUE(surface);
    InterfaceRef<IPrivateLike> priv(surface);
    ASSERT_TRUE(priv);
    EXPECT_EQ(priv->Draw(), 2);
    EXPECT_FALSE(InterfaceRef<IFullScreenLike>(surface)) << "not answered: empty";
    // The same conversion succeeds for an object built with true. Both inner references are
    // temporaries, so full alone keeps this second object alive.
    InterfaceRef<IFullScreenLike> full(InterfaceRef<ISurfaceLike>(qivcore::classref::MakeShared<Proxy>(true)));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->Show(), 3);
    // Back to the class itself through its own identifier.
    InterfaceRef<Proxy> proxy(priv);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->View(), 1);
    EXPECT_EQ(proxy->Draw(), 2);
    EXPECT_TRUE(surface == priv && priv == proxy) << "one object, one identity";
    // surface, priv and proxy each hold one count. The empty full-screen reference took none, and
    // full counts on another object.
    EXPECT_EQ(surface.UseCount(), 3);
}

TEST(QivInterfaceRef, EmptyReferenceThrowsNamingTheType)
{
    InterfaceRef<IPrivateLike> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    try {
        // The arrow operator throws before Draw is reached, so no call is made through a null
        // pointer.
        empty->Draw();
        FAIL() << "did not throw";
    } catch (const qivcore::NullPtrException& e) {
        EXPECT_NE(e.TypeName().find("IPrivateLike"), std::string::npos) << e.TypeName();
    }
    // Converting an empty reference gives another empty one without throwing.
    EXPECT_FALSE(InterfaceRef<ISurfaceLike>(empty));
}

TEST(QivInterfaceRef, WeakReferencesExpireWithTheLastStrongReference)
{
    g_destroyed = 0;
    WeakReference weak;
    {
        InterfaceRef<ISurfaceLike> strong = qivcore::classref::MakeShared<Proxy>(false);
        weak = strong.GetWeakReference();
        EXPECT_FALSE(weak.Expired());
        // A weak reference carries no interface type of its own: one taken from an ISurfaceLike
        // reference can be locked as IPrivateLike, and further down as Proxy.
        InterfaceRef<IPrivateLike> again(weak);
        EXPECT_TRUE(again);
        EXPECT_TRUE(weak.Lock());
        WeakReference fromObject = strong->GetWeakReference();
        EXPECT_TRUE(InterfaceRef<Proxy>(fromObject));
    }
    // The weak reference is still in scope here, and it does not delay the destruction.
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(weak.Expired());
    EXPECT_FALSE(weak.Lock());
    EXPECT_FALSE(InterfaceRef<ISurfaceLike>(weak));
}

TEST(QivInterfaceRef, PlainPointerJoinsTheObjectsOwnCount)
{
    g_destroyed = 0;
    InterfaceRef<ISurfaceLike> first = qivcore::classref::MakeShared<Proxy>(false);
    ISurfaceLike* raw = first.get();
    // A plain pointer finds the count the object already has, giving 2. A separate count would
    // destroy the object twice.
    InterfaceRef<ISurfaceLike> second(raw);
    EXPECT_EQ(first.UseCount(), 2);
    InterfaceRef<Proxy> self = static_cast<Proxy*>(raw)->GetSharedFromThis();
    EXPECT_EQ(self, first);
    first.reset();
    second.reset();
    EXPECT_EQ(g_destroyed, 0) << "still held by self";
    self.reset();
    EXPECT_EQ(g_destroyed, 1);

    // An object that nothing owns yet is adopted by its first reference.
    g_destroyed = 0;
    {
        // The weak reference taken from the object locks, so adoption also ties the object to its
        // new count.
        InterfaceRef<ISurfaceLike> adopted(new Proxy(false));
        EXPECT_TRUE(adopted->GetWeakReference().Lock());
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(QivInterfaceRef, OrdersByObjectIdentityAcrossInterfaceTypes)
{
    InterfaceRef<ISurfaceLike> a = qivcore::classref::MakeShared<Proxy>(false);
    InterfaceRef<ISurfaceLike> b = qivcore::classref::MakeShared<Proxy>(false);
    std::map<InterfaceRef<ISurfaceLike>, int> map;
    map[a] = 1;
    map[b] = 2;
    // The round trip through IPrivateLike ends at the same object, so this overwrites the 1 stored
    // for a and the map stays at two entries.
    map[InterfaceRef<ISurfaceLike>(InterfaceRef<IPrivateLike>(a))] = 3; // same object as a
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[a], 3);
    // Exactly one of the two comparisons holds for different objects. For two references to one
    // object neither side may be less, even across interface types, or the map would store the
    // object twice.
    EXPECT_NE(a < b, b < a);
    EXPECT_FALSE(InterfaceRef<IPrivateLike>(a) < a);
}

TEST(QivInterfaceRef, CountsAreSafeAcrossThreads)
{
    g_destroyed = 0;
    {
        InterfaceRef<ISurfaceLike> shared = qivcore::classref::MakeShared<Proxy>(false);
        std::vector<std::thread> threads;
        // Each thread copies shared, then gains and drops strong and weak references in a loop.
        // Those copies are gone once the threads are joined, so a count other than 1 afterwards
        // means an update was lost.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([shared] {
                for (int i = 0; i < 10000; ++i) {
                    InterfaceRef<IPrivateLike> p(shared);
                    WeakReference w = p.GetWeakReference();
                    InterfaceRef<ISurfaceLike> s(w);
                    ASSERT_TRUE(s);
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(shared.UseCount(), 1);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(QivClassFactory, CreatesRegisteredClassesByIdentifier)
{
    constexpr ClassID id = ClassID::FromString("{73C034E9-AB4F-474D-934F-AAA4DD5A9DA3}");
    InterfaceRef<IPrivateLike> made;
    // Results below zero are failures. Nothing is registered under this identifier yet, and the
    // unregistering at the end keeps that true if the test is run again in one process.
    EXPECT_LT(qivcore::classref::ClassFactory::CreateInstanceRef(id, made), 0);
    qivcore::classref::ClassFactory::RegisterClassCreator(
        id, [] { return InterfaceRef<UnknownBase>(qivcore::classref::MakeShared<Proxy>(false)); });
    EXPECT_GE(qivcore::classref::ClassFactory::CreateInstanceRef(id, made), 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Draw(), 2);
    InterfaceRef<IFullScreenLike> notAnswered;
    // The creator runs, but its object doesn't answer the full-screen interface, and that is
    // reported as a failure too.
    EXPECT_LT(qivcore::classref::ClassFactory::CreateInstanceRef(id, notAnswered), 0);
    qivcore::classref::ClassFactory::UnregisterClassCreator(id);
}

TEST(QivMemoryRecycler, RecyclesBlocksAndFreesEveryObject)
{
    using qivcore::allocator::MemoryRecycler;
    // The count is process-wide and other code may hold blocks, so the checks compare with this
    // starting value instead of zero.
    const std::size_t before = MemoryRecycler::GetOutstandingBlocks();
    {
        auto a = qivcore::allocator::MakeUnique<Proxy>(false);
        // release hands the object to a deleter that knows only the base type, and its block must
        // still be given back in full.
        std::unique_ptr<ISurfaceLike, qivcore::allocator::RecyclerDelete<ISurfaceLike>> base(
            qivcore::allocator::MakeUnique<Proxy>(true).release());
        qivcore::allocator::RecycledVector<int> v(1000, 7);
        qivcore::allocator::RecycledString s(200, 'x');
        // Four blocks at least: two Proxy objects, the vector's 1000 ints, and the string, whose
        // 200 characters are too long to be kept inside the string object.
        EXPECT_GE(MemoryRecycler::GetOutstandingBlocks(), before + 4);
    }
    EXPECT_EQ(MemoryRecycler::GetOutstandingBlocks(), before) << "deleted through a base pointer too";
    const std::size_t recycled = MemoryRecycler::GetRecycledBlocks();
    void* p = MemoryRecycler::Allocate(48);
    MemoryRecycler::Free(p);
    // The block just freed is the next one handed out for its size class, so q equals p and the
    // recycled count goes up.
    void* q = MemoryRecycler::Allocate(40); // same size class
    EXPECT_EQ(q, p);
    EXPECT_GT(MemoryRecycler::GetRecycledBlocks(), recycled);
    MemoryRecycler::Free(q);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 16, 0u);
}

#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "qivcore/nullptrexception.h"
#include "qivcore/typename.h"

namespace qivcore {
namespace classref {

// A 128-bit class or interface identifier, kept as the two 64-bit words of a GUID's memory
// layout: low = Data1 | Data2 << 32 | Data3 << 48, high = Data4[0] | ... | Data4[7] << 56.
struct ClassID {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    constexpr ClassID() = default;
    constexpr ClassID(std::uint64_t l, std::uint64_t h) : low(l), high(h) {}

    // From "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
    template <std::size_t N>
    static constexpr ClassID FromString(const char (&text)[N])
    {
        const char* p = text[0] == '{' ? text + 1 : text;
        const std::uint64_t d1 = Hex(p, 0, 8);
        const std::uint64_t d2 = Hex(p, 9, 4);
        const std::uint64_t d3 = Hex(p, 14, 4);
        const int offsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
        std::uint64_t h = 0;
        for (int i = 0; i < 8; ++i)
            h |= Hex(p, offsets[i], 2) << (8 * i);
        return ClassID(d1 | (d2 << 32) | (d3 << 48), h);
    }

    friend constexpr bool operator==(const ClassID& a, const ClassID& b) { return a.low == b.low && a.high == b.high; }
    friend constexpr bool operator!=(const ClassID& a, const ClassID& b) { return !(a == b); }
    friend constexpr bool operator<(const ClassID& a, const ClassID& b)
    {
        return a.low != b.low ? a.low < b.low : a.high < b.high;
    }

private:
    static constexpr std::uint64_t Digit(char c)
    {
        return (c >= '0' && c <= '9') ? std::uint64_t(c - '0')
             : (c >= 'a' && c <= 'f') ? std::uint64_t(c - 'a' + 10)
             : (c >= 'A' && c <= 'F') ? std::uint64_t(c - 'A' + 10)
                                      : throw "invalid hexadecimal digit in class identifier";
    }
    static constexpr std::uint64_t Hex(const char* p, int at, int count)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 4) | Digit(p[at + i]);
        return v;
    }
};

// Declares the identifier that InterfaceRef<Class> asks QueryInterface for. Put it in the class
// body of every interface (and class) that references are converted to by identifier.
#define QIVCORE_INTERFACE_ID(Class, text)                                                           \
    static constexpr ::qivcore::classref::ClassID kInterfaceID = ::qivcore::classref::ClassID::FromString(text); \
    using InterfaceIDOwner = Class

class UnknownBase;
class WeakReference;
namespace detail {
template <typename T>
void HookSharedFromThis(const std::shared_ptr<T>& object);
}

// Root of the reference-counted objects. An object is owned by shared references; the object
// knows its own count (GetSharedFromThis), so a plain pointer to it can be turned back into a
// counted reference, and weak references to it expire when the last reference goes.
// A class that implements several interfaces has one UnknownBase (a virtual base of them all).
class UnknownBase {
public:
    UnknownBase() = default;
    UnknownBase(const UnknownBase&) {}
    UnknownBase& operator=(const UnknownBase&) { return *this; }
    virtual ~UnknownBase() = default;

    // The matching interface of this object for a 128-bit identifier, or null.
    virtual void* QueryInterface(const ClassID& id) = 0;

    // A counted reference to this object; empty while it is being destroyed. An object that no
    // reference owns yet is adopted by the first call.
    std::shared_ptr<UnknownBase> GetSharedFromThis();
    // A weak reference to this object; empty while no reference owns it.
    WeakReference GetWeakReference();

private:
    template <typename T>
    friend void detail::HookSharedFromThis(const std::shared_ptr<T>& object);

    std::weak_ptr<UnknownBase> self_;
    bool hooked_ = false;
};

// Base of interfaces: derives virtually from UnknownBase so that a class implementing several
// interfaces shares one.
class Unknown : public virtual UnknownBase {
public:
    ~Unknown() override = default;
};

template <typename T>
class InterfaceRef;

// A weak reference to an object: it does not keep the object alive, and Lock gives a counted
// reference while the object lives and an empty one after.
class WeakReference {
public:
    WeakReference() = default;
    WeakReference(std::weak_ptr<UnknownBase> weak) : weak_(std::move(weak)) {}

    InterfaceRef<UnknownBase> Lock() const;
    std::shared_ptr<UnknownBase> lock() const { return weak_.lock(); }
    bool Expired() const { return weak_.expired(); }
    bool expired() const { return weak_.expired(); }
    void Reset() { weak_.reset(); }
    const std::weak_ptr<UnknownBase>& AsWeak() const { return weak_; }

private:
    std::weak_ptr<UnknownBase> weak_;
};

namespace detail {

// Ties the object's self-reference to the control block that owns it.
template <typename T>
void HookSharedFromThis(const std::shared_ptr<T>& object)
{
    if constexpr (std::is_base_of<UnknownBase, T>::value) {
        if (!object)
            return;
        UnknownBase* base = object.get();
        if (base->hooked_ && !base->self_.expired())
            return;
        base->self_ = std::shared_ptr<UnknownBase>(object, base);
        base->hooked_ = true;
    }
}

template <typename T, typename = void>
struct HasOwnInterfaceID : std::false_type {};
template <typename T>
struct HasOwnInterfaceID<T, std::void_t<typename T::InterfaceIDOwner>>
    : std::is_same<typename T::InterfaceIDOwner, T> {};

} // namespace detail

inline std::shared_ptr<UnknownBase> UnknownBase::GetSharedFromThis()
{
    if (!hooked_) {
        // Adopt an object that no reference owns yet.
        std::shared_ptr<UnknownBase> owner(this);
        self_ = owner;
        hooked_ = true;
        return owner;
    }
    return self_.lock();
}

inline WeakReference UnknownBase::GetWeakReference()
{
    if (!hooked_)
        return WeakReference();
    return WeakReference(self_);
}

// A counted reference to an interface T of an object. Copying is cheap; comparison and ordering
// go by the identity of the object (its UnknownBase), so two references to different interfaces
// of one object are equal. Using an empty reference through -> or * throws NullPtrException
// naming T.
template <typename T>
class InterfaceRef {
public:
    using element_type = T;

    InterfaceRef() = default;
    InterfaceRef(std::nullptr_t) {}
    // Joins the object's own count (adopts it when nothing owns it yet).
    explicit InterfaceRef(T* object)
    {
        if (object) {
            std::shared_ptr<UnknownBase> owner = static_cast<UnknownBase*>(object)->GetSharedFromThis();
            if (owner)
                ref_ = std::shared_ptr<T>(owner, object);
        }
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    InterfaceRef(const std::shared_ptr<U>& object) : ref_(object)
    {
        detail::HookSharedFromThis(object);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    InterfaceRef(const InterfaceRef<U>& other) : ref_(other.AsShared()) {}
    template <typename U, typename = std::enable_if_t<!std::is_convertible<U*, T*>::value>, typename = void>
    explicit InterfaceRef(const InterfaceRef<U>& other)
    {
        if (other)
            *this = Query(other.GetUnknown());
    }
    // Shares owner's count while pointing at object (an interface of owner's object).
    InterfaceRef(const std::shared_ptr<UnknownBase>& owner, T* object)
    {
        if (owner && object)
            ref_ = std::shared_ptr<T>(owner, object);
    }
    // The object behind a weak reference, when it still lives and answers T.
    explicit InterfaceRef(const WeakReference& weak)
    {
        if (std::shared_ptr<UnknownBase> owner = weak.lock())
            *this = Query(owner.get());
    }

    // The interface T of object, asked by T's identifier; empty when object is null or does not
    // answer it.
    static InterfaceRef Query(UnknownBase* object)
    {
        if constexpr (std::is_same<T, UnknownBase>::value) {
            return InterfaceRef(object);
        } else {
            static_assert(detail::HasOwnInterfaceID<T>::value,
                          "T needs its own QIVCORE_INTERFACE_ID to be converted by identifier");
            if (!object)
                return InterfaceRef();
            void* face = object->QueryInterface(T::kInterfaceID);
            if (!face)
                return InterfaceRef();
            std::shared_ptr<UnknownBase> owner = object->GetSharedFromThis();
            if (!owner)
                return InterfaceRef();
            T* typed = nullptr;
            if constexpr (std::is_polymorphic<T>::value)
                typed = dynamic_cast<T*>(object);
            if (!typed)
                typed = static_cast<T*>(face);
            InterfaceRef result;
            result.ref_ = std::shared_ptr<T>(owner, typed);
            return result;
        }
    }

    T* get() const { return ref_.get(); }
    T* Get() const { return ref_.get(); }
    T* operator->() const
    {
        if (!ref_)
            config::DoThrowNullPtrException(debug::GetTypeName<T>());
        return ref_.get();
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return ref_ != nullptr; }
    bool IsEmpty() const { return ref_ == nullptr; }
    void reset() { ref_.reset(); }
    void Reset() { ref_.reset(); }

    // The object's identity; null for an empty reference.
    UnknownBase* GetUnknown() const { return ref_ ? static_cast<UnknownBase*>(ref_.get()) : nullptr; }
    WeakReference GetWeakReference() const
    {
        return ref_ ? WeakReference(std::shared_ptr<UnknownBase>(ref_, GetUnknown())) : WeakReference();
    }
    const std::shared_ptr<T>& AsShared() const { return ref_; }
    long UseCount() const { return ref_.use_count(); }

    template <typename U>
    friend bool operator==(const InterfaceRef& a, const InterfaceRef<U>& b) { return a.GetUnknown() == b.GetUnknown(); }
    template <typename U>
    friend bool operator!=(const InterfaceRef& a, const InterfaceRef<U>& b) { return a.GetUnknown() != b.GetUnknown(); }
    template <typename U>
    friend bool operator<(const InterfaceRef& a, const InterfaceRef<U>& b)
    {
        return std::less<const UnknownBase*>()(a.GetUnknown(), b.GetUnknown());
    }
    friend bool operator==(const InterfaceRef& a, std::nullptr_t) { return !a; }
    friend bool operator!=(const InterfaceRef& a, std::nullptr_t) { return static_cast<bool>(a); }

private:
    template <typename U>
    friend class InterfaceRef;
    std::shared_ptr<T> ref_;
};

inline InterfaceRef<UnknownBase> WeakReference::Lock() const
{
    std::shared_ptr<UnknownBase> owner = weak_.lock();
    return owner ? InterfaceRef<UnknownBase>(owner) : InterfaceRef<UnknownBase>();
}

// Makes classes by identifier. Libraries register the classes others may create.
class ClassFactory {
public:
    using Creator = std::function<InterfaceRef<UnknownBase>()>;

    // Replaces an earlier creator of the same identifier.
    static void RegisterClassCreator(const ClassID& id, Creator creator);
    static void UnregisterClassCreator(const ClassID& id);

    // 0 and the new object in out; 0x80040154 (class not registered) or 0x80004005 (the creator
    // failed or threw) with out empty.
    static long CreateInstanceRef(const ClassID& id, InterfaceRef<UnknownBase>& out);
    template <typename T>
    static long CreateInstanceRef(const ClassID& id, InterfaceRef<T>& out)
    {
        InterfaceRef<UnknownBase> object;
        const long hr = CreateInstanceRef(id, object);
        out = InterfaceRef<T>::Query(object.get());
        return (hr >= 0 && !out && object) ? static_cast<long>(0x80004002) : hr; // E_NOINTERFACE
    }
};

} // namespace classref
} // namespace qivcore

// classref::MakeShared (objects made through the allocator) needs the allocator.
#include "qivcore/allocator.h"

namespace qivcore {
namespace classref {

// Makes an object through the core library's allocator and answers a reference to it: the
// object goes when the last reference goes; weak references outlive it and then lock empty.
template <typename T, typename... Args>
InterfaceRef<T> MakeShared(Args&&... args)
{
    return InterfaceRef<T>(allocator::MakeShared<T>(std::forward<Args>(args)...));
}

} // namespace classref
} // namespace qivcore

template <typename T>
struct std::hash<qivcore::classref::InterfaceRef<T>> {
    std::size_t operator()(const qivcore::classref::InterfaceRef<T>& r) const noexcept
    {
        return std::hash<const void*>()(r.GetUnknown());
    }
};

#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

#include "qivcore/classref.h"
#include "qivcore/immutablestring.h"

namespace qivcore {
namespace messaging {

using MessageID = std::uint32_t;

// The identifier of a message class from its type name (for example typeid(T).name()): equal
// names give equal identifiers; never 0.
MessageID HashMessageTypeNameToMessageID(const char* typeName);

// Base of every message: it carries the identifier of its class.
class Message {
public:
    explicit Message(MessageID id) : id_(id) {}
    virtual ~Message() = default;
    // A new message of the same class with the same identifier and payload.
    virtual std::shared_ptr<Message> Clone() const = 0;

    MessageID GetMessageID() const { return id_; }
    MessageID GetID() const { return id_; }

private:
    MessageID id_;
};

// Base of a message class T (T derives from MessageImpl<T>); Clone stays for T to give.
// Made without an identifier it takes StaticMessageID(), the hash of T's type name.
template <typename T>
class MessageImpl : public Message {
public:
    MessageImpl() : Message(StaticMessageID()) {}
    explicit MessageImpl(MessageID id) : Message(id) {}

    static MessageID StaticMessageID()
    {
        static const MessageID id = HashMessageTypeNameToMessageID(typeid(T).name());
        return id;
    }
};

// Receives the messages of the stations it was added to. Dispatch runs on the broadcasting
// thread, before BroadcastMessage returns.
class ISafeListener : public virtual classref::Unknown {
public:
    QIVCORE_INTERFACE_ID(ISafeListener, "{C51D0DEC-EFE2-48EE-8514-FAEB6D01C8F8}");
    virtual void Dispatch(const Message& message) = 0;
};

// A fresh station identifier, unique in the process.
utility::ImmutableString UniqueStationID();
// Makes a station known under id (observe: reserved, callers pass 0). False when it exists.
bool RegisterStation(const utility::ImmutableString& id, int observe = 0);
// Forgets the station and its listeners.
void UnregisterStation(const utility::ImmutableString& id);
bool IsStationRegistered(const utility::ImmutableString& id);

// Adds listener to a registered station (once; adding it again does nothing). False when the
// station does not exist or the listener is empty.
bool AddListener(const utility::ImmutableString& station, const classref::InterfaceRef<ISafeListener>& listener);
bool RemoveListener(const utility::ImmutableString& station, const classref::InterfaceRef<ISafeListener>& listener);

// A listener made of a function; the identifier removes it again.
using ListenerID = std::uint64_t;
// 0 when the station does not exist or the function is empty.
ListenerID AddListener(const utility::ImmutableString& station, std::function<void(const Message&)> handler);
bool RemoveListener(ListenerID listener);

// Delivers message to each listener of the station, in the order they were added, on the
// calling thread, and returns after the last one. Listeners may add or remove listeners while
// they run; those changes apply to later broadcasts. False when the station does not exist.
bool BroadcastMessage(const utility::ImmutableString& station, const Message& message);

// A station owned by this object: unregistered when it is destroyed. Register it with
// RegisterStation(GetID(), 0).
class ManagedStation {
public:
    explicit ManagedStation(utility::ImmutableString id) : id_(std::move(id)) {}
    ~ManagedStation() { UnregisterStation(id_); }
    ManagedStation(const ManagedStation&) = delete;
    ManagedStation& operator=(const ManagedStation&) = delete;

    const utility::ImmutableString& GetID() const { return id_; }

private:
    utility::ImmutableString id_;
};

// A listener's registration with a station for the registration's lifetime: constructed with
// addNow it adds the listener (when not empty) and its destructor removes it again.
template <typename ListenerRef = classref::InterfaceRef<ISafeListener>>
class ManagedListenerInternal {
public:
    ManagedListenerInternal(const utility::ImmutableString& station, const ListenerRef& listener, bool addNow)
        : station_(station), listener_(listener)
    {
        if (addNow && listener_)
            added_ = AddListener(station_, listener_);
    }
    ~ManagedListenerInternal()
    {
        if (added_)
            RemoveListener(station_, listener_);
        added_ = false;
        listener_.reset();
    }
    ManagedListenerInternal(const ManagedListenerInternal&) = delete;
    ManagedListenerInternal& operator=(const ManagedListenerInternal&) = delete;

    const utility::ImmutableString& GetStationID() const { return station_; }
    bool IsAdded() const { return added_; }

private:
    utility::ImmutableString station_;
    ListenerRef listener_;
    bool added_ = false;
};

} // namespace messaging
} // namespace qivcore

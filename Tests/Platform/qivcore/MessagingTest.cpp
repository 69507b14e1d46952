#include "qivcore/allocator.h"
#include "qivcore/appstatemanager.h"
#include "qivcore/messaging.h"
#include "qivcore/threads.h"
#include "qivcore/TestControls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <typeinfo>
#include <vector>

namespace messaging = qivcore::messaging;
namespace testing_ = qivcore::testing;
using qivcore::classref::InterfaceRef;
using qivcore::utility::ImmutableString;

namespace {

class DisplayChanged : public messaging::MessageImpl<DisplayChanged> {
public:
    std::shared_ptr<messaging::Message> Clone() const override
    {
        return qivcore::allocator::MakeShared<DisplayChanged>(*this);
    }
};

class MouseMessage : public messaging::MessageImpl<MouseMessage> {
public:
    explicit MouseMessage(int x) : x(x) {}
    std::shared_ptr<messaging::Message> Clone() const override
    {
        return qivcore::allocator::MakeShared<MouseMessage>(*this);
    }
    int x;
};

// Records what reaches it: the message id and the thread it arrived on.
class RecordingListener : public messaging::ISafeListener {
public:
    void Dispatch(const messaging::Message& message) override
    {
        ids.push_back(message.GetMessageID());
        threads.push_back(GetCurrentThreadId());
        if (onDispatch)
            onDispatch();
    }
    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == ISafeListener::kInterfaceID ? static_cast<ISafeListener*>(this) : nullptr;
    }
    std::vector<messaging::MessageID> ids;
    std::vector<DWORD> threads;
    std::function<void()> onDispatch;
};

ImmutableString MakeStation()
{
    ImmutableString id = messaging::UniqueStationID();
    EXPECT_TRUE(messaging::RegisterStation(id, 0));
    return id;
}

} // namespace

TEST(QivMessaging, IdentifiersComeFromTypeNames)
{
    const auto a = messaging::HashMessageTypeNameToMessageID(typeid(DisplayChanged).name());
    EXPECT_EQ(a, messaging::HashMessageTypeNameToMessageID(typeid(DisplayChanged).name()));
    EXPECT_NE(a, messaging::HashMessageTypeNameToMessageID(typeid(MouseMessage).name()));
    EXPECT_NE(messaging::HashMessageTypeNameToMessageID(""), 0u);
    EXPECT_EQ(DisplayChanged().GetMessageID(), a);
    MouseMessage m(7);
    auto clone = m.Clone();
    EXPECT_EQ(clone->GetMessageID(), m.GetMessageID());
    EXPECT_EQ(static_cast<MouseMessage&>(*clone).x, 7);
}

TEST(QivMessaging, BroadcastReachesTheListenersOfItsStationOnlyBeforeItReturns)
{
    const ImmutableString station = MakeStation();
    const ImmutableString other = MakeStation();
    EXPECT_NE(station, other);
    auto first = qivcore::classref::MakeShared<RecordingListener>();
    auto second = qivcore::classref::MakeShared<RecordingListener>();
    auto elsewhere = qivcore::classref::MakeShared<RecordingListener>();
    std::vector<int> order;
    first->onDispatch = [&] { order.push_back(1); };
    second->onDispatch = [&] { order.push_back(2); };
    ASSERT_TRUE(messaging::AddListener(station, InterfaceRef<messaging::ISafeListener>(first)));
    ASSERT_TRUE(messaging::AddListener(station, InterfaceRef<messaging::ISafeListener>(second)));
    ASSERT_TRUE(messaging::AddListener(other, InterfaceRef<messaging::ISafeListener>(elsewhere)));
    EXPECT_EQ(testing_::GetStationListenerCount(station), 2u);

    EXPECT_TRUE(messaging::BroadcastMessage(station, DisplayChanged()));
    ASSERT_EQ(first->ids.size(), 1u);
    ASSERT_EQ(second->ids.size(), 1u);
    EXPECT_EQ(first->ids[0], DisplayChanged::StaticMessageID());
    EXPECT_EQ(first->threads[0], GetCurrentThreadId()) << "delivered on the broadcasting thread";
    EXPECT_TRUE(elsewhere->ids.empty());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    EXPECT_TRUE(messaging::RemoveListener(station, InterfaceRef<messaging::ISafeListener>(first)));
    messaging::BroadcastMessage(station, MouseMessage(1));
    EXPECT_EQ(first->ids.size(), 1u);
    EXPECT_EQ(second->ids.size(), 2u);
    EXPECT_FALSE(messaging::BroadcastMessage(messaging::UniqueStationID(), DisplayChanged()))
        << "no such station";
}

TEST(QivMessaging, ListenerMayRemoveItselfWhileBeingDispatched)
{
    const ImmutableString station = MakeStation();
    auto self = qivcore::classref::MakeShared<RecordingListener>();
    auto next = qivcore::classref::MakeShared<RecordingListener>();
    InterfaceRef<messaging::ISafeListener> selfRef(self);
    self->onDispatch = [&] { messaging::RemoveListener(station, selfRef); };
    messaging::AddListener(station, selfRef);
    messaging::AddListener(station, InterfaceRef<messaging::ISafeListener>(next));
    messaging::BroadcastMessage(station, DisplayChanged());
    messaging::BroadcastMessage(station, DisplayChanged());
    EXPECT_EQ(self->ids.size(), 1u);
    EXPECT_EQ(next->ids.size(), 2u);
}

TEST(QivMessaging, ManagedRegistrationsEndWithTheirOwners)
{
    ImmutableString id;
    auto listener = qivcore::classref::MakeShared<RecordingListener>();
    {
        messaging::ManagedStation station(messaging::UniqueStationID());
        id = station.GetID();
        ASSERT_TRUE(messaging::RegisterStation(id, 0));
        {
            messaging::ManagedListenerInternal<> registration(id, InterfaceRef<messaging::ISafeListener>(listener), true);
            EXPECT_TRUE(registration.IsAdded());
            EXPECT_EQ(testing_::GetStationListenerCount(id), 1u);
            messaging::BroadcastMessage(id, DisplayChanged());
        }
        EXPECT_EQ(testing_::GetStationListenerCount(id), 0u);
        messaging::ManagedListenerInternal<> notAdded(id, InterfaceRef<messaging::ISafeListener>(listener), false);
        EXPECT_FALSE(notAdded.IsAdded());
        EXPECT_TRUE(messaging::IsStationRegistered(id));
    }
    EXPECT_FALSE(messaging::IsStationRegistered(id));
    EXPECT_EQ(listener->ids.size(), 1u);
}

TEST(QivMessaging, FunctionListenersAreRemovedByTheirIdentifier)
{
    const ImmutableString station = MakeStation();
    int heard = 0;
    const auto id = messaging::AddListener(station, [&](const messaging::Message& m) {
        if (m.GetID() == DisplayChanged::StaticMessageID())
            ++heard;
    });
    ASSERT_NE(id, 0u);
    messaging::BroadcastMessage(station, DisplayChanged());
    messaging::BroadcastMessage(station, MouseMessage(0));
    EXPECT_TRUE(messaging::RemoveListener(id));
    EXPECT_FALSE(messaging::RemoveListener(id));
    messaging::BroadcastMessage(station, DisplayChanged());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(messaging::AddListener(messaging::UniqueStationID(), [](const messaging::Message&) {}), 0u);
}

TEST(QivMessaging, StationHeldForAppStateEndsAtState9)
{
    testing_::ResetAppState();
    using Holder = qivcore::utility::detail::NonAutoPtr<messaging::ManagedStation>;
    auto holder = std::make_shared<Holder>();
    const ImmutableString id = messaging::UniqueStationID();
    holder->Emplace(id);
    messaging::RegisterStation(id, 0);
    qivcore::utility::detail::DestroyOnAppState(holder, 9);
    testing_::DriveAppStateTo(8);
    EXPECT_TRUE(messaging::IsStationRegistered(id));
    testing_::DriveAppStateTo(9);
    EXPECT_FALSE(*holder);
    EXPECT_FALSE(messaging::IsStationRegistered(id));
    EXPECT_THROW((*holder)->GetID(), qivcore::NullPtrException);
    testing_::ResetAppState();
}

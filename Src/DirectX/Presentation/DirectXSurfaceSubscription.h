#pragma once
#include "qivcore/immutablestring.h"
#include "qivcore/messaging.h"

#include <functional>
#include <memory>

namespace VTL {

// One handler of a surface listening to one message class on one station. Once destroyed, the
// handler never runs again: destruction waits for a delivery still running on another thread
// (a destruction from inside the handler itself returns at once).
struct MessageSubscription;

struct MessageSubscriptionDeleter {
    void operator()(MessageSubscription* subscription) const;
};
using MessageSubscriptionPtr = std::unique_ptr<MessageSubscription, MessageSubscriptionDeleter>;

MessageSubscriptionPtr MakeMessageSubscription(const qivcore::utility::ImmutableString& station,
                                               qivcore::messaging::MessageID (*messageID)(),
                                               std::function<void()> handler, bool addNow);

// The subscription for message class M (a MessageImpl<M>); messages of other classes on the
// same station are ignored.
template <typename M>
MessageSubscriptionPtr MakeMessageSubscription(const qivcore::utility::ImmutableString& station,
                                               std::function<void()> handler, bool addNow)
{
    return MakeMessageSubscription(station, &M::StaticMessageID, std::move(handler), addNow);
}

// Destroys the subscription now (nothing for an empty one).
void DestroyMessageSubscription(MessageSubscriptionPtr& subscription);

} // namespace VTL

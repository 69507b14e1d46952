#include "DirectXSurfaceSubscription.h"

#include "qivcore/allocator.h"
#include "qivcore/classref.h"
#include "qivcore/threads.h"

#include <chrono>
#include <cstdint>

namespace VTL {

namespace {

using MessageHandler = std::function<void(const qivcore::messaging::Message&)>;

constexpr unsigned kListenerLockTimeoutMs = 60000;
constexpr auto kDeliveryWaitLimit = std::chrono::hours(24);

// A listener whose handler can be swapped; a swap from another thread than the one delivering
// waits until that delivery has returned, so the old handler is never run after the swap.
class SafeMessageListener final : public qivcore::messaging::ISafeListener {
public:
    void Dispatch(const qivcore::messaging::Message& message) override
    {
        MessageHandler local;
        if (mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs)) {
            if (handler_) {
                dispatching_ = true;
                dispatchThread_ = qivcore::threads::GetCurrentThreadID();
                local = handler_;
            }
            mutex_.Unlock();
        }
        if (!local)
            return;
        // Outside the lock and on a copy, so that the handler may reset its own listener.
        local(message);
        if (mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs)) {
            if (waitGate_)
                waitGate_->Open();
            dispatching_ = false;
            dispatchThread_ = 0;
            mutex_.Unlock();
        }
    }

    // Swaps in a new handler; on return handler holds the old one.
    void Reset(MessageHandler& handler)
    {
        std::shared_ptr<qivcore::threads::OpenOnceGate> gate;
        if (mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs)) {
            if (dispatching_ && dispatchThread_ != qivcore::threads::GetCurrentThreadID())
                waitGate_ = std::make_shared<qivcore::threads::OpenOnceGate>();
            std::swap(handler_, handler);
            gate = waitGate_;
            mutex_.Unlock();
        }
        if (gate)
            gate->PassThroughUntil(std::chrono::steady_clock::now() + kDeliveryWaitLimit);
    }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == qivcore::messaging::ISafeListener::kInterfaceID
                   ? static_cast<qivcore::messaging::ISafeListener*>(this)
                   : nullptr;
    }

private:
    MessageHandler handler_;
    bool dispatching_ = false;
    qivcore::threads::RecursiveMutex mutex_;
    std::uint32_t dispatchThread_ = 0;
    std::shared_ptr<qivcore::threads::OpenOnceGate> waitGate_;
};

using ListenerRef = qivcore::classref::InterfaceRef<qivcore::messaging::ISafeListener>;

} // namespace

struct MessageSubscription {
    std::function<void()> handler;
    std::shared_ptr<SafeMessageListener> listener;
    ListenerRef listenerReference;
    std::unique_ptr<qivcore::messaging::ManagedListenerInternal<ListenerRef>> registration;
};

MessageSubscriptionPtr MakeMessageSubscription(const qivcore::utility::ImmutableString& station,
                                               qivcore::messaging::MessageID (*messageID)(),
                                               std::function<void()> handler, bool addNow)
{
    MessageSubscriptionPtr subscription(new MessageSubscription);
    subscription->handler = std::move(handler);
    subscription->listener = qivcore::allocator::MakeShared<SafeMessageListener>();
    subscription->listenerReference = ListenerRef(subscription->listener);
    subscription->registration = std::make_unique<qivcore::messaging::ManagedListenerInternal<ListenerRef>>(
        station, subscription->listenerReference, addNow);
    // A message delivered before this finds the empty handler and is ignored.
    MessageHandler messageFunction = [held = subscription->handler,
                                      messageID](const qivcore::messaging::Message& message) {
        if (message.GetMessageID() == messageID() && held)
            held();
    };
    subscription->listener->Reset(messageFunction);
    return subscription;
}

void DestroyMessageSubscription(MessageSubscriptionPtr& subscription) { subscription.reset(); }

void MessageSubscriptionDeleter::operator()(MessageSubscription* subscription) const
{
    if (!subscription)
        return;
    MessageHandler empty;
    subscription->listener->Reset(empty);
    subscription->registration.reset();
    subscription->listenerReference.reset();
    subscription->listener.reset();
    delete subscription;
}

} // namespace VTL

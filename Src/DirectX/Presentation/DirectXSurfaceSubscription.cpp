#include "DirectXSurfaceSubscription.h"

#include "qivcore/allocator.h"
#include "qivcore/classref.h"
#include "qivcore/threads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace VTL {

namespace {

using MessageHandler = std::function<void(const qivcore::messaging::Message&)>;

constexpr unsigned kListenerLockTimeoutMs = 60000;
constexpr auto kDeliveryWaitLimit = std::chrono::hours(24);

// A listener whose handler can be swapped; a swap from another thread than the ones delivering
// waits until those deliveries have returned, so the old handler is never run after the swap.
class SafeMessageListener final : public qivcore::messaging::ISafeListener {
public:
    void Dispatch(const qivcore::messaging::Message& message) override
    {
        const std::uint32_t self = qivcore::threads::GetCurrentThreadID();
        MessageHandler local;
        if (mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs)) {
            if (handler_) {
                deliveries_.push_back(self);
                local = handler_;
            }
            mutex_.Unlock();
        }
        if (!local)
            return;
        // Each delivery ends only its own entry: a handler whose work broadcasts on the same
        // station runs a nested delivery here, and the outer one is still running after it.
        struct Finish {
            SafeMessageListener& listener;
            std::uint32_t thread;
            ~Finish() { listener.FinishDelivery(thread); }
        } finish{*this, self};
        // Outside the lock and on a copy, so that the handler may reset its own listener.
        local(message);
    }

    // Swaps in a new handler; on return handler holds the old one.
    void Reset(MessageHandler& handler)
    {
        const std::uint32_t self = qivcore::threads::GetCurrentThreadID();
        const auto deadline = std::chrono::steady_clock::now() + kDeliveryWaitLimit;
        if (!mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs))
            return;
        std::swap(handler_, handler);
        // This thread's own deliveries (a reset from inside the handler) cannot be waited for.
        while (std::any_of(deliveries_.begin(), deliveries_.end(), [self](std::uint32_t t) { return t != self; })) {
            if (!waitGate_ || waitGate_->IsOpen())
                waitGate_ = std::make_shared<qivcore::threads::OpenOnceGate>();
            const std::shared_ptr<qivcore::threads::OpenOnceGate> gate = waitGate_;
            mutex_.Unlock();
            const bool opened = gate->PassThroughUntil(deadline);
            if (!mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs))
                return;
            if (!opened)
                break; // given up: on as if the deliveries had ended
        }
        mutex_.Unlock();
    }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == qivcore::messaging::ISafeListener::kInterfaceID
                   ? static_cast<qivcore::messaging::ISafeListener*>(this)
                   : nullptr;
    }

private:
    void FinishDelivery(std::uint32_t thread)
    {
        if (!mutex_.Lock("VTL::SafeMessageListener", kListenerLockTimeoutMs))
            return;
        deliveries_.erase(std::find(deliveries_.begin(), deliveries_.end(), thread));
        // A waiting reset looks again at what is still running.
        if (waitGate_)
            waitGate_->Open();
        mutex_.Unlock();
    }

    MessageHandler handler_;
    qivcore::threads::RecursiveMutex mutex_;
    // The thread of each delivery running the handler, nested ones included.
    std::vector<std::uint32_t> deliveries_;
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

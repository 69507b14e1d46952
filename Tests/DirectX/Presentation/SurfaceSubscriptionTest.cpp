// A surface's message subscriptions: each hears only its own message class, and once destroyed
// no handler runs, also when one was running on another thread at that moment.
#include "DirectX/Device/DirectXContextMessages.h"
#include "DirectX/Presentation/DirectXSurfaceSubscription.h"

#include "qivcore/messaging.h"
#include "qivcore/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace VTLTest {
namespace {

using namespace std::chrono_literals;

// A fixture whose station id is unique to each test, so broadcasts of one test cannot reach
// listeners left on another test's station. The id is stored before the constructor body registers
// it, and the destructor unregisters that same id.
class SurfaceSubscription : public ::testing::Test {
protected:
    SurfaceSubscription() : station_(qivcore::messaging::UniqueStationID())
    {
        qivcore::messaging::RegisterStation(station_, 0);
    }
    ~SurfaceSubscription() override { qivcore::messaging::UnregisterStation(station_); }

    // The message is default-constructed, so M needs a default constructor; these tests care only
    // which class arrives, not what it carries.
    template <typename M>
    void Broadcast()
    {
        qivcore::messaging::BroadcastMessage(station_, M());
    }

    qivcore::utility::ImmutableString station_;
};

TEST_F(SurfaceSubscription, EachSubscriptionHearsOnlyItsOwnMessageClassOnASharedStation)
{
    int changed = 0;
    int forced = 0;
    auto changedSubscription =
        VTL::MakeMessageSubscription<VTL::DirectXContextChanged>(station_, [&] { ++changed; }, true);
    auto forcedSubscription =
        VTL::MakeMessageSubscription<VTL::SurfaceForceUpdateRequested>(station_, [&] { ++forced; }, true);
    Broadcast<VTL::DirectXContextChanged>();
    Broadcast<VTL::SurfaceForceUpdateRequested>();
    Broadcast<VTL::SurfaceForceUpdateRequested>();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(forced, 2);

    // Removing one subscription must leave the other on the shared station alive: forced stays at
    // 2 while changed goes from 1 to 2.
    VTL::DestroyMessageSubscription(forcedSubscription);
    Broadcast<VTL::SurfaceForceUpdateRequested>();
    Broadcast<VTL::DirectXContextChanged>();
    EXPECT_EQ(forced, 2);
    EXPECT_EQ(changed, 2);
    VTL::DestroyMessageSubscription(changedSubscription);
    VTL::DestroyMessageSubscription(changedSubscription); // twice is harmless
}

// The handler's work may broadcast on the same station before it blocks (a frame display torn
// down in a context-change handler publishes a force-update request inline): the nested delivery
// on the same listener must not end the outer one.
TEST_F(SurfaceSubscription, DestroyingWhileTheHandlerRunsElsewhereWaitsForItAndNoHandlerRunsAfter)
{
    // The expected call count includes the nested delivery: OwnClass gives 2 (outer and nested),
    // while OtherClass stays at 1 because this listener does not hear that class.
    enum class Nested { None, OtherClass, OwnClass };
    const struct {
        const char* name;
        Nested nested;
        int calls;
    } cases[] = {
        {"a plain delivery", Nested::None, 1},
        {"after a nested delivery of another class", Nested::OtherClass, 1},
        {"after a nested delivery of its own class", Nested::OwnClass, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> calls{0};
        std::atomic<bool> handlerDone{false};
        auto subscription = VTL::MakeMessageSubscription<VTL::DirectXContextChanged>(
            station_,
            [&] {
                // Only the first call goes on. Without this guard the OwnClass case would
                // broadcast from within itself without end, and a second set_value on the same
                // promise would throw.
                if (++calls != 1)
                    return;
                if (c.nested == Nested::OtherClass)
                    Broadcast<VTL::SurfaceForceUpdateRequested>();
                if (c.nested == Nested::OwnClass)
                    Broadcast<VTL::DirectXContextChanged>();
                // Signalled after the nested broadcast has returned, so the test goes on with only
                // the outer delivery still running.
                entered.set_value();
                released.wait();
                // Keeps the handler busy a little after its release, so a destruction that does
                // not wait for its real end finds handlerDone still false.
                std::this_thread::sleep_for(50ms);
                handlerDone = true;
            },
            true);
        std::thread broadcaster([this] { Broadcast<VTL::DirectXContextChanged>(); });
        entered.get_future().wait();

        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            VTL::DestroyMessageSubscription(subscription);
            EXPECT_TRUE(handlerDone.load()) << "destruction returned while its handler still ran";
            destroyed = true;
        });
        // The handler is still blocked on released here, so destroyed can be true only if
        // destruction did not wait. A destroyer thread that starts late lets the check pass and
        // never makes it fail.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(destroyed.load()) << "destruction did not wait for the running handler";
        // Must come before the joins: the destroyer waits for the handler and the handler waits
        // for this promise.
        release.set_value();
        destroyer.join();
        broadcaster.join();
        EXPECT_TRUE(destroyed.load());

        Broadcast<VTL::DirectXContextChanged>();
        EXPECT_EQ(calls.load(), c.calls);
    }
}

TEST_F(SurfaceSubscription, DestroyingFromInsideItsOwnHandlerReturnsAtOnce)
{
    // Declared before it is filled because the handler captures it by reference and resets it from
    // inside the delivery.
    VTL::MessageSubscriptionPtr subscription;
    int calls = 0;
    subscription = VTL::MakeMessageSubscription<VTL::SurfaceForceUpdateRequested>(
        station_,
        [&] {
            ++calls;
            VTL::DestroyMessageSubscription(subscription);
        },
        true);
    const auto start = std::chrono::steady_clock::now();
    Broadcast<VTL::SurfaceForceUpdateRequested>();
    // The handler runs inside this broadcast, so a destruction that waited for the running handler
    // would wait for itself; the bound catches a wait that ends by timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(subscription);
    Broadcast<VTL::SurfaceForceUpdateRequested>();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace VTLTest

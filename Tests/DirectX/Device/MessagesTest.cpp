// The context's two messages and their main-thread publishing.
#include "ContextTestSupport.h"

#include "DirectX/Device/DirectXContextMessages.h"

#include "qivcore/TestControls.h"
#include "qivcore/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <typeinfo>

namespace {

using VTL::DirectXContext;
using VTLTest::MessageRecorder;
using VTLTest::PumpUntil;
using VTLTest::Worker;
using Clock = std::chrono::steady_clock;

const std::uint32_t kContextChanged = VTL::DirectXContextChanged::StaticMessageID();
const std::uint32_t kForceUpdate = VTL::SurfaceForceUpdateRequested::StaticMessageID();

TEST(DirectXContextMessageClasses, IdentifiersComeFromTheClassNames)
{
    // The identifier is a hash of the type's name, so renaming or moving the class to another
    // namespace changes it.
    EXPECT_EQ(kContextChanged, qivcore::messaging::HashMessageTypeNameToMessageID(typeid(VTL::DirectXContextChanged).name()));
    EXPECT_NE(kContextChanged, kForceUpdate);
    EXPECT_EQ(VTL::DirectXContextChanged().GetMessageID(), kContextChanged);
}

TEST(DirectXContextMessageClasses, CloneKeepsClassAndIdentifier)
{
    const VTL::DirectXContextChanged changed;
    const auto changedClone = changed.Clone();
    // Clone returns a pointer to a base class. The cast succeeds only if the copy is still the
    // full derived type.
    EXPECT_TRUE(dynamic_cast<VTL::DirectXContextChanged*>(changedClone.get()));
    EXPECT_EQ(changedClone->GetMessageID(), kContextChanged);
    const VTL::SurfaceForceUpdateRequested update;
    const auto updateClone = update.Clone();
    EXPECT_TRUE(dynamic_cast<VTL::SurfaceForceUpdateRequested*>(updateClone.get()));
    EXPECT_EQ(updateClone->GetMessageID(), kForceUpdate);
}

TEST(DirectXContextMessageClasses, TheStationIsMadeOnce)
{
    const auto station = VTL::GetDirectXMessageStationID();
    EXPECT_FALSE(station.str().empty());
    EXPECT_EQ(VTL::GetDirectXMessageStationID(), station);
    EXPECT_TRUE(qivcore::messaging::IsStationRegistered(station));
}

class DirectXContextPublishing : public ::testing::Test {
protected:
    // Declared before the recorder, so the main thread is registered before the listener is added
    // and stays registered until the listener has been removed.
    VTLTest::MainThreadScope mainThread;
    MessageRecorder recorder;
};

TEST_F(DirectXContextPublishing, OnTheMainThreadItBroadcastsAtOnce)
{
    DirectXContext::PublishDirectXContextChanged();
    DirectXContext::RequestSurfaceForceUpdate();
    // Nothing was pumped in between, so both broadcasts must have run inside the two calls above.
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, kContextChanged);
    EXPECT_EQ(messages[1].id, kForceUpdate);
    EXPECT_TRUE(messages[0].onMainThread && messages[1].onMainThread);
}

TEST_F(DirectXContextPublishing, FromAWorkerItReturnsOnceTheMainThreadBroadcast)
{
    const auto start = Clock::now();
    Worker worker([] { DirectXContext::PublishDirectXContextChanged(); });
    // The worker's broadcast has to run on this thread, and does so only while this thread pumps.
    // Joining the worker here instead would keep the broadcast from running.
    ASSERT_TRUE(PumpUntil([&] { return worker.Done(); }));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, kContextChanged);
    EXPECT_TRUE(messages[0].onMainThread);
}

TEST_F(DirectXContextPublishing, ForceUpdateGivesUpAfterTwoSecondsAndIsDeliveredLater)
{
    const auto start = Clock::now();
    {
        Worker worker([] { DirectXContext::RequestSurfaceForceUpdate(); });
        worker.Join(); // the main thread does not pump meanwhile
    }
    const auto elapsed = Clock::now() - start;
    // With a limit of 2000 ms, 1950 up to just under 4000 ms is accepted: 50 ms of slack for timer
    // rounding below, and 2 seconds for a busy machine above.
    EXPECT_GE(elapsed, std::chrono::milliseconds(DirectXContext::kForceUpdateWaitLimitMs - 50));
    EXPECT_LT(elapsed, std::chrono::milliseconds(DirectXContext::kForceUpdateWaitLimitMs + 2000));
    EXPECT_TRUE(recorder.Messages().empty());

    // Giving up ends only the wait. The posted broadcast stays queued and runs at the next pump,
    // after its publisher has gone.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(kForceUpdate) == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(recorder.Messages()[0].onMainThread);
}

TEST_F(DirectXContextPublishing, PublicationsFromTwoThreadsArriveInPostingOrder)
{
    Worker first([] { DirectXContext::PublishDirectXContextChanged(); });
    // Gives the first worker time to post before the second one starts. This thread does not pump
    // during either sleep, so both broadcasts are queued when PumpUntil begins, and the order seen
    // is the order of posting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Worker second([] { DirectXContext::PublishSurfaceForceUpdateRequested(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(PumpUntil([&] { return first.Done() && second.Done(); }));
    const auto messages = recorder.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, kContextChanged);
    EXPECT_EQ(messages[1].id, kForceUpdate);
}

TEST(DirectXContextPublishingWithoutMainThread, ReturnsAtOnce)
{
    // Nothing would ever run the broadcast: waiting for it would only hold the publisher.
    qivcore::threads::UnregisterMainThread();
    MessageRecorder recorder;
    const auto start = Clock::now();
    Worker worker([] { DirectXContext::PublishDirectXContextChanged(); });
    // Joined without pumping, so a publisher that waited for a main thread would hold up the test
    // here. The empty list below shows that the broadcast is not run on the worker instead.
    worker.Join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(recorder.Messages().empty());
}

} // namespace

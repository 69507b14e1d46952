// The DirectX message station ends with the application (state 9).
#include "ContextTestSupport.h"

#include "DirectX/Device/DirectXContextMessages.h"

#include "qivcore/TestControls.h"
#include "qivcore/nullptrexception.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using VTL::DirectXContext;
using Clock = std::chrono::steady_clock;

TEST(DirectXContextStationEnd, ABroadcastThatThrowsStillReleasesItsPublisher)
{
    VTLTest::MainThreadScope mainThread;
    const auto station = VTL::GetDirectXMessageStationID();
    qivcore::testing::DriveAppStateTo(9);
    EXPECT_FALSE(qivcore::messaging::IsStationRegistered(station));
    EXPECT_THROW(VTL::GetDirectXMessageStationID(), qivcore::NullPtrException);
    // On the main thread the failure reaches the publisher's caller.
    EXPECT_THROW(DirectXContext::PublishDirectXContextChanged(), qivcore::NullPtrException);

    // From a worker the main-thread half throws, and still opens the publisher's gate.
    const auto start = Clock::now();
    VTLTest::Worker worker([] { DirectXContext::PublishDirectXContextChanged(); });
    ASSERT_TRUE(VTLTest::PumpUntil([&] { return worker.Done(); }, std::chrono::seconds(10)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(DirectXContextStationEnd, AFirstRequestAfterTheEndFindsNoStation)
{
    qivcore::testing::DriveAppStateTo(9);
    EXPECT_THROW(VTL::GetDirectXMessageStationID(), qivcore::NullPtrException);
}

} // namespace

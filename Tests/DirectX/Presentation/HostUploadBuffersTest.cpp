#include "HostUploadBuffers.h"

#include "DirectXTestSupport.h"

#include <gtest/gtest.h>

namespace VTL {
namespace {

using VTLTest::TestDevice;
using VTLTest::TraceCapture;

constexpr std::uint64_t kAlignment = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;

HostUploadBuffers::Region Reserve(HostUploadBuffers& buffers, std::uint32_t index, std::uint64_t bytes)
{
    HostUploadBuffers::Region region;
    EXPECT_EQ(buffers.Reserve(TestDevice().Get(), index, bytes, region), 0);
    EXPECT_NE(region.data, nullptr);
    EXPECT_EQ(region.offset % kAlignment, 0u);
    return region;
}

// The room a back buffer's frames took is written again only after its release: before that a
// second frame goes behind the first or into a new buffer, never over bytes the GPU may still copy.
TEST(HostUploadBuffersTest, RoomIsReusedOnlyAfterItsBackBufferIsReleasedAndGrowsToHoldAWholeRound)
{
    HostUploadBuffers buffers;
    const HostUploadBuffers::Region first = Reserve(buffers, 0, 1000);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(buffers.GetCapacity(0), 1024u);

    // Full: a larger buffer takes over, big enough for both frames of this round.
    const HostUploadBuffers::Region second = Reserve(buffers, 0, 100);
    EXPECT_NE(second.buffer.Get(), first.buffer.Get());
    EXPECT_EQ(second.offset, 0u);
    EXPECT_EQ(buffers.GetCapacity(0), 1024u + 512u);

    // Another back buffer has its own memory.
    const HostUploadBuffers::Region other = Reserve(buffers, 2, 10);
    EXPECT_NE(other.buffer.Get(), second.buffer.Get());
    EXPECT_EQ(buffers.GetCapacity(1), 0u);
    EXPECT_EQ(buffers.GetCapacity(0), 1024u + 512u);

    // Not released: a third frame goes behind the second.
    const HostUploadBuffers::Region third = Reserve(buffers, 0, 100);
    EXPECT_EQ(third.buffer.Get(), second.buffer.Get());
    EXPECT_EQ(third.offset, kAlignment);
    EXPECT_EQ(third.data, second.data + kAlignment);

    // Released: the same round fits from the start of the grown buffer.
    buffers.Release(0);
    const HostUploadBuffers::Region again = Reserve(buffers, 0, 1000);
    const HostUploadBuffers::Region againSecond = Reserve(buffers, 0, 100);
    EXPECT_EQ(again.buffer.Get(), second.buffer.Get());
    EXPECT_EQ(again.offset, 0u);
    EXPECT_EQ(againSecond.buffer.Get(), second.buffer.Get());
    EXPECT_EQ(againSecond.offset, 1024u);
    EXPECT_EQ(buffers.GetCapacity(0), 1024u + 512u);

    buffers.Clear();
    EXPECT_EQ(buffers.GetCapacity(0), 0u);
    EXPECT_EQ(buffers.GetCapacity(2), 0u);
}

TEST(HostUploadBuffersTest, ABufferThatCannotBeMadeIsReportedAndTheOldOneStays)
{
    HostUploadBuffers buffers;
    const HostUploadBuffers::Region first = Reserve(buffers, 1, 4096);
    HostUploadBuffers::Region refused;
    {
        TraceCapture traces;
        EXPECT_LT(buffers.Reserve(TestDevice().Get(), 1, std::uint64_t(1) << 46, refused), 0);
        EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: CreateComittedResource failed: "), 1);
    }
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(buffers.GetCapacity(1), 4096u);
    HostUploadBuffers::Region none;
    EXPECT_EQ(buffers.Reserve(nullptr, 1, 16, none), GENERIC_FAILURE);
    EXPECT_EQ(buffers.Reserve(TestDevice().Get(), 1, 0, none), GENERIC_FAILURE);

    buffers.Release(1);
    const HostUploadBuffers::Region after = Reserve(buffers, 1, 4096);
    EXPECT_EQ(after.buffer.Get(), first.buffer.Get());
    EXPECT_EQ(after.offset, 0u);
}

} // namespace
} // namespace VTL

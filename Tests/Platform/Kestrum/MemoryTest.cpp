// The device's memory managers, buffer mapping and copies.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "DeviceBuffers.h"

namespace {

using kestrumtest::OpenCLDeviceTest;

// An event the test completes by hand.
class UserEvent final : public KSM::ComputeEvent {
public:
    // A user event stays incomplete until its status is set, so the test decides exactly when a
    // buffer waiting for it may go.
    explicit UserEvent(cl_context context) : event_(clCreateUserEvent(context, nullptr)) {}
    ~UserEvent() override { clReleaseEvent(event_); }
    // This blocks until Complete has been called, so a test that waits on its only thread before
    // completing the event would hang.
    void HostWait() override { clWaitForEvents(1, &event_); }
    _cl_event* GetOpenCLEvent() const override { return event_; }
    // OpenCL lets the status of a user event be set only once, so call this once per event.
    void Complete() { clSetUserEventStatus(event_, CL_COMPLETE); }

private:
    cl_event event_;
};

using MemoryManagerTest = OpenCLDeviceTest;

TEST_F(MemoryManagerTest, BuffersAreCountedUntilTheirEventCompletes)
{
    for (bool host : {false, true}) {
        SCOPED_TRACE(host ? "host-accessible" : "device");
        KSM::MemoryManager* manager = host ? device_->GetHostMemoryManager() : device_->GetDeviceMemoryManager();
        // Both managers go through the same steps, and this picks the matching counter for each.
        const auto counts = [&](bool wait) {
            return host ? KSM::testing::GetHostMemoryCounts(*device_, wait)
                        : KSM::testing::GetDeviceMemoryCounts(*device_, wait);
        };
        void* first = manager->Allocate(1000, 0, 0);
        void* second = manager->Allocate(24, 0, KSM::kAllocateHostWrites);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(counts(false).buffers, 2u);
        // The sizes are counted as requested, 1000 + 24 = 1024, with no rounding up per buffer.
        EXPECT_EQ(counts(false).bytes, 1024u);

        auto event = std::make_shared<UserEvent>(device_->GetOpenCLContext());
        manager->Free(first, event);
        manager->Free(first, event); // a second free of the same buffer changes nothing
        EXPECT_EQ(counts(false).buffers, 2u);
        // The buffer still counts as allocated while its event is open, and the repeated free has
        // not queued it twice.
        EXPECT_EQ(counts(false).deferred, 1u);
        // Later work on the manager does not give the buffer back before its event.
        void* third = manager->Allocate(8, 0, 0);
        // With no event the buffer goes at once: the count rises to 3 and falls back to 2, while
        // the first buffer still waits.
        manager->Free(third, nullptr);
        EXPECT_EQ(counts(false).buffers, 2u);

        event->Complete();
        // Completing the event is enough for the next count to see the first buffer gone; only the
        // second is left.
        EXPECT_EQ(counts(false).buffers, 1u);
        EXPECT_EQ(counts(false).deferred, 0u);
        manager->Free(second, nullptr);
        int notOurs = 0;
        // An address that the manager did not hand out is ignored, so the counts end at exactly
        // zero.
        manager->Free(&notOurs, nullptr);
        EXPECT_EQ(counts(false).buffers, 0u);
        EXPECT_EQ(counts(false).bytes, 0u);
    }
}

TEST_F(MemoryManagerTest, ZeroedBuffersReadZero)
{
    void* buffer = Upload(std::vector<std::uint8_t>(4096, 0));
    const auto bytes = Read(buffer, 4096);
    // The bytes are unsigned, so the sum is zero only if each of them is. The largest possible
    // sum, 4096 * 255, fits easily in an int.
    EXPECT_EQ(std::accumulate(bytes.begin(), bytes.end(), 0), 0);
}

TEST_F(MemoryManagerTest, FailedAllocationsAskForAPurgeAndLeaveNothing)
{
    std::atomic<std::uint64_t> asked{0};
    // The callback writes to a local variable by reference, so it must be unregistered before the
    // test ends.
    const std::uint32_t id = device_->RegisterMemoryPurgeCallback([&](std::uint64_t bytes) {
        asked = bytes;
        return 0;
    });
    // More than any device gives at once, then a size refused by the test control.
    EXPECT_EQ(device_->GetDeviceMemoryManager()->Allocate(std::uint64_t(1) << 60, 0, 0), nullptr);
    EXPECT_EQ(asked.load(), std::uint64_t(1) << 60);

    // The number is how many allocations still succeed before the refusals begin. It is shared by
    // both managers: the host allocation uses up the one allowed, and the device allocation after
    // it fails.
    KSM::testing::SetAllocationFailure(*device_, 1);
    void* allowed = device_->GetHostMemoryManager()->Allocate(64, 0, 0);
    EXPECT_NE(allowed, nullptr);
    EXPECT_EQ(device_->GetDeviceMemoryManager()->Allocate(64, 0, 0), nullptr);
    EXPECT_EQ(asked.load(), 64u);
    EXPECT_EQ(device_->GetHostMemoryManager()->Allocate(64, 0, KSM::kAllocateZeroed), nullptr);
    KSM::testing::SetAllocationFailure(*device_, std::nullopt);
    device_->GetHostMemoryManager()->Free(allowed, nullptr);

    EXPECT_EQ(device_->GetDeviceMemoryManager()->Allocate(0, 0, 0), nullptr);
    EXPECT_EQ(device_->GetDeviceMemoryManager()->Allocate(64, 3, 0), nullptr); // alignment not a power of two
    device_->UnregisterMemoryPurgeCallback(id, 0);
}

TEST(MemoryManagers, DevicesWithoutAnOpenCLContextAllocateNothing)
{
    for (auto framework : {KSM::DeviceFramework::DirectX, KSM::DeviceFramework::CUDA}) {
        auto device = KSM::testing::CreateTestDevice(framework);
        // The managers exist even when there is no context, so callers need to check the result of
        // Allocate, not the manager.
        ASSERT_NE(device->GetDeviceMemoryManager(), nullptr);
        EXPECT_EQ(device->GetDeviceMemoryManager()->Allocate(64, 0, 0), nullptr);
        EXPECT_EQ(device->GetHostMemoryManager()->Allocate(64, 0, 0), nullptr);
        EXPECT_EQ(device->GetMappingService()->MapBuffer(nullptr, 64, nullptr, true), nullptr);
        int a = 0, b = 0;
        EXPECT_LT(device->GetLauncher()->CopyMemory(&a, &b, 4, nullptr, true), 0);
    }
}

using MappingTest = OpenCLDeviceTest;

// The host route of the displays: written through a mapping, copied to device memory and back.
TEST_F(MappingTest, MappedBufferCarriesBytesBothWays)
{
    KSM::MemoryManager* host = device_->GetHostMemoryManager();
    KSM::MappingService* mapping = device_->GetMappingService();
    KSM::Launcher* launcher = device_->GetLauncher();
    constexpr std::size_t kSize = 3000;
    void* staging = host->Allocate(kSize, 0, KSM::kAllocateHostWrites);
    ASSERT_NE(staging, nullptr);
    std::shared_ptr<KSM::Event> mapped;
    auto* bytes = static_cast<std::uint8_t*>(mapping->MapBuffer(staging, kSize, &mapped, true));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(mapped);
    // The cast keeps the low 8 bits, so the pattern wraps: at i = 37 the product 259 is stored as
    // 3.
    for (std::size_t i = 0; i < kSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    // The buffer must be unmapped before the copy, since OpenCL leaves the result undefined when a
    // command reads a buffer that is still mapped for writing.
    ASSERT_EQ(mapping->UnmapBuffer(staging, bytes, nullptr, true), 0);

    void* device = Allocate(kSize);
    std::shared_ptr<KSM::Event> copied;
    // This copy does not block, so its event has to be waited for before the result is read. The
    // copy back further down blocks instead and takes no event.
    ASSERT_EQ(launcher->CopyMemory(staging, device, kSize, &copied, false), 0);
    ASSERT_TRUE(copied);
    copied->Wait();
    const auto onDevice = Read(device, kSize);
    for (std::size_t i = 0; i < kSize; i += 97)
        ASSERT_EQ(onDevice[i], static_cast<std::uint8_t>(i * 7)) << i;

    // Back: clear the staging buffer, copy the device buffer into it, read it mapped.
    bytes = static_cast<std::uint8_t*>(mapping->MapBuffer(staging, kSize, nullptr, true));
    ASSERT_NE(bytes, nullptr);
    // Clearing keeps the final check from passing on bytes left from the first half. The last byte
    // must be 2999 * 7 = 20993, which is 1 in 8 bits, and so differs from the cleared 0.
    std::fill(bytes, bytes + kSize, 0);
    ASSERT_EQ(mapping->UnmapBuffer(staging, bytes, nullptr, true), 0);
    ASSERT_EQ(launcher->CopyMemory(device, staging, kSize, nullptr, true), 0);
    bytes = static_cast<std::uint8_t*>(mapping->MapBuffer(staging, kSize, nullptr, true));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[kSize - 1], static_cast<std::uint8_t>((kSize - 1) * 7));
    ASSERT_EQ(mapping->UnmapBuffer(staging, bytes, nullptr, true), 0);
    host->Free(staging, launcher->CreateEvent());

    EXPECT_LT(mapping->UnmapBuffer(staging, nullptr, nullptr, true), 0);
    EXPECT_LT(launcher->CopyMemory(nullptr, device, 4, nullptr, true), 0);
}

TEST_F(MappingTest, FailedLaunchAnswersACodeAndGivesNoEvent)
{
    KSM::KernelHandle kernel = KSM::LoadKernel(device_, "PixelConversions", "FillPixelsKernel");
    ASSERT_NE(kernel, nullptr);
    KSM::Launcher* launcher = device_->GetLauncher();
    auto arguments = launcher->CreateKernelArguments(kernel, 24);
    void* buffer = Allocate(64);
    const cl_long zero = 0, pitch = 16;
    const cl_int kind = 0, origin = 0, one = 1;
    const cl_float4 colour{};
    arguments->SetBufferArgument(buffer, 0);
    arguments->SetArgument(&zero, 8, 8);
    arguments->SetArgument(&pitch, 8, 8);
    arguments->SetArgument(&kind, 4, 4);
    arguments->SetArgument(&colour, 16, 16);
    // This adds four integers in the order 0, 0, 1, 1.
    for (int i = 0; i < 4; ++i)
        arguments->SetArgument(i < 2 ? &origin : &one, 4, 4);
    ASSERT_EQ(arguments->FinalizeArguments(), 0);
    // With 0, the very next launch is refused.
    KSM::testing::SetLaunchFailure(*device_, 0);
    std::shared_ptr<KSM::Event> event;
    EXPECT_LT(launcher->EnqueueKernel(kernel, arguments.get(), 1, 1, 1, 1, &event), 0);
    EXPECT_FALSE(event);
    KSM::testing::SetLaunchFailure(*device_, std::nullopt);
    // The same kernel and finished arguments are used again, so a failed launch must not use them
    // up.
    EXPECT_GE(launcher->EnqueueKernel(kernel, arguments.get(), 1, 1, 1, 1, &event), 0);
    ASSERT_TRUE(event);
    event->Wait();
    EXPECT_LT(launcher->EnqueueKernel(kernel, nullptr, 1, 1, 1, 1, nullptr), 0);
}

} // namespace

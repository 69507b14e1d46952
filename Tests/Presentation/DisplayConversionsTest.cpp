#include "DisplayConversionKernels.h"
#include "MappedComputeBuffer.h"
#include "PixelFormatFlagPattern.h"

#include "FakeComputeDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace VTL {
namespace {

using KSM::DeviceFramework;
using KSM::DeviceVendor;
using VTLTest::FakeComputeDevice;

TEST(PixelFormatFlagPatternTest, HoldsForInterleavedFormatsWithAFourthChannel)
{
    struct Case {
        const char* name;
        qivmediatypes::PixelFormat format;
        bool matches;
    };
    const Case cases[] = {
        {"16f", qivmediatypes::kPixelFormat_4444_16f, true},
        {"32f", qivmediatypes::kPixelFormat_4444_32f, true},
        {"BGRA 8u", qivmediatypes::kPixelFormat_BGRA_4444_8u, true},
        {"BGRX 8u", qivmediatypes::kPixelFormat_BGRX_4444_8u, true},
        {"VUYA 8u", qivmediatypes::kPixelFormat_VUYA_4444_8u, true},
        {"UYVY 4:2:2", qivmediatypes::kPixelFormat_UYVY_422_8u, false},
        {"planar 4:2:0", qivmediatypes::kPixelFormat_YUV_420_MPEG2_FRAME_PICTURE_PLANAR_8u_601, false},
        {"three channels", qivmediatypes::MakePixelFormat(0x80000, 0x42475220), false},
        {"fourth channel outside the family", qivmediatypes::MakePixelFormat(0x100100, 0x40414243), false},
        {"any", qivmediatypes::kPixelFormat_Any, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesPixelFormatFlagPattern(c.format), c.matches) << c.name;
        EXPECT_EQ(DiffersFromPixelFormatFlagPattern(c.format), !c.matches) << c.name;
    }
}

TEST(DisplayConversionWorkGroupTest, SizeFollowsFrameworkThenVendorAndGroupsCoverTheFrame)
{
    const auto vendor6 = static_cast<DeviceVendor>(6);
    const auto vendor9 = static_cast<DeviceVendor>(9);
    struct Case {
        DeviceFramework framework;
        DeviceVendor vendor;
        std::uint32_t x, y;
        std::uint32_t groupsX, groupsY; // for 1920 x 1080
    };
    const Case cases[] = {
        {DeviceFramework::Metal, DeviceVendor::AMD, 1, 1, 1920, 1080},
        {DeviceFramework::Metal, DeviceVendor::NVIDIA, 1, 1, 1920, 1080},
        {DeviceFramework::DirectX, DeviceVendor::AMD, 16, 16, 120, 68},
        {DeviceFramework::DirectX, DeviceVendor::Intel, 16, 16, 120, 68},
        {DeviceFramework::CUDA, DeviceVendor::AMD, 64, 1, 30, 1080},
        {DeviceFramework::OpenCL, DeviceVendor::AMD, 64, 1, 30, 1080},
        {DeviceFramework::Vulkan, DeviceVendor::AMD, 64, 1, 30, 1080},
        {DeviceFramework::CUDA, DeviceVendor::NVIDIA, 16, 16, 120, 68},
        {DeviceFramework::OpenCL, DeviceVendor::NVIDIA, 16, 16, 120, 68},
        {DeviceFramework::OpenCL, DeviceVendor::Adreno, 16, 16, 120, 68},
        {DeviceFramework::Vulkan, vendor6, 16, 16, 120, 68},
        {DeviceFramework::OpenCL, DeviceVendor::Intel, 1, 1, 1920, 1080},
        {DeviceFramework::OpenCL, DeviceVendor::Apple, 1, 1, 1920, 1080},
        {DeviceFramework::OpenCL, DeviceVendor::Microsoft, 1, 1, 1920, 1080},
        {DeviceFramework::OpenCL, DeviceVendor::Other, 1, 1, 1920, 1080},
        {DeviceFramework::OpenCL, vendor9, 1, 1, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "framework " << static_cast<int>(c.framework) << ", vendor "
                                        << static_cast<int>(c.vendor));
        const FakeComputeDevice device(c.framework, c.vendor);
        const DisplayConversionExtent size = ChooseDisplayConversionWorkGroupSize(device);
        EXPECT_EQ(size, (DisplayConversionExtent{c.x, c.y, 1}));
        EXPECT_EQ(CountDisplayConversionGroups(size, 1920, 1080), (DisplayConversionExtent{c.groupsX, c.groupsY, 1}));
    }
    EXPECT_EQ(CountDisplayConversionGroups({16, 16, 1}, 1, 17), (DisplayConversionExtent{1, 2, 1}));
    EXPECT_EQ(CountDisplayConversionGroups({64, 1, 1}, 0, 0), (DisplayConversionExtent{0, 0, 1}));
}

struct TestEvent : KSM::ComputeEvent {
    void HostWait() override {}
    _cl_event* GetOpenCLEvent() const override { return nullptr; }
};

// Records what the dispatch hands to the launcher; the call numbered failAt (1 = first argument,
// 8 = finalising) answers -5.
struct RecordingLauncher : KSM::Launcher {
    struct Arguments : KSM::KernelArguments {
        explicit Arguments(RecordingLauncher& owner) : owner(owner) {}
        int AddBuffer(void* buffer) override { return Record("buffer", &buffer, sizeof buffer); }
        int AddValue(const void* data, std::size_t size, std::size_t alignment) override
        {
            return Record("value/" + std::to_string(alignment), data, size);
        }
        int Finish() override { return Record("finish", nullptr, 0); }
        int Record(const std::string& kind, const void* data, std::size_t size)
        {
            std::vector<unsigned char> bytes(size);
            if (size)
                std::memcpy(bytes.data(), data, size);
            owner.calls.push_back({kind, bytes});
            return static_cast<int>(owner.calls.size()) == owner.failAt ? -5 : 0;
        }
        RecordingLauncher& owner;
    };

#pragma push_macro("CreateEvent")
#undef CreateEvent
    std::shared_ptr<KSM::Event> CreateEvent() override
    {
        ++eventsCreated;
        return std::make_shared<TestEvent>();
    }
#pragma pop_macro("CreateEvent")
    std::unique_ptr<KSM::KernelArguments> CreateKernelArguments(KSM::KernelHandle kernel, std::size_t hint) override
    {
        sizeHint = hint;
        return kernel ? std::make_unique<Arguments>(*this) : nullptr;
    }
    int EnqueueKernel(KSM::KernelHandle, KSM::KernelArguments*, std::uint32_t gx, std::uint32_t gy, std::uint32_t wx,
                      std::uint32_t wy, std::shared_ptr<KSM::Event>* event) override
    {
        launches.push_back({gx, gy, wx, wy});
        eventRequested = event != nullptr;
        return 3;
    }
    int CopyMemory(void*, void*, std::uint64_t, std::shared_ptr<KSM::Event>*, bool) override { return -1; }
    void* GetCommandQueue() override { return nullptr; }

    struct Call {
        std::string kind;
        std::vector<unsigned char> bytes;
    };
    std::vector<Call> calls;
    std::vector<std::vector<std::uint32_t>> launches;
    std::size_t sizeHint = 0;
    bool eventRequested = false;
    int failAt = 0;
    int eventsCreated = 0;
};

template <typename T>
std::vector<unsigned char> Bytes(T value)
{
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

TEST(DispatchDisplayConversionKernelTest, SetsTheSevenArgumentsInOrderAndQueuesWithoutWaiting)
{
    void* const source = reinterpret_cast<void*>(0x1234);
    void* const destination = reinterpret_cast<void*>(0x5678);
    struct Case {
        const char* name;
        DeviceFramework framework;
        qivmediatypes::PixelFormat format;
        const char* handleKind;
        std::int32_t halfFloatFlag;
    };
    const Case cases[] = {
        {"OpenCL, 16f", DeviceFramework::OpenCL, qivmediatypes::kPixelFormat_4444_16f, "value/8", 0},
        {"CUDA, 32f", DeviceFramework::CUDA, qivmediatypes::kPixelFormat_4444_32f, "value/8", 1},
        {"DirectX, 32f", DeviceFramework::DirectX, qivmediatypes::kPixelFormat_4444_32f, "buffer", 1},
        {"Vulkan, 16f", DeviceFramework::Vulkan, qivmediatypes::kPixelFormat_4444_16f, "buffer", 0},
        {"Metal, 8-bit", DeviceFramework::Metal, qivmediatypes::kPixelFormat_BGRA_4444_8u, "buffer", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<FakeComputeDevice>(c.framework, DeviceVendor::NVIDIA);
        RecordingLauncher launcher;
        device->launcher = &launcher;
        const DisplayConversionArgs arguments{source, destination, 2000, 1920, c.format, 1919, 1081};

        EXPECT_EQ(DispatchDisplayConversionKernel(device, &launcher, {120, 68, 1}, {16, 16, 1}, arguments), 3);

        EXPECT_EQ(launcher.sizeHint, 20u);
        ASSERT_EQ(launcher.calls.size(), 8u);
        EXPECT_EQ(launcher.calls[0].kind, c.handleKind);
        EXPECT_EQ(launcher.calls[0].bytes, Bytes(source));
        EXPECT_EQ(launcher.calls[1].kind, c.handleKind);
        EXPECT_EQ(launcher.calls[1].bytes, Bytes(destination));
        const std::int32_t values[] = {2000, 1920, c.halfFloatFlag, 1919, 1081};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(launcher.calls[2 + i].kind, "value/4") << i;
            EXPECT_EQ(launcher.calls[2 + i].bytes, Bytes(values[i])) << i;
        }
        EXPECT_EQ(launcher.calls[7].kind, "finish");
        EXPECT_EQ(launcher.launches, (std::vector<std::vector<std::uint32_t>>{{120, 68, 16, 16}}));
        EXPECT_FALSE(launcher.eventRequested);
    }
}

TEST(DispatchDisplayConversionKernelTest, StopsAtTheFirstFailure)
{
    for (int failAt : {1, 2, 5, 7, 8}) {
        SCOPED_TRACE(failAt);
        auto device = std::make_shared<FakeComputeDevice>(DeviceFramework::OpenCL, DeviceVendor::AMD);
        RecordingLauncher launcher;
        launcher.failAt = failAt;
        device->launcher = &launcher;
        EXPECT_EQ(DispatchDisplayConversionKernel(device, &launcher, {1, 1, 1}, {64, 1, 1}, {}), -5);
        EXPECT_EQ(launcher.calls.size(), static_cast<std::size_t>(failAt));
        EXPECT_TRUE(launcher.launches.empty());
    }
    // No launcher, or no argument list: nothing is queued.
    auto device = std::make_shared<FakeComputeDevice>(DeviceFramework::OpenCL, DeviceVendor::AMD);
    EXPECT_LT(DispatchDisplayConversionKernel(device, nullptr, {1, 1, 1}, {64, 1, 1}, {}), 0);
    RecordingLauncher launcher;
    device->launcher = &launcher;
    EXPECT_LT(DispatchDisplayConversionKernel(device, nullptr, {1, 1, 1}, {64, 1, 1}, {}), 0);
    EXPECT_TRUE(launcher.launches.empty());
}

// Host memory and mapping that record what a MappedComputeBuffer does with them.
struct RecordingHostMemory : KSM::MemoryManager, KSM::MappingService {
    void* Allocate(std::uint64_t size, std::uint64_t, std::uint64_t flags) override
    {
        allocations.push_back({size, flags});
        return failAllocation ? nullptr : storage;
    }
    void Free(void* buffer, const std::shared_ptr<KSM::Event>& event) override
    {
        frees.push_back(buffer);
        freedWithEvent.push_back(event != nullptr);
    }
    void* MapBuffer(void* buffer, std::uint64_t, std::shared_ptr<KSM::Event>*, bool blocking) override
    {
        ++maps;
        mapBlocking = blocking;
        return buffer == storage ? mappedAddress : nullptr;
    }
    int UnmapBuffer(void*, void* mapped, std::shared_ptr<KSM::Event>*, bool) override
    {
        unmaps.push_back(mapped);
        return unmapResult;
    }

    char storage[16] = {};
    char mappedAddress[16] = {};
    bool failAllocation = false;
    int unmapResult = 0;
    int maps = 0;
    bool mapBlocking = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> allocations;
    std::vector<void*> frees;
    std::vector<bool> freedWithEvent;
    std::vector<void*> unmaps;
};

TEST(MappedComputeBufferTest, FreesOnlyAfterACompletionEventOnceMapped)
{
    struct Case {
        const char* name;
        bool map;
        bool setEvent; // an event of the test's own
        int unmapResult;
        bool freedWithEvent;
        int launcherEvents;
        std::size_t unmaps;
    };
    const Case cases[] = {
        {"never mapped", false, false, 0, false, 0, 0},
        {"mapped, no event given", true, false, 0, true, 1, 1},
        {"mapped, event given", true, true, 0, true, 0, 1},
        {"unmapping fails", true, false, -7, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<FakeComputeDevice>(DeviceFramework::OpenCL, DeviceVendor::Intel);
        RecordingHostMemory memory;
        RecordingLauncher launcher;
        memory.unmapResult = c.unmapResult;
        device->hostMemory = &memory;
        device->mapping = &memory;
        device->launcher = &launcher;
        auto event = std::make_shared<TestEvent>();
        {
            MappedComputeBuffer buffer(device, 16, 4);
            EXPECT_EQ(buffer.GetData(), memory.storage);
            if (c.map) {
                buffer.Map();
                buffer.Map();
                EXPECT_EQ(memory.maps, 1);
                EXPECT_TRUE(memory.mapBlocking);
                EXPECT_EQ(buffer.GetData(), memory.mappedAddress);
            }
            if (c.setEvent)
                buffer.SetCompletionEvent(event);
            if (c.setEvent) {
                EXPECT_EQ(buffer.Unmap(), 0);
                EXPECT_EQ(buffer.GetData(), memory.storage);
            }
        }
        EXPECT_EQ(memory.allocations, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{16, 4}}));
        EXPECT_EQ(memory.frees, std::vector<void*>{memory.storage});
        EXPECT_EQ(memory.freedWithEvent, std::vector<bool>{c.freedWithEvent});
        EXPECT_EQ(launcher.eventsCreated, c.launcherEvents);
        EXPECT_EQ(memory.unmaps.size(), c.unmaps);
    }
}

TEST(MappedComputeBufferTest, AFailedAllocationHasNoDataAndFreesNothing)
{
    auto device = std::make_shared<FakeComputeDevice>(DeviceFramework::OpenCL, DeviceVendor::Intel);
    RecordingHostMemory memory;
    memory.failAllocation = true;
    device->hostMemory = &memory;
    device->mapping = &memory;
    {
        MappedComputeBuffer buffer(device, 64, 4);
        buffer.Map();
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.Unmap(), 0);
    }
    EXPECT_EQ(memory.maps, 0);
    EXPECT_TRUE(memory.frees.empty());
}

} // namespace
} // namespace VTL

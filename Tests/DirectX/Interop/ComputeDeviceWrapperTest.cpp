// The wrapper map of the compute devices and the OpenCL wrapper, with Kestrum's OpenCL device on
// PoCL and Wine's Direct3D 12 fences and queues.
#define CL_TARGET_OPENCL_VERSION 120
#include "PipelineTestSupport.h"

#include "DirectXTestSupport.h"

#include "DirectX/Commands/DirectXCommandQueue.h"
#include "DirectX/Device/DirectXContext.h"
#include "DirectX/Interop/DirectXKSMDeviceWrapper.h"
#include "DirectX/Interop/DirectXOpenCLDeviceWrapper.h"

#include "Kestrum/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivcore/allocator.h"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace VTL {

// Reaches the completion callback the way OpenCL does, with a record made as Signal makes it.
struct DirectXOpenCLDeviceWrapperTestAccess {
    static void Complete(const std::weak_ptr<DirectXOpenCLDeviceWrapper>& wrapper, cl_event event, cl_int status,
                         std::uint64_t value)
    {
        clRetainEvent(event);
        auto record = qivcore::allocator::MakeUnique<DirectXOpenCLDeviceWrapper::EventCallbackRecord>(
            DirectXOpenCLDeviceWrapper::EventCallbackRecord{value, wrapper});
        DirectXOpenCLDeviceWrapper::OnEventComplete(event, status, record.release());
    }
};

} // namespace VTL

namespace VTLTest {
namespace {

using Microsoft::WRL::ComPtr;
using VTL::DirectXOpenCLDeviceWrapper;
using Access = VTL::DirectXOpenCLDeviceWrapperTestAccess;

constexpr VTL::ResultCode kFailure = VTL::GENERIC_FAILURE;

struct Traced {
    int level;
    std::string text;
};

// The Vistrel traces since the last call, with their levels.
std::vector<Traced> TakeTraces()
{
    std::vector<Traced> traced;
    for (const auto& record : qivcore::testing::GetTraces())
        if (record.category == "Vistrel")
            traced.push_back({record.level, record.text});
    qivcore::testing::ClearTraces();
    return traced;
}

int Count(const std::vector<Traced>& traces, int level, const std::string& prefix)
{
    int count = 0;
    for (const Traced& traced : traces)
        count += traced.level == level && traced.text.compare(0, prefix.size(), prefix) == 0;
    return count;
}

// A user event of the device's context: unlike a queue's marker, nothing inside OpenCL holds a
// reference to it, so its reference count is the test's to read.
struct UserEvent {
    explicit UserEvent(const KSM::Device& device)
        : event(clCreateUserEvent(device.GetOpenCLContext(), nullptr))
    {
    }
    ~UserEvent()
    {
        if (event)
            clReleaseEvent(event);
    }
    cl_event event;
};

cl_uint ReferenceCount(cl_event event)
{
    cl_uint count = 0;
    clGetEventInfo(event, CL_EVENT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
}

class ComputeDeviceWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qivcore::testing::SetTraceLevel("Vistrel", 10);
        qivcore::testing::ClearTraces();
        d3d12Device = VTLTest::TestDevice();
    }
    void TearDown() override { qivcore::testing::ResetTraceLevels(); }

    std::shared_ptr<KSM::Device> OpenCLDevice()
    {
        std::shared_ptr<KSM::Device> device = KSM::testing::CreateTestDevice(KSM::DeviceFramework::OpenCL);
        return device && device->IsInitialized() ? device : nullptr;
    }

    std::shared_ptr<DirectXOpenCLDeviceWrapper> MakeWrapper(const std::shared_ptr<KSM::Device>& device)
    {
        return std::static_pointer_cast<DirectXOpenCLDeviceWrapper>(
            DirectXOpenCLDeviceWrapper::Create(device, d3d12Device));
    }

    ComPtr<ID3D12Device> d3d12Device;
};

TEST_F(ComputeDeviceWrapperTest, OneWrapperPerDeviceMadeOnFirstUse)
{
    VTL::DirectXContext::WrapperMap map;
    std::mutex mutex;
    const std::shared_ptr<KSM::Device> first = OpenCLDevice();
    const std::shared_ptr<KSM::Device> second = OpenCLDevice();
    ASSERT_TRUE(first && second);

    const auto wrapper = VTL::FindOrCreateKSMDeviceWrapper(map, mutex, first, d3d12Device);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(VTL::FindOrCreateKSMDeviceWrapper(map, mutex, first, d3d12Device), wrapper);
    const auto other = VTL::FindOrCreateKSMDeviceWrapper(map, mutex, second, d3d12Device);
    ASSERT_TRUE(other);
    EXPECT_NE(other, wrapper);
    EXPECT_NE(other->GetFence(), wrapper->GetFence());
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(TakeTraces().empty());
}

TEST_F(ComputeDeviceWrapperTest, FrameworksWithoutAWrapperAndFailedCreationsStoreNothing)
{
    VTL::DirectXContext::WrapperMap map;
    std::mutex mutex;
    struct Case {
        KSM::DeviceFramework framework;
        ComPtr<ID3D12Device> d3d12;
        int level;
        std::vector<std::string> traces; // in order, all at level (the wrapper's own at 5)
    };
    const Case cases[] = {
        {KSM::DeviceFramework::Metal, d3d12Device, 0, {}},
        {KSM::DeviceFramework::Vulkan, d3d12Device, 0, {}},
        {KSM::DeviceFramework::DirectX, d3d12Device, 6, {"[DirectX] Error: KSMDevice wrapper unimplemented for the given framework."}},
        // Wine's fences have no shared handles.
        {KSM::DeviceFramework::CUDA, d3d12Device, 5,
         {"[DirectX] Error: failed to create shared handle with d3d12 fence object: ",
          "[DirectX] Error: failed to create directx cuda device wrapper."}},
        {KSM::DeviceFramework::OpenCL, nullptr, 5,
         {"[DirectX] Error: invalid device for instantiating device wrapper.",
          "[DirectX] Error: failed to create directx opencl device wrapper."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.framework));
        const auto device = std::make_shared<ScriptedDevice>(c.framework);
        // A failure is tried again by the next request.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(VTL::FindOrCreateKSMDeviceWrapper(map, mutex, device, c.d3d12));
            const std::vector<Traced> traces = TakeTraces();
            ASSERT_EQ(traces.size(), c.traces.size());
            for (std::size_t i = 0; i < traces.size(); ++i) {
                EXPECT_EQ(traces[i].level, c.level);
                EXPECT_EQ(traces[i].text.compare(0, c.traces[i].size(), c.traces[i]), 0) << traces[i].text;
            }
        }
    }
    EXPECT_TRUE(map.empty());
}

TEST_F(ComputeDeviceWrapperTest, ConcurrentRequestsForOneDeviceGetOneWrapper)
{
    VTL::DirectXContext::WrapperMap map;
    std::mutex mutex;
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<VTL::IDirectXKSMDeviceWrapper>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { got[i] = VTL::FindOrCreateKSMDeviceWrapper(map, mutex, device, d3d12Device); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& wrapper : got)
        EXPECT_EQ(wrapper, got.front());
    EXPECT_TRUE(got.front());
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(ComputeDeviceWrapperTest, CompletionsSetTheFenceThatTheDirectQueueWaitsFor)
{
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    const auto wrapper = MakeWrapper(device);
    ASSERT_TRUE(wrapper);
    const UserEvent user(*device);
    ASSERT_TRUE(user.event);
    cl_event native = user.event;
    ID3D12Fence* fence = wrapper->GetFence();
    EXPECT_EQ(fence->GetCompletedValue(), 0u);

    // The direct queue is held on the GPU until the compute side reaches 3.
    const auto direct = VTL::DirectXCommandQueue::Create(d3d12Device, D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->WaitForFence(ComPtr<ID3D12Fence>(fence), 3), 0);
    std::uint64_t afterWait = 0;
    ASSERT_EQ(direct->Signal(afterWait), 0);
    for (std::uint64_t value = 1; value <= 3; ++value) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(direct->IsFenceValueCompleted(afterWait), VTL::DirectXCommandQueue::kFenceValuePending) << value;
        const cl_uint references = ReferenceCount(native);
        Access::Complete(wrapper, native, CL_COMPLETE, value);
        EXPECT_EQ(fence->GetCompletedValue(), value);
        EXPECT_EQ(ReferenceCount(native), references) << "the callback releases the reference it was given";
    }
    EXPECT_EQ(direct->WaitForFenceValue(afterWait), 0);
    EXPECT_TRUE(TakeTraces().empty());

    // A value below the completed one is refused; the same value is signalled again.
    Access::Complete(wrapper, native, CL_COMPLETE, 2);
    EXPECT_EQ(fence->GetCompletedValue(), 3u);
    std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 5);
    EXPECT_EQ(traces[0].text, "[DirectX] Error: invalid to set fence to a value that is already completed, target: 2, "
                              "current completed value: 3\r\n");
    Access::Complete(wrapper, native, CL_COMPLETE, 3);
    EXPECT_EQ(fence->GetCompletedValue(), 3u);
    EXPECT_TRUE(TakeTraces().empty());
}

TEST_F(ComputeDeviceWrapperTest, FailedComputeWorkSignalsItsValueAndIsReportedForThatValue)
{
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    const auto wrapper = MakeWrapper(device);
    const UserEvent user(*device);
    ASSERT_TRUE(wrapper && user.event);
    cl_event native = user.event;
    const cl_uint references = ReferenceCount(native);
    ID3D12Fence* fence = wrapper->GetFence();

    // The direct queue waits on the GPU for value 2: a failed value left unsignalled would hold
    // it (and every surface drawing through it) for good.
    const auto direct = VTL::DirectXCommandQueue::Create(d3d12Device, D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->WaitForFence(ComPtr<ID3D12Fence>(fence), 2), 0);
    std::uint64_t afterWait = 0;
    ASSERT_EQ(direct->Signal(afterWait), 0);

    Access::Complete(wrapper, native, CL_COMPLETE, 1);
    Access::Complete(wrapper, native, CL_OUT_OF_RESOURCES, 2);
    EXPECT_EQ(fence->GetCompletedValue(), 2u);
    EXPECT_EQ(direct->WaitForFenceValue(afterWait), 0);
    EXPECT_EQ(ReferenceCount(native), references);
    const std::vector<Traced> traces = TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 5);
    EXPECT_EQ(traces[0].text, "[DirectX] Error: compute work behind fence value 2 failed with status -5.\r\n");

    // Only the failed value is reported, and only the latest ones are remembered.
    EXPECT_FALSE(wrapper->DidComputeWorkFail(1));
    EXPECT_TRUE(wrapper->DidComputeWorkFail(2));
    EXPECT_FALSE(wrapper->DidComputeWorkFail(3));
    const std::uint64_t last = 2 + DirectXOpenCLDeviceWrapper::kFailedValuesKept;
    for (std::uint64_t value = 3; value <= last; ++value)
        Access::Complete(wrapper, native, CL_INVALID_EVENT, value);
    EXPECT_FALSE(wrapper->DidComputeWorkFail(2));
    EXPECT_TRUE(wrapper->DidComputeWorkFail(3));
    EXPECT_TRUE(wrapper->DidComputeWorkFail(last));
    EXPECT_EQ(fence->GetCompletedValue(), last);
    TakeTraces();
}

TEST_F(ComputeDeviceWrapperTest, CompletionAfterTheWrapperIsGoneOnlyReleasesItsEvent)
{
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    auto wrapper = MakeWrapper(device);
    const UserEvent user(*device);
    ASSERT_TRUE(wrapper && user.event);
    cl_event native = user.event;
    const ComPtr<ID3D12Fence> fence = wrapper->GetFence();
    const std::weak_ptr<DirectXOpenCLDeviceWrapper> gone = wrapper;
    wrapper.reset();
    ASSERT_TRUE(gone.expired());

    const cl_uint references = ReferenceCount(native);
    const std::size_t blocks = qivcore::allocator::MemoryRecycler::GetOutstandingBlocks();
    Access::Complete(gone, native, CL_COMPLETE, 1);
    EXPECT_EQ(ReferenceCount(native), references);
    EXPECT_EQ(qivcore::allocator::MemoryRecycler::GetOutstandingBlocks(), blocks) << "the record is freed";
    EXPECT_EQ(fence->GetCompletedValue(), 0u);
    EXPECT_TRUE(TakeTraces().empty());
}

// Wine's OpenCL.dll refuses event callbacks: Signal fails without advancing, and what the frame
// display does with such a failure (neither device removal nor reset) is the host wait.
TEST_F(ComputeDeviceWrapperTest, WithoutEventCallbacksSignalFailsAndTheDisplayWaitsOnTheHost)
{
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    VTL::DirectXContext::WrapperMap map;
    std::mutex mutex;
    const auto wrapper = VTL::FindOrCreateKSMDeviceWrapper(map, mutex, device, d3d12Device);
    ASSERT_TRUE(wrapper);
    const auto event = std::make_shared<CountingEvent>(device->GetComputeStream()->GetCurrentEvent());
    ASSERT_TRUE(event->GetOpenCLEvent());
    // Once the marked work is done, OpenCL holds no reference of its own to the event.
    cl_event marker = event->GetOpenCLEvent();
    clWaitForEvents(1, &marker);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const cl_uint references = ReferenceCount(event->GetOpenCLEvent());

    std::uint64_t value = 77;
    const VTL::ResultCode result = wrapper->Signal(event, value);
    EXPECT_EQ(result, kFailure);
    EXPECT_EQ(value, 77u) << "no value to wait for";
    EXPECT_EQ(ReferenceCount(event->GetOpenCLEvent()), references) << "the callback's reference is given back";
    EXPECT_EQ(wrapper->GetFence()->GetCompletedValue(), 0u);
    EXPECT_TRUE(TakeTraces().empty());

    // The frame display's branch for a failure that is neither device removal nor reset: no
    // GPU-side wait, the event's host wait instead, which the event answers.
    EXPECT_NE(result, VTL::DIRECTX_D3D12_DEVICE_REMOVED);
    EXPECT_NE(result, VTL::DIRECTX_D3D12_DEVICE_RESET);
    event->HostWait();
    cl_int status = CL_QUEUED;
    clGetEventInfo(event->GetOpenCLEvent(), CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
    EXPECT_EQ(status, CL_COMPLETE);

    // The failed Signal still kept the event as the last one, which a device change waits for.
    const int waited = event->hostWaits;
    wrapper->NotifyDeviceChanged();
    EXPECT_EQ(event->hostWaits, waited + 1);
    wrapper->ResetLastEvent();
    wrapper->NotifyDeviceChanged();
    EXPECT_EQ(event->hostWaits, waited + 1);
}

TEST_F(ComputeDeviceWrapperTest, SignalWithoutAnEventFailsCleanlyAndKeepsTheLastEvent)
{
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    const auto wrapper = MakeWrapper(device);
    ASSERT_TRUE(wrapper);
    const auto real = std::make_shared<CountingEvent>(device->GetComputeStream()->GetCurrentEvent());
    std::uint64_t value = 5;
    EXPECT_EQ(wrapper->Signal(real, value), kFailure); // no callbacks here, but the event is kept
    TakeTraces();

    // An event with no OpenCL event behind it is refused before anything is kept or retained.
    const auto withoutNative = std::make_shared<CountingEvent>();
    EXPECT_EQ(wrapper->Signal(withoutNative, value), kFailure);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(Count(TakeTraces(), 6, "[DirectX] Error: no compute event to signal."), 1);
    wrapper->NotifyDeviceChanged();
    EXPECT_EQ(real->hostWaits, 1);
    EXPECT_EQ(withoutNative->hostWaits, 0);

    // No event given and none from the stream.
    const auto scripted = std::make_shared<ScriptedDevice>(KSM::DeviceFramework::OpenCL);
    scripted->stream->givesEvents = false;
    const auto onScripted = MakeWrapper(scripted);
    ASSERT_TRUE(onScripted);
    EXPECT_EQ(onScripted->Signal(nullptr, value), kFailure);
    EXPECT_EQ(scripted->stream->eventsTaken, 1);
    EXPECT_EQ(Count(TakeTraces(), 6, "[DirectX] Error: no compute event to signal."), 1);
}

TEST_F(ComputeDeviceWrapperTest, AWrapperWhoseDeviceIsGoneRefusesAndWaitsForNothing)
{
    std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    auto wrapper = MakeWrapper(device);
    ASSERT_TRUE(wrapper);
    const auto event = std::make_shared<CountingEvent>(device->GetComputeStream()->GetCurrentEvent());
    std::uint64_t value = 9;
    EXPECT_EQ(wrapper->Signal(event, value), kFailure); // kept as the last event

    const std::weak_ptr<KSM::Device> watch = device;
    device.reset();
    ASSERT_TRUE(watch.expired());
    EXPECT_EQ(wrapper->Signal(event, value), kFailure);
    EXPECT_EQ(value, 9u);
    wrapper->NotifyDeviceChanged();
    wrapper.reset();
    EXPECT_EQ(event->hostWaits, 0);
}

TEST_F(ComputeDeviceWrapperTest, TheContextKeepsOneWrapperPerDeviceUntilItIsRemade)
{
    ASSERT_TRUE(EnsureDirectXContext());
    const std::shared_ptr<KSM::Device> device = OpenCLDevice();
    ASSERT_TRUE(device);
    auto context = VTL::DirectXContext::GetInstance(true);
    const ComPtr<ID3D12Device> display = context->GetD3D12Device();
    const auto wrapper = context->CreateKSMDeviceWrapper(device, display);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(context->CreateKSMDeviceWrapper(device, display), wrapper);

    // A device change waits for the last compute event of every wrapper.
    const auto event = std::make_shared<CountingEvent>(device->GetComputeStream()->GetCurrentEvent());
    std::uint64_t value = 0;
    wrapper->Signal(event, value);
    context->NotifyKSMDeviceWrappers();
    EXPECT_EQ(event->hostWaits, 1);

    // A context made again starts with no wrappers: the next one has a fence of its own.
    context.reset();
    VTL::DirectXContext::ReleaseInstance();
    ASSERT_TRUE(EnsureDirectXContext());
    context = VTL::DirectXContext::GetInstance(true);
    const auto remade = context->CreateKSMDeviceWrapper(device, context->GetD3D12Device());
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, wrapper);
    EXPECT_NE(remade->GetFence(), wrapper->GetFence());
    EXPECT_EQ(remade->GetFence()->GetCompletedValue(), 0u);
}

} // namespace
} // namespace VTLTest

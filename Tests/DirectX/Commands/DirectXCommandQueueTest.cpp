/*
 * Runs DirectXCommandQueue against a real D3D12 device and checks how command lists, fence values
 * and the queue's recycling thread depend on each other. Executing a list closes it, submits it
 * and signals the queue's fence; a list may be handed out again once its fence value has passed.
 * To make timing predictable, many tests put a GPU-side wait on a separate gate fence in front of
 * the work, look at the queue while it is stuck, and then signal the gate from the CPU. Refused
 * signals, a removed device and events that cannot be armed come from a fault-injecting device
 * wrapped around the real one. Traces and usage records are captured to check what is reported on
 * failure.
 */
#include "DirectX/Commands/DirectXCommandList.h"
#include "DirectX/Commands/DirectXCommandQueue.h"

#include "DirectXTestSupport.h"
#include "FaultInjection.h"

#include "qivcore/TestControls.h"

#include <gtest/gtest.h>

#include <directx/d3dx12.h>

#include <chrono>
#include <set>
#include <thread>

namespace VTL {
namespace {

using Microsoft::WRL::ComPtr;
using VTLTest::FaultInjectingDevice;
using VTLTest::MakeFence;
using VTLTest::TestDevice;
using VTLTest::TraceCapture;
using Clock = std::chrono::steady_clock;

// Read as a signed 32-bit number this is -2005270523, the HResult text expected from the crash
// diagnostics below.
constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);
constexpr HRESULT kDeviceHung = static_cast<HRESULT>(0x887A0006);

// Based on a steady clock, so a change of the system time during a test cannot distort the
// measured waits.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The result may be empty, so callers assert it before use.
std::shared_ptr<DirectXCommandQueue> MakeQueue(D3D12_COMMAND_LIST_TYPE type = D3D12_COMMAND_LIST_TYPE_DIRECT)
{
    return DirectXCommandQueue::Create(TestDevice(), type);
}

ComPtr<FaultInjectingDevice> MakeFaultInjectingDevice()
{
    ComPtr<FaultInjectingDevice> device;
    // Attach takes over the reference the new object starts with; a plain assignment would add a
    // second one that nobody gives back.
    device.Attach(new FaultInjectingDevice(TestDevice()));
    return device;
}

// Polls until done answers true or the limit passes.
template <typename Done>
bool Eventually(Done done, double seconds = 10.0)
{
    const Clock::time_point start = Clock::now();
    // The condition is asked again after each sleep and before the time check, so a change during
    // the last sleep still counts. It runs repeatedly on the calling thread and has to tolerate
    // that.
    while (!done()) {
        if (SecondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(DirectXCommandQueueTest, QueuesAreNamedAndRunTheirOwnRecyclingThread)
{
    const struct {
        D3D12_COMMAND_LIST_TYPE type;
        const wchar_t* name;
    } cases[] = {
        {D3D12_COMMAND_LIST_TYPE_DIRECT, L"Vistrel DirectX Direct Command Queue"},
        {D3D12_COMMAND_LIST_TYPE_COMPUTE, L"Vistrel DirectX Compute Command Queue"},
        {D3D12_COMMAND_LIST_TYPE_COPY, L"Vistrel DirectX Copy Command Queue"},
    };
    // The wrapped device remembers the queue it made last, which gives access to the name set on
    // the D3D12 object.
    ComPtr<FaultInjectingDevice> device = MakeFaultInjectingDevice();
    std::vector<std::shared_ptr<DirectXCommandQueue>> queues;
    for (const auto& c : cases) {
        std::shared_ptr<DirectXCommandQueue> queue = DirectXCommandQueue::Create(device, c.type);
        ASSERT_TRUE(queue);
        EXPECT_EQ(queue->GetType(), c.type);
        EXPECT_EQ(device->lastQueue->GetGivenName(), c.name);
        // Keeping the queues alive keeps their executors in the live list that is examined next.
        queues.push_back(queue);
    }

    // Each queue's one-thread executor, once its thread has started.
    std::vector<qivcore::testing::ExecutorInfo> recyclers;
    ASSERT_TRUE(Eventually([&] {
        // Each poll starts from an empty list; otherwise one executor seen in three polls would
        // pass for three executors.
        recyclers.clear();
        for (const qivcore::testing::ExecutorInfo& executor : qivcore::testing::GetLiveExecutors())
            if (executor.name == "AsyncVistrelDirectX" && !executor.threadIDs.empty())
                recyclers.push_back(executor);
        // At least as many, not exactly as many, because another queue that is still alive would
        // show up under the same executor name.
        return recyclers.size() >= queues.size();
    }));
    for (const qivcore::testing::ExecutorInfo& executor : recyclers) {
        EXPECT_EQ(executor.threadCount, 1u);
        EXPECT_EQ(executor.priority, 3);
        ASSERT_EQ(executor.threadIDs.size(), 1u);
        EXPECT_EQ(qivcore::testing::GetThreadName(executor.threadIDs[0]), "AsyncVistrelDirectX");
    }

    TraceCapture traces;
    // Without a device the factory answers with an empty pointer and one trace.
    EXPECT_FALSE(DirectXCommandQueue::Create(nullptr, D3D12_COMMAND_LIST_TYPE_DIRECT));
    EXPECT_EQ(traces.Count("[DirectX] Error: create command queue failed with error: null device.\r\n"), 1);
}

TEST(DirectXCommandQueueTest, FenceValuesRiseByOnePerSignal)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    ASSERT_TRUE(queue);
    // Zero counts as completed before anything was signalled, so it can serve as a value that
    // needs no waiting.
    EXPECT_EQ(queue->IsFenceValueCompleted(0), DirectXCommandQueue::kFenceValueCompleted);

    std::uint64_t values[3] = {};
    // Executing a list signals once behind it, just as Signal does, and both draw from the same
    // counter: execute, signal, execute gives 1, 2, 3.
    ASSERT_EQ(queue->ExecuteCommandList(queue->GetCommandList(), values[0]), 0);
    ASSERT_EQ(queue->Signal(values[1]), 0);
    ASSERT_EQ(queue->ExecuteCommandList(queue->GetCommandList(), values[2]), 0);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 2u);
    EXPECT_EQ(values[2], 3u);
    EXPECT_EQ(queue->GetLastSignalledValue(), 3u);

    EXPECT_EQ(queue->WaitForFenceValue(3), 0);
    EXPECT_EQ(queue->IsFenceValueCompleted(3), DirectXCommandQueue::kFenceValueCompleted);
    EXPECT_GE(queue->GetCompletedFenceValue(), 3u);
    // Asking about a value that was not signalled yet answers pending, whereas waiting for one is
    // an error.
    EXPECT_EQ(queue->IsFenceValueCompleted(4), DirectXCommandQueue::kFenceValuePending);
}

TEST(DirectXCommandQueueTest, ListIsHandedOutAgainOnlyAfterItsFenceHasPassed)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    ASSERT_TRUE(queue);
    // The gate is signalled by the CPU, so the test alone decides when the GPU may go on.
    ComPtr<ID3D12Fence> gate = MakeFence();
    // The GPU stops at this wait until the test signals the gate.
    ASSERT_EQ(queue->WaitForFence(gate, 1), 0);

    std::shared_ptr<DirectXCommandList> first = queue->GetCommandList();
    ASSERT_TRUE(first);
    std::uint64_t value = 0;
    ASSERT_EQ(queue->ExecuteCommandList(first, value), 0);

    // Gives a premature completion or recycling time to show itself; a correct queue passes
    // however long this lasts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(queue->IsFenceValueCompleted(value), DirectXCommandQueue::kFenceValuePending);
    std::shared_ptr<DirectXCommandList> second = queue->GetCommandList();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "the first list is still on the GPU";

    ASSERT_TRUE(SUCCEEDED(gate->Signal(1)));
    // The idle wait also covers the recycling, which happens on another thread. Waiting for the
    // fence value alone would not guarantee that the list is back in the pool.
    queue->WaitForIdle();
    EXPECT_EQ(queue->IsFenceValueCompleted(value), DirectXCommandQueue::kFenceValueCompleted);
    // The second list was never executed and is still held here, so the first is the one list that
    // can have come back.
    EXPECT_EQ(queue->GetCommandList(), first);
    EXPECT_EQ(queue->GetStaledCount(), 0u);
}

TEST(DirectXCommandQueueTest, WaitForIdleReturnsWithEveryListRecycled)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue(D3D12_COMMAND_LIST_TYPE_COPY);
    ASSERT_TRUE(queue);
    // The raw pointers serve only as identities and are not dereferenced.
    std::set<DirectXCommandList*> executed;
    std::vector<std::shared_ptr<DirectXCommandList>> lists;
    // All three are fetched before any is executed, so they have to be different objects; fetched
    // one by one, an early one could already be handed out again.
    for (int i = 0; i < 3; ++i)
        lists.push_back(queue->GetCommandList());
    for (const auto& list : lists) {
        ASSERT_TRUE(list);
        executed.insert(list.get());
        ASSERT_EQ(queue->ExecuteCommandList(list), 0);
    }
    // From here on the test holds no reference, and the lists survive only if the queue keeps
    // them.
    lists.clear();
    queue->WaitForIdle();

    std::set<DirectXCommandList*> handedOut;
    for (int i = 0; i < 3; ++i)
        lists.push_back(queue->GetCommandList());
    for (const auto& list : lists)
        handedOut.insert(list.get());
    // Compared as sets, since the order in which recycled lists come back does not matter.
    EXPECT_EQ(handedOut, executed);
    // With the three recycled lists taken, the pool is empty and the fourth has to be a new
    // object.
    std::shared_ptr<DirectXCommandList> fourth = queue->GetCommandList();
    EXPECT_EQ(executed.count(fourth.get()), 0u);
}

TEST(DirectXCommandQueueTest, FailedCloseExecutesAndSignalsNothing)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    ASSERT_TRUE(queue);
    std::shared_ptr<DirectXCommandList> list = queue->GetCommandList();
    // One successful execution brings the last signalled value to 1, so that a wrongly sent signal
    // below would show as 2.
    ASSERT_EQ(queue->ExecuteCommandList(list), 0);
    ASSERT_EQ(queue->WaitForFenceValue(1), 0);

    TraceCapture traces;
    // A marker that no signal here would produce, so any write to the output parameter is noticed.
    std::uint64_t value = 99;
    // Executed lists are closed until they are recycled.
    std::shared_ptr<DirectXCommandList> closed = DirectXCommandList::Create(TestDevice(), D3D12_COMMAND_LIST_TYPE_DIRECT);
    // A D3D12 list that is already closed cannot be closed again, which makes the Close inside
    // ExecuteCommandList fail.
    ASSERT_EQ(closed->Close(), 0);
    EXPECT_EQ(queue->ExecuteCommandList(closed, value), GENERIC_FAILURE);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(queue->GetLastSignalledValue(), 1u);
    EXPECT_EQ(traces.Count("[DirectX] Error: failed to close command list.\r\n"), 1);
    // A null list is refused with the same code instead of being dereferenced.
    EXPECT_EQ(queue->ExecuteCommandList(nullptr), GENERIC_FAILURE);
}

TEST(DirectXCommandQueueTest, WaitForFenceWithoutFenceIsRefused)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    ASSERT_TRUE(queue);
    TraceCapture traces;
    // The missing fence is turned into an error code and one trace.
    EXPECT_EQ(queue->WaitForFence(nullptr, 1), GENERIC_FAILURE);
    EXPECT_EQ(traces.Count("[DirectX] Error: invalid fence to wait.\r\n"), 1);
}

TEST(DirectXCommandQueueTest, QueueWaitsOnTheGPUForAnotherQueue)
{
    std::shared_ptr<DirectXCommandQueue> first = MakeQueue();
    std::shared_ptr<DirectXCommandQueue> second = MakeQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE);
    ASSERT_TRUE(first && second);
    ComPtr<ID3D12Fence> gate = MakeFence();
    ASSERT_EQ(first->WaitForFence(gate, 1), 0);
    ASSERT_EQ(first->ExecuteCommandList(first->GetCommandList()), 0);

    // The call returns at once; it is the GPU side of the second queue that now waits for the last
    // value the first one signalled. As the first waits for the gate, the signal below is held up
    // through both queues.
    ASSERT_EQ(second->WaitForQueue(*first), 0);
    std::uint64_t value = 0;
    ASSERT_EQ(second->Signal(value), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(second->IsFenceValueCompleted(value), DirectXCommandQueue::kFenceValuePending);

    ASSERT_TRUE(SUCCEEDED(gate->Signal(1)));
    EXPECT_EQ(second->WaitForFenceValue(value), 0);
    // The second queue could only get past its wait after the first had reached 1, so this returns
    // without blocking.
    EXPECT_EQ(first->WaitForFenceValue(1), 0);

    // A queue's own fence: the value it signalled can be waited for, one it never signalled not.
    EXPECT_EQ(second->EnqueueWaitForFenceValue(value), 0);
    // Had this wait been queued, the signal that could end it would sit behind it on the same
    // queue and never run. The execution and idle wait that follow show that nothing was queued.
    EXPECT_EQ(second->EnqueueWaitForFenceValue(value + 1), GENERIC_FAILURE);
    EXPECT_EQ(second->ExecuteCommandList(second->GetCommandList()), 0);
    second->WaitForIdle();
}

// A queue whose GPU side waits for gate to reach 1 before it runs the one list executed on it,
// whose fence value goes to value; empty when that could not be set up.
std::shared_ptr<DirectXCommandQueue> GatedQueue(const ComPtr<ID3D12Fence>& gate, std::uint64_t& value)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    // The order matters: a queue works through its submissions in sequence, so the wait has to go
    // in before the list. The null check comes first because the other two conditions use the
    // queue.
    if (!queue || queue->WaitForFence(gate, 1) != 0 || queue->ExecuteCommandList(queue->GetCommandList(), value) != 0)
        return nullptr;
    return queue;
}

TEST(DirectXCommandQueueTest, CPUWaitForAnAcceptedValueLastsAsLongAsTheGPUDoesUnlessItIsBounded)
{
    ComPtr<ID3D12Fence> gate = MakeFence();
    std::uint64_t value = 0;
    std::shared_ptr<DirectXCommandQueue> queue = GatedQueue(gate, value);
    ASSERT_TRUE(queue);
    // A second queue for the wait beside an unbounded one: on the first, the value a bounded wait
    // gave up on makes later bounded waits give up at once.
    std::uint64_t besideValue = 0;
    std::shared_ptr<DirectXCommandQueue> beside = GatedQueue(gate, besideValue);
    ASSERT_TRUE(beside);
    // The helper below waits for the same number on both queues, which is only right while their
    // counters agree.
    ASSERT_EQ(besideValue, value);
    TraceCapture traces;
    // The lower limit leaves 50 ms for timer granularity under the 500 ms bound; the upper one
    // shows that the bound ends the wait although the gate is still closed.
    const auto expectBoundedWaitGivesUp = [&](DirectXCommandQueue& on, const char* when) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(on.WaitForFenceValue(value, 500), GENERIC_FAILURE) << when;
        EXPECT_GE(SecondsSince(start), 0.45) << when;
        EXPECT_LT(SecondsSince(start), 2.0) << when;
    };
    expectBoundedWaitGivesUp(*queue, "alone");
    // Until the GPU reaches that value it is taken as not answering: one stall costs one bound.
    Clock::time_point again = Clock::now();
    // Asks for 500 ms again but has to return in under 200 ms. This is the wait that writes the
    // "given up" trace counted further down.
    EXPECT_EQ(queue->WaitForFenceValue(value, 500), GENERIC_FAILURE);
    EXPECT_LT(SecondsSince(again), 0.2);

    // Longer than any time limit a wait could have given up after (it used to stop at 7 s and
    // let the list go while the GPU still held it).
    static constexpr double kHeldSeconds = 8.0;
    // The thread copies the gate pointer and so holds its own reference to the fence.
    std::thread release([gate] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kHeldSeconds));
        gate->Signal(1);
    });
    // Taken after the releasing thread was started, so the measured wait can come out slightly
    // shorter than the 8 s; the check below allows 0.1 s for that.
    const Clock::time_point start = Clock::now();
    std::thread unbounded([&] {
        EXPECT_EQ(beside->WaitForFenceValue(value), 0);
        EXPECT_GE(SecondsSince(start), kHeldSeconds - 0.1);
    });
    // Lets the unbounded wait get started first. The bounded one then ends after about 0.7 s, long
    // before the gate opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The unbounded wait (as the recycling's) holds the queue's one fence event meanwhile.
    expectBoundedWaitGivesUp(*beside, "beside an unbounded wait");
    // Both threads have to be finished before the traces are counted and the variables they refer
    // to go away.
    unbounded.join();
    release.join();
    const std::string timedOut =
        "[DirectX] Error: wait for fence value " + std::to_string(value) + " timed out after 500 ms\r\n";
    // One timeout per queue plus the one early refusal makes the three texts checked below; the
    // unbounded wait adds none.
    EXPECT_EQ(traces.Count(timedOut), 2);
    EXPECT_EQ(traces.Count("[DirectX] Error: wait for fence value " + std::to_string(value) +
                           " given up: the GPU has not reached " + std::to_string(value) +
                           " since a wait for it timed out\r\n"),
              1);
    EXPECT_EQ(traces.Texts().size(), 3u);
    // Once the value has been reached, the earlier timeout no longer makes bounded waits fail.
    EXPECT_EQ(queue->WaitForFenceValue(value, 500), 0);
    EXPECT_EQ(beside->WaitForFenceValue(value, 500), 0);

    // The event is left clean for the next wait.
    std::uint64_t next = 0;
    ASSERT_EQ(queue->ExecuteCommandList(queue->GetCommandList(), next), 0);
    EXPECT_EQ(queue->WaitForFenceValue(next), 0);
    queue->WaitForIdle();
    beside->WaitForIdle();
    EXPECT_EQ(queue->GetStaledCount(), 0u);
}

// What an owner hands over while the GPU may still read it stays until the queue has passed the
// work submitted before, although the owner lets go at once.
TEST(DirectXCommandQueueTest, DeferredReleaseKeepsTheHolderUntilTheGpuPassedTheWorkBeforeIt)
{
    // Produces an object with two owners: the pointer kept by the test and the untyped holder
    // given to the queue. After the test resets its own, a weak pointer tells whether the queue
    // still holds the other.
    const auto holderOf = [](std::shared_ptr<int>& kept) {
        std::shared_ptr<int> holder = std::make_shared<int>(0);
        kept = holder;
        return std::shared_ptr<void>(std::move(holder));
    };
    {
        // Idle: the holder goes at once.
        std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
        ASSERT_TRUE(queue);
        std::shared_ptr<int> watched;
        queue->DeferRelease(holderOf(watched));
        std::weak_ptr<int> weak = watched;
        watched.reset();
        // Checked without polling: on an idle queue the holder must be gone by the time
        // DeferRelease has returned.
        EXPECT_TRUE(weak.expired());
        EXPECT_EQ(queue->GetDeferredCount(), 0u);
    }
    {
        // Busy: the holder stays until the GPU has passed the work submitted before it.
        ComPtr<ID3D12Fence> gate = MakeFence();
        std::uint64_t value = 0;
        std::shared_ptr<DirectXCommandQueue> queue = GatedQueue(gate, value);
        ASSERT_TRUE(queue);
        std::shared_ptr<int> watched;
        queue->DeferRelease(holderOf(watched));
        const std::weak_ptr<int> weak = watched;
        watched.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(weak.expired()) << "released while the GPU had not passed the work before it";
        EXPECT_EQ(queue->GetDeferredCount(), 1u);

        gate->Signal(1);
        EXPECT_TRUE(Eventually([&] { return weak.expired(); }));
        // Read right after the holder expired and without polling, so the queue must not lower
        // this count later than it drops the holder.
        EXPECT_EQ(queue->GetDeferredCount(), 0u);
        EXPECT_GE(queue->GetCompletedFenceValue(), value);
        queue->WaitForIdle();
    }
}

TEST(DirectXCommandQueueTest, RefusedSignalLeavesNoValueThatAWaitCouldHangOn)
{
    ComPtr<FaultInjectingDevice> device = MakeFaultInjectingDevice();
    std::shared_ptr<DirectXCommandQueue> queue = DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(queue);
    // Fetched now because the device remembers only its latest queue, and another one is created
    // on it later in this test. The injected failure then affects this queue and not the other.
    ComPtr<VTLTest::FaultInjectingQueue> d3dQueue = device->lastQueue;

    TraceCapture traces;
    // This code comes back as the generic failure; the device-removed code has a result of its
    // own, as the diagnostics test shows.
    d3dQueue->signalFailure = kDeviceHung;
    std::uint64_t value = 0;
    std::shared_ptr<DirectXCommandList> refused = queue->GetCommandList();
    EXPECT_EQ(queue->ExecuteCommandList(refused, value), GENERIC_FAILURE);
    EXPECT_EQ(value, 0u) << "no value is handed out for a refused signal";
    EXPECT_EQ(queue->GetLastSignalledValue(), 1u) << "the value is used up all the same";
    EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: signal from command queue failed:"), 1);
    EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: failed to signal after executing command list."), 1);
    const std::vector<std::string> texts = traces.Texts();
    ASSERT_FALSE(texts.empty());
    // The first trace belongs to the signal itself and names the completed value 0 and the target
    // 1.
    EXPECT_NE(texts.front().find(" cur complete val: 0 target val: 1\r\n"), std::string::npos) << texts.front();

    // None of the queue's waits blocks on the value that was never signalled.
    const Clock::time_point start = Clock::now();
    // The counter already stands at 1, so comparing with the last signalled value is not enough to
    // detect this; the queue has to know that the signal was refused.
    EXPECT_EQ(queue->WaitForFenceValue(1), GENERIC_FAILURE);
    queue->WaitForIdle();
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(queue->GetStaledCount(), 1u) << "the list whose end cannot be known is set aside";
    // The GPU may still be using the refused list, and no fence value will tell when it is done,
    // so it must not be reused.
    EXPECT_NE(queue->GetCommandList(), refused);

    // Another queue waiting on the GPU for this one is not stalled by the refused value either.
    std::shared_ptr<DirectXCommandQueue> other = DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_COPY);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->WaitForQueue(*queue), 0);
    std::uint64_t otherValue = 0;
    ASSERT_EQ(other->Signal(otherValue), 0);
    EXPECT_EQ(other->WaitForFenceValue(otherValue), 0);

    // The next accepted signal completes the refused values with it (the idle wait's own
    // signal was refused as well).
    d3dQueue->signalFailure = S_OK;
    ASSERT_EQ(queue->ExecuteCommandList(queue->GetCommandList(), value), 0);
    EXPECT_EQ(value, queue->GetLastSignalledValue());
    EXPECT_EQ(queue->WaitForFenceValue(value), 0);
    // A fence that has reached a value has passed the lower ones too, so a wait for the once
    // refused 1 now succeeds.
    EXPECT_EQ(queue->WaitForFenceValue(1), 0);

    // A failure right before destruction does not hold the destructor up.
    d3dQueue->signalFailure = kDeviceHung;
    EXPECT_EQ(queue->ExecuteCommandList(queue->GetCommandList(), value), GENERIC_FAILURE);
    const Clock::time_point destroying = Clock::now();
    queue.reset();
    EXPECT_LT(SecondsSince(destroying), 1.0);
}

TEST(DirectXCommandQueueTest, WaitForAValueNotYetSignalledFailsAtOnce)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    ASSERT_TRUE(queue);
    TraceCapture traces;
    const Clock::time_point start = Clock::now();
    // Nothing has been signalled, so 5 lies ahead of the counter. The wait fails instead of
    // counting on a later signal.
    EXPECT_EQ(queue->WaitForFenceValue(5), GENERIC_FAILURE);
    EXPECT_LT(SecondsSince(start), 0.5);
    EXPECT_EQ(traces.CountStartingWith("[DirectX] Error: wait for fence value 5 that was never signalled"), 1);
}

TEST(DirectXCommandQueueTest, RefusedSignalsWriteThrottledCrashDiagnostics)
{
    ComPtr<FaultInjectingDevice> device = MakeFaultInjectingDevice();
    std::shared_ptr<DirectXCommandQueue> queue = DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_TRUE(queue);
    qivcore::testing::SetUsageLoggerEnabled(true);
    // The records are kept outside this test, so they are cleared first to make the sizes below
    // count only its own.
    qivcore::testing::ClearUsageGroups();
    device->lastQueue->signalFailure = kDeviceRemoved;

    // First failure: a record at once. The parked list is staled by the idle wait, whose own
    // signal, refused again, is within the 5 s and writes nothing.
    std::uint64_t value = 0;
    EXPECT_EQ(queue->ExecuteCommandList(queue->GetCommandList(), value), DIRECTX_D3D12_DEVICE_REMOVED);
    // Taken just after the first record was written, so a delay counted from here is never too
    // short.
    const Clock::time_point first = Clock::now();
    queue->WaitForIdle();
    std::vector<qivcore::testing::UsageGroupRecord> groups = qivcore::testing::GetUsageGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "CrashDiagnostics");
    EXPECT_EQ(groups[0].key, "QIVAP-1045");
    // Compared as an ordered list. The executed list has not been staled at this moment, hence a
    // count of 0, and the target is 1 because the first signal was the one refused.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"commandListType", "Direct"},   {"HResult", "-2005270523"},  {"fenceCompletedValue", "0"},
        {"targetFenceValue", "1"},       {"numStaledCommandLists", "0"},
    };
    EXPECT_EQ(groups[0].values, expected);

    // A second failure within 5 s writes nothing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(queue->Signal(value), DIRECTX_D3D12_DEVICE_REMOVED);
    EXPECT_EQ(qivcore::testing::GetUsageGroups().size(), 1u);

    // More than 5 s after the last record, the next failure writes one, counting the staled list.
    std::this_thread::sleep_until(first + std::chrono::milliseconds(5300));
    // Now 5.3 s have passed since the first record but only about 4.3 s since the previous
    // failure. A record is written only if the interval runs from the last record, not from the
    // last failure.
    EXPECT_EQ(queue->Signal(value), DIRECTX_D3D12_DEVICE_REMOVED);
    groups = qivcore::testing::GetUsageGroups();
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[1].values.size(), 5u);
    // Each refused signal in between used up a value, so the target is read from the queue instead
    // of being spelled out.
    EXPECT_EQ(groups[1].values[3], (std::pair<std::string, std::string>{
                                       "targetFenceValue", std::to_string(queue->GetLastSignalledValue())}));
    EXPECT_EQ(groups[1].values[4], (std::pair<std::string, std::string>{"numStaledCommandLists", "1"}));
    qivcore::testing::ClearUsageGroups();
}

// A queue on a fault-injecting device with one executed list that waits on the GPU until gate
// reaches 1.
struct BlockedQueue {
    // Members are destroyed in reverse order, so the queue is released before this reference to
    // its device.
    ComPtr<FaultInjectingDevice> device = MakeFaultInjectingDevice();
    std::shared_ptr<DirectXCommandQueue> queue;
    ComPtr<VTLTest::FaultInjectingFence> fence;
    // Comes from the plain test device, so faults injected into the queue's fence do not touch it.
    ComPtr<ID3D12Fence> gate = MakeFence();
    std::shared_ptr<DirectXCommandList> inFlight;

    ::testing::AssertionResult Start()
    {
        queue = DirectXCommandQueue::Create(device, D3D12_COMMAND_LIST_TYPE_DIRECT);
        if (!queue)
            return ::testing::AssertionFailure() << "no queue";
        // Picked up right after creation, while the device's latest fence is still the one made
        // for this queue.
        fence = device->lastFence;
        if (queue->WaitForFence(gate, 1) != 0)
            return ::testing::AssertionFailure() << "GPU wait refused";
        inFlight = queue->GetCommandList();
        if (queue->ExecuteCommandList(inFlight) != 0)
            return ::testing::AssertionFailure() << "execution refused";
        return ::testing::AssertionSuccess();
    }
};

TEST(DirectXCommandQueueTest, RemovedDeviceAnswersEveryValueAndWaitsReturnAtOnce)
{
    BlockedQueue blocked;
    ASSERT_TRUE(blocked.Start());
    const auto& queue = blocked.queue;
    const auto& fence = blocked.fence;
    const auto& gate = blocked.gate;
    const auto& inFlight = blocked.inFlight;

    // Only the answers of the wrapped fence change; the real device works on and the list stays
    // blocked at the gate.
    fence->reportRemoved = true;
    // Arming may already have happened during the start, so only an increase from here on counts.
    const int armings = fence->eventArmings;
    EXPECT_EQ(queue->IsFenceValueCompleted(1), DirectXCommandQueue::kFenceDeviceRemoved);
    // Removal takes precedence even over 0, which is otherwise complete from the start.
    EXPECT_EQ(queue->IsFenceValueCompleted(0), DirectXCommandQueue::kFenceDeviceRemoved);
    EXPECT_EQ(queue->WaitForFenceValue(1), DIRECTX_D3D12_DEVICE_REMOVED);
    // Likewise 100 was never signalled, yet the answer is the removed device and not the generic
    // failure.
    EXPECT_EQ(queue->WaitForFenceValue(100), DIRECTX_D3D12_DEVICE_REMOVED);
    EXPECT_EQ(fence->eventArmings, armings) << "no event is armed for a removed device";

    // Returns although the gate is still closed; the list is set aside as stale instead of being
    // recycled.
    queue->WaitForIdle();
    EXPECT_EQ(queue->GetStaledCount(), 1u);
    EXPECT_NE(queue->GetCommandList(), inFlight);

    // Let the GPU finish before the real fence and queue go.
    ASSERT_TRUE(SUCCEEDED(gate->Signal(1)));
    fence->reportRemoved = false;
    // Asks the real fence behind the wrapper for the value of the one executed list. The result is
    // not checked because this is clean-up, not part of the test.
    Eventually([&] { return fence->Inner()->GetCompletedValue() >= 1; });
}

TEST(DirectXCommandQueueTest, WaitWhoseEventCannotBeArmedStillSucceedsWhenThePollSeesTheValue)
{
    BlockedQueue blocked;
    ASSERT_TRUE(blocked.Start());
    const auto& queue = blocked.queue;
    const auto& fence = blocked.fence;
    const auto& gate = blocked.gate;

    // With no event to wake it, the wait can only succeed by looking at the completed value
    // itself.
    fence->failEventArming = true;
    // The delay keeps the value open when the wait begins, so the wait cannot succeed on its first
    // look.
    std::thread release([gate] {
        Sleep(100);
        gate->Signal(1);
    });
    EXPECT_EQ(queue->WaitForFenceValue(queue->GetLastSignalledValue()), 0);
    release.join();
    fence->failEventArming = false;
    queue->WaitForIdle();
}

TEST(DirectXCommandQueueTest, QueueReleasedLastByItsRecyclingTaskIsDestroyedOnThatThread)
{
    std::shared_ptr<DirectXCommandQueue> queue = MakeQueue();
    ASSERT_TRUE(queue);
    ComPtr<ID3D12Fence> gate = MakeFence();
    ASSERT_EQ(queue->WaitForFence(gate, 1), 0);

    // A resource that only the in-flight list keeps alive shows when the queue's lists are gone.
    const D3D12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(64);
    const D3D12_HEAP_PROPERTIES heap = CD3DX12_HEAP_PROPERTIES(D3D12_HEAP_TYPE_DEFAULT);
    ComPtr<ID3D12Resource> resource;
    ASSERT_TRUE(SUCCEEDED(TestDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                                D3D12_RESOURCE_STATE_COMMON, nullptr,
                                                                IID_PPV_ARGS(&resource))));
    // The baseline before the list tracks the resource; returning to it means that the list has
    // let go.
    const ULONG references = VTLTest::ReferenceCount(resource.Get());
    std::shared_ptr<DirectXCommandList> list = queue->GetCommandList();
    list->TrackResource(ComPtr<ID3D12DeviceChild>(resource));
    ASSERT_EQ(queue->ExecuteCommandList(list), 0);
    list.reset();
    queue->GetCommandList(); // posts a recycling task, which blocks on the in-flight list

    // Once the task holds its own reference, drop ours: the task's is then the last.
    ASSERT_TRUE(Eventually([&] { return queue.use_count() > 1; }));
    std::weak_ptr<DirectXCommandQueue> watch = queue;
    queue.reset();
    ASSERT_FALSE(watch.expired());

    ASSERT_TRUE(SUCCEEDED(gate->Signal(1)));
    // The task now drops the last reference, and the destructor runs on the queue's own recycling
    // thread. It must not wait there for that thread to end, as that would never happen.
    EXPECT_TRUE(Eventually([&] { return watch.expired(); }, 5.0));
    // A weak pointer expires before the destructor has run, so this second condition is needed to
    // see that the destruction really got as far as the lists.
    EXPECT_TRUE(Eventually([&] { return VTLTest::ReferenceCount(resource.Get()) == references; }, 5.0))
        << "the destructor ran to its end and destroyed the lists";
}

} // namespace
} // namespace VTL
